/*
 * Turns 16-bit pictures into band messages and back, and keeps the numbering both ends need to
 * send changes. On the host, host_send_picture encodes against the last acknowledged picture and
 * files a copy in its ring, and host_take_ack moves that base forward. On the guest,
 * guest_take_band inflates rows into a scratch picture, undoes the exclusive or, and makes the
 * scratch a shown picture at the final band. Throughout, a seq of 0 means none.
 */
#include "picture.h"

#include "wire.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace qc_online {

constexpr size_t kRowBytes = kPictureWidth * 2;

// Deflates rows [first, first + rows) of pic ^ base; splits the rows in two
// until each band fits in a message. A single row is 640 bytes, so at worst
// the split stops there.
static void encode_rows(const uint16_t *pic, const uint16_t *base, uint32_t seq, uint32_t base_seq, int first,
                        int rows, std::vector<Bytes> &out)
{
    std::vector<uint8_t> raw(rows * kRowBytes);
    size_t from = static_cast<size_t>(first) * kPictureWidth;
    for (size_t i = 0; i < static_cast<size_t>(rows) * kPictureWidth; ++i) {
        uint16_t v = static_cast<uint16_t>(pic[from + i] ^ (base ? base[from + i] : 0));
        // Low byte first by shifts, so the wire order does not depend on the machine's own byte
        // order.
        raw[2 * i] = static_cast<uint8_t>(v);
        raw[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    uLongf packed_size = compressBound(raw.size());
    Bytes message(kBandHeaderSize + packed_size);
    // level 1: a battle's change is mostly zeros, which the fastest level
    // packs nearly as well as the best, at a fraction of the host's time
    if (compress2(message.data() + kBandHeaderSize, &packed_size, raw.data(), raw.size(), 1) != Z_OK)
        packed_size = kMaxMessage;  // cannot happen with compressBound's room; split as if too big
    // The upper half goes out first, because the guest takes bands only in row order.
    // Incompressible pixels show the depth: 240 rows are 153600 bytes and 120 rows 76800, both
    // over 65536, while 60 rows at 38400 fit, so four bands result.
    if (kBandHeaderSize + packed_size > kMaxMessage && rows > 1) {
        int half = rows / 2;
        encode_rows(pic, base, seq, base_seq, first, half, out);
        encode_rows(pic, base, seq, base_seq, first + half, rows - half, out);
        return;
    }
    message.resize(kBandHeaderSize + packed_size);
    Bytes header;
    put_u8(header, kPicture);
    put_u32(header, seq);
    put_u32(header, base_seq);
    put_u8(header, first + rows == kPictureHeight ? 1 : 0);
    put_u8(header, static_cast<uint8_t>(first));
    put_u8(header, static_cast<uint8_t>(rows));
    std::copy(header.begin(), header.end(), message.begin());
    out.push_back(std::move(message));
}

void encode_picture(const uint16_t *pic, const uint16_t *base, uint32_t seq, uint32_t base_seq,
                    std::vector<Bytes> &out)
{
    encode_rows(pic, base, seq, base ? base_seq : 0, 0, kPictureHeight, out);
}

bool decode_band_header(const uint8_t *data, size_t size, BandHeader &header, const uint8_t **stream,
                        size_t *stream_size)
{
    if (size > kMaxMessage)
        return false;
    Reader in{data, size};
    BandHeader got;
    uint8_t type = in.u8();
    got.seq = in.u32();
    got.base_seq = in.u32();
    uint8_t flags = in.u8();
    got.first_row = in.u8();
    got.rows = in.u8();
    if (!in.ok || type != kPicture || got.seq == 0 || (flags & ~1u))
        return false;
    got.last = flags & 1;
    // Both fields come from single bytes, so the sum cannot overflow. First row 200 with 40 rows
    // ends at 240 and must carry the last flag; with 39 rows it must not, and 41 is refused.
    int end = got.first_row + got.rows;
    if (got.rows < 1 || end > kPictureHeight || got.last != (end == kPictureHeight))
        return false;
    header = got;
    *stream = data + in.at;
    *stream_size = size - in.at;
    return true;
}

bool inflate_band(const uint8_t *stream, size_t stream_size, int rows, uint16_t *out)
{
    if (rows < 1 || rows > kPictureHeight)
        return false;
    const size_t want = rows * kRowBytes;
    std::vector<uint8_t> raw(want);
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef *>(stream);
    z.avail_in = static_cast<uInt>(stream_size);
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(want);
    int status = inflate(&z, Z_FINISH);
    // Z_STREAM_END with the buffer exactly full and no input left: anything
    // else is short, long or damaged (a stream that would give more than
    // the buffer stops with Z_BUF_ERROR and never writes past it)
    bool whole = status == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole)
        return false;
    for (size_t i = 0; i < want / 2; ++i)
        out[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    return true;
}

// ---- the guest ------------------------------------------------------------------

static const ShownPicture *find_shown(const GuestScreen &screen, uint32_t seq)
{
    for (const ShownPicture &p : screen.shown)
        if (p.seq == seq && seq != 0)
            return &p;
    return nullptr;
}

// Abandons the picture in progress. With seq 0 a later band of it fails the continuation test in
// guest_take_band, so only a band starting at row 0 gets things going again; the pixel buffer
// stays for reuse.
static void drop_building(GuestScreen &screen)
{
    screen.seq = 0;
    screen.base_seq = 0;
    screen.next_row = 0;
}

const ShownPicture *guest_picture(const GuestScreen &screen)
{
    const ShownPicture &p = screen.shown[screen.newest];
    return p.seq ? &p : nullptr;
}

BandResult guest_take_band(GuestScreen &screen, const uint8_t *data, size_t size)
{
    BandHeader header;
    const uint8_t *stream;
    size_t stream_size;
    if (!decode_band_header(data, size, header, &stream, &stream_size)) {
        drop_building(screen);
        return BandResult::kBad;
    }
    const ShownPicture *newest = guest_picture(screen);
    if (header.first_row == 0) {
        // a new picture; one given up half-way is simply replaced. Pictures
        // come in order: an older or repeated seq is a confused host.
        if (newest && header.seq <= newest->seq) {
            drop_building(screen);
            return BandResult::kBad;
        }
        screen.seq = header.seq;
        screen.base_seq = header.base_seq;
        screen.next_row = 0;
        // The buffer may be the empty one swapped out of an unused slot, so it needs its size
        // here; old pixels in a reused one are overwritten as bands arrive.
        screen.building.resize(kPicturePixels);
    } else if (screen.seq == 0 || header.seq != screen.seq || header.base_seq != screen.base_seq ||
               header.first_row != screen.next_row) {
        drop_building(screen);
        return BandResult::kBad;
    }
    const ShownPicture *base = nullptr;
    if (header.base_seq != 0) {
        base = find_shown(screen, header.base_seq);
        if (!base) {
            drop_building(screen);
            return BandResult::kUnknownBase;
        }
    }
    uint16_t *rows = screen.building.data() + static_cast<size_t>(header.first_row) * kPictureWidth;
    if (!inflate_band(stream, stream_size, header.rows, rows)) {
        drop_building(screen);
        return BandResult::kBad;
    }
    if (base) {
        const uint16_t *from = base->pixels.data() + static_cast<size_t>(header.first_row) * kPictureWidth;
        for (size_t i = 0; i < static_cast<size_t>(header.rows) * kPictureWidth; ++i)
            rows[i] ^= from[i];
    }
    screen.next_row = header.first_row + header.rows;
    if (!header.last)
        return BandResult::kPartial;
    // into the slot of the oldest picture kept
    size_t slot = (screen.newest + 1) % kKeptPictures;
    screen.shown[slot].seq = screen.seq;
    // Swapping gives the finished pixels to the slot and takes the oldest picture's buffer for the
    // next build, with no copy.
    screen.shown[slot].pixels.swap(screen.building);
    screen.newest = slot;
    drop_building(screen);
    return BandResult::kComplete;
}

// ---- the host -------------------------------------------------------------------

void host_restart(HostStream &stream)
{
    // With acked at 0 the next picture goes out whole, and the raised floor makes host_take_ack
    // refuse late confirmations of earlier ones. next_seq keeps counting, since a guest refuses a
    // new picture whose seq does not rise.
    stream.acked = 0;
    stream.floor = stream.next_seq;
}

bool host_send_picture(HostStream &stream, const uint16_t *pic, std::vector<Bytes> &out)
{
    uint32_t last_sent = stream.next_seq - 1;
    // After a restart acked is 0, so floor - 1 stands in and older pictures do not count as
    // outstanding. With acked 5 and pictures 6, 7 and 8 sent, 8 - 5 reaches 3 and nothing more
    // goes out; a restart then sets floor to 9, and 8 - 8 lets the next one through.
    uint32_t confirmed = std::max(stream.acked, stream.floor - 1);
    if (last_sent - confirmed >= kKeptPictures - 1)
        return false;
    if (last_sent >= stream.floor) {
        const ShownPicture &last = stream.sent[last_sent % kKeptPictures];
        if (memcmp(last.pixels.data(), pic, kPicturePixels * sizeof *pic) == 0)
            return false;
    }
    uint32_t seq = stream.next_seq++;
    const uint16_t *base = nullptr;
    if (stream.acked != 0)
        base = stream.sent[stream.acked % kKeptPictures].pixels.data();
    encode_picture(pic, base, seq, stream.acked, out);
    // Stored only after encoding. The new seq is at most 3 above a confirmed base, so it does not
    // overwrite that base: with acked 5 in slot 1, seq 8 goes to slot 0.
    ShownPicture &slot = stream.sent[seq % kKeptPictures];
    slot.seq = seq;
    slot.pixels.assign(pic, pic + kPicturePixels);
    return true;
}

bool host_take_ack(HostStream &stream, uint32_t seq)
{
    // Confirmations may skip: with acked 5, one for 7 is taken and a later one for 6 is refused.
    if (seq < stream.floor || seq >= stream.next_seq || seq <= stream.acked ||
        stream.sent[seq % kKeptPictures].seq != seq)
        return false;
    stream.acked = seq;
    return true;
}

}  // namespace qc_online
