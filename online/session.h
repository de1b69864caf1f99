// What a host or a guest does with the relay and its peer, without any
// socket, thread or clock of its own: the desktop link (link.cpp, on its
// libwebsockets thread) and the web page's (link_web.cpp, on the browser's
// callbacks) each keep only their transport and hand every whole message,
// every lost connection and every retry to these functions, which say what
// to send, what the title and the phase become, which picture to show and
// which input the host's game gets. The two links once carried a copy each
// and a mend reached only one of them.
//
// The desktop link calls every function here under its lock, except that
// the picture stream (stream, screen) is the link thread's alone.
#ifndef QUARRYCLASH_ONLINE_SESSION_H
#define QUARRYCLASH_ONLINE_SESSION_H

#include "online_link.h"
#include "picture.h"
#include "protocol.h"
#include "url.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qc_online {

// One picture every 16 ms at most: 60 a second, a little over.
constexpr int64_t kPictureGapMs = 16;
// How long the start waits for the relay's answer.
constexpr int64_t kStartWaitMs = 10000;
// Between two attempts to reach a relay that went away.
constexpr int64_t kRetryGapMs = 1000;
// A guest gives up on a relay (or a host) that stays away this long.
constexpr int64_t kGuestPatienceMs = 90000;
// Every client says something this often: a keep-alive to the relay, and
// peer alive to its partner.
constexpr int64_t kKeepAliveGapMs = 1000;
// Silent this long: the other end counts as not answering.
constexpr int64_t kSilentMs = 3000;
// The relay silent this long: the connection is given up and made again.
constexpr int64_t kRelayGiveUpMs = 10000;
// How long "... is back" stays before the plain state.
constexpr int64_t kBackMs = 3000;

enum class Phase { kStarting, kOpen, kRefused, kEnded };

struct Session {
    bool host = false;
    std::string url_text;  // as given, for the lines printed
    RoomCode code{};       // the guest's room; the host's once the relay gave one
    bool have_code = false;
    Ticket ticket{};
    // a host that started with a ticket of before (a reloaded page) which the
    // relay no longer takes: it connects again for a new room
    bool fresh_room = false;
    bool room_printed = false;
    bool answered = false;  // the relay took this connection's hello
    Phase phase = Phase::kStarting;
    std::string why;  // of a refusal or of the end
    bool relay_lost = false;
    int64_t lost_since_ms = 0;
    bool title_changed = true;
    // a quick match's client before the relay's first answer makes it the
    // host or the guest (session_match.cpp)
    bool looking = false;
    // the room is an open one: the host opened it to anyone, or the guest
    // was given it by a quick match
    bool open_room = false;

    // liveness, in the link's clock (ms)
    int64_t relay_heard_ms = 0;   // the last message from the relay
    int64_t peer_heard_ms = 0;    // the last message from the partner
    int64_t keep_alive_ms = -1000000;  // the last keep-alive and peer alive sent
    int64_t peer_alive_ms = -1000000;
    uint32_t peer_stamp = 0;      // the partner's newest stamp, 0 none
    int64_t peer_stamp_ms = 0;    // when it came
    int rtt_ms = -1;              // the last round trip measured, -1 none
    const char *words = nullptr;  // the state shown, a text of the table in online/README.md
    const char *back_words = nullptr;  // "... is back" until back_until_ms
    int64_t back_until_ms = 0;
    std::string title;  // the last title made

    // the host's
    HostStream stream;
    bool guest_in = false;
    OnlineInput input{};
    // buttons seen down since the game's last look: a press that comes and
    // goes between two passes (a burst of messages after a retransmission
    // brings both) still counts for one pass
    int buttons_seen = 0;
    uint32_t newest_frame = 0;
    bool frame_seen = false;

    // the guest's
    GuestScreen screen;
    uint32_t out_frame = 0;
    bool host_away = false;  // the relay said so, and not yet host back
    InputMessage sent_input;  // the last input sent
    bool input_due = true;    // send the input of the moment, changed or not
};

// What the transport does after a message.
struct Reply {
    std::vector<Bytes> send;     // in this order
    bool print_room = false;     // the host has a room code it has not printed
    // the host's stream starts over: the picture of the moment goes next,
    // whole, while a guest is in (and none at all while none is)
    bool restarted = false;
    bool picture_may_go = false;  // the host's stream may have room again
    bool picture_shown = false;  // the guest has a new picture: guest_picture(screen)
    bool give_up = false;  // the relay said nothing for kRelayGiveUpMs: drop the connection, connect again
    std::string say;  // a line for the player, of an open room's or a quick match's state
};

// A host's or a guest's link (of code) before it connects: false, with the
// line to print in why, for a URL or a room code that cannot be.
bool session_begin(Session &s, bool host, const char *url, const char *code, Url &parsed, std::string &why);

// ---- open rooms and the quick match (session_match.cpp) ----------------------

// session_begin, and besides: open, a host's room that anyone may be given;
// a guest's code "any", a quick match, which learns at the relay's answer
// whether it hosts or joins.
bool session_begin_match(Session &s, bool host, bool open, const char *url, const char *code, Url &parsed,
                         std::string &why);
// The state of an open room or a quick match in words.
const char *session_match_state(const Session &s);
// session.cpp's calls: the first message of an open room's or a quick
// match's link; the relay's first answer to a quick match (true: nothing
// more to do with the message); the line a message brings.
Bytes session_match_hello(const Session &s);
bool session_take_role(Session &s, const uint8_t *data, size_t size);
void session_match_say(const Session &s, uint8_t type, Reply &reply);

// Refused and ended are final; why is kept when empty.
void session_set_phase(Session &s, Phase phase, const std::string &why);

// A connection is being made: its first message, and what the URL gets
// after its path (the room, for a balancer in front of several relays).
Bytes session_hello(const Session &s);
std::string session_room_query(const Session &s);
void session_connecting(Session &s);

// A whole binary message (at least one byte) from the relay, at now_ms.
Reply session_receive(Session &s, const uint8_t *data, size_t size, int64_t now_ms);

// The clock, a few times a second while connected: the keep-alives due, the
// state's words and round trip, and whether to give the connection up.
Reply session_tick(Session &s, int64_t now_ms);

// The connection is gone: at start that is the answer (why becomes the
// refusal); later the relay counts as lost. True when it is worth trying
// again after kRetryGapMs.
bool session_lost(Session &s, int64_t now_ms, const std::string &why);
// The retry is due: false (and the guest's link ended) once the guest has
// waited kGuestPatienceMs for the relay, or when there is nothing to retry.
bool session_retry(Session &s, int64_t now_ms);

// The host: whether the guest has confirmed enough pictures for another.
bool session_stream_has_room(const Session &s);
// The picture of a pass (320 x 240 RGB565, pitch in bytes) into pic.
void session_copy_picture(Picture &pic, const unsigned short *pixels, int pitch);
// The game's look at player 2's controls, once a pass.
OnlineInput session_host_input(Session &s);
// The window's title (host or guest) into title, and 1, when it changed
// since the last call.
int session_title(Session &s, char *title, int size);
int session_host_title(Session &s, char *title, int size);
// The state's words of the moment, and the round trip shown with them (-1:
// none, while nobody answers).
const char *session_words(const Session &s);
int session_rtt_shown(const Session &s);

// The guest: 1 once the host has gone or the link gave up, with the line.
int session_ended(const Session &s, char *why, int size);
// Its controls of the moment: true, with the message to send, when they
// differ from those last sent or are due again (after joining, or the host's
// return); the message's frame counts the messages sent.
bool session_guest_input(Session &s, int buttons, int pointer_in, int pointer_down, int x, int y, InputMessage &out);

}  // namespace qc_online

#endif
