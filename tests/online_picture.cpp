// The pictures from host to guest: what the guest shows is the host's
// picture pixel for pixel, through changes against confirmed pictures,
// pictures that need several bands, a guest that falls behind or asks for a
// whole picture again; and every damaged band is refused, never read past.
#include "picture.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

using namespace qc_online;

namespace {

Picture filled(uint16_t colour)
{
    return Picture(kPicturePixels, colour);
}

// A screen of the game's kind: a black field, a few boxes and a changing
// score.
Picture scene(int frame)
{
    Picture p = filled(0);
    for (int y = 20 + frame % 50; y < 60 + frame % 50; ++y)
        for (int x = 5; x < 15; ++x)
            p[y * kPictureWidth + x] = 0xf800;
    for (int x = 100 + frame; x < 110 + frame && x < kPictureWidth; ++x)
        p[120 * kPictureWidth + x] = 0x07e0;
    p[frame % kPicturePixels] = static_cast<uint16_t>(frame * 77);
    return p;
}

Picture noise(uint32_t seed)
{
    std::mt19937 random(seed);
    Picture p(kPicturePixels);
    for (uint16_t &v : p)
        v = static_cast<uint16_t>(random());
    return p;
}

// The messages to the guest; true when its last one completed a picture
// equal to pic (and each message fits).
bool show(GuestScreen &guest, const std::vector<Bytes> &messages, const Picture &pic)
{
    BandResult result = BandResult::kBad;
    for (const Bytes &m : messages) {
        EXPECT_LE(m.size(), kMaxMessage);
        result = guest_take_band(guest, m.data(), m.size());
        if (&m != &messages.back()) {
            EXPECT_EQ(result, BandResult::kPartial);
        }
    }
    const ShownPicture *shown = guest_picture(guest);
    return result == BandResult::kComplete && shown && shown->pixels == pic;
}

uint32_t seq_of(const Bytes &band)
{
    return band[1] | band[2] << 8 | band[3] << 16 | static_cast<uint32_t>(band[4]) << 24;
}

uint32_t base_of(const Bytes &band)
{
    return band[5] | band[6] << 8 | band[7] << 16 | static_cast<uint32_t>(band[8]) << 24;
}

}  // namespace

TEST(OnlinePicture, TheGuestShowsEveryPictureExactlyThroughChanges)
{
    HostStream host;
    GuestScreen guest;
    size_t whole_size = 0, change_size = 0;
    for (int frame = 0; frame < 40; ++frame) {
        Picture pic = frame == 20 ? noise(7) : scene(frame);
        std::vector<Bytes> out;
        ASSERT_TRUE(host_send_picture(host, pic.data(), out)) << frame;
        ASSERT_TRUE(show(guest, out, pic)) << frame;
        if (frame == 0)
            whole_size = out[0].size();
        if (frame == 1)
            change_size = out[0].size();
        if (frame == 20) {
            EXPECT_GE(out.size(), 3u) << "150 kB of noise cannot go in fewer bands";
        }
        ASSERT_TRUE(host_take_ack(host, guest_picture(guest)->seq));
    }
    EXPECT_LT(change_size, whole_size);

    // the same picture again is not sent at all
    Picture last = scene(39);
    std::vector<Bytes> out;
    EXPECT_FALSE(host_send_picture(host, last.data(), out));
    EXPECT_TRUE(out.empty());
}

TEST(OnlinePicture, AHostAheadOfItsGuestSkipsPicturesAndChangesStayAgainstTheConfirmedOne)
{
    HostStream host;
    GuestScreen guest;
    std::vector<std::vector<Bytes>> sent;
    // nothing confirmed: whole pictures, at most kKeptPictures - 1 on the way
    for (int frame = 0; frame < 5; ++frame) {
        std::vector<Bytes> out;
        Picture pic = scene(frame);
        bool went = host_send_picture(host, pic.data(), out);
        EXPECT_EQ(went, frame < static_cast<int>(kKeptPictures) - 1) << frame;
        if (went) {
            EXPECT_EQ(base_of(out[0]), 0u);
            sent.push_back(out);
        }
    }
    // the guest takes them in order; the host hears of the first only
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_TRUE(show(guest, sent[i], scene(static_cast<int>(i))));
    ASSERT_TRUE(host_take_ack(host, seq_of(sent[0][0])));
    std::vector<Bytes> out;
    Picture pic = scene(10);
    ASSERT_TRUE(host_send_picture(host, pic.data(), out));
    EXPECT_EQ(base_of(out[0]), seq_of(sent[0][0]));
    // ...which the guest, three pictures later, still has
    EXPECT_TRUE(show(guest, out, pic));

    // acks the host never sent, or had already, or from before a restart
    EXPECT_FALSE(host_take_ack(host, seq_of(sent[0][0])));
    EXPECT_FALSE(host_take_ack(host, 999));
    EXPECT_FALSE(host_take_ack(host, 0));
    uint32_t before = seq_of(out[0]);
    host_restart(host);
    EXPECT_FALSE(host_take_ack(host, before));
    out.clear();
    pic = scene(11);
    ASSERT_TRUE(host_send_picture(host, pic.data(), out));
    EXPECT_EQ(base_of(out[0]), 0u) << "after a restart the guest gets a whole picture";
    EXPECT_TRUE(show(guest, out, pic));
}

TEST(OnlinePicture, AChangeAgainstAPictureTheGuestLacksAsksForAWholeOne)
{
    HostStream host;
    GuestScreen fresh;
    std::vector<Bytes> out;
    Picture first = scene(1), second = scene(2);
    ASSERT_TRUE(host_send_picture(host, first.data(), out));
    ASSERT_TRUE(host_take_ack(host, seq_of(out[0])));
    out.clear();
    ASSERT_TRUE(host_send_picture(host, second.data(), out));
    EXPECT_EQ(guest_take_band(fresh, out[0].data(), out[0].size()), BandResult::kUnknownBase);
    EXPECT_EQ(guest_picture(fresh), nullptr);
}

TEST(OnlinePicture, RefusesDamagedOrMisplacedBands)
{
    HostStream host;
    std::vector<Bytes> out;
    Picture pic = noise(3);
    ASSERT_TRUE(host_send_picture(host, pic.data(), out));
    ASSERT_GE(out.size(), 3u);
    const Bytes first = out[0], second = out[1];
    int first_rows = first[11];

    auto edit = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    auto cut = [](Bytes b, size_t size) {
        b.resize(size);
        return b;
    };
    auto plus = [](Bytes b) {
        b.push_back(0);
        return b;
    };
    // a stream of one row more than its header says
    auto longer = [&]() {
        std::vector<uint8_t> raw((first_rows + 1) * kPictureWidth * 2, 0);
        uLongf size = compressBound(raw.size());
        Bytes b(kBandHeaderSize + size);
        std::copy(first.begin(), first.begin() + kBandHeaderSize, b.begin());
        compress2(b.data() + kBandHeaderSize, &size, raw.data(), raw.size(), 1);
        b.resize(kBandHeaderSize + size);
        return b;
    };
    // 61 kB of stream that inflate to 60 MiB: refused after its rows, for
    // no more than their work (zlib stops where the buffer ends)
    auto bomb = [&]() {
        Bytes b(first.begin(), first.begin() + kBandHeaderSize);
        z_stream z{};
        deflateInit(&z, 9);
        std::vector<uint8_t> zeros(1 << 20, 0), out(1 << 16);
        for (int mib = 0; mib < 60; ++mib) {
            z.next_in = zeros.data();
            z.avail_in = static_cast<uInt>(zeros.size());
            int flush = mib == 59 ? Z_FINISH : Z_NO_FLUSH;
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, flush);
                b.insert(b.end(), out.data(), out.data() + (out.size() - z.avail_out));
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        EXPECT_LE(b.size(), kMaxMessage) << "the band must be refused for what it inflates to, not its size";
        return b;
    };
    struct Case {
        const char *what;
        Bytes band;
    } cases[] = {
        {"empty", Bytes{}},
        {"a header cut short", cut(first, 11)},
        {"no stream", cut(first, 12)},
        {"the stream cut short", cut(first, first.size() - 1)},
        {"a byte after the stream", plus(first)},
        {"a damaged stream", edit(first, 20, first[20] ^ 0xff)},
        {"a stream of more rows", longer()},
        {"a stream that inflates to 60 MiB", bomb()},
        {"another type", edit(first, 0, kInput)},
        {"seq 0", edit(edit(edit(edit(first, 1, 0), 2, 0), 3, 0), 4, 0)},
        {"flags 2", edit(first, 9, 2)},
        {"last flag on a band that ends early", edit(first, 9, 1)},
        {"no rows", edit(first, 11, 0)},
        {"rows past the bottom", edit(first, 10, 200)},
        {"a later band first", second},
    };
    for (const Case &c : cases) {
        GuestScreen guest;
        EXPECT_EQ(guest_take_band(guest, c.band.data(), c.band.size()), BandResult::kBad) << c.what;
        EXPECT_EQ(guest_picture(guest), nullptr) << c.what;
    }

    // mid-picture: a band of another picture, or one that repeats a band
    GuestScreen guest;
    ASSERT_EQ(guest_take_band(guest, first.data(), first.size()), BandResult::kPartial);
    EXPECT_EQ(guest_take_band(guest, first.data() + 0, 0), BandResult::kBad);
    ASSERT_EQ(guest_take_band(guest, first.data(), first.size()), BandResult::kPartial);
    Bytes other = edit(second, 1, static_cast<uint8_t>(second[1] + 1));
    EXPECT_EQ(guest_take_band(guest, other.data(), other.size()), BandResult::kBad);
    EXPECT_EQ(guest_take_band(guest, second.data(), second.size()), BandResult::kBad) << "its start was dropped";
    // the whole picture once more, in order: shown exactly
    EXPECT_TRUE(show(guest, out, pic));
    // and not again: a picture comes once
    EXPECT_EQ(guest_take_band(guest, first.data(), first.size()), BandResult::kBad);
}
