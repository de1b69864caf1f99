// The host's picture on its way to the guest: 320 x 240 RGB565, sent as the
// change (exclusive or) against a picture the guest confirmed, deflated with
// zlib, in one or more bands of whole rows so that no message passes
// kMaxMessage whatever the picture holds.
//
// HostStream and GuestScreen are the two ends' bookkeeping. The host may have
// a few pictures on the way before the first of them is confirmed, so the
// guest keeps its last kKeptPictures shown and the host never has more than
// kKeptPictures - 1 unconfirmed: the picture a change is made against is
// then always still at the guest. When the host is that far ahead it skips
// the picture of the moment; the next one is newer anyway.
#ifndef QUARRYCLASH_ONLINE_PICTURE_H
#define QUARRYCLASH_ONLINE_PICTURE_H

#include "protocol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qc_online {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 240;
constexpr size_t kPicturePixels = static_cast<size_t>(kPictureWidth) * kPictureHeight;
constexpr size_t kKeptPictures = 4;

using Picture = std::vector<uint16_t>;  // kPicturePixels, row by row

// Picture band: type, seq (u32, from 1), base (u32; 0: a whole picture),
// flags (u8: 1 the picture's last band), first row (u8), rows (u8), then a
// zlib stream of rows * 320 pixels, each little-endian.
constexpr size_t kBandHeaderSize = 12;

struct BandHeader {
    uint32_t seq = 0;
    uint32_t base_seq = 0;
    bool last = false;
    int first_row = 0;
    int rows = 0;
};

// Appends the messages that carry pic (kPicturePixels) as a change against
// base (kPicturePixels, or null for a whole picture).
void encode_picture(const uint16_t *pic, const uint16_t *base, uint32_t seq, uint32_t base_seq,
                    std::vector<Bytes> &out);

// The band's header, checked on its own (rows inside the picture, the last
// flag on the band that ends it), and where its zlib stream lies.
bool decode_band_header(const uint8_t *data, size_t size, BandHeader &header, const uint8_t **stream,
                        size_t *stream_size);
// Inflates a band's stream into exactly rows * 320 pixels; false (out
// partly written) for a damaged stream or one that gives more or fewer
// bytes, or has bytes after its end.
bool inflate_band(const uint8_t *stream, size_t stream_size, int rows, uint16_t *out);

// ---- the guest ------------------------------------------------------------------

struct ShownPicture {
    uint32_t seq = 0;  // 0: none
    Picture pixels;
};

struct GuestScreen {
    ShownPicture shown[kKeptPictures];
    size_t newest = 0;  // index into shown of the last picture completed
    // the picture whose bands are coming in
    uint32_t seq = 0;  // 0: none
    uint32_t base_seq = 0;
    int next_row = 0;
    Picture building;
};

enum class BandResult {
    kPartial,      // taken, more bands to come
    kComplete,     // the picture is whole: show guest_picture(), confirm its seq
    kUnknownBase,  // a change against a picture this guest no longer has
    kBad,          // not a band, or out of order, or damaged
};
// After kUnknownBase or kBad the guest asks for a whole picture
// (kWholeRequest); bands already taken for the broken picture are dropped.
BandResult guest_take_band(GuestScreen &screen, const uint8_t *data, size_t size);
// The last complete picture, or null before the first.
const ShownPicture *guest_picture(const GuestScreen &screen);

// ---- the host -------------------------------------------------------------------

struct HostStream {
    uint32_t next_seq = 1;
    uint32_t acked = 0;  // the newest picture the guest confirmed; 0: none
    uint32_t floor = 1;  // pictures below this went to an earlier guest
    ShownPicture sent[kKeptPictures];  // slot seq % kKeptPictures
};

// A new guest, or one that asked for a whole picture.
void host_restart(HostStream &stream);
// Appends the messages for pic, or nothing (false) while the guest is too
// far behind or when pic is the picture last sent.
bool host_send_picture(HostStream &stream, const uint16_t *pic, std::vector<Bytes> &out);
// False for a seq this host did not send to this guest or already had.
bool host_take_ack(HostStream &stream, uint32_t seq);

}  // namespace qc_online

#endif
