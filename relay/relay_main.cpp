// quarryclash-relay: the WebSocket side of the relay (libwebsockets), the
// command line and the process. What it decides is relay_core.cpp; here
// messages are put together from their frames, queued for slow readers and
// written when the socket takes them. With --web it also serves the web
// release over plain HTTP on the same port (web_files.cpp picks the file).
#include "addresses.h"
#include "relay_core.h"
#include "web_files.h"
#include "wire_bytes.h"

#include <libwebsockets.h>
#include <openssl/sha.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace qc_relay;
using qc_online::Refusal;

constexpr int kUsageStatus = 64;  // EX_USAGE
constexpr const char *kPath = "/relay";

struct Options {
    std::string address;  // "" for every address
    int port = -1;
    std::vector<std::string> origins;
    std::string key_file;
    std::string cert, cert_key;  // TLS: both or neither
    std::string web;  // the web release's folder, "" for none
    Limits limits;
    std::vector<std::string> proxies;  // whose X-Forwarded-For is believed
    int v6_prefix = 64;
    size_t per_address = 64;
    size_t max_connections = 0;  // 0: what the descriptor limit leaves
    size_t max_queued_total = 256u << 20;  // all slow readers' queues together
};

// One WebSocket connection as this file sees it.
struct Link {
    lws *wsi = nullptr;
    std::deque<Bytes> queue;  // each with LWS_PRE bytes in front
    size_t queued = 0;
    bool closing = false;
    bool close_begun = false;  // lws has the close frame: nothing more to do
    uint16_t close_status = kCloseNormal;
    bool left_to_close = false;  // waiting for the peer to close (see WRITEABLE)
    Bytes rx;  // the message whose frames are coming in
    bool rx_binary = false;
    bool rx_too_big = false;
    // what came in, to tell frames the callbacks never see (charge_unseen_frames)
    uint64_t wire_start = 0;  // read by the handshake's end
    uint64_t payload = 0;     // payload bytes of the frames seen
    uint64_t frames = 0;      // frames seen
    uint64_t charged = 0;     // bytes charged as unseen frames so far
};

// A line for an event that may come thousands of times a second: at most
// one every few seconds, with the count since the last one.
struct Notice {
    int64_t last_ms = -1000000;
    uint64_t count = 0;
};

struct Process;

// The clock's timer, and the process it ticks for (plain, for lws_container_of).
struct Tick {
    lws_sorted_usec_list_t sul;
    Process *process;
};

// The process: the core's state and the connections. Reached from the
// callbacks through the lws context's user pointer.
struct Process {
    Options options;
    Relay relay;
    std::map<ConnId, Link> links;
    ConnId next_id = 1;
    lws_context *context = nullptr;
    Tick tick{};
    WebRoot web;
    Bytes scratch;  // a message written at once, with LWS_PRE in front
    size_t queued_total = 0;  // the cost of every link's queue
    // connections counted from the accept on (accept_connection)
    ConnectionCaps caps;
    std::unordered_map<lws *, std::string> counted;  // each one's key
    bool accepting = false;  // a connection accepted, its wsi not yet made
    std::string accepting_key;
    Notice at_cap;
};

// What lws keeps for us with each connection (zeroed by lws): a WebSocket's
// id, or the file an HTTP answer is sending.
struct Session {
    ConnId id;
    bool sending;
    int fd;
    int64_t left;
};

volatile sig_atomic_t g_stop = 0;

int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool system_random(uint8_t *out, size_t size)
{
    while (size > 0) {
        ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

Process &process_of(lws *wsi)
{
    return *static_cast<Process *>(lws_context_user(lws_get_context(wsi)));
}

void notice(Notice &n, int64_t now, const std::string &what)
{
    ++n.count;
    if (now - n.last_ms < 5000)
        return;
    fprintf(stderr, "quarryclash-relay: %s (%llu since the last such line)\n", what.c_str(),
            static_cast<unsigned long long>(n.count));
    n.last_ms = now;
    n.count = 0;
}

// ---- slow readers -------------------------------------------------------------------

// What a queued message costs in memory, not only its bytes: lws's room in
// front, the allocator's header and rounding, its vector in the deque. A
// queue of one-byte messages costs 72 times its bytes.
size_t queue_cost(size_t size)
{
    return sizeof(Bytes) + ((LWS_PRE + size + 16 + 15) & ~static_cast<size_t>(15));
}

// Whether one more message of size fits the link's queue, and the relay's
// queues together: every queue is bounded, and so is the sum of them, so
// that many slow readers at once cannot take the relay's memory either.
bool queue_has_room(const Process &p, const Link &link, size_t size)
{
    const Limits &limits = p.relay.limits;
    size_t cost = queue_cost(size);
    return link.queue.size() < limits.max_queue_messages && link.queued + cost <= limits.max_queue_bytes &&
           p.queued_total + cost <= p.options.max_queued_total;
}

void queue_push(Process &p, Link &link, const Bytes &message)
{
    Bytes framed(LWS_PRE + message.size());
    memcpy(framed.data() + LWS_PRE, message.data(), message.size());
    size_t cost = queue_cost(message.size());
    link.queued += cost;
    p.queued_total += cost;
    link.queue.push_back(std::move(framed));
}

void queue_pop(Process &p, Link &link)
{
    size_t cost = queue_cost(link.queue.front().size() - LWS_PRE);
    link.queued -= cost;
    p.queued_total -= cost;
    link.queue.pop_front();
}

void queue_clear(Process &p, Link &link)
{
    p.queued_total -= link.queued;
    link.queued = 0;
    link.queue.clear();
}

// current: the connection whose callback is running, if any.
void carry_out(Process &p, Actions &actions, lws *current = nullptr)
{
    // a refusal for a full queue adds actions while they are carried out
    for (size_t i = 0; i < actions.size(); ++i) {
        auto found = p.links.find(actions[i].conn);
        if (found == p.links.end())
            continue;
        Link &link = found->second;
        if (link.closing)
            continue;
        if (actions[i].kind == Action::kClose) {
            link.closing = true;
            link.close_status = actions[i].status;
        } else {
            const Bytes &message = actions[i].message;
            if (!queue_has_room(p, link, message.size())) {
                queue_clear(p, link);
                relay_refuse(p.relay, actions[i].conn, Refusal::kTooSlow, actions);
                continue;
            }
            if (link.wsi != current && link.queue.empty() && !lws_partial_buffered(link.wsi)) {
                // Nothing waits before it: written at once. Waiting for the
                // socket to be writable (it nearly always is) would cost a
                // turn of the event loop and two changes of what it watches,
                // for every message. What the kernel does not take, lws
                // keeps and writes when it can; the messages after it queue
                // here. (Not on the connection whose callback this is: lws
                // wants its writes in its own writable callback.)
                if (p.scratch.size() < LWS_PRE + message.size())
                    p.scratch.resize(LWS_PRE + message.size());
                memcpy(p.scratch.data() + LWS_PRE, message.data(), message.size());
                if (lws_write(link.wsi, p.scratch.data() + LWS_PRE, message.size(), LWS_WRITE_BINARY) <
                    static_cast<int>(message.size())) {
                    // the socket is gone: lws's close tells the core
                    link.closing = true;
                    lws_set_timeout(link.wsi, PENDING_TIMEOUT_CLOSE_SEND, LWS_TO_KILL_ASYNC);
                }
                continue;
            }
            queue_push(p, link, message);
        }
        lws_callback_on_writable(link.wsi);
    }
    actions.clear();
}

void forget_link(Process &p, ConnId id)
{
    auto found = p.links.find(id);
    if (found == p.links.end())
        return;
    queue_clear(p, found->second);
    p.links.erase(found);
}

// A header of the request, "" when it has none (or one lws cannot copy).
std::string header(lws *wsi, lws_token_indexes token)
{
    int size = lws_hdr_total_length(wsi, token);
    if (size <= 0)
        return "";
    std::string value(static_cast<size_t>(size) + 1, '\0');
    if (lws_hdr_copy(wsi, &value[0], size + 1, token) != size)
        return "";
    value.resize(static_cast<size_t>(size));
    return value;
}

bool origin_allowed(const Options &options, lws *wsi)
{
    if (lws_hdr_total_length(wsi, WSI_TOKEN_ORIGIN) <= 0)
        return true;  // not a browser: the desktop programs send none
    std::string origin = header(wsi, WSI_TOKEN_ORIGIN);
    if (origin.empty())
        return false;
    for (const std::string &allowed : options.origins)
        if (origin == allowed)
            return true;
    // The page this relay serves itself, at whatever name the browser
    // reached it (or a TLS proxy in front passed on): its origin's host is
    // the request's Host. Another site's page cannot send that pair.
    if (!options.web.empty()) {
        std::string host = header(wsi, WSI_TOKEN_HOST);
        size_t sep = origin.find("://");
        std::string scheme = sep == std::string::npos ? "" : origin.substr(0, sep);
        if (!host.empty() && (scheme == "http" || scheme == "https") && origin.substr(sep + 3) == host)
            return true;
    }
    return false;
}

// ---- connections, counted by client ----------------------------------------------

std::string socket_peer(int fd)
{
    sockaddr_storage peer;
    socklen_t size = sizeof peer;
    char text[INET6_ADDRSTRLEN] = "";
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0)
        return "";
    if (peer.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&peer)->sin_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&peer)->sin6_addr, text, sizeof text);
    return text;
}

void refuse_at_cap(Process &p, const std::string &key)
{
    bool total = p.caps.open >= p.caps.total;
    notice(p.at_cap, now_ms(),
           total ? "connections refused: " + std::to_string(p.caps.total) + " open, the most in all"
                 : "connections refused: " + std::to_string(p.caps.per_key) + " open from " + key +
                       ", the most from one client");
}

// A socket just accepted, before lws has read a byte of it: a client
// holding descriptors without a word counts as much as one that talks. A
// refused one is closed at once, so the listening socket never has a
// connection waiting that accept cannot take (the total stays below the
// descriptor limit), and the loop never spins on it.
bool accept_connection(Process &p, int fd)
{
    if (p.accepting) {
        // the last one accepted never became a connection
        caps_give(p.caps, p.accepting_key);
        p.accepting = false;
    }
    std::string ip = socket_peer(fd);
    // a trusted proxy's connections count only in the total until their
    // request names the client (count_client)
    std::string key = is_trusted_proxy(p.options.proxies, ip) ? "" : address_key(ip, p.options.v6_prefix);
    if (!caps_take(p.caps, key)) {
        refuse_at_cap(p, key);
        return false;
    }
    p.accepting = true;
    p.accepting_key = key;
    return true;
}

// lws's new connection for the socket accept_connection let in.
void connection_made(Process &p, lws *wsi)
{
    if (!p.accepting)
        return;  // not one of ours (the listening socket itself)
    p.counted[wsi] = p.accepting_key;
    p.accepting = false;
}

void connection_gone(Process &p, lws *wsi)
{
    auto found = p.counted.find(wsi);
    if (found == p.counted.end())
        return;
    caps_give(p.caps, found->second);
    p.counted.erase(found);
}

// The key a request's client counts under: the peer's address, or behind
// a proxy named by --trusted-proxy the one it forwarded. Anyone else's
// X-Forwarded-For is ignored: a client names itself whatever it likes.
std::string client_key(const Process &p, lws *wsi)
{
    char peer[INET6_ADDRSTRLEN + 8] = "";
    lws_get_peer_simple(wsi, peer, sizeof peer);
    std::string ip = peer;
    if (is_trusted_proxy(p.options.proxies, ip)) {
        std::string client = forwarded_client(header(wsi, WSI_TOKEN_X_FORWARDED_FOR));
        if (!client.empty())
            ip = client;
    }
    return address_key(ip, p.options.v6_prefix);
}

// The connection counted under its client's key from now on (it may be a
// proxy's, whose next request is another client's): false when that
// client has its most already.
bool count_client(Process &p, lws *wsi, const std::string &key)
{
    auto found = p.counted.find(wsi);
    if (found == p.counted.end() || found->second == key)
        return true;
    if (!caps_move(p.caps, found->second, key)) {
        refuse_at_cap(p, key);
        return false;
    }
    found->second = key;
    return true;
}

// The most connections open at once: what the descriptor limit leaves
// after a reserve (the listening socket, lws's own, the web release's
// files, one for each answer being sent).
size_t connection_total(const Options &options)
{
    constexpr size_t kReserve = 64;
    rlimit limit;
    size_t descriptors = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                             ? static_cast<size_t>(limit.rlim_cur)
                             : 1024;
    size_t total = descriptors > 2 * kReserve ? descriptors - kReserve : descriptors / 2;
    if (!options.web.empty())
        total /= 2;
    return options.max_connections ? std::min(options.max_connections, total) : total;
}

// ---- frames that are no message -------------------------------------------------------

// A frame's header from a client: 2 bytes, up to 8 of length, 4 of mask;
// through TLS each frame may also take a record of its own.
constexpr uint64_t kFrameRoom = 14;
constexpr uint64_t kTlsRecordRoom = 40;
constexpr uint64_t kSmallestFrame = 6;  // a client must mask even an empty ping

// A piece of a frame the callbacks saw (its last when ends).
void frame_part(Link &link, size_t payload, bool ends)
{
    link.payload += payload;
    if (ends)
        ++link.frames;
}

// lws answers a ping itself and never tells the relay, so a flood of pings
// would cost a core and pass every limit. The kernel's count of bytes read
// tells them: what came beyond the payload of the frames seen and room for
// their headers is charged as frames of the smallest size a client can
// send. An honest client's keep-alive once a second costs a few tokens.
void charge_unseen_frames(Process &p, int64_t now, Actions &actions)
{
    uint64_t room = kFrameRoom + (p.options.cert.empty() ? 0 : kTlsRecordRoom);
    for (auto &[id, link] : p.links) {
        uint64_t wire = 0;
        if (link.closing || !tcp_bytes_received(lws_get_socket_fd(link.wsi), wire))
            continue;
        uint64_t explained = link.wire_start + link.payload + room * link.frames + link.charged;
        if (wire <= explained)
            continue;
        uint64_t unseen = wire - explained;
        link.charged += unseen;
        relay_charge(p.relay, id, static_cast<double>(unseen) / kSmallestFrame, now, actions);
    }
}

// ---- the web release ------------------------------------------------------------

void close_file(Session *session)
{
    if (session->sending)
        close(session->fd);
    session->sending = false;
}

// The end of one request: the connection stays for the next, or closes.
int http_done(lws *wsi)
{
    return lws_http_transaction_completed(wsi) ? -1 : 0;
}

int http_refuse(lws *wsi, unsigned int status)
{
    if (lws_return_http_status(wsi, status, nullptr))
        return -1;
    return http_done(wsi);
}

bool add(lws *wsi, const char *name, const std::string &value, unsigned char **at, unsigned char *end)
{
    return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char *>(name),
                                       reinterpret_cast<const unsigned char *>(value.data()),
                                       static_cast<int>(value.size()), at, end) == 0;
}

// An answer has as long as it keeps moving: each piece the socket takes
// gives it another while. A phone on a slow link loads the whole release;
// a client that reads nothing holds its connection and file that long.
constexpr int kWebStallSeconds = 10;

void keep_moving(lws *wsi)
{
    lws_set_timeout(wsi, PENDING_TIMEOUT_HTTP_CONTENT, kWebStallSeconds);
}

int serve_web(Process &p, lws *wsi, Session *session, const char *uri)
{
    close_file(session);
    bool head = lws_hdr_total_length(wsi, WSI_TOKEN_HEAD_URI) > 0;
    if (!head && lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) <= 0)
        return http_refuse(wsi, HTTP_STATUS_METHOD_NOT_ALLOWED);
    WebFile file;
    if (!web_find(p.web, uri ? uri : "", header(wsi, WSI_TOKEN_HTTP_ACCEPT_ENCODING), file))
        return http_refuse(wsi, HTTP_STATUS_NOT_FOUND);
    bool unchanged = web_not_modified(file, header(wsi, WSI_TOKEN_HTTP_IF_NONE_MATCH),
                                      header(wsi, WSI_TOKEN_HTTP_IF_MODIFIED_SINCE));
    int fd = -1;
    if (!unchanged && !head) {
        fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return http_refuse(wsi, HTTP_STATUS_NOT_FOUND);
    }
    unsigned char buffer[LWS_PRE + 2048];
    unsigned char *start = buffer + LWS_PRE, *at = start, *end = buffer + sizeof buffer;
    bool ok = unchanged ? lws_add_http_header_status(wsi, HTTP_STATUS_NOT_MODIFIED, &at, end) == 0 &&
                              lws_add_http_header_content_length(wsi, 0, &at, end) == 0
                        : lws_add_http_common_headers(wsi, HTTP_STATUS_OK, file.type.c_str(),
                                                      static_cast<lws_filepos_t>(file.size), &at, end) == 0;
    ok = ok && add(wsi, "etag:", file.etag, &at, end) &&
         add(wsi, "last-modified:", web_http_date(file.mtime), &at, end) &&
         add(wsi, "cache-control:", file.cache_control, &at, end) &&
         add(wsi, "x-content-type-options:", "nosniff", &at, end);
    if (ok && file.varies)
        ok = add(wsi, "vary:", "Accept-Encoding", &at, end);
    if (ok && !file.encoding.empty())
        ok = add(wsi, "content-encoding:", file.encoding, &at, end);
    if (!ok || lws_finalize_write_http_header(wsi, start, &at, end)) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    if (fd < 0 || file.size == 0) {
        if (fd >= 0)
            close(fd);
        return http_done(wsi);
    }
    session->sending = true;
    session->fd = fd;
    session->left = file.size;
    keep_moving(wsi);
    lws_callback_on_writable(wsi);
    return 0;
}

int send_web_part(lws *wsi, Session *session)
{
    if (!session->sending)
        return 0;
    unsigned char buffer[LWS_PRE + 16384];
    size_t want = static_cast<size_t>(std::min<int64_t>(session->left, sizeof buffer - LWS_PRE));
    ssize_t got = read(session->fd, buffer + LWS_PRE, want);
    if (got <= 0) {
        // the file shrank under us: the length promised cannot be kept
        close_file(session);
        return -1;
    }
    session->left -= got;
    bool last = session->left == 0;
    if (lws_write(wsi, buffer + LWS_PRE, static_cast<size_t>(got), last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) <
        got) {
        close_file(session);
        return -1;
    }
    if (!last) {
        keep_moving(wsi);
        lws_callback_on_writable(wsi);
        return 0;
    }
    close_file(session);
    return http_done(wsi);
}

bool path_is_relay(lws *wsi)
{
    char uri[64];
    int size = lws_hdr_copy(wsi, uri, sizeof uri, WSI_TOKEN_GET_URI);
    return size > 0 && strcmp(uri, kPath) == 0;
}

int callback(lws *wsi, lws_callback_reasons reason, void *user, void *in, size_t len)
{
    Session *session = static_cast<Session *>(user);
    switch (reason) {
    case LWS_CALLBACK_FILTER_NETWORK_CONNECTION:
        // nonzero: lws closes the socket it has just accepted
        return accept_connection(*static_cast<Process *>(lws_context_user(lws_get_context(wsi))),
                                 static_cast<int>(reinterpret_cast<intptr_t>(in)))
                   ? 0
                   : 1;
    case LWS_CALLBACK_WSI_CREATE:
        connection_made(process_of(wsi), wsi);
        break;
    case LWS_CALLBACK_WSI_DESTROY:
        connection_gone(process_of(wsi), wsi);
        break;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: {
        Process &p = process_of(wsi);
        // nonzero: lws refuses the upgrade and closes
        return path_is_relay(wsi) && origin_allowed(p.options, wsi) && count_client(p, wsi, client_key(p, wsi))
                   ? 0
                   : 1;
    }
    case LWS_CALLBACK_ESTABLISHED: {
        Process &p = process_of(wsi);
        session->id = p.next_id++;
        Link &link = p.links[session->id];
        link.wsi = wsi;
        tcp_bytes_received(lws_get_socket_fd(wsi), link.wire_start);
        // the key the upgrade was counted under (client_key's, then)
        auto counted = p.counted.find(wsi);
        relay_open(p.relay, session->id,
                   counted != p.counted.end() && !counted->second.empty() ? counted->second : client_key(p, wsi),
                   now_ms());
        return 0;
    }
    case LWS_CALLBACK_RECEIVE_PONG: {
        Process &p = process_of(wsi);
        auto found = p.links.find(session->id);
        if (found == p.links.end() || found->second.closing)
            return 0;
        frame_part(found->second, len, true);
        Actions actions;
        relay_charge(p.relay, session->id, 1, now_ms(), actions);
        carry_out(p, actions, wsi);
        return 0;
    }
    case LWS_CALLBACK_RECEIVE: {
        Process &p = process_of(wsi);
        auto found = p.links.find(session->id);
        if (found == p.links.end() || found->second.closing)
            return 0;
        Link &link = found->second;
        bool frame_ends = lws_remaining_packet_payload(wsi) == 0;
        frame_part(link, len, frame_ends);
        if (lws_is_first_fragment(wsi) && lws_is_final_fragment(wsi) && frame_ends) {
            // the usual case: the whole message at once, decided on in place
            Actions actions;
            relay_message(p.relay, session->id, static_cast<uint8_t *>(in), len, lws_frame_is_binary(wsi),
                          now_ms(), actions);
            carry_out(p, actions, wsi);
            return 0;
        }
        if (lws_is_first_fragment(wsi)) {
            link.rx.clear();
            link.rx_binary = lws_frame_is_binary(wsi);
            link.rx_too_big = false;
        }
        // never more than the limit in memory: past it only the count goes on
        if (link.rx.size() + len > qc_online::kMaxMessage)
            link.rx_too_big = true;
        else
            link.rx.insert(link.rx.end(), static_cast<uint8_t *>(in), static_cast<uint8_t *>(in) + len);
        if (!lws_is_final_fragment(wsi) || !frame_ends) {
            // each frame of a message in pieces counts as one, so that
            // endless empty fragments are a flood like any other
            if (frame_ends) {
                Actions actions;
                relay_charge(p.relay, session->id, 1, now_ms(), actions);
                carry_out(p, actions, wsi);
            }
            return 0;
        }
        Actions actions;
        if (link.rx_too_big)
            relay_refuse(p.relay, session->id, Refusal::kTooBig, actions);
        else
            relay_message(p.relay, session->id, link.rx.data(), link.rx.size(), link.rx_binary, now_ms(),
                          actions);
        link.rx.clear();
        carry_out(p, actions, wsi);
        return 0;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE: {
        Process &p = process_of(wsi);
        auto found = p.links.find(session->id);
        if (found == p.links.end())
            return -1;
        Link &link = found->second;
        // as many as the socket takes now: one wait for writable a message
        // would cost a poll round and two changes of the poll set each
        while (!link.queue.empty()) {
            Bytes &framed = link.queue.front();
            size_t size = framed.size() - LWS_PRE;
            if (lws_write(wsi, framed.data() + LWS_PRE, size, LWS_WRITE_BINARY) < static_cast<int>(size))
                return -1;
            queue_pop(p, link);
            // what the kernel did not take waits in lws: the rest after it
            if (lws_partial_buffered(wsi))
                break;
        }
        if (!link.queue.empty()) {
            lws_callback_on_writable(wsi);
            return 0;
        }
        if (link.closing && link.close_status == kCloseNormal) {
            // A guest whose host has gone: it leaves by itself once it reads
            // that. Closing first, with its input still coming in, makes the
            // kernel answer with a reset and drop what it has not yet sent
            // (over a slow link the "host gone" itself), so the guest gets a
            // few seconds; what it sends meanwhile is dropped unread.
            if (!link.left_to_close) {
                link.left_to_close = true;
                lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, 3);
            }
            return 0;
        }
        if (link.closing && !link.close_begun) {
            // The close begun here, not by returning -1: Debian's lws is a
            // debug build, and under libuv the close that follows a -1 runs
            // twice in a row, the second dropping the connection before the
            // close frame with its status has gone out. This close only
            // queues that frame (the wsi lives on until it is written), so
            // it is safe inside the callback.
            lws_close_reason(wsi, static_cast<lws_close_status>(link.close_status), nullptr, 0);
            link.close_begun = true;
            lws_set_timeout(wsi, PENDING_TIMEOUT_CLOSE_SEND, LWS_TO_KILL_SYNC);
            return 0;
        }
        return 0;
    }
    case LWS_CALLBACK_HTTP: {
        Process &p = process_of(wsi);
        if (p.options.web.empty() || !session)
            break;
        if (!count_client(p, wsi, client_key(p, wsi)))
            return http_refuse(wsi, HTTP_STATUS_SERVICE_UNAVAILABLE);
        return serve_web(p, wsi, session, static_cast<const char *>(in));
    }
    case LWS_CALLBACK_HTTP_WRITEABLE:
        if (!session || !session->sending)
            break;
        return send_web_part(wsi, session);
    case LWS_CALLBACK_CLOSED_HTTP:
        if (session)
            close_file(session);
        break;
    case LWS_CALLBACK_CLOSED: {
        Process &p = process_of(wsi);
        // A stopping relay closes its connections one by one: were a host's
        // close handled as its leaving, its guest would be told "host gone"
        // (a message is written at once) and end for good, where it should
        // wait for the relay to come back, as the host does.
        if (g_stop) {
            forget_link(p, session->id);
            return 0;
        }
        Actions actions;
        relay_closed(p.relay, session->id, actions);
        forget_link(p, session->id);
        carry_out(p, actions);
        return 0;
    }
    default:
        break;
    }
    return lws_callback_http_dummy(wsi, reason, user, in, len);
}

const lws_protocols kProtocols[] = {
    // the first protocol also takes connections that name none, as the
    // desktop programs and a browser's plain new WebSocket(url) do
    {"quarryclash", callback, sizeof(Session), 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

void on_tick(lws_sorted_usec_list_t *sul)
{
    Process *p = lws_container_of(sul, Tick, sul)->process;
    Actions actions;
    int64_t now = now_ms();
    charge_unseen_frames(*p, now, actions);
    relay_tick(p->relay, now, actions);
    carry_out(*p, actions);
    lws_sul_schedule(p->context, 0, &p->tick.sul, on_tick, 250 * LWS_US_PER_MS);
}

void on_signal(int)
{
    g_stop = 1;
}

// Under libuv, lws watches SIGINT and SIGTERM itself (uv_signal, in the
// loop) and calls this: the context's close begins here, the loop then runs
// out, and lws_service returns to main.
Process *g_process = nullptr;

void on_uv_signal(void *, int)
{
    g_stop = 1;
    if (g_process && g_process->context)
        lws_context_destroy(g_process->context);
}

// ---- the command line ---------------------------------------------------------------

void usage(FILE *to)
{
    fputs("Usage: quarryclash-relay --listen ADDR:PORT [OPTION]...\n"
          "Pairs Quarry Clash hosts and guests by room code and passes their messages on,\n"
          "over WebSocket at the path /relay.\n"
          "\n"
          "  --listen ADDR:PORT       the address to serve: an IPv4 address, [IPv6] in\n"
          "                           brackets, or * for all; port 0 picks a free one\n"
          "  --allow-origin ORIGIN    a web page's origin (https://example.org) whose\n"
          "                           browsers may connect; again for more. Clients that\n"
          "                           send no Origin (the desktop programs) always may\n"
          "  --key-file PATH          the secret that signs room tickets (at least 32\n"
          "                           bytes); with the same file a restarted relay gives\n"
          "                           each host its room code back. Default: a new\n"
          "                           random secret at each start\n"
          "  --cert PATH, --key PATH  serve TLS (wss://) with this certificate chain and\n"
          "                           its private key, both PEM; default: plain WebSocket,\n"
          "                           for a TLS proxy in front\n"
          "  --web DIR                also serve the unpacked web release in DIR at /,\n"
          "                           beside the WebSocket; its own page may connect\n"
          "  --max-rooms N            rooms open at once (default 1000)\n"
          "  --idle-timeout SECONDS   close a room where nothing passed that long (600)\n"
          "  --hello-timeout SECONDS  close a connection with no first message (10)\n"
          "  --silence-timeout SECONDS  close a connection in a room that sent nothing\n"
          "                           that long; clients say something every second (15)\n"
          "  --host-wait SECONDS      keep a room whose host went without a goodbye (60)\n"
          "  --hellos-per-minute N    first messages from one client (30)\n"
          "  --messages-per-second N  messages from one connection (500, bursts of twice);\n"
          "                           every frame counts, pings and pongs too\n"
          "  --connections-per-client N  connections open from one client at once (64)\n"
          "  --max-connections N      connections open at once; default: what the\n"
          "                           descriptor limit leaves after a reserve\n"
          "  --ipv6-prefix BITS       an IPv6 client is its address's first BITS (64)\n"
          "  --trusted-proxy ADDR     a proxy in front (HAProxy) whose X-Forwarded-For\n"
          "                           names the client; again for more. Anyone else's\n"
          "                           is ignored\n"
          "  --help                   this text\n",
          to);
}

[[noreturn]] void bad_argument(const std::string &what)
{
    fprintf(stderr, "quarryclash-relay: %s (see --help)\n", what.c_str());
    exit(kUsageStatus);
}

long number(const std::string &option, const char *text, long low, long high)
{
    char *end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (!*text || *end || errno || value < low || value > high)
        bad_argument(option + ": '" + text + "' is not a number from " + std::to_string(low) + " to " +
                     std::to_string(high));
    return value;
}

void parse_listen(const char *text, Options &options)
{
    std::string value = text;
    size_t colon = value.rfind(':');
    if (colon == std::string::npos)
        bad_argument("--listen: '" + value + "' has no :PORT");
    std::string host = value.substr(0, colon);
    options.port = static_cast<int>(number("--listen's port", value.c_str() + colon + 1, 0, 65535));
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        in6_addr v6;
        if (inet_pton(AF_INET6, host.c_str(), &v6) != 1)
            bad_argument("--listen: '" + host + "' is not an IPv6 address");
    } else if (host == "*") {
        host.clear();
    } else {
        in_addr v4;
        if (inet_pton(AF_INET, host.c_str(), &v4) != 1)
            bad_argument("--listen: '" + host + "' is not an IPv4 address (IPv6 in brackets: [::1]:PORT)");
    }
    options.address = host;
}

// An origin as browsers send it: scheme, host, perhaps a port, no path.
void check_origin(const std::string &origin)
{
    size_t sep = origin.find("://");
    std::string scheme = sep == std::string::npos ? "" : origin.substr(0, sep);
    std::string rest = sep == std::string::npos ? "" : origin.substr(sep + 3);
    if ((scheme != "http" && scheme != "https") || rest.empty() ||
        rest.find_first_of("/?# ") != std::string::npos)
        bad_argument("--allow-origin: '" + origin + "' is not an origin like https://example.org");
}

void read_key(const std::string &path, Relay &relay)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) {
        fprintf(stderr, "quarryclash-relay: --key-file %s: %s\n", path.c_str(), strerror(errno));
        exit(kUsageStatus);
    }
    unsigned char content[4096];
    size_t size = fread(content, 1, sizeof content, file);
    bool too_long = fgetc(file) != EOF;
    fclose(file);
    if (size < 32 || too_long) {
        fprintf(stderr, "quarryclash-relay: --key-file %s: needs 32 to 4096 bytes, has %s\n", path.c_str(),
                too_long ? "more" : std::to_string(size).c_str());
        exit(kUsageStatus);
    }
    // any secret of enough bytes, however written, becomes one key
    SHA256(content, size, relay.key);
    OPENSSL_cleanse(content, sizeof content);
}

const char *readable(const std::string &option, const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        bad_argument(option + " " + path + ": " + strerror(errno));
    fclose(file);
    return path;
}

Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            usage(stdout);
            exit(0);
        }
        if (arg.rfind("--", 0) != 0)
            bad_argument("unexpected argument '" + arg + "'");
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto need = [&]() {
            if (!value)
                bad_argument(arg + " needs a value");
            ++i;
            return value;
        };
        if (arg == "--listen")
            parse_listen(need(), options);
        else if (arg == "--allow-origin") {
            check_origin(need());
            options.origins.push_back(value);
        } else if (arg == "--key-file")
            options.key_file = need();
        else if (arg == "--cert")
            options.cert = readable(arg, need());
        else if (arg == "--key")
            options.cert_key = readable(arg, need());
        else if (arg == "--web")
            options.web = need();
        else if (arg == "--max-rooms")
            options.limits.max_rooms = static_cast<size_t>(number(arg, need(), 1, 1000000));
        else if (arg == "--idle-timeout")
            options.limits.idle_ms = 1000 * number(arg, need(), 1, 86400);
        else if (arg == "--hello-timeout")
            options.limits.hello_ms = 1000 * number(arg, need(), 1, 600);
        else if (arg == "--silence-timeout")
            options.limits.silence_ms = 1000 * number(arg, need(), 3, 3600);
        else if (arg == "--host-wait")
            options.limits.host_wait_ms = 1000 * number(arg, need(), 1, 3600);
        else if (arg == "--hellos-per-minute")
            options.limits.hellos_per_minute = static_cast<double>(number(arg, need(), 1, 1000000));
        else if (arg == "--messages-per-second")
            options.limits.messages_per_second = static_cast<double>(number(arg, need(), 1, 1000000));
        else if (arg == "--connections-per-client")
            options.per_address = static_cast<size_t>(number(arg, need(), 1, 1000000));
        else if (arg == "--max-connections")
            options.max_connections = static_cast<size_t>(number(arg, need(), 1, 10000000));
        else if (arg == "--ipv6-prefix")
            options.v6_prefix = static_cast<int>(number(arg, need(), 16, 128));
        else if (arg == "--trusted-proxy") {
            if (address_key(need(), 128).empty())
                bad_argument("--trusted-proxy: '" + std::string(value) + "' is not an IP address");
            options.proxies.push_back(value);
        }
        else
            bad_argument("unknown option '" + arg + "'");
    }
    if (options.port < 0)
        bad_argument("--listen ADDR:PORT is needed");
    if (options.cert.empty() != options.cert_key.empty())
        bad_argument(options.cert.empty() ? "--key needs --cert" : "--cert needs --key");
    return options;
}

}  // namespace

int main(int argc, char **argv)
{
    static Process p;  // outlives the context, whose callbacks reach it
    p.options = parse(argc, argv);
    p.relay.limits = p.options.limits;
    p.caps.per_key = p.options.per_address;
    p.caps.total = connection_total(p.options);
    p.relay.fill_random = system_random;
    std::string why;
    if (!p.options.web.empty() && !web_root_open(p.web, p.options.web, why)) {
        fprintf(stderr, "quarryclash-relay: --web %s\n", why.c_str());
        return kUsageStatus;
    }
    if (!p.options.key_file.empty()) {
        read_key(p.options.key_file, p.relay);
    } else if (!system_random(p.relay.key, sizeof p.relay.key)) {
        fprintf(stderr, "quarryclash-relay: no random numbers from the system: %s\n", strerror(errno));
        return 1;
    }

    // lws's own notices only for errors; it never logs message contents
    lws_set_log_level(LLL_ERR, nullptr);
    lws_context_creation_info info;
    memset(&info, 0, sizeof info);
    info.port = p.options.port;
    info.iface = p.options.address.empty() ? nullptr : p.options.address.c_str();
    info.protocols = kProtocols;
    info.user = &p;
    info.options = LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND | LWS_SERVER_OPTION_VALIDATE_UTF8;
    // a client that stops reading in the middle of the opening handshake
    info.timeout_secs = 10;
    if (!p.options.cert.empty()) {
        info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
        info.ssl_cert_filepath = p.options.cert.c_str();
        info.ssl_private_key_filepath = p.options.cert_key.c_str();
        // HTTP/1.1 only: over HTTP/2 a file's answer must keep to the
        // stream's flow-control window, which the writes here do not watch
        // (a browser got the page cut short), and the WebSocket needs none
        info.alpn = "http/1.1";
    }
    // libuv's loop (epoll) when libwebsockets has it: the default one polls
    // every connection at each wake-up, which at some hundreds of rooms is
    // most of the relay's time. Without the plugin the relay still serves,
    // with the default loop, and says so.
    info.options |= LWS_SERVER_OPTION_LIBUV | LWS_SERVER_OPTION_UV_NO_SIGSEGV_SIGFPE_SPIN;
    info.signal_cb = on_uv_signal;
    g_process = &p;
    p.context = lws_create_context(&info);
    bool uv = p.context != nullptr;
    if (!uv) {
        info.options &= ~static_cast<uint64_t>(LWS_SERVER_OPTION_LIBUV | LWS_SERVER_OPTION_UV_NO_SIGSEGV_SIGFPE_SPIN);
        info.signal_cb = nullptr;
        p.context = lws_create_context(&info);
        if (p.context)
            fputs("quarryclash-relay: libwebsockets has no libuv event loop here (libwebsockets-evlib-uv); "
                  "serving with its default loop\n",
                  stderr);
    }
    if (!p.context) {
        fprintf(stderr, "quarryclash-relay: cannot listen on %s:%d%s\n",
                p.options.address.empty() ? "*" : p.options.address.c_str(), p.options.port,
                p.options.cert.empty() ? "" : " (or the certificate and its key do not load, or do not match)");
        return 1;
    }
    if (!uv) {
        signal(SIGINT, on_signal);
        signal(SIGTERM, on_signal);
    }
    signal(SIGPIPE, SIG_IGN);
    int port = lws_get_vhost_listen_port(lws_get_vhost_by_name(p.context, "default"));
    const std::string &address = p.options.address;
    printf("quarryclash-relay: listening on %s:%d%s\n",
           address.empty() ? "*" : address.find(':') != std::string::npos ? ("[" + address + "]").c_str()
                                                                             : address.c_str(),
           port, p.options.cert.empty() ? "" : " (TLS)");
    fflush(stdout);
    p.tick.process = &p;
    lws_sul_schedule(p.context, 0, &p.tick.sul, on_tick, 250 * LWS_US_PER_MS);
    if (uv) {
        // runs the loop until on_uv_signal has begun the close
        lws_service(p.context, 0);
    } else {
        while (!g_stop && lws_service(p.context, 0) >= 0) {
        }
    }
    lws_context_destroy(p.context);
    return 0;
}
