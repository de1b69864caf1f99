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
// What each message means is online/session.cpp, shared with the web page's
// link; this file carries the messages. Every byte that comes in is
// untrusted: each message goes through the protocol's decoders, and one they
// refuse is dropped (a damaged picture makes the guest ask for a whole one).
#include "online_link.h"

#include "picture.h"
#include "protocol.h"
#include "session.h"
#include "url.h"
#ifdef _WIN32
#include "link_windows.h"
#endif

#include <libwebsockets.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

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

}  // namespace

struct OnlineLink {
    // fixed before the thread starts
    Url url;

    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;

    // ---- shared, under lock -----------------------------------------------------
    lws_context *context = nullptr;  // null before it is made and once destroyed
    // what the relay and the peer said, and what the game reads of it; its
    // stream and screen are the link thread's alone (the picture is deflated
    // outside the lock)
    Session session;
    bool closing = false;  // the program is leaving: say bye, then stop
    bool stopped = false;  // the thread is done
    // the host's
    Picture latest;
    bool latest_new = false;
    // the guest's
    Picture shown;
    bool shown_new = false;
    InputMessage out_input;
    bool out_input_new = false;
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
    std::deque<Bytes> queue;  // each with LWS_PRE bytes in front
    Bytes rx;
    int64_t last_picture_ms = -1000;
    int64_t next_try_ms = 0;
    bool bye_queued = false;
    bool whole_queued = false;  // a whole-picture request waits in queue
    bool giving_up = false;  // the connection is being dropped for the relay's silence
    std::string tls_problem;  // why the relay's certificate was refused, if it was
    bool certificate_seen = false;  // the relay sent one: it speaks TLS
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

bool is_whole_request(const uint8_t *message, size_t size)
{
    return size == 1 && message[0] == kWholeRequest;
}

// A guest's answers to the stream. One whole-picture request waiting says
// all that another would: over a link that does not drain (a relay that
// reads nothing) the bands it cannot use must not pile up requests.
void queue_answer(OnlineLink *l, const Bytes &message)
{
    if (is_whole_request(message.data(), message.size())) {
        if (l->whole_queued)
            return;
        l->whole_queued = true;
    }
    queue_message(l, message);
}

void clear_queue(OnlineLink *l)
{
    l->queue.clear();
    l->whole_queued = false;
}

void set_phase(OnlineLink *l, Phase phase, const std::string &why)
{
    std::lock_guard<std::mutex> hold(l->lock);
    session_set_phase(l->session, phase, why);
    l->changed.notify_all();
}

void connect(OnlineLink *l)
{
    std::string path = l->url.path;
    {
        std::lock_guard<std::mutex> hold(l->lock);
        path += session_room_query(l->session);
        session_connecting(l->session);
    }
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
    l->giving_up = false;
    l->tls_problem.clear();
    l->certificate_seen = false;
    clear_queue(l);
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
    std::lock_guard<std::mutex> hold(l->lock);
    if (l->closing && l->session.phase == Phase::kOpen) {
        l->stopped = true;
        l->changed.notify_all();
        return;
    }
    if (session_lost(l->session, now_ms(), why))
        l->next_try_ms = now_ms() + kRetryGapMs;
    l->changed.notify_all();
}

// What was wrong with the relay's certificate, in words a player can act
// on. OpenSSL reports the first fault it finds; lws itself only passes on a
// generic error code after the handshake fails.
std::string certificate_problem(int error, const std::string &url)
{
    switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return "the relay at " + url + " has a certificate this system does not trust (its issuer is not in the "
               "system's store; SSL_CERT_FILE names another store)";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "the relay at " + url + " has a certificate for another name than the one in its address";
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "the relay at " + url + " has an expired certificate";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "the relay at " + url + " has a certificate that is not valid yet (or this system's clock is wrong)";
    default:
        return "the relay at " + url + " has a certificate that is refused: " + X509_verify_cert_error_string(error);
    }
}

void print_room(const RoomCode &code)
{
    // alone on its line, at once: a script waits for it
    printf("room %s\n", format_room_code(code).c_str());
    fflush(stdout);
#ifdef _WIN32
    write_first_stdout(("room " + format_room_code(code) + "\r\n").c_str());
#endif
}

// An open room's or a quick match's state, a line of its own as the room's.
void say(const std::string &line)
{
    printf("%s\n", line.c_str());
    fflush(stdout);
}

// A whole message from the relay; the game thread sees its effect at once.
void take_message(OnlineLink *l, const uint8_t *data, size_t size)
{
    Reply reply;
    {
        std::lock_guard<std::mutex> hold(l->lock);
        reply = session_receive(l->session, data, size, now_ms());
        if (reply.print_room)
            print_room(l->session.code);
        if (!reply.say.empty())
            say(reply.say);
        if (reply.restarted)
            l->latest_new = l->session.guest_in && !l->latest.empty();
        if (reply.picture_shown) {
            l->shown = guest_picture(l->session.screen)->pixels;
            l->shown_new = true;
        }
        l->changed.notify_all();
    }
    for (const Bytes &message : reply.send)
        queue_answer(l, message);
}

// What the game thread handed over, sent when it may go.
void pump(OnlineLink *l)
{
    if (!l->wsi || !l->connected)
        return;
    std::unique_lock<std::mutex> hold(l->lock);
    if (!l->session.answered)
        return;
    if (l->closing) {
        if (!l->bye_queued) {
            l->bye_queued = true;
            hold.unlock();
            queue_message(l, encode(ByeMessage()));
        }
        return;
    }
    if (l->session.host) {
        // the newest picture only, and only once the last one is out: a slow
        // link skips pictures instead of queueing them
        int64_t now = now_ms();
        if (!l->session.guest_in || !l->latest_new || !l->queue.empty() || now - l->last_picture_ms < kPictureGapMs ||
            !session_stream_has_room(l->session))
            return;
        Picture pic = l->latest;
        l->latest_new = false;
        hold.unlock();
        std::vector<Bytes> bands;
        if (host_send_picture(l->session.stream, pic.data(), bands)) {
            l->last_picture_ms = now;
            for (const Bytes &band : bands)
                queue_message(l, band);
        }
    } else if (l->out_input_new && l->queue.size() < kQueueLimit) {
        // while the queue is full the input waits here, the newest replacing
        // the one before: a stall leaves one message, not a burst
        InputMessage in = l->out_input;
        l->out_input_new = false;
        hold.unlock();
        queue_message(l, encode(in));
    }
}

// The keep-alives due, the state of the moment, and a connection the relay
// has not answered for long given up (its close may never come).
void keep_alive(OnlineLink *l)
{
    Reply reply;
    {
        std::lock_guard<std::mutex> hold(l->lock);
        reply = session_tick(l->session, now_ms());
        l->changed.notify_all();
    }
    if (!l->wsi || !l->connected)
        return;
    if (reply.give_up) {
        if (!l->giving_up) {
            l->giving_up = true;
            lws_set_timeout(l->wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        }
        return;
    }
    // a keep-alive behind a queue says nothing the queue will not
    if (l->queue.empty())
        for (const Bytes &message : reply.send)
            queue_message(l, message);
}

void on_tick(lws_sorted_usec_list_t *sul)
{
    OnlineLink *l = lws_container_of(sul, OnlineLink, tick);
    keep_alive(l);
    if (!l->wsi && now_ms() >= l->next_try_ms) {
        bool again;
        {
            std::lock_guard<std::mutex> hold(l->lock);
            again = !l->closing && session_retry(l->session, now_ms());
            l->changed.notify_all();
        }
        if (again)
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
        {
            std::lock_guard<std::mutex> hold(l->lock);
            hello = session_hello(l->session);
        }
        clear_queue(l);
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
    case LWS_CALLBACK_OPENSSL_PERFORM_SERVER_CERT_VERIFICATION: {
        // (user is OpenSSL's X509_STORE_CTX, len its verdict: 0 refused)
        l->certificate_seen = true;
        X509_STORE_CTX *store = static_cast<X509_STORE_CTX *>(user);
        if (!store)
            return 1;
        if (!len && l->tls_problem.empty())
            l->tls_problem = certificate_problem(X509_STORE_CTX_get_error(store), l->session.url_text);
        return len ? 0 : 1;
    }
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
        std::string detail = in && len ? std::string(static_cast<const char *>(in), strnlen(static_cast<const char *>(in), len)) : "";
        std::string why = "cannot reach the relay at " + l->session.url_text + (detail.empty() ? "" : ": " + detail);
        if (!l->tls_problem.empty())
            why = l->tls_problem;
        else if (l->url.tls && !l->certificate_seen && detail.find("SSL") != std::string::npos)
            // no certificate came: what answered speaks no TLS (a ws:// relay, or no relay at all)
            why = "the relay at " + l->session.url_text + " does not answer in TLS (is it a ws:// relay?)";
        connection_lost(l, why);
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
            take_message(l, l->rx.data(), l->rx.size());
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
        // before the write: a client's lws_write masks the bytes in place
        if (is_whole_request(framed.data() + LWS_PRE, size))
            l->whole_queued = false;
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
        connection_lost(l, "the relay at " + l->session.url_text + " closed the connection");
        break;
    case LWS_CALLBACK_WSI_DESTROY:
        // An attempt that reached the relay's socket but never had its
        // answer (a paused relay, a stalled network) is timed out by
        // libwebsockets without a word: were it not noticed here, the link
        // would wait on it for ever and never try again.
        if (wsi == l->wsi)
            connection_lost(l, "no answer from the relay at " + l->session.url_text);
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
        set_phase(l, Phase::kRefused, "cannot reach the relay at " + l->session.url_text);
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
    l->thread = std::thread(run, l);
    std::unique_lock<std::mutex> hold(l->lock);
    bool answered = l->changed.wait_for(hold, std::chrono::milliseconds(kStartWaitMs),
                                        [l] { return l->session.phase != Phase::kStarting; });
    if (answered && l->session.phase == Phase::kOpen)
        return l;
    snprintf(why, why_size, "%s", answered ? l->session.why.c_str() : ("no answer from the relay at " + l->session.url_text).c_str());
    // nothing to say goodbye to
    l->stopped = true;
    hold.unlock();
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
    if (l->session.looking)
        say(session_match_state(l->session));
    return l;
}

}  // namespace

OnlineLink *online_host(const char *url, char *why, int why_size)
{
    OnlineLink *l = begin(true, false, url, nullptr, why, why_size);
    return l ? start(l, why, why_size) : nullptr;
}

OnlineLink *online_host_open(const char *url, char *why, int why_size)
{
    OnlineLink *l = begin(true, true, url, nullptr, why, why_size);
    return l ? start(l, why, why_size) : nullptr;
}

int online_hosting(OnlineLink *l)
{
    std::lock_guard<std::mutex> hold(l->lock);
    return l->session.host ? 1 : 0;
}

void online_room_code(OnlineLink *l, char *code, int size)
{
    std::lock_guard<std::mutex> hold(l->lock);
    snprintf(code, size, "%s", format_room_code(l->session.code).c_str());
}

void online_host_picture(OnlineLink *l, const unsigned short *pixels, int pitch)
{
    std::lock_guard<std::mutex> hold(l->lock);
    // nobody to see it: no copy either
    if (!l->session.guest_in)
        return;
    session_copy_picture(l->latest, pixels, pitch);
    l->latest_new = true;
    wake(l);
}

void online_host_input(OnlineLink *l, OnlineInput *input)
{
    std::lock_guard<std::mutex> hold(l->lock);
    *input = session_host_input(l->session);
}

int online_host_title(OnlineLink *l, char *title, int size)
{
    std::lock_guard<std::mutex> hold(l->lock);
    return session_host_title(l->session, title, size);
}

OnlineLink *online_join(const char *url, const char *code, char *why, int why_size)
{
    OnlineLink *l = begin(false, false, url, code, why, why_size);
    if (!l)
        return nullptr;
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
    InputMessage in;
    if (session_guest_input(l->session, buttons, pointer_in, pointer_down, x, y, in)) {
        l->out_input = in;
        l->out_input_new = true;
        wake(l);
    }
    if (l->bench) {
        // the controls of the moment: those just sent, or the same as them
        in = l->session.sent_input;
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
}

int online_guest_title(OnlineLink *l, char *title, int size)
{
    std::lock_guard<std::mutex> hold(l->lock);
    return session_title(l->session, title, size);
}

int online_guest_ended(OnlineLink *l, char *why, int size)
{
    std::lock_guard<std::mutex> hold(l->lock);
    return session_ended(l->session, why, size);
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
