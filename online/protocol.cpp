/*
 * Turns the duel's messages into bytes and back, and room codes into text and back. An encoder
 * writes the type byte and then any fields in a fixed order, which the matching decoder reads back
 * through a Reader. The decode functions fill the caller's struct only once type, length and
 * values have passed; decode_hello returns a status instead, and its host or join part counts only
 * under that status. No function keeps state between calls.
 */
#include "protocol.h"

#include "wire.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qc_online {

// 32 symbols and the terminator, so a 5-bit value (0 to 31) is an index here. The order is part of
// how random bytes become a code.
const char kCodeAlphabet[33] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

bool is_peer_message(uint8_t type)
{
    // The whole range passes, named or not: 0x33 has no MessageType and is still a peer message.
    return type >= 0x20 && type <= 0x3f;
}

bool operator==(const RoomCode &a, const RoomCode &b)
{
    return memcmp(a.symbols, b.symbols, kCodeLength) == 0;
}

RoomCode room_code_from_bytes(const uint8_t random[5])
{
    uint64_t bits = 0;
    for (int i = 0; i < 5; ++i)
        bits = bits << 8 | random[i];
    RoomCode code;
    // The first symbol takes the top 5 of the 40 bits (shift 35), the last the lowest 5 (shift 0).
    // Bytes 0, 0, 0, 0, 33 give six times index 0, then 1 and 1: "22222233".
    for (size_t i = 0; i < kCodeLength; ++i)
        code.symbols[i] = kCodeAlphabet[(bits >> (35 - 5 * i)) & 31];
    return code;
}

std::string format_room_code(const RoomCode &code)
{
    // The symbols have no terminator, so both halves are copied by count.
    std::string text(code.symbols, 4);
    text += '-';
    text.append(code.symbols + 4, 4);
    return text;
}

static bool in_alphabet(char c)
{
    // strchr also finds the string's own terminator, so a zero byte has to be ruled out first.
    return c != '\0' && strchr(kCodeAlphabet, c) != nullptr;
}

// The %XX escapes of a link's fragment undone; false for a broken one.
static bool percent_decode(const std::string &text, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist and be hexadecimal before stoi sees them, as it throws on text
        // that is no number. "%4" fails here, while "%41" gives 'A'.
        if (i + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        // Skips the two digits; the loop's own step passes the percent sign.
        i += 2;
    }
    return true;
}

static bool looks_alike(char c)
{
    return c == '0' || c == 'O' || c == 'o' || c == '1' || c == 'I' || c == 'i';
}

bool parse_room_code(const std::string &text, RoomCode &code, std::string &why)
{
    std::string given = text;
    // a whole join link pasted: its code is what follows join=
    size_t join = given.rfind("join=");
    if (join != std::string::npos) {
        std::string decoded;
        // The last join= in the text counts, and the 5 is its length. Only what follows it is
        // unescaped, so a percent sign in a code typed without a link is not decoded and fails as
        // a symbol.
        if (!percent_decode(given.substr(join + 5), decoded)) {
            why = "the code in the link '" + text + "' cannot be read: ask the host for its link again";
            return false;
        }
        given = decoded;
    }
    std::string core;
    for (char c : given)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            core += c;
    // the two groups apart, "K7QM 4XPA", read as with the dash
    if (core.size() == kCodeLength + 1 && core[4] == '-')
        core.erase(4, 1);
    bool ok = core.size() == kCodeLength;
    RoomCode parsed;
    for (size_t i = 0; ok && i < kCodeLength; ++i) {
        char c = core[i];
        // Only a to z are raised, by arithmetic, so the result does not depend on the locale.
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        ok = in_alphabet(c);
        // The symbol is stored even when it was refused, but parsed reaches the caller only if all
        // eight were good; on failure code keeps its old value.
        parsed.symbols[i] = c;
    }
    if (ok) {
        code = parsed;
        return true;
    }
    // This looks at the stripped text whatever its length, so "hello" also gets the look-alike
    // line because of its 'o'.
    if (std::any_of(core.begin(), core.end(), looks_alike))
        why = "'" + text + "' is not a room code: codes have no 0, O, 1 or I (they read alike), so look again at those";
    else
        why = "'" + text + "' is not a room code (eight letters and digits, like K7QM-4XPA)";
    return false;
}

bool parse_room_code(const std::string &text, RoomCode &code)
{
    std::string why;
    return parse_room_code(text, code, why);
}

bool is_room_code(const uint8_t *symbols)
{
    // Unlike parse_room_code this does not raise lower case: on the wire "k7qm4xpa" is refused.
    // The caller must have 8 readable bytes at symbols.
    for (size_t i = 0; i < kCodeLength; ++i)
        if (!in_alphabet(static_cast<char>(symbols[i])))
            return false;
    return true;
}

// ---- hellos ---------------------------------------------------------------------

// Host hello: type, version (u16), reclaim flag (u8), and with the flag the
// code and the ticket. Join hello: type, version, code.

Bytes encode(const HostHello &m)
{
    Bytes out;
    put_u8(out, kHostHello);
    put_u16(out, m.version);
    put_u8(out, m.reclaim ? 1 : 0);
    // A hello for a new room ends after the flag, at 4 bytes; one that reclaims a room has 44.
    if (m.reclaim) {
        put_bytes(out, m.code.symbols, kCodeLength);
        put_bytes(out, m.ticket.bytes, kTicketLength);
    }
    return out;
}

Bytes encode(const JoinHello &m)
{
    Bytes out;
    put_u8(out, kJoinHello);
    put_u16(out, m.version);
    put_bytes(out, m.code.symbols, kCodeLength);
    return out;
}

Hello decode_hello(const uint8_t *data, size_t size)
{
    Hello hello;
    Reader in{data, size};
    uint8_t type = in.u8();
    hello.version = in.u16();
    if (!in.ok || (type != kHostHello && type != kJoinHello))
        return hello;
    // This must come before any check of the remaining bytes, so that a peer of another version is
    // told so even when its hello has another length or layout.
    if (hello.version != kProtocolVersion) {
        hello.status = HelloStatus::kOtherVersion;
        return hello;
    }
    if (type == kHostHello) {
        HostHello &m = hello.host;
        m.version = hello.version;
        uint8_t reclaim = in.u8();
        // The flag decides how many bytes must follow. Values other than 0 and 1 leave the status
        // at kBad, rather than count as true.
        if (reclaim == 1) {
            m.reclaim = true;
            in.bytes(m.code.symbols, kCodeLength);
            in.bytes(m.ticket.bytes, kTicketLength);
        } else if (reclaim != 0) {
            return hello;
        }
        // done() comes first, so the code's symbols are looked at only after a complete read. The
        // code is checked only with the flag, since without it the symbols are still zeros and
        // would fail.
        if (!in.done() || (m.reclaim && !is_room_code(reinterpret_cast<const uint8_t *>(m.code.symbols))))
            return hello;
        hello.status = HelloStatus::kHost;
    } else {
        JoinHello &m = hello.join;
        m.version = hello.version;
        in.bytes(m.code.symbols, kCodeLength);
        if (!in.done() || !is_room_code(reinterpret_cast<const uint8_t *>(m.code.symbols)))
            return hello;
        hello.status = HelloStatus::kJoin;
    }
    return hello;
}

// ---- the relay's messages -------------------------------------------------------

const char *refusal_text(Refusal reason)
{
    switch (reason) {
    case Refusal::kBadMessage: return "the relay did not understand a message";
    case Refusal::kVersion: return "the relay speaks another protocol version";
    case Refusal::kUnknownRoom: return "no room has that code";
    case Refusal::kRoomFull: return "the room is full";
    case Refusal::kTooManyRooms: return "the relay has no room left";
    case Refusal::kTooManyJoins: return "too many attempts from this address, try again later";
    case Refusal::kTooBig: return "a message was too long";
    case Refusal::kFlood: return "too many messages";
    case Refusal::kIdle: return "the room was idle too long";
    case Refusal::kBadTicket: return "that room code belongs to another host";
    case Refusal::kNoHello: return "the relay got no first message in time";
    case Refusal::kReplaced: return "the host connected again";
    case Refusal::kTooSlow: return "the connection is too slow";
    case Refusal::kSilent: return "nothing was heard from this side for too long";
    }
    // Reached for numbers outside the enum, which the RefusedMessage decoder lets through.
    return "the relay refused (a reason this program does not know)";
}

Bytes encode(const RoomMessage &m)
{
    Bytes out;
    put_u8(out, kRoom);
    put_bytes(out, m.code.symbols, kCodeLength);
    put_bytes(out, m.ticket.bytes, kTicketLength);
    return out;
}

Bytes encode(const RefusedMessage &m)
{
    Bytes out;
    put_u8(out, kRefused);
    put_u8(out, static_cast<uint8_t>(m.reason));
    put_u16(out, m.relay_version);
    return out;
}

Bytes encode_signal(MessageType type)
{
    // Parentheses make one byte holding type; braces would make two, 1 and type.
    return Bytes(1, type);
}

Bytes encode(const KeepAlive &m)
{
    Bytes out;
    // Both directions share one layout, and the type byte alone carries the answer flag.
    put_u8(out, m.answer ? kKeepAliveAnswer : kKeepAlive);
    put_u32(out, m.stamp);
    return out;
}

Bytes encode(const HostAway &m)
{
    Bytes out;
    put_u8(out, kHostAway);
    put_u16(out, m.seconds);
    return out;
}

bool decode(const uint8_t *data, size_t size, KeepAlive &m)
{
    Reader in{data, size};
    uint8_t type = in.u8();
    uint32_t stamp = in.u32();
    if (!in.done() || (type != kKeepAlive && type != kKeepAliveAnswer))
        return false;
    m.answer = type == kKeepAliveAnswer;
    m.stamp = stamp;
    return true;
}

bool decode(const uint8_t *data, size_t size, HostAway &m)
{
    Reader in{data, size};
    if (in.u8() != kHostAway)
        return false;
    uint16_t seconds = in.u16();
    if (!in.done())
        return false;
    m.seconds = seconds;
    return true;
}

bool decode(const uint8_t *data, size_t size, RoomMessage &m)
{
    Reader in{data, size};
    RoomMessage got;
    if (in.u8() != kRoom)
        return false;
    in.bytes(got.code.symbols, kCodeLength);
    in.bytes(got.ticket.bytes, kTicketLength);
    if (!in.done() || !is_room_code(reinterpret_cast<const uint8_t *>(got.code.symbols)))
        return false;
    m = got;
    return true;
}

bool decode(const uint8_t *data, size_t size, RefusedMessage &m)
{
    Reader in{data, size};
    if (in.u8() != kRefused)
        return false;
    uint8_t reason = in.u8();
    uint16_t version = in.u16();
    if (!in.done())
        return false;
    // Refusal has a fixed underlying type of uint8_t, so a number without a name, such as 200, is
    // still a valid value to hold and pass on.
    m.reason = static_cast<Refusal>(reason);
    m.relay_version = version;
    return true;
}

// ---- between the peers ----------------------------------------------------------

// Input: type, frame (u32), buttons (u8), pointer flags (u8: 1 in, 2 down),
// x and y (u16 each).
constexpr uint8_t kPointerIn = 1, kPointerDown = 2;
constexpr uint16_t kScreenWidth = 320, kScreenHeight = 240;

Bytes encode(const InputMessage &m)
{
    Bytes out;
    put_u8(out, kInput);
    put_u32(out, m.frame);
    put_u8(out, m.buttons);
    put_u8(out, static_cast<uint8_t>((m.pointer_in ? kPointerIn : 0) | (m.pointer_down ? kPointerDown : 0)));
    // A position left over from when the pointer was inside must go out as 0, because the decoder
    // refuses a message with a position but without kPointerIn.
    put_u16(out, m.pointer_in ? m.x : 0);
    put_u16(out, m.pointer_in ? m.y : 0);
    return out;
}

bool decode(const uint8_t *data, size_t size, InputMessage &m)
{
    Reader in{data, size};
    InputMessage got;
    if (in.u8() != kInput)
        return false;
    got.frame = in.u32();
    got.buttons = in.u8();
    uint8_t pointer = in.u8();
    got.x = in.u16();
    got.y = in.u16();
    // Unknown bits refuse the whole message instead of being masked off: buttons 7 is all three
    // and passes, 8 does not. A new button or flag therefore needs both peers to know it.
    if (!in.done() || (got.buttons & ~kAllButtons) || (pointer & ~(kPointerIn | kPointerDown)))
        return false;
    got.pointer_in = pointer & kPointerIn;
    got.pointer_down = pointer & kPointerDown;
    // a pointer off the picture has no position: reject one rather than let
    // a stray value through to the pads
    if (got.pointer_in ? (got.x >= kScreenWidth || got.y >= kScreenHeight) : (got.x || got.y))
        return false;
    m = got;
    return true;
}

Bytes encode(const PictureAck &m)
{
    Bytes out;
    put_u8(out, kPictureAck);
    put_u32(out, m.seq);
    return out;
}

bool decode(const uint8_t *data, size_t size, PictureAck &m)
{
    Reader in{data, size};
    if (in.u8() != kPictureAck)
        return false;
    uint32_t seq = in.u32();
    // Picture numbers start at 1 and 0 stands for none, so an ack of 0 confirms nothing.
    if (!in.done() || seq == 0)
        return false;
    m.seq = seq;
    return true;
}

Bytes encode(const ByeMessage &m)
{
    Bytes out;
    put_u8(out, kBye);
    put_u8(out, static_cast<uint8_t>(m.reason));
    return out;
}

bool decode(const uint8_t *data, size_t size, ByeMessage &m)
{
    Reader in{data, size};
    if (in.u8() != kBye)
        return false;
    uint8_t reason = in.u8();
    // Unlike a refusal's number, an unknown reason is refused here, so a value added to ByeReason
    // must also be let through at this check.
    if (!in.done() || reason != static_cast<uint8_t>(ByeReason::kQuit))
        return false;
    m.reason = static_cast<ByeReason>(reason);
    return true;
}

Bytes encode(const PeerAlive &m)
{
    Bytes out;
    put_u8(out, kPeerAlive);
    put_u32(out, m.stamp);
    put_u32(out, m.echo);
    put_u16(out, m.held);
    return out;
}

bool decode(const uint8_t *data, size_t size, PeerAlive &m)
{
    Reader in{data, size};
    PeerAlive got;
    if (in.u8() != kPeerAlive)
        return false;
    got.stamp = in.u32();
    got.echo = in.u32();
    got.held = in.u16();
    // Only type and length (11 bytes) are checked. Any stamp, echo or held time passes, so whoever
    // works out a round trip from them has to judge whether the result makes sense.
    if (!in.done())
        return false;
    m = got;
    return true;
}

}  // namespace qc_online
