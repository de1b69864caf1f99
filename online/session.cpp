// The online duel's decisions, shared by the desktop and the web link
// (session.h). Every message is untrusted: each goes through the protocol's
// decoders, and one they refuse changes nothing (a damaged picture makes the
// guest ask for a whole one).
#include "session.h"

#include "match.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qc_online {

namespace {

const char kHostLeft[] = "the host has left the game";

void host_message(Session &s, const uint8_t *data, size_t size, Reply &reply)
{
    switch (data[0]) {
    case kRoom: {
        RoomMessage room;
        if (!decode(data, size, room))
            return;
        // the same code again after the relay came back: printed once only
        reply.print_room = !(s.have_code && room.code == s.code);
        s.code = room.code;
        s.ticket = room.ticket;
        s.have_code = true;
        s.answered = true;
        s.relay_lost = false;
        s.title_changed = true;
        session_set_phase(s, Phase::kOpen, "");
        return;
    }
    case kGuestIn:
    case kGuestOut:
        if (size != 1)
            return;
        host_restart(s.stream);
        s.frame_seen = false;
        s.guest_in = data[0] == kGuestIn;
        s.input = OnlineInput();
        s.input.guest_in = s.guest_in;
        s.buttons_seen = 0;
        // a guest that joins gets the picture of the moment, whole
        reply.restarted = true;
        s.title_changed = true;
        return;
    case kPictureAck: {
        PictureAck ack;
        if (decode(data, size, ack)) {
            host_take_ack(s.stream, ack.seq);
            reply.picture_may_go = true;
        }
        return;
    }
    case kWholeRequest:
        if (size == 1) {
            host_restart(s.stream);
            reply.restarted = true;
        }
        return;
    case kInput: {
        InputMessage in;
        if (!decode(data, size, in))
            return;
        // the guest numbers its frames; one that overtook a later one is old
        if (s.frame_seen && static_cast<int32_t>(in.frame - s.newest_frame) <= 0)
            return;
        s.frame_seen = true;
        s.newest_frame = in.frame;
        if (!s.guest_in)
            return;
        s.input.buttons = in.buttons & kAllButtons;
        s.buttons_seen |= s.input.buttons;
        if (in.pointer_in && in.x < kPictureWidth && in.y < kPictureHeight) {
            s.input.pointer_seen = 1;
            s.input.x = in.x;
            s.input.y = in.y;
        }
        return;
    }
    default:
        return;  // anything else from the network: nothing to do
    }
}

void guest_message(Session &s, const uint8_t *data, size_t size, Reply &reply)
{
    switch (data[0]) {
    case kJoined:
        if (size != 1)
            return;
        s.answered = true;
        s.relay_lost = false;
        // the host starts every guest that comes in, after a reconnection
        // too, with a whole picture
        s.screen = GuestScreen();
        session_set_phase(s, Phase::kOpen, "");
        return;
    case kPicture: {
        BandResult result = guest_take_band(s.screen, data, size);
        if (result == BandResult::kComplete) {
            PictureAck ack;
            ack.seq = guest_picture(s.screen)->seq;
            reply.send.push_back(encode(ack));
            reply.picture_shown = true;
        } else if (result != BandResult::kPartial) {
            reply.send.push_back(encode_signal(kWholeRequest));
        }
        return;
    }
    case kHostGone:
        if (size == 1)
            session_set_phase(s, Phase::kEnded, kHostLeft);
        return;
    case kBye: {
        ByeMessage bye;
        if (decode(data, size, bye))
            session_set_phase(s, Phase::kEnded, kHostLeft);
        return;
    }
    default:
        return;
    }
}

// At start a refusal is the answer. Later the host plays on whatever it is
// told, and the guest ends unless the relay may be coming back.
void refusal(Session &s, const uint8_t *data, size_t size)
{
    RefusedMessage refused;
    if (!decode(data, size, refused))
        return;
    std::string why = std::string("the relay refused: ") + refusal_text(refused.reason);
    if (s.phase == Phase::kStarting) {
        session_set_phase(s, Phase::kRefused, why);
    } else if (s.host) {
        if (refused.reason == Refusal::kBadTicket)
            s.have_code = false;  // a relay with another key knows this ticket no more: a new room
    } else if (refused.reason != Refusal::kUnknownRoom && refused.reason != Refusal::kRoomFull &&
               refused.reason != Refusal::kTooManyJoins) {
        // (while the relay comes back, the host may not have its room again
        // yet, nor the relay forgotten the guest of before: those are tried
        // again)
        session_set_phase(s, Phase::kEnded, why);
    }
}

}  // namespace

bool session_begin(Session &s, bool host, const char *url, const char *code, Url &parsed, std::string &why)
{
    s.host = host;
    s.url_text = url ? url : "";
    if (!parse_url(s.url_text, parsed, why))
        return false;
    if (!host && (!code || !parse_room_code(code, s.code))) {
        why = std::string("'") + (code ? code : "") + "' is not a room code (eight letters and digits, like K7QM-4XPA)";
        return false;
    }
    return true;
}

void session_set_phase(Session &s, Phase phase, const std::string &why)
{
    if (s.phase == Phase::kRefused || s.phase == Phase::kEnded)
        return;
    s.phase = phase;
    if (!why.empty())
        s.why = why;
    s.title_changed = true;
}

Bytes session_hello(const Session &s)
{
    if (s.open_room)
        return session_match_hello(s);
    if (s.host) {
        HostHello h;
        h.reclaim = s.have_code;
        h.code = s.code;
        h.ticket = s.ticket;
        return encode(h);
    }
    JoinHello j;
    j.code = s.code;
    return encode(j);
}

std::string session_room_query(const Session &s)
{
    if (s.open_room)
        return kMatchRoomQuery;
    if (s.host && !s.have_code)
        return "";
    return "?room=" + std::string(s.code.symbols, kCodeLength);
}

void session_connecting(Session &s)
{
    s.answered = false;
}

Reply session_receive(Session &s, const uint8_t *data, size_t size)
{
    Reply reply;
    if (!data || size == 0)
        return reply;
    if (data[0] == kRefused) {
        refusal(s, data, size);
        return reply;
    }
    if (s.looking && session_take_role(s, data, size))
        return reply;
    if (s.host)
        host_message(s, data, size, reply);
    else
        guest_message(s, data, size, reply);
    if (s.open_room)
        session_match_say(s, data[0], reply);
    return reply;
}

bool session_lost(Session &s, int64_t now_ms, const std::string &why)
{
    s.answered = false;
    if (s.phase == Phase::kStarting) {
        session_set_phase(s, Phase::kRefused, why);
        return false;
    }
    if (s.phase != Phase::kOpen)
        return false;
    if (!s.relay_lost) {
        s.relay_lost = true;
        s.guest_in = false;
        s.input = OnlineInput();
        s.buttons_seen = 0;
        s.title_changed = true;
        s.lost_since_ms = now_ms;
    }
    return session_retry(s, now_ms);
}

bool session_retry(Session &s, int64_t now_ms)
{
    if (s.phase != Phase::kOpen)
        return false;
    if (!s.host && now_ms - s.lost_since_ms > kGuestPatienceMs) {
        session_set_phase(s, Phase::kEnded, "lost the relay at " + s.url_text);
        return false;
    }
    return true;
}

bool session_stream_has_room(const Session &s)
{
    // three pictures unconfirmed: the guest is behind; its next
    // confirmation sends the newest picture of then
    uint32_t last_sent = s.stream.next_seq - 1;
    return last_sent - std::max(s.stream.acked, s.stream.floor - 1) < kKeptPictures - 1;
}

void session_copy_picture(Picture &pic, const unsigned short *pixels, int pitch)
{
    pic.resize(kPicturePixels);
    for (int y = 0; y < kPictureHeight; y++)
        memcpy(&pic[static_cast<size_t>(y) * kPictureWidth],
               reinterpret_cast<const uint8_t *>(pixels) + static_cast<size_t>(y) * pitch, kPictureWidth * 2);
}

OnlineInput session_host_input(Session &s)
{
    OnlineInput in = s.input;
    in.buttons |= s.buttons_seen;
    in.guest_in = s.guest_in;
    s.buttons_seen = 0;
    return in;
}

int session_host_title(Session &s, char *title, int size)
{
    if (!s.title_changed)
        return 0;
    s.title_changed = false;
    const char *state = s.relay_lost ? "relay lost, reconnecting" : s.guest_in ? "guest playing" : "waiting for a guest";
    if (s.open_room && !s.relay_lost)
        state = session_match_state(s);
    snprintf(title, size, "Quarry Clash - room %s - %s", format_room_code(s.code).c_str(), state);
    return 1;
}

int session_ended(const Session &s, char *why, int size)
{
    if (s.phase != Phase::kEnded)
        return 0;
    snprintf(why, size, "%s", s.why.c_str());
    return 1;
}

InputMessage session_guest_input(Session &s, int buttons, int pointer_in, int pointer_down, int x, int y)
{
    InputMessage in;
    in.frame = ++s.out_frame;
    in.buttons = static_cast<uint8_t>(buttons & kAllButtons);
    bool inside = pointer_in && x >= 0 && x < kPictureWidth && y >= 0 && y < kPictureHeight;
    in.pointer_in = inside;
    in.pointer_down = inside && pointer_down;
    in.x = inside ? static_cast<uint16_t>(x) : 0;
    in.y = inside ? static_cast<uint16_t>(y) : 0;
    return in;
}

}  // namespace qc_online
