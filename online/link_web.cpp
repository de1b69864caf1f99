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
// Every byte that comes in is untrusted, as on the desktop: each message goes
// through the protocol's decoders and one they refuse is dropped.
#include "online_link.h"

#include "picture.h"
#include "protocol.h"
#include "url.h"

#include <emscripten.h>
#include <emscripten/websocket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace qc_online;

namespace {

constexpr double kPictureGapMs = 16;
constexpr double kStartWaitMs = 10000;
constexpr double kRetryGapMs = 1000;
constexpr double kGuestPatienceMs = 90000;

enum class Phase { kStarting, kOpen, kRefused, kEnded };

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

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void qc_online_later(Later fn, void *arg)
{
    fn(arg);
}

struct OnlineLink {
    bool host = false;
    std::string url_text;
    Url url;
    RoomCode code{};
    Ticket ticket{};
    bool have_code = false;

    EMSCRIPTEN_WEBSOCKET_T socket = 0;  // 0: none
    bool open = false;      // the WebSocket is open
    bool answered = false;  // the relay took its hello
    Phase phase = Phase::kStarting;
    std::string why;
    bool closing = false;

    // the host's
    Picture latest;
    bool latest_new = false;
    bool send_planned = false;
    double last_picture_ms = -1000;
    HostStream stream;
    bool guest_in = false;
    bool relay_lost = false;
    bool title_changed = true;
    OnlineInput input{};
    uint32_t newest_frame = 0;
    bool frame_seen = false;

    // the guest's
    GuestScreen screen;
    Picture shown;
    bool shown_new = false;
    uint32_t out_frame = 0;
    double lost_since_ms = 0;
    bool retry_planned = false;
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

void set_phase(OnlineLink *l, Phase phase, const std::string &why)
{
    if (l->phase == Phase::kRefused || l->phase == Phase::kEnded)
        return;
    l->phase = phase;
    if (!why.empty())
        l->why = why;
    l->title_changed = true;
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
    if (l->closing || !l->open || !l->answered || !l->guest_in || !l->latest_new)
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
    // three unconfirmed: the guest is behind; its next confirmation sends
    // the newest picture of then
    uint32_t last_sent = l->stream.next_seq - 1;
    if (last_sent - std::max(l->stream.acked, l->stream.floor - 1) >= kKeptPictures - 1)
        return;
    l->latest_new = false;
    std::vector<Bytes> bands;
    if (host_send_picture(l->stream, l->latest.data(), bands)) {
        l->last_picture_ms = now;
        for (const Bytes &band : bands)
            send(l, band);
    }
}

void print_room(OnlineLink *l)
{
    // alone on its line: the page (and a script) waits for it
    printf("room %s\n", format_room_code(l->code).c_str());
    fflush(stdout);
}

void host_message(OnlineLink *l, const uint8_t *data, size_t size)
{
    switch (data[0]) {
    case kRoom: {
        RoomMessage room;
        if (!decode(data, size, room))
            return;
        bool same = l->have_code && room.code == l->code;
        l->code = room.code;
        l->ticket = room.ticket;
        l->have_code = true;
        l->answered = true;
        l->relay_lost = false;
        l->title_changed = true;
        if (!same)
            print_room(l);
        set_phase(l, Phase::kOpen, "");
        return;
    }
    case kGuestIn:
    case kGuestOut:
        if (size != 1)
            return;
        host_restart(l->stream);
        l->frame_seen = false;
        l->guest_in = data[0] == kGuestIn;
        l->input = OnlineInput();
        l->input.guest_in = l->guest_in;
        // a guest that joins gets the picture of the moment, whole
        l->latest_new = l->guest_in && !l->latest.empty();
        l->title_changed = true;
        if (l->latest_new)
            plan_picture(l, 0);
        return;
    case kPictureAck: {
        PictureAck ack;
        if (decode(data, size, ack)) {
            host_take_ack(l->stream, ack.seq);
            if (l->latest_new)
                plan_picture(l, 0);
        }
        return;
    }
    case kWholeRequest:
        if (size == 1) {
            host_restart(l->stream);
            l->latest_new = !l->latest.empty();
            if (l->latest_new)
                plan_picture(l, 0);
        }
        return;
    case kInput: {
        InputMessage in;
        if (!decode(data, size, in) || !l->guest_in)
            return;
        // the guest numbers its frames; one that overtook a later one is old
        if (l->frame_seen && static_cast<int32_t>(in.frame - l->newest_frame) <= 0)
            return;
        l->frame_seen = true;
        l->newest_frame = in.frame;
        l->input.buttons = in.buttons & kAllButtons;
        if (in.pointer_in && in.x < kPictureWidth && in.y < kPictureHeight) {
            l->input.pointer_seen = 1;
            l->input.x = in.x;
            l->input.y = in.y;
        }
        return;
    }
    case kRefused: {
        RefusedMessage refused;
        if (!decode(data, size, refused))
            return;
        if (l->phase == Phase::kStarting)
            set_phase(l, Phase::kRefused, std::string("the relay refused: ") + refusal_text(refused.reason));
        else if (refused.reason == Refusal::kBadTicket)
            l->have_code = false;  // a relay with another key: a new room
        return;
    }
    default:
        return;
    }
}

void guest_message(OnlineLink *l, const uint8_t *data, size_t size)
{
    switch (data[0]) {
    case kJoined:
        if (size != 1)
            return;
        l->answered = true;
        l->relay_lost = false;
        l->screen = GuestScreen();
        set_phase(l, Phase::kOpen, "");
        return;
    case kPicture: {
        BandResult result = guest_take_band(l->screen, data, size);
        if (result == BandResult::kComplete) {
            const ShownPicture *pic = guest_picture(l->screen);
            l->shown = pic->pixels;
            l->shown_new = true;
            PictureAck ack;
            ack.seq = pic->seq;
            send(l, encode(ack));
        } else if (result != BandResult::kPartial) {
            send(l, encode_signal(kWholeRequest));
        }
        return;
    }
    case kHostGone:
        if (size == 1)
            set_phase(l, Phase::kEnded, "the host has left the game");
        return;
    case kBye: {
        ByeMessage bye;
        if (decode(data, size, bye))
            set_phase(l, Phase::kEnded, "the host has left the game");
        return;
    }
    case kRefused: {
        RefusedMessage refused;
        if (!decode(data, size, refused))
            return;
        std::string why = std::string("the relay refused: ") + refusal_text(refused.reason);
        if (l->phase == Phase::kStarting)
            set_phase(l, Phase::kRefused, why);
        else if (refused.reason != Refusal::kUnknownRoom && refused.reason != Refusal::kRoomFull &&
                 refused.reason != Refusal::kTooManyJoins)
            set_phase(l, Phase::kEnded, why);
        return;
    }
    default:
        return;
    }
}

EM_BOOL on_open(int, const EmscriptenWebSocketOpenEvent *, void *arg)
{
    OnlineLink *l = static_cast<OnlineLink *>(arg);
    l->open = true;
    if (l->host) {
        HostHello h;
        h.reclaim = l->have_code;
        h.code = l->code;
        h.ticket = l->ticket;
        send(l, encode(h));
    } else {
        JoinHello j;
        j.code = l->code;
        send(l, encode(j));
    }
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
    if (l->host)
        host_message(l, event->data, event->numBytes);
    else
        guest_message(l, event->data, event->numBytes);
    return EM_TRUE;
}

void retry(void *arg)
{
    OnlineLink *l = static_cast<OnlineLink *>(arg);
    l->retry_planned = false;
    if (l->closing || l->phase != Phase::kOpen || l->socket)
        return;
    if (!l->host && emscripten_get_now() - l->lost_since_ms > kGuestPatienceMs) {
        set_phase(l, Phase::kEnded, "lost the relay at " + l->url_text);
        return;
    }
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
    l->answered = false;
    if (l->phase == Phase::kStarting) {
        set_phase(l, Phase::kRefused, why);
        return;
    }
    if (l->phase != Phase::kOpen || l->closing)
        return;
    if (!l->relay_lost) {
        l->relay_lost = true;
        l->guest_in = false;
        l->input = OnlineInput();
        l->title_changed = true;
        l->lost_since_ms = emscripten_get_now();
    }
    if (!l->retry_planned) {
        l->retry_planned = true;
        call_later(retry, l, static_cast<int>(kRetryGapMs));
    }
}

EM_BOOL on_close(int, const EmscriptenWebSocketCloseEvent *, void *arg)
{
    OnlineLink *l = static_cast<OnlineLink *>(arg);
    lost(l, l->open ? "the relay at " + l->url_text + " closed the connection"
                    : "cannot reach the relay at " + l->url_text);
    return EM_TRUE;
}

void connect(OnlineLink *l)
{
    std::string url = l->url_text;
    // the room in the URL, for a balancer in front of several relays
    if (!l->host || l->have_code)
        url += "?room=" + std::string(l->code.symbols, kCodeLength);
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    attributes.url = url.c_str();
    attributes.protocols = nullptr;
    attributes.createOnMainThread = EM_TRUE;
    EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
    l->open = false;
    l->answered = false;
    if (socket <= 0) {
        // the browser refused the URL itself (or, on an https page, a ws: one)
        l->socket = 0;
        lost(l, "cannot reach the relay at " + l->url_text);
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
    connect(l);
    // the game's start waits here; the program sleeps, the browser connects
    double until = emscripten_get_now() + kStartWaitMs;
    while (l->phase == Phase::kStarting && emscripten_get_now() < until)
        emscripten_sleep(10);
    if (l->phase == Phase::kOpen)
        return l;
    snprintf(why, why_size, "%s",
             l->phase == Phase::kStarting ? ("no answer from the relay at " + l->url_text).c_str() : l->why.c_str());
    l->closing = true;
    online_close(l);
    return nullptr;
}

bool check_url(OnlineLink *l, const char *url, char *why, int why_size)
{
    l->url_text = url ? url : "";
    std::string reason;
    if (!parse_url(l->url_text, l->url, reason)) {
        snprintf(why, why_size, "%s", reason.c_str());
        return false;
    }
    if (insecure_from_secure_page(l->url_text.c_str())) {
        snprintf(why, why_size, "a page served over https can reach only a wss:// relay, not %s", l->url_text.c_str());
        return false;
    }
    return true;
}

}  // namespace

OnlineLink *online_host(const char *url, char *why, int why_size)
{
    OnlineLink *l = new OnlineLink;
    l->host = true;
    if (!check_url(l, url, why, why_size)) {
        delete l;
        return nullptr;
    }
    return start(l, why, why_size);
}

void online_room_code(OnlineLink *l, char *code, int size)
{
    snprintf(code, size, "%s", format_room_code(l->code).c_str());
}

void online_host_picture(OnlineLink *l, const unsigned short *pixels, int pitch)
{
    // nobody to see it: no copy either
    if (!l->guest_in)
        return;
    l->latest.resize(kPicturePixels);
    for (int y = 0; y < kPictureHeight; y++)
        memcpy(&l->latest[static_cast<size_t>(y) * kPictureWidth],
               reinterpret_cast<const uint8_t *>(pixels) + static_cast<size_t>(y) * pitch, kPictureWidth * 2);
    l->latest_new = true;
    plan_picture(l, kPictureGapMs - (emscripten_get_now() - l->last_picture_ms));
}

void online_host_input(OnlineLink *l, OnlineInput *input)
{
    *input = l->input;
    input->guest_in = l->guest_in;
}

int online_host_title(OnlineLink *l, char *title, int size)
{
    if (!l->title_changed)
        return 0;
    l->title_changed = false;
    const char *state = l->relay_lost ? "relay lost, reconnecting" : l->guest_in ? "guest playing" : "waiting for a guest";
    snprintf(title, size, "Quarry Clash - room %s - %s", format_room_code(l->code).c_str(), state);
    return 1;
}

OnlineLink *online_join(const char *url, const char *code, char *why, int why_size)
{
    OnlineLink *l = new OnlineLink;
    if (!check_url(l, url, why, why_size)) {
        delete l;
        return nullptr;
    }
    if (!code || !parse_room_code(code, l->code)) {
        snprintf(why, why_size, "'%s' is not a room code (eight letters and digits, like K7QM-4XPA)", code ? code : "");
        delete l;
        return nullptr;
    }
    return start(l, why, why_size);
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
    if (!l->answered || buffered(l) > 4096)
        return;  // the next frame's input is newer anyway
    InputMessage in;
    in.frame = ++l->out_frame;
    in.buttons = static_cast<uint8_t>(buttons & kAllButtons);
    bool inside = pointer_in && x >= 0 && x < kPictureWidth && y >= 0 && y < kPictureHeight;
    in.pointer_in = inside;
    in.pointer_down = inside && pointer_down;
    in.x = inside ? static_cast<uint16_t>(x) : 0;
    in.y = inside ? static_cast<uint16_t>(y) : 0;
    send(l, encode(in));
}

int online_guest_ended(OnlineLink *l, char *why, int size)
{
    if (l->phase != Phase::kEnded)
        return 0;
    snprintf(why, size, "%s", l->why.c_str());
    return 1;
}

void online_close(OnlineLink *l)
{
    if (!l)
        return;
    l->closing = true;
    if (l->socket) {
        // the browser sends the bye and the close after it even once the
        // program has ended: the page stays
        if (l->answered)
            send(l, encode(ByeMessage()));
        emscripten_websocket_close(l->socket, 1000, "");
        emscripten_websocket_delete(l->socket);
        l->socket = 0;
    }
    // the timers planned may still come: the link stays, inert (a page
    // closes the link once, when the game ends)
}
