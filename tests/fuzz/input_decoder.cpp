// libFuzzer: the host's input decoder and every other small message. Each
// decoder takes the input as one message; whatever it takes must encode back
// to the same bytes (each message has one spelling, so anything else let
// through is a hole) and stay in its bounds.
#include "protocol.h"

#include <cstdlib>
#include <string>

using namespace qc_online;

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

bool same(const Bytes &encoded, const uint8_t *data, size_t size)
{
    return encoded.size() == size && std::equal(encoded.begin(), encoded.end(), data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    InputMessage input;
    if (decode(data, size, input)) {
        check(same(encode(input), data, size));
        check((input.buttons & ~kAllButtons) == 0);
        check(input.pointer_in ? input.x < 320 && input.y < 240 : input.x == 0 && input.y == 0);
    }
    PictureAck ack;
    if (decode(data, size, ack))
        check(same(encode(ack), data, size) && ack.seq != 0);
    ByeMessage bye;
    if (decode(data, size, bye))
        check(same(encode(bye), data, size));
    RefusedMessage refused;
    if (decode(data, size, refused)) {
        check(same(encode(refused), data, size));
        check(refusal_text(refused.reason) != nullptr);
    }
    RoomMessage room;
    if (decode(data, size, room))
        check(same(encode(room), data, size) && is_room_code(reinterpret_cast<const uint8_t *>(room.code.symbols)));

    Hello hello = decode_hello(data, size);
    if (hello.status == HelloStatus::kHost)
        check(same(encode(hello.host), data, size));
    else if (hello.status == HelloStatus::kJoin)
        check(same(encode(hello.join), data, size));
    else if (hello.status == HelloStatus::kOtherVersion)
        check(hello.version != kProtocolVersion && size >= 3);

    // a typed code: what parses formats as a code, and that parses back
    RoomCode code;
    if (parse_room_code(std::string(reinterpret_cast<const char *>(data), size), code)) {
        RoomCode again;
        check(parse_room_code(format_room_code(code), again) && again == code);
        check(is_room_code(reinterpret_cast<const uint8_t *>(code.symbols)));
    }
    return 0;
}
