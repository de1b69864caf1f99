// libFuzzer: the guest's picture decoder. Two ways in, by the first byte:
//   even: the rest is a run of messages (u16 length each) straight into a
//         GuestScreen, as a hostile host would send them;
//   odd:  two pictures made from the input go through a HostStream (whole,
//         then a change), the messages then get the input's byte edits.
//         Without edits the guest must show both pictures exactly; with
//         them, whatever it shows must still be a whole picture.
// The second way gives the decoder real zlib streams to start from, which
// random bytes almost never are.
#include "picture.h"

#include <cstdlib>
#include <cstring>

using namespace qc_online;

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

void check_screen(const GuestScreen &screen)
{
    const ShownPicture *shown = guest_picture(screen);
    if (shown)
        check(shown->pixels.size() == kPicturePixels);
    check(screen.next_row >= 0 && screen.next_row <= kPictureHeight);
}

// A picture of the game's kind drawn from the input: runs of one colour.
Picture picture_from(const uint8_t *data, size_t size, uint16_t salt)
{
    Picture p(kPicturePixels, 0);
    size_t at = 0;
    for (size_t i = 0; i + 3 < size && at < kPicturePixels; i += 4) {
        size_t run = static_cast<size_t>(data[i]) * 8 + 1;
        uint16_t colour = static_cast<uint16_t>((data[i + 1] | data[i + 2] << 8) ^ salt);
        for (size_t k = 0; k < run && at < kPicturePixels; ++k)
            p[at++] = colour;
        at += data[i + 3];
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    GuestScreen screen;
    if ((data[0] & 1) == 0) {
        size_t at = 1;
        while (at + 2 <= size) {
            size_t length = data[at] | data[at + 1] << 8;
            at += 2;
            length = std::min(length, size - at);
            guest_take_band(screen, data + at, length);
            check_screen(screen);
            at += length;
        }
        return 0;
    }

    // odd: the edits are the last bytes, three at a time (message, offset,
    // xor), as many as the second byte says
    size_t edits = size > 1 ? data[1] % 8 : 0;
    if (size < 2 + 3 * edits)
        return 0;
    const uint8_t *edit = data + size - 3 * edits;
    const uint8_t *body = data + 2;
    size_t body_size = size - 2 - 3 * edits;
    Picture first = picture_from(body, body_size / 2, 0);
    Picture second = picture_from(body + body_size / 2, body_size - body_size / 2, 0x0821);

    HostStream host;
    std::vector<Bytes> messages;
    check(host_send_picture(host, first.data(), messages));
    size_t whole = messages.size();
    check(host_take_ack(host, 1));
    bool changed = host_send_picture(host, second.data(), messages);
    check(changed == (first != second));
    for (const Bytes &m : messages)
        check(m.size() <= kMaxMessage);

    for (size_t e = 0; e < edits; ++e) {
        Bytes &m = messages[edit[3 * e] % messages.size()];
        m[(edit[3 * e + 1] * 131u) % m.size()] ^= edit[3 * e + 2];
    }
    for (size_t i = 0; i < messages.size(); ++i) {
        BandResult result = guest_take_band(screen, messages[i].data(), messages[i].size());
        check_screen(screen);
        if (edits == 0) {
            bool ends = i + 1 == whole || i + 1 == messages.size();
            check(result == (ends ? BandResult::kComplete : BandResult::kPartial));
            if (i + 1 == whole)
                check(guest_picture(screen)->pixels == first);
        }
    }
    if (edits == 0)
        check(guest_picture(screen)->pixels == second);
    return 0;
}
