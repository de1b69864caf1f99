// The web page's link to the relay (platform/online_link.h): the browser's
// own WebSocket through <emscripten/websocket.h>. A page has no threads, so
// everything here runs on the main thread, from the browser's callbacks,
// which come while the game sleeps in SDL_Delay (the program is linked with
// Asyncify, and emscripten_sleep hands the browser its turn).
//
// What matters for the game's pace: a pass only copies its picture. The
// deflating and sending happen in a callback of their own (a timer of 0 ms,
// or of what is left of the 16 ms between two pictures), which runs in the
// pass's sleep; by then the picture of the moment may be newer still, and
// that newest one is the one sent. The browser's send buffer stands in for
// the desktop link's queue: while it still holds bytes no picture is added,
// so a slow link skips pictures instead of queueing them.
//
// What each message means is online/session.cpp, the same as on the desktop;
// this file only carries the messages. Every byte that comes in is
// untrusted: each message goes through the protocol's decoders and one they
// refuse is dropped.
#include "online_link.h"

#include "picture.h"
#include "protocol.h"
#include "session.h"
#include "url.h"

#include <emscripten.h>
#include <emscripten/websocket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace qc_online;

namespace {

int64_t now_ms()
{
    return static_cast<int64_t>(emscripten_get_now());
}

// A callback after ms, from the browser's own timer. (emscripten_async_call
// does the same but brings the whole of Emscripten's browser library, 20 kB
// of script, into the page.) A program that has stopped takes no more.
typedef void (*Later)(void *);
EM_JS(void, call_later, (Later fn, void *arg, int ms), {
    setTimeout(function () { if (!ABORT) _qc_online_later(fn, arg); }, ms);
});

// A page served over https may open only wss: connections: the browser
// throws at a ws: one, which would stop the program instead of refusing.
EM_JS(int, insecure_from_secure_page, (const char *url), {
    return location.protocol === 'https:' && UTF8ToString(url).lastIndexOf('ws:', 0) === 0 ? 1 : 0;
});

// The room's code and ticket, in this tab's own sessionStorage: a reload of
// the tab (or the tab brought back by a phone's browser) gets its room back,
// and no other tab or site can read the ticket. A browser that refuses the
// storage (privacy settings) just hosts a new room each load.
EM_JS(void, keep_ticket, (const char *text), {
    try {
        var t = UTF8ToString(text);
        if (t) sessionStorage.setItem('qc-host-room', t); else sessionStorage.removeItem('qc-host-room');
    } catch (e) { /* no storage: nothing kept */ }
});
EM_JS(int, kept_ticket, (char *out, int size), {
    var t = null;
    try { t = sessionStorage.getItem('qc-host-room'); } catch (e) { /* no storage */ }
    if (!t || t.length >= size) return 0;
    stringToUTF8(t, out, size);
    return 1;
});

// The hosting page's line: the state in words, the code, whether player 2 is
// in and the round trip (-1: none), to window.qcOnlineState if the page has it.
EM_JS(void, tell_page, (const char *text, const char *code, int guest_in, int rtt), {
    if (typeof window.qcOnlineState !== 'function') return;
    try {
        window.qcOnlineState({text: UTF8ToString(text), code: UTF8ToString(code), guestIn: !!guest_in, rttMs: rtt});
    } catch (e) { console.error(e); }
});

const char kHex[] = "0123456789abcdef";

std::string ticket_text(const Session &s)
{
    std::string text(s.code.symbols, kCodeLength);
    text += ' ';
    for (uint8_t b : s.ticket.bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

// What keep_ticket wrote, back into the session; anything else is ignored
// (the storage is the page's, but a tab's other scripts could write to it).
void restore_ticket(Session &s)
{
    char kept[128];
    if (!kept_ticket(kept, sizeof kept))
        return;
    std::string text = kept;
    if (text.size() != kCodeLength + 1 + 2 * kTicketLength || text[kCodeLength] != ' ' ||
        !is_room_code(reinterpret_cast<const uint8_t *>(text.data())))
        return;
    Ticket ticket;
    for (size_t i = 0; i < kTicketLength; ++i) {
        const char *hi = strchr(kHex, text[kCodeLength + 1 + 2 * i]);
        const char *lo = strchr(kHex, text[kCodeLength + 2 + 2 * i]);
        if (!hi || !lo || !*hi || !*lo)
            return;
        ticket.bytes[i] = static_cast<uint8_t>((hi - kHex) << 4 | (lo - kHex));
    }
    memcpy(s.code.symbols, text.data(), kCodeLength);
    s.ticket = ticket;
    s.have_code = true;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void qc_online_later(Later fn, void *arg)
{
    fn(arg);
}

struct OnlineLink {
    Url url;
    Session session;  // what the relay and the peer said

    EMSCRIPTEN_WEBSOCKET_T socket = 0;  // 0: none
    bool open = false;  // the WebSocket is open
    bool closing = false;

    // the host's
    Picture latest;
    bool latest_new = false;
    bool send_planned = false;
    double last_picture_ms = -1000;

    // the guest's
    Picture shown;
    bool shown_new = false;
    bool retry_planned = false;
    InputMessage pending;  // the newest input not yet sent
    bool pending_new = false;

    // what the page was last told
    std::string told;
};

namespace {

void connect(OnlineLink *l);

void send(OnlineLink *l, const Bytes &message)
{
    if (l->socket && l->open)
        emscripten_websocket_send_binary(l->socket, const_cast<uint8_t *>(message.data()),
                                         static_cast<uint32_t>(message.size()));
}

unsigned long long buffered(OnlineLink *l)
{
    unsigned long long amount = 0;
    if (l->socket)
        emscripten_websocket_get_buffered_amount(l->socket, &amount);
    return amount;
}

void send_picture_now(void *arg);

// The next picture goes once the gap since the last has passed, in a
// callback of its own (never inside the game's pass).
void plan_picture(OnlineLink *l, double delay_ms)
{
    if (l->send_planned)
        return;
    l->send_planned = true;
    call_later(send_picture_now, l, static_cast<int>(std::max(0.0, delay_ms)));
}

void send_picture_now(void *arg)
{
    OnlineLink *l = static_cast<OnlineLink *>(arg);
    l->send_planned = false;
    if (l->closing || !l->open || !l->session.answered || !l->session.guest_in || !l->latest_new)
        return;
    double now = emscripten_get_now();
    if (now - l->last_picture_ms < kPictureGapMs) {
        plan_picture(l, kPictureGapMs - (now - l->last_picture_ms));
        return;
    }
    // the last picture still on its way out: look again shortly
    if (buffered(l) > 0) {
        plan_picture(l, 4);
        return;
    }
    if (!session_stream_has_room(l->session))
        return;
    l->latest_new = false;
    std::vector<Bytes> bands;
    if (host_send_picture(l->session.stream, l->latest.data(), bands)) {
        l->last_picture_ms = now;
        for (const Bytes &band : bands)
            send(l, band);
    }
}

// The page's line, when the words or the round trip changed.
void tell(OnlineLink *l)
{
    if (!l->session.host || l->session.phase != Phase::kOpen)
        return;
    const char *words = session_words(l->session);
    int rtt = session_rtt_shown(l->session);
    std::string told = std::string(words) + " " + std::to_string(rtt);
    if (told == l->told)
        return;
    l->told = told;
    tell_page(words, format_room_code(l->session.code).c_str(), l->session.guest_in ? 1 : 0, rtt);
}

// The newest input, once the browser's buffer is empty: while it is not,
// a newer one replaces it here.
void send_input(OnlineLink *l)
{
    if (!l->pending_new || !l->session.answered || !l->open || buffered(l) > 0)
        return;
    l->pending_new = false;
    send(l, encode(l->pending));
}

// An open room's or a quick match's state, a line of its own (the page
// shows it).
void say(const std::string &line)
{
    printf("%s\n", line.c_str());
    fflush(stdout);
}

// A whole message from the relay.
void take_message(OnlineLink *l, const uint8_t *data, size_t size)
{
    Reply reply = session_receive(l->session, data, size, now_ms());
    // (a quick match's room is not kept: a reloaded #anyone page looks
    // again, and a later #host page of the tab must not reclaim it)
    if (l->session.host && l->session.have_code && data[0] == kRoom && !l->session.open_room)
        keep_ticket(ticket_text(l->session).c_str());
    if (reply.print_room) {
        // alone on its line: the page (and a script) waits for it
        printf("room %s\n", format_room_code(l->session.code).c_str());
        fflush(stdout);
    }
    if (!reply.say.empty())
        say(reply.say);
    if (reply.restarted)
        l->latest_new = l->session.guest_in && !l->latest.empty();
    if ((reply.restarted || reply.picture_may_go) && l->latest_new)
        plan_picture(l, 0);
    if (reply.picture_shown) {
        l->shown = guest_picture(l->session.screen)->pixels;
        l->shown_new = true;
    }
    for (const Bytes &message : reply.send)
        send(l, message);
    tell(l);
}

void drop_socket(OnlineLink *l)
{
    if (l->socket) {
        // its callbacks go with it: a close that comes late is no news
        emscripten_websocket_close(l->socket, 1000, "");
        emscripten_websocket_delete(l->socket);
        l->socket = 0;
    }
}

void lost(OnlineLink *l, const std::string &why);

// A few times a second for as long as the link lives: keep-alives, the
// state, and a connection the relay has not answered for long given up
// (the browser may hold a dead one open for minutes).
void tick(void *arg)
{
    OnlineLink *l = static_cast<OnlineLink *>(arg);
    if (l->closing)
        return;
    Reply reply = session_tick(l->session, now_ms());
    if (reply.give_up && l->socket) {
        drop_socket(l);
        lost(l, "the relay at " + l->session.url_text + " stopped answering");
    } else if (l->open && buffered(l) == 0) {
        for (const Bytes &message : reply.send)
            send(l, message);
    }
    send_input(l);
    tell(l);
    call_later(tick, l, 250);
}

EM_BOOL on_open(int, const EmscriptenWebSocketOpenEvent *, void *arg)
{
    OnlineLink *l = static_cast<OnlineLink *>(arg);
    l->open = true;
    send(l, session_hello(l->session));
    return EM_TRUE;
}

EM_BOOL on_message(int, const EmscriptenWebSocketMessageEvent *event, void *arg)
{
    OnlineLink *l = static_cast<OnlineLink *>(arg);
    // text frames and empty ones are nothing of ours; the browser has put
    // the message together already, and the relay never sends more than
    // kMaxMessage, so a longer one is dropped unread
    if (event->isText || event->numBytes == 0 || event->numBytes > kMaxMessage || l->closing)
        return EM_TRUE;
    take_message(l, event->data, event->numBytes);
    return EM_TRUE;
}

void retry(void *arg)
{
    OnlineLink *l = static_cast<OnlineLink *>(arg);
    l->retry_planned = false;
    if (l->closing || l->socket || !session_retry(l->session, now_ms()))
        return;
    connect(l);
}

// The connection is gone (closed, or never opened): at start that is the
// answer; later the host tries again for as long as it plays, the guest for
// a while.
void lost(OnlineLink *l, const std::string &why)
{
    if (l->socket) {
        emscripten_websocket_delete(l->socket);
        l->socket = 0;
    }
    l->open = false;
    tell(l);
    if (l->closing && l->session.phase == Phase::kOpen)
        return;
    if (session_lost(l->session, now_ms(), why) && !l->retry_planned) {
        l->retry_planned = true;
        call_later(retry, l, static_cast<int>(kRetryGapMs));
    }
}

EM_BOOL on_close(int, const EmscriptenWebSocketCloseEvent *, void *arg)
{
    OnlineLink *l = static_cast<OnlineLink *>(arg);
    lost(l, l->open ? "the relay at " + l->session.url_text + " closed the connection"
                    : "cannot reach the relay at " + l->session.url_text);
    return EM_TRUE;
}

void connect(OnlineLink *l)
{
    // the room in the URL, for a balancer in front of several relays
    std::string url = l->session.url_text + session_room_query(l->session);
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    attributes.url = url.c_str();
    attributes.protocols = nullptr;
    attributes.createOnMainThread = EM_TRUE;
    EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
    l->open = false;
    session_connecting(l->session);
    if (socket <= 0) {
        // the browser refused the URL itself (or, on an https page, a ws: one)
        l->socket = 0;
        lost(l, "cannot reach the relay at " + l->session.url_text);
        return;
    }
    l->socket = socket;
    emscripten_websocket_set_onopen_callback(socket, l, on_open);
    emscripten_websocket_set_onmessage_callback(socket, l, on_message);
    // an error is always followed by a close, which says it
    emscripten_websocket_set_onclose_callback(socket, l, on_close);
}

OnlineLink *start(OnlineLink *l, char *why, int why_size)
{
    // a quick match asks for any room, never for one of before
    if (l->session.host && !l->session.looking)
        restore_ticket(l->session);
    connect(l);
    // the game's start waits here; the program sleeps, the browser connects
    double until = emscripten_get_now() + kStartWaitMs;
    while (l->session.phase == Phase::kStarting && emscripten_get_now() < until)
        emscripten_sleep(10);
    if (l->session.phase == Phase::kOpen) {
        call_later(tick, l, 250);
        tell(l);
        return l;
    }
    snprintf(why, why_size, "%s",
             l->session.phase == Phase::kStarting ? ("no answer from the relay at " + l->session.url_text).c_str()
                                                  : l->session.why.c_str());
    l->closing = true;
    online_close(l);
    return nullptr;
}

OnlineLink *begin(bool host, bool open, const char *url, const char *code, char *why, int why_size)
{
    OnlineLink *l = new OnlineLink;
    std::string reason;
    if (!session_begin_match(l->session, host, open, url, code, l->url, reason)) {
        snprintf(why, why_size, "%s", reason.c_str());
        delete l;
        return nullptr;
    }
    if (insecure_from_secure_page(l->session.url_text.c_str())) {
        snprintf(why, why_size, "a page served over https can reach only a wss:// relay, not %s", l->session.url_text.c_str());
        delete l;
        return nullptr;
    }
    if (l->session.looking)
        say(session_match_state(l->session));
    return start(l, why, why_size);
}

}  // namespace

OnlineLink *online_host(const char *url, char *why, int why_size)
{
    return begin(true, false, url, nullptr, why, why_size);
}

OnlineLink *online_host_open(const char *url, char *why, int why_size)
{
    return begin(true, true, url, nullptr, why, why_size);
}

int online_hosting(OnlineLink *l)
{
    return l->session.host ? 1 : 0;
}

void online_room_code(OnlineLink *l, char *code, int size)
{
    snprintf(code, size, "%s", format_room_code(l->session.code).c_str());
}

void online_host_picture(OnlineLink *l, const unsigned short *pixels, int pitch)
{
    // nobody to see it: no copy either
    if (!l->session.guest_in)
        return;
    session_copy_picture(l->latest, pixels, pitch);
    l->latest_new = true;
    plan_picture(l, kPictureGapMs - (emscripten_get_now() - l->last_picture_ms));
}

void online_host_input(OnlineLink *l, OnlineInput *input)
{
    *input = session_host_input(l->session);
}

int online_host_title(OnlineLink *l, char *title, int size)
{
    return session_host_title(l->session, title, size);
}

OnlineLink *online_join(const char *url, const char *code, char *why, int why_size)
{
    return begin(false, false, url, code, why, why_size);
}

int online_guest_picture(OnlineLink *l, unsigned short *pixels)
{
    if (!l->shown_new)
        return 0;
    l->shown_new = false;
    memcpy(pixels, l->shown.data(), kPicturePixels * 2);
    return 1;
}

void online_guest_input(OnlineLink *l, int buttons, int pointer_in, int pointer_down, int x, int y)
{
    InputMessage in;
    if (session_guest_input(l->session, buttons, pointer_in, pointer_down, x, y, in)) {
        l->pending = in;
        l->pending_new = true;
    }
    send_input(l);
}

int online_guest_title(OnlineLink *l, char *title, int size)
{
    return session_title(l->session, title, size);
}

int online_guest_ended(OnlineLink *l, char *why, int size)
{
    return session_ended(l->session, why, size);
}

void online_close(OnlineLink *l)
{
    if (!l)
        return;
    l->closing = true;
    // the host said goodbye: its room is over, a reload opens a new one
    if (l->session.host && l->session.phase == Phase::kOpen)
        keep_ticket("");
    if (l->socket) {
        // the browser sends the bye and the close after it even once the
        // program has ended: the page stays
        if (l->session.answered)
            send(l, encode(ByeMessage()));
        emscripten_websocket_close(l->socket, 1000, "");
        emscripten_websocket_delete(l->socket);
        l->socket = 0;
    }
    // the timers planned may still come: the link stays, inert (a page
    // closes the link once, when the game ends)
}
