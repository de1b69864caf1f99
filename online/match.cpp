/*
 * Writes and reads the messages that open a room to anyone or ask for such a room.
 * decode_match_hello reports both first messages in the same Hello as decode_hello, to which it
 * hands an open host hello once the type byte is changed; is_match_hello tells which types belong
 * here.
 */
#include "match.h"

#include "wire.h"

#include <cstring>

namespace qc_online {

const char kMatchRoomQuery[] = "?room=any";

bool is_quick_match_word(const char *text)
{
    return text && strcmp(text, "any") == 0;
}

Bytes encode_open(const HostHello &m)
{
    Bytes out = encode(m);
    out[0] = kOpenHostHello;
    return out;
}

Bytes encode(const QuickHello &m)
{
    Bytes out;
    put_u8(out, kQuickHello);
    put_u16(out, m.version);
    return out;
}

Bytes encode(const MatchedMessage &m)
{
    Bytes out;
    put_u8(out, kMatched);
    put_bytes(out, m.code.symbols, kCodeLength);
    return out;
}

bool decode(const uint8_t *data, size_t size, MatchedMessage &m)
{
    Reader in{data, size};
    MatchedMessage got;
    if (in.u8() != kMatched)
        return false;
    in.bytes(got.code.symbols, kCodeLength);
    if (!in.done() || !is_room_code(reinterpret_cast<const uint8_t *>(got.code.symbols)))
        return false;
    m = got;
    return true;
}

bool is_match_hello(uint8_t type)
{
    return type == kOpenHostHello || type == kQuickHello;
}

Hello decode_match_hello(const uint8_t *data, size_t size)
{
    Hello hello;
    Reader in{data, size};
    uint8_t type = in.u8();
    hello.version = in.u16();
    if (!in.ok || !is_match_hello(type))
        return hello;
    // Judged before the rest is read, since another version may lay out differently what follows.
    if (hello.version != kProtocolVersion) {
        hello.status = HelloStatus::kOtherVersion;
        return hello;
    }
    if (type == kQuickHello) {
        if (in.done())
            hello.status = HelloStatus::kJoin;
        return hello;
    }
    // the same bytes as a host hello after the type: its decoder decides
    uint8_t copy[1 + 2 + 1 + kCodeLength + kTicketLength];
    // The longest host hello is 44 bytes (1 + 2 + 1 + 8 + 32); a longer message stays kBad and
    // never overruns copy.
    if (size > sizeof copy)
        return hello;
    memcpy(copy, data, size);
    copy[0] = kHostHello;
    return decode_hello(copy, size);
}

}  // namespace qc_online
