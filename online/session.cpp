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

// The words of the states (online/README.md has the table).
const char kWaitingForGuest[] = "waiting for player 2";
const char kGuestHere[] = "player 2 is here";
const char kGuestBack[] = "player 2 is back";
const char kGuestSilent[] = "player 2 is not answering";
const char kHostHere[] = "the host is here";
const char kHostBackWords[] = "the host is back";
const char kWaitingForHost[] = "waiting for the host";
const char kRelayLost[] = "relay lost, reconnecting";
const char kRelayBack[] = "relay is back";
// a quick match before the relay made it a host or a guest, and an open
// room that nobody is in yet (session_match.cpp)
const char kLooking[] = "looking for a player";
const char kWaitingOpen[] = "waiting for a player (open room)";

// A message from the partner: it is there, and its stamp is the one to echo.
void peer_heard(Session &s, int64_t now_ms)
{
    s.peer_heard_ms = now_ms;
}

// The partner is new (joined, came back): nothing of the last one counts.
void peer_fresh(Session &s, int64_t now_ms)
{
    s.peer_heard_ms = now_ms;
    s.peer_stamp = 0;
    s.rtt_ms = -1;
}

void take_peer_alive(Session &s, const uint8_t *data, size_t size, int64_t now_ms)
{
    PeerAlive alive;
    if (!decode(data, size, alive))
        return;
    peer_heard(s, now_ms);
    s.peer_stamp = alive.stamp;
    s.peer_stamp_ms = now_ms;
    if (alive.echo == 0)
        return;
    // in 32 bits, as the stamps go: a wrap of the clock changes nothing
    int32_t rtt = static_cast<int32_t>(static_cast<uint32_t>(now_ms) - alive.echo - alive.held);
    // an echo of nothing this side sent (a confused or lying peer) gives no figure
    if (rtt >= 0 && rtt < 60000)
        s.rtt_ms = rtt;
}

void host_message(Session &s, const uint8_t *data, size_t size, Reply &reply, int64_t now_ms)
{
    switch (data[0]) {
    case kRoom: {
        RoomMessage room;
        if (!decode(data, size, room))
            return;
        // the same code again after the relay came back: printed once only
        // (a code kept from before this program, as a reloaded page's, is
        // printed at its first room all the same)
        reply.print_room = !(s.room_printed && room.code == s.code);
        s.room_printed = true;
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
        peer_fresh(s, now_ms);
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
            peer_heard(s, now_ms);
            host_take_ack(s.stream, ack.seq);
            reply.picture_may_go = true;
        }
        return;
    }
    case kWholeRequest:
        if (size == 1) {
            peer_heard(s, now_ms);
            host_restart(s.stream);
            reply.restarted = true;
        }
        return;
    case kPeerAlive:
        take_peer_alive(s, data, size, now_ms);
        return;
    case kInput: {
        InputMessage in;
        if (!decode(data, size, in))
            return;
        peer_heard(s, now_ms);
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

void guest_message(Session &s, const uint8_t *data, size_t size, Reply &reply, int64_t now_ms)
{
    switch (data[0]) {
    case kJoined:
        if (size != 1)
            return;
        s.answered = true;
        s.relay_lost = false;
        s.host_away = false;
        s.input_due = true;
        peer_fresh(s, now_ms);
        // the host starts every guest that comes in, after a reconnection
        // too, with a whole picture
        s.screen = GuestScreen();
        session_set_phase(s, Phase::kOpen, "");
        return;
    case kHostAway: {
        HostAway away;
        if (decode(data, size, away))
            s.host_away = true;
        return;
    }
    case kHostBack:
        if (size != 1)
            return;
        // perhaps a new program (a reloaded page), whose pictures count from
        // 1 again: its first is whole, as at joining
        s.host_away = false;
        s.input_due = true;
        peer_fresh(s, now_ms);
        s.screen = GuestScreen();
        return;
    case kPeerAlive:
        take_peer_alive(s, data, size, now_ms);
        return;
    case kPicture: {
        peer_heard(s, now_ms);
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
    if (s.phase == Phase::kStarting && s.host && s.have_code && refused.reason == Refusal::kBadTicket) {
        s.have_code = false;
        s.fresh_room = true;
    } else if (s.phase == Phase::kStarting) {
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

// The state in words, and for a few seconds after a state of trouble ends,
// that it is over ("... is back").
void update_words(Session &s, int64_t now_ms)
{
    const char *words;
    if (s.relay_lost || (s.answered && now_ms - s.relay_heard_ms >= kSilentMs))
        words = kRelayLost;
    else if (s.looking || (!s.host && s.open_room && !s.answered))
        words = kLooking;  // a quick match told its room is still looking until it is in
    else if (s.host && !s.guest_in)
        words = s.open_room ? kWaitingOpen : kWaitingForGuest;
    else if (s.host)
        words = now_ms - s.peer_heard_ms >= kSilentMs ? kGuestSilent : kGuestHere;
    else
        words = s.host_away || now_ms - s.peer_heard_ms >= kSilentMs ? kWaitingForHost : kHostHere;
    if (s.words && words != s.words) {
        if (s.words == kRelayLost)
            s.back_words = kRelayBack;
        else if (s.words == kGuestSilent && words == kGuestHere)
            s.back_words = kGuestBack;
        else if (s.words == kWaitingForHost && words == kHostHere)
            s.back_words = kHostBackWords;
        else
            s.back_words = nullptr;
        s.back_until_ms = now_ms + kBackMs;
    }
    s.words = words;
    if (s.back_words && now_ms >= s.back_until_ms)
        s.back_words = nullptr;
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

Reply session_receive(Session &s, const uint8_t *data, size_t size, int64_t now_ms)
{
    Reply reply;
    if (!data || size == 0)
        return reply;
    // whatever it is, the relay is there
    s.relay_heard_ms = now_ms;
    if (data[0] == kRefused) {
        refusal(s, data, size);
    } else if (s.looking && session_take_role(s, data, size)) {
        ;  // a quick match's role: "joined" follows for a guest
    } else if (data[0] == kKeepAliveAnswer) {
        ;  // its only news is that it came
    } else if (s.host) {
        host_message(s, data, size, reply, now_ms);
    } else {
        guest_message(s, data, size, reply, now_ms);
    }
    update_words(s, now_ms);
    if (s.open_room)
        session_match_say(s, data[0], reply);
    return reply;
}

Reply session_tick(Session &s, int64_t now_ms)
{
    Reply reply;
    if (s.phase == Phase::kOpen && s.answered) {
        if (now_ms - s.keep_alive_ms >= kKeepAliveGapMs) {
            s.keep_alive_ms = now_ms;
            KeepAlive ping;
            ping.stamp = static_cast<uint32_t>(now_ms);
            reply.send.push_back(encode(ping));
        }
        bool partner = s.host ? s.guest_in : !s.host_away;
        if (partner && now_ms - s.peer_alive_ms >= kKeepAliveGapMs) {
            s.peer_alive_ms = now_ms;
            PeerAlive alive;
            // 0 means "none yet" in an echo, so a stamp never is 0
            alive.stamp = std::max<uint32_t>(1, static_cast<uint32_t>(now_ms));
            alive.echo = s.peer_stamp;
            if (s.peer_stamp)
                alive.held = static_cast<uint16_t>(std::min<int64_t>(65535, now_ms - s.peer_stamp_ms));
            reply.send.push_back(encode(alive));
        }
        reply.give_up = now_ms - s.relay_heard_ms >= kRelayGiveUpMs;
    }
    update_words(s, now_ms);
    return reply;
}

bool session_lost(Session &s, int64_t now_ms, const std::string &why)
{
    s.answered = false;
    if (s.phase == Phase::kStarting && s.fresh_room) {
        s.fresh_room = false;
        return true;
    }
    if (s.phase == Phase::kStarting) {
        session_set_phase(s, Phase::kRefused, why);
        return false;
    }
    if (s.phase != Phase::kOpen)
        return false;
    if (!s.relay_lost) {
        s.relay_lost = true;
        s.rtt_ms = -1;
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
    if (s.phase == Phase::kStarting)
        return true;  // a new room after a ticket of before was refused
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

const char *session_words(const Session &s)
{
    if (!s.words) {
        if (s.looking)
            return kLooking;
        if (s.host)
            return s.open_room ? kWaitingOpen : kWaitingForGuest;
        return kWaitingForHost;
    }
    return s.back_words ? s.back_words : s.words;
}

int session_rtt_shown(const Session &s)
{
    const char *words = session_words(s);
    bool live = words == kGuestHere || words == kGuestBack || words == kHostHere || words == kHostBackWords;
    return live ? s.rtt_ms : -1;
}

int session_title(Session &s, char *title, int size)
{
    std::string text = "Quarry Clash - room " + format_room_code(s.code) + " - " + session_words(s);
    int rtt = session_rtt_shown(s);
    if (rtt >= 0)
        text += " - " + std::to_string(rtt) + " ms";
    s.title_changed = false;
    if (text == s.title)
        return 0;
    s.title = text;
    snprintf(title, size, "%s", text.c_str());
    return 1;
}

int session_host_title(Session &s, char *title, int size)
{
    return session_title(s, title, size);
}

int session_ended(const Session &s, char *why, int size)
{
    if (s.phase != Phase::kEnded)
        return 0;
    snprintf(why, size, "%s", s.why.c_str());
    return 1;
}

bool session_guest_input(Session &s, int buttons, int pointer_in, int pointer_down, int x, int y, InputMessage &out)
{
    InputMessage in;
    in.buttons = static_cast<uint8_t>(buttons & kAllButtons);
    bool inside = pointer_in && x >= 0 && x < kPictureWidth && y >= 0 && y < kPictureHeight;
    in.pointer_in = inside;
    in.pointer_down = inside && pointer_down;
    in.x = inside ? static_cast<uint16_t>(x) : 0;
    in.y = inside ? static_cast<uint16_t>(y) : 0;
    const InputMessage &was = s.sent_input;
    bool same = in.buttons == was.buttons && in.pointer_in == was.pointer_in &&
                in.pointer_down == was.pointer_down && in.x == was.x && in.y == was.y;
    if (same && !s.input_due)
        return false;
    in.frame = ++s.out_frame;
    s.sent_input = in;
    s.input_due = false;
    out = in;
    return true;
}

}  // namespace qc_online
