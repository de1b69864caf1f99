// The desktop program's link to the relay (platform/online_link.h): one
// WebSocket connection (libwebsockets), served by a thread of its own.
//
// Why a thread: lws_service waits for the socket's next event whatever time
// limit it is given, so calling it from the game's pass could hold the pass
// up; and deflating a picture takes a millisecond or so that the pass should
// not pay either. The game thread only copies its picture into `latest` (or
// takes the newest input) under the lock and wakes the thread with
// lws_cancel_service, the one libwebsockets call that is safe from another
// thread. Everything else of libwebsockets, and the HostStream and
// GuestScreen bookkeeping, belongs to the link's thread alone.
//
// Every byte that comes in is untrusted: each message goes through the
// protocol's decoders, and one they refuse is dropped (a damaged picture
// makes the guest ask for a whole one).
#include "online_link.h"

#include "picture.h"
#include "protocol.h"
#include "url.h"
#ifdef _WIN32
#include "link_windows.h"
#endif

#include <libwebsockets.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

using namespace qc_online;

namespace {

// One picture every 16 ms at most: 60 a second, a little over.
constexpr int64_t kPictureGapMs = 16;
// How long the start waits for the relay's answer.
constexpr int64_t kStartWaitMs = 10000;
// Between two attempts to reach a relay that went away.
constexpr int64_t kRetryGapMs = 1000;
// A guest gives up on a relay (or a host) that stays away this long.
constexpr int64_t kGuestPatienceMs = 90000;
// Messages waiting to be written before input is held back (the newest
// input replaces the one waiting).
constexpr size_t kQueueLimit = 8;

int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t now_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

enum class Phase { kStarting, kOpen, kRefused, kEnded };

}  // namespace

struct OnlineLink {
    // fixed before the thread starts
    bool host = false;
    Url url;
    std::string url_text;
    RoomCode code{};  // the guest's room; the host's once the relay gave one (then written under lock)

    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;

    // ---- shared, under lock -----------------------------------------------------
    lws_context *context = nullptr;  // null before it is made and once destroyed
    Phase phase = Phase::kStarting;
    std::string why;  // of a refusal or of the end
    bool closing = false;  // the program is leaving: say bye, then stop
    bool stopped = false;  // the thread is done
    // the host's
    Picture latest;
    bool latest_new = false;
    bool guest_in = false;
    bool relay_lost = false;
    bool have_code = false;
    bool title_changed = true;
    OnlineInput input{};
    // buttons seen down since the game's last look: a press that comes and
    // goes between two passes (a burst of messages after a retransmission
    // brings both) still counts for one pass
    int buttons_seen = 0;
    // the guest's
    Picture shown;
    bool shown_new = false;
    InputMessage out_input;
    bool out_input_new = false;
    uint32_t out_frame = 0;
    // QC_BENCH_LATENCY's file, else null: from the first change of the
    // guest's input to the first different picture its frames take, in
    // microseconds, one a line (tools/bench-online.sh)
    FILE *bench = nullptr;
    bool bench_have_input = false;
    InputMessage bench_input;
    bool bench_waiting = false;
    int64_t bench_since_us = 0;
    Picture bench_picture;

    // ---- the link's thread alone -----------------------------------------------
    lws *wsi = nullptr;
    bool connected = false;  // the WebSocket is open
    bool answered = false;  // the relay took this connection's hello
    std::deque<Bytes> queue;  // each with LWS_PRE bytes in front
    Bytes rx;
    Ticket ticket{};
    HostStream stream;
    GuestScreen screen;
    bool whole_wanted = false;
    int64_t last_picture_ms = -1000;
    int64_t next_try_ms = 0;
    int64_t lost_since_ms = 0;
    uint32_t newest_frame = 0;
    bool frame_seen = false;
    bool bye_queued = false;
    lws_sorted_usec_list_t tick;
};

namespace {

OnlineLink *link_of(lws *wsi)
{
    return static_cast<OnlineLink *>(lws_context_user(lws_get_context(wsi)));
}

void wake(OnlineLink *l)
{
    // under the lock: the thread clears context before destroying it
    if (l->context)
        lws_cancel_service(l->context);
}

void queue_message(OnlineLink *l, const Bytes &message)
{
    Bytes framed(LWS_PRE + message.size());
    memcpy(framed.data() + LWS_PRE, message.data(), message.size());
    l->queue.push_back(std::move(framed));
    if (l->wsi && l->connected)
        lws_callback_on_writable(l->wsi);
}

void set_phase(OnlineLink *l, Phase phase, const std::string &why)
{
    std::lock_guard<std::mutex> hold(l->lock);
    if (l->phase == Phase::kRefused || l->phase == Phase::kEnded)
        return;
    l->phase = phase;
    if (!why.empty())
        l->why = why;
    l->title_changed = true;
    l->changed.notify_all();
}

Phase phase_of(OnlineLink *l)
{
    std::lock_guard<std::mutex> hold(l->lock);
    return l->phase;
}

void connect(OnlineLink *l)
{
    std::string path = l->url.path;
    // the room in the URL, for a balancer in front of several relays
    if (!l->host || l->have_code)
        path += "?room=" + std::string(l->code.symbols, kCodeLength);
    lws_client_connect_info info;
    memset(&info, 0, sizeof info);
    info.context = l->context;
    info.address = l->url.host.c_str();
    info.port = l->url.port;
    info.path = path.c_str();
    info.host = l->url.host.c_str();
    if (l->url.tls)
        info.ssl_connection = LCCSCF_USE_SSL;  // the chain and the name checked against the system's store
    info.local_protocol_name = "quarryclash";
    info.pwsi = &l->wsi;
    l->connected = false;
    l->answered = false;
    l->queue.clear();
    l->rx.clear();
    if (!lws_client_connect_via_info(&info))
        l->wsi = nullptr;
}

// The connection is gone: at start that is the answer; later the link tries
// again, the host for as long as it plays, the guest for a while.
void connection_lost(OnlineLink *l, const std::string &why)
{
    l->wsi = nullptr;
    l->connected = false;
    Phase phase = phase_of(l);
    if (phase == Phase::kStarting) {
        set_phase(l, Phase::kRefused, why);
        return;
    }
    if (phase != Phase::kOpen)
        return;
    {
        std::lock_guard<std::mutex> hold(l->lock);
        if (l->closing) {
            l->stopped = true;
            l->changed.notify_all();
            return;
        }
        if (!l->relay_lost) {
            l->relay_lost = true;
            l->guest_in = false;
            l->title_changed = true;
            l->lost_since_ms = now_ms();
        }
    }
    if (!l->host && now_ms() - l->lost_since_ms > kGuestPatienceMs) {
        set_phase(l, Phase::kEnded, "lost the relay at " + l->url_text);
        return;
    }
    l->next_try_ms = now_ms() + kRetryGapMs;
}

void print_room(OnlineLink *l)
{
    // alone on its line, at once: a script waits for it
    printf("room %s\n", format_room_code(l->code).c_str());
    fflush(stdout);
#ifdef _WIN32
    write_first_stdout(("room " + format_room_code(l->code) + "\r\n").c_str());
#endif
}

void host_message(OnlineLink *l, const uint8_t *data, size_t size)
{
    switch (data[0]) {
    case kRoom: {
        RoomMessage room;
        if (!decode(data, size, room))
            return;
        bool same = l->have_code && room.code == l->code;
        l->ticket = room.ticket;
        l->answered = true;
        {
            // the game thread reads the code for the title and the room line
            std::lock_guard<std::mutex> hold(l->lock);
            l->code = room.code;
            l->have_code = true;
            l->relay_lost = false;
            l->title_changed = true;
        }
        if (!same)
            print_room(l);
        set_phase(l, Phase::kOpen, "");
        return;
    }
    case kGuestIn:
    case kGuestOut: {
        if (size != 1)
            return;
        bool in = data[0] == kGuestIn;
        host_restart(l->stream);
        l->frame_seen = false;
        std::lock_guard<std::mutex> hold(l->lock);
        l->guest_in = in;
        l->input = OnlineInput();
        l->input.guest_in = in;
        l->buttons_seen = 0;
        // a guest that joins gets the picture of the moment, whole
        l->latest_new = in && !l->latest.empty();
        l->title_changed = true;
        return;
    }
    case kPictureAck: {
        PictureAck ack;
        if (decode(data, size, ack))
            host_take_ack(l->stream, ack.seq);
        return;
    }
    case kWholeRequest:
        if (size == 1) {
            host_restart(l->stream);
            std::lock_guard<std::mutex> hold(l->lock);
            l->latest_new = !l->latest.empty();
        }
        return;
    case kInput: {
        InputMessage in;
        if (!decode(data, size, in))
            return;
        // the guest numbers its frames; one that overtook a later one is old
        if (l->frame_seen && static_cast<int32_t>(in.frame - l->newest_frame) <= 0)
            return;
        l->frame_seen = true;
        l->newest_frame = in.frame;
        std::lock_guard<std::mutex> hold(l->lock);
        if (!l->guest_in)
            return;
        l->input.buttons = in.buttons & kAllButtons;
        l->buttons_seen |= l->input.buttons;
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
        if (phase_of(l) == Phase::kStarting) {
            set_phase(l, Phase::kRefused, std::string("the relay refused: ") + refusal_text(refused.reason));
            return;
        }
        // a relay with another key knows this ticket no more: a new room
        if (refused.reason == Refusal::kBadTicket) {
            std::lock_guard<std::mutex> hold(l->lock);
            l->have_code = false;
        }
        return;
    }
    default:
        return;  // anything else from the network: nothing to do
    }
}

void guest_message(OnlineLink *l, const uint8_t *data, size_t size)
{
    switch (data[0]) {
    case kJoined:
        if (size != 1)
            return;
        l->answered = true;
        {
            std::lock_guard<std::mutex> hold(l->lock);
            l->relay_lost = false;
        }
        // the host starts every guest that comes in, after a reconnection
        // too, with a whole picture
        l->screen = GuestScreen();
        set_phase(l, Phase::kOpen, "");
        return;
    case kPicture: {
        BandResult result = guest_take_band(l->screen, data, size);
        if (result == BandResult::kComplete) {
            const ShownPicture *pic = guest_picture(l->screen);
            {
                std::lock_guard<std::mutex> hold(l->lock);
                l->shown = pic->pixels;
                l->shown_new = true;
            }
            PictureAck ack;
            ack.seq = pic->seq;
            queue_message(l, encode(ack));
        } else if (result != BandResult::kPartial) {
            queue_message(l, encode_signal(kWholeRequest));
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
        if (phase_of(l) == Phase::kStarting) {
            set_phase(l, Phase::kRefused, why);
        } else if (refused.reason != Refusal::kUnknownRoom && refused.reason != Refusal::kRoomFull &&
                   refused.reason != Refusal::kTooManyJoins) {
            // (while the relay comes back, the host may not have its room
            // again yet, nor the relay forgotten the guest of before: those
            // are tried again)
            set_phase(l, Phase::kEnded, why);
        }
        return;
    }
    default:
        return;
    }
}

// What the game thread handed over, sent when it may go.
void pump(OnlineLink *l)
{
    if (!l->wsi || !l->connected || !l->answered)
        return;
    std::unique_lock<std::mutex> hold(l->lock);
    if (l->closing) {
        if (!l->bye_queued) {
            l->bye_queued = true;
            hold.unlock();
            queue_message(l, encode(ByeMessage()));
        }
        return;
    }
    if (l->host) {
        // the newest picture only, and only once the last one is out: a slow
        // link skips pictures instead of queueing them
        int64_t now = now_ms();
        if (!l->guest_in || !l->latest_new || !l->queue.empty() || now - l->last_picture_ms < kPictureGapMs)
            return;
        // three pictures unconfirmed: the guest is behind; the next
        // confirmation sends the newest picture of then
        uint32_t last_sent = l->stream.next_seq - 1;
        if (last_sent - std::max(l->stream.acked, l->stream.floor - 1) >= kKeptPictures - 1)
            return;
        Picture pic = l->latest;
        l->latest_new = false;
        hold.unlock();
        std::vector<Bytes> bands;
        if (host_send_picture(l->stream, pic.data(), bands)) {
            l->last_picture_ms = now;
            for (const Bytes &band : bands)
                queue_message(l, band);
        }
    } else if (l->out_input_new) {
        InputMessage in = l->out_input;
        l->out_input_new = false;
        hold.unlock();
        if (l->queue.size() >= kQueueLimit)
            return;  // the next frame's input is newer anyway
        queue_message(l, encode(in));
    }
}

void on_tick(lws_sorted_usec_list_t *sul)
{
    OnlineLink *l = lws_container_of(sul, OnlineLink, tick);
    bool closing;
    {
        std::lock_guard<std::mutex> hold(l->lock);
        closing = l->closing;
    }
    if (!l->wsi && phase_of(l) == Phase::kOpen && !closing && now_ms() >= l->next_try_ms) {
        if (!l->host && now_ms() - l->lost_since_ms > kGuestPatienceMs)
            set_phase(l, Phase::kEnded, "lost the relay at " + l->url_text);
        else
            connect(l);
        if (!l->wsi)
            l->next_try_ms = now_ms() + kRetryGapMs;
    }
    pump(l);
    lws_sul_schedule(l->context, 0, &l->tick, on_tick, 5 * LWS_US_PER_MS);
}

int callback(lws *wsi, lws_callback_reasons reason, [[maybe_unused]] void *user, void *in, size_t len)
{
    OnlineLink *l = link_of(wsi);
    switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED: {
        l->connected = true;
        Bytes hello;
        if (l->host) {
            HostHello h;
            {
                std::lock_guard<std::mutex> hold(l->lock);
                h.reclaim = l->have_code;
            }
            h.code = l->code;
            h.ticket = l->ticket;
            hello = encode(h);
        } else {
            JoinHello j;
            j.code = l->code;
            hello = encode(j);
        }
        l->queue.clear();
        queue_message(l, hello);
        break;
    }
#ifdef _WIN32
    // OpenSSL on Windows knows no system store of its own: Windows' trusted
    // roots join what it loaded (SSL_CERT_FILE or its certificate folder)
    case LWS_CALLBACK_OPENSSL_LOAD_EXTRA_CLIENT_VERIFY_CERTS:
        add_windows_roots(user);
        break;
#endif
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
        std::string detail = in && len ? std::string(static_cast<const char *>(in), strnlen(static_cast<const char *>(in), len)) : "";
        connection_lost(l, "cannot reach the relay at " + l->url_text + (detail.empty() ? "" : ": " + detail));
        break;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE: {
        if (lws_is_first_fragment(wsi))
            l->rx.clear();
        // no message is longer: drop the connection rather than grow, as
        // soon as a frame's header says it would be longer (else a relay
        // announcing more than it sends holds the link waiting)
        if (l->rx.size() + len + lws_remaining_packet_payload(wsi) > kMaxMessage)
            return -1;
        l->rx.insert(l->rx.end(), static_cast<uint8_t *>(in), static_cast<uint8_t *>(in) + len);
        if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) > 0)
            break;
        if (!l->rx.empty() && lws_frame_is_binary(wsi)) {
            if (l->host)
                host_message(l, l->rx.data(), l->rx.size());
            else
                guest_message(l, l->rx.data(), l->rx.size());
        }
        l->rx.clear();
        pump(l);
        break;
    }
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
        if (l->queue.empty()) {
            if (l->bye_queued)
                return -1;  // said: close
            break;
        }
        Bytes &framed = l->queue.front();
        size_t size = framed.size() - LWS_PRE;
        if (lws_write(wsi, framed.data() + LWS_PRE, size, LWS_WRITE_BINARY) < static_cast<int>(size))
            return -1;
        l->queue.pop_front();
        if (!l->queue.empty() || l->bye_queued)
            lws_callback_on_writable(wsi);
        else
            pump(l);
        break;
    }
    case LWS_CALLBACK_CLIENT_CLOSED:
        connection_lost(l, "the relay at " + l->url_text + " closed the connection");
        break;
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
        pump(l);
        break;
    default:
        break;
    }
    return 0;
}

const lws_protocols kProtocols[] = {
    {"quarryclash", callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

void run(OnlineLink *l)
{
    lws_context_creation_info info;
    memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kProtocols;
    info.user = l;
    if (l->url.tls)
        info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    lws_context *context = lws_create_context(&info);
    if (!context) {
        set_phase(l, Phase::kRefused, "cannot start the network layer (libwebsockets)");
        std::lock_guard<std::mutex> hold(l->lock);
        l->stopped = true;
        l->changed.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> hold(l->lock);
        l->context = context;
    }
    connect(l);
    if (!l->wsi)
        set_phase(l, Phase::kRefused, "cannot reach the relay at " + l->url_text);
    memset(&l->tick, 0, sizeof l->tick);
    lws_sul_schedule(context, 0, &l->tick, on_tick, 5 * LWS_US_PER_MS);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(l->lock);
            if (l->stopped)
                break;
        }
        if (lws_service(context, 0) < 0)
            break;
    }
    {
        std::lock_guard<std::mutex> hold(l->lock);
        l->context = nullptr;
        l->stopped = true;
        l->changed.notify_all();
    }
    lws_sul_cancel(&l->tick);
    lws_context_destroy(context);
}

OnlineLink *start(OnlineLink *l, char *why, int why_size)
{
    lws_set_log_level(0, nullptr);
    l->stream = HostStream();
    l->thread = std::thread(run, l);
    std::unique_lock<std::mutex> hold(l->lock);
    bool answered = l->changed.wait_for(hold, std::chrono::milliseconds(kStartWaitMs),
                                        [l] { return l->phase != Phase::kStarting; });
    if (answered && l->phase == Phase::kOpen)
        return l;
    snprintf(why, why_size, "%s", answered ? l->why.c_str() : ("no answer from the relay at " + l->url_text).c_str());
    // nothing to say goodbye to
    l->stopped = true;
    hold.unlock();
    online_close(l);
    return nullptr;
}

}  // namespace

OnlineLink *online_host(const char *url, char *why, int why_size)
{
    OnlineLink *l = new OnlineLink;
    l->host = true;
    l->url_text = url ? url : "";
    std::string reason;
    if (!parse_url(l->url_text, l->url, reason)) {
        snprintf(why, why_size, "%s", reason.c_str());
        delete l;
        return nullptr;
    }
    return start(l, why, why_size);
}

void online_room_code(OnlineLink *l, char *code, int size)
{
    std::lock_guard<std::mutex> hold(l->lock);
    snprintf(code, size, "%s", format_room_code(l->code).c_str());
}

void online_host_picture(OnlineLink *l, const unsigned short *pixels, int pitch)
{
    std::lock_guard<std::mutex> hold(l->lock);
    // nobody to see it: no copy either
    if (!l->guest_in)
        return;
    l->latest.resize(kPicturePixels);
    for (int y = 0; y < kPictureHeight; y++)
        memcpy(&l->latest[static_cast<size_t>(y) * kPictureWidth],
               reinterpret_cast<const uint8_t *>(pixels) + static_cast<size_t>(y) * pitch, kPictureWidth * 2);
    l->latest_new = true;
    wake(l);
}

void online_host_input(OnlineLink *l, OnlineInput *input)
{
    std::lock_guard<std::mutex> hold(l->lock);
    *input = l->input;
    input->buttons |= l->buttons_seen;
    input->guest_in = l->guest_in;
    l->buttons_seen = 0;
}

int online_host_title(OnlineLink *l, char *title, int size)
{
    std::lock_guard<std::mutex> hold(l->lock);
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
    l->url_text = url ? url : "";
    std::string reason;
    if (!parse_url(l->url_text, l->url, reason)) {
        snprintf(why, why_size, "%s", reason.c_str());
        delete l;
        return nullptr;
    }
    if (!code || !parse_room_code(code, l->code)) {
        snprintf(why, why_size, "'%s' is not a room code (eight letters and digits, like K7QM-4XPA)", code ? code : "");
        delete l;
        return nullptr;
    }
    const char *bench = getenv("QC_BENCH_LATENCY");
    if (bench && *bench && !(l->bench = fopen(bench, "w")))
        fprintf(stderr, "quarryclash: cannot write %s: the latency is not recorded\n", bench);
    return start(l, why, why_size);
}

int online_guest_picture(OnlineLink *l, unsigned short *pixels)
{
    std::lock_guard<std::mutex> hold(l->lock);
    if (!l->shown_new)
        return 0;
    l->shown_new = false;
    memcpy(pixels, l->shown.data(), kPicturePixels * 2);
    if (l->bench) {
        // the pass that takes a picture presents it next
        if (l->bench_waiting && !l->bench_picture.empty() && l->bench_picture != l->shown) {
            fprintf(l->bench, "%lld\n", static_cast<long long>(now_us() - l->bench_since_us));
            fflush(l->bench);
            l->bench_waiting = false;
        }
        l->bench_picture = l->shown;
    }
    return 1;
}

void online_guest_input(OnlineLink *l, int buttons, int pointer_in, int pointer_down, int x, int y)
{
    std::lock_guard<std::mutex> hold(l->lock);
    InputMessage &in = l->out_input;
    in.frame = ++l->out_frame;
    in.buttons = static_cast<uint8_t>(buttons & kAllButtons);
    bool inside = pointer_in && x >= 0 && x < kPictureWidth && y >= 0 && y < kPictureHeight;
    in.pointer_in = inside;
    in.pointer_down = inside && pointer_down;
    in.x = inside ? static_cast<uint16_t>(x) : 0;
    in.y = inside ? static_cast<uint16_t>(y) : 0;
    l->out_input_new = true;
    if (l->bench) {
        // the first change after the last effect seen starts the clock
        bool changed = l->bench_have_input &&
                       (in.buttons != l->bench_input.buttons || in.pointer_in != l->bench_input.pointer_in ||
                        in.pointer_down != l->bench_input.pointer_down || in.x != l->bench_input.x ||
                        in.y != l->bench_input.y);
        if (changed && !l->bench_waiting) {
            l->bench_waiting = true;
            l->bench_since_us = now_us();
        }
        l->bench_have_input = true;
        l->bench_input = in;
    }
    wake(l);
}

int online_guest_ended(OnlineLink *l, char *why, int size)
{
    std::lock_guard<std::mutex> hold(l->lock);
    if (l->phase != Phase::kEnded)
        return 0;
    snprintf(why, size, "%s", l->why.c_str());
    return 1;
}

void online_close(OnlineLink *l)
{
    if (!l)
        return;
    if (l->thread.joinable()) {
        std::unique_lock<std::mutex> hold(l->lock);
        // a bye, and the close frame after it, for at most half a second
        l->closing = true;
        wake(l);
        l->changed.wait_for(hold, std::chrono::milliseconds(500), [l] { return l->stopped; });
        l->stopped = true;
        wake(l);
        hold.unlock();
        l->thread.join();
    }
    if (l->bench)
        fclose(l->bench);
    delete l;
}
