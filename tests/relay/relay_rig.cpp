/*
 * Runs the relay program as a child process and talks to it over real sockets, either through
 * libwebsockets clients or through a plain TCP socket whose frames are built by hand. The relay's
 * output goes to a temporary file, and the port to connect to is read from there. The
 * libwebsockets clients share one context and have no thread of their own: their callbacks fill
 * the flags and queues of a Client only while a wait, send or receive services the context. A test
 * therefore starts the relay, connects, waits for the opening and then exchanges messages. A
 * network namespace, where one is used, has to be entered before the relay is started, since a
 * child inherits it from the thread that spawns it.
 */
#include "relay_rig.h"

#include <gtest/gtest.h>
#include <libwebsockets.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this; it hands the test's own environment to the
// child.
extern char **environ;

namespace relay_rig {

using Clock = std::chrono::steady_clock;

// ---- the relay process ------------------------------------------------------------

static std::vector<char *> argv_of(std::vector<std::string> &words)
{
    // The pointers lead into the strings of words, so words must outlive the result and stay
    // unchanged while it is in use.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(&w[0]);
    // posix_spawn finds the end of the arguments by this null.
    argv.push_back(nullptr);
    return argv;
}

// mkstemp creates the file and writes its name over the Xs. The descriptor is closed at once
// because the child opens the file again by name.
static std::string temp_file()
{
    char name[] = "/tmp/qc-relay-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
    return name;
}

// Reads the whole file anew on each call, so it can be polled while the relay is still writing. A
// file that cannot be opened gives an empty string.
std::string relay_output(const Relay &relay)
{
    std::ifstream in(relay.output_file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns true only once the relay has said that it listens. relay.port comes from that line and
// not from the port argument, so it also holds when args bring a --listen of their own. After a
// timeout the child is still running and relay.pid still names it, so stop_relay can end it.
bool start_relay(Relay &relay, const std::vector<std::string> &args, int port)
{
    relay.output_file = temp_file();
    std::vector<std::string> words = {QC_RELAY_PROGRAM, "--listen", "127.0.0.1:" + std::to_string(port)};
    words.insert(words.end(), args.begin(), args.end());
    // Taken only after the insert, which may move the strings and leave earlier pointers dangling.
    std::vector<char *> argv = argv_of(words);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, relay.output_file.c_str(), O_WRONLY | O_TRUNC, 0600);
    // Duplicating 1 instead of opening the file twice gives both streams one file position, so
    // errors and normal output do not overwrite each other.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    int status = posix_spawn(&relay.pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    // posix_spawn returns the error number itself, so status and not errno goes to strerror.
    if (status != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << strerror(status);
        relay.pid = -1;
        return false;
    }
    auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
        std::string out = relay_output(relay);
        // "listening on 127.0.0.1:PORT", or another address a later
        // --listen of args gave
        size_t at = out.find("listening on ");
        size_t end = out.find('\n', at);
        // The newline is required too: a line caught half written could give port 40 in place of
        // 40123. If the text is not there yet, at is npos and the search from there also gives
        // npos.
        if (at != std::string::npos && end != std::string::npos) {
            size_t colon = out.rfind(':', out.find_first_of(" \n", at + strlen("listening on ")));
            relay.port = atoi(out.c_str() + colon + 1);
            return true;
        }
        int wstatus;
        // This waitpid has already reaped the child, so the pid is forgotten: the system may give
        // the number to another process, which stop_relay would then signal.
        if (waitpid(relay.pid, &wstatus, WNOHANG) == relay.pid) {
            relay.pid = -1;
            ADD_FAILURE() << "the relay ended at once: " << out;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the relay did not say where it listens: " << relay_output(relay);
    return false;
}

// Gives the exit status, or -1 if nothing was running, the relay ended by a signal or it had to be
// killed. Each way out leaves pid at -1, so a second call, as from the destructor, does nothing.
int stop_relay(Relay &relay)
{
    // kill would take 0 or -1 as a whole group of processes.
    if (relay.pid <= 0)
        return -1;
    kill(relay.pid, SIGTERM);
    auto until = Clock::now() + std::chrono::seconds(10);
    int wstatus = 0;
    while (waitpid(relay.pid, &wstatus, WNOHANG) != relay.pid) {
        if (Clock::now() > until) {
            kill(relay.pid, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait needs no time limit.
            waitpid(relay.pid, &wstatus, 0);
            relay.pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    relay.pid = -1;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

Relay::~Relay()
{
    // The relay is stopped before its file is removed, as it may write until it ends.
    stop_relay(*this);
    if (!output_file.empty())
        unlink(output_file.c_str());
}

// For runs that end by themselves: the wait has no time limit. Only standard error reaches err;
// standard output is thrown away. If the program cannot be started, the result is -1 and err is
// left as it was.
int run_relay(const std::vector<std::string> &args, std::string *err)
{
    // Used only for its output file, which the destructor removes; the process id stays in a local
    // variable.
    Relay run;
    run.output_file = temp_file();
    std::vector<std::string> words = {QC_RELAY_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv = argv_of(words);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, run.output_file.c_str(), O_WRONLY | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (status != 0)
        return -1;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    *err = relay_output(run);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// ---- the clients ------------------------------------------------------------------

static int client_callback(lws *wsi, lws_callback_reasons reason, void *, void *in, size_t len)
{
    // The pointer that connect stored. Some events belong to no client and come with null, so it
    // is used only in the cases below.
    Client *client = static_cast<Client *>(lws_get_opaque_user_data(wsi));
    switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        client->open = true;
        // send asks for a write only on an open connection, so messages queued earlier get their
        // first request here.
        if (!client->to_send.empty())
            lws_callback_on_writable(wsi);
        break;
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        if (client) {
            client->failed = true;
            // lws frees the connection after this event; the null keeps later calls from using it.
            client->wsi = nullptr;
        }
        break;
    case LWS_CALLBACK_CLIENT_RECEIVE:
        if (lws_is_first_fragment(wsi))
            client->rx.clear();
        client->rx.insert(client->rx.end(), static_cast<uint8_t *>(in), static_cast<uint8_t *>(in) + len);
        // A message may come in several frames and a frame in several pieces. It is complete only
        // when the last frame has arrived with none of its payload outstanding.
        if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0)
            client->received.push_back(std::move(client->rx));
        break;
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
        // Tested before the queue, so a client that hangs up drops what it has not sent yet.
        // Returning -1 is what makes lws close the connection, with the status set just before.
        if (client->hang_up) {
            lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
            return -1;
        }
        if (client->to_send.empty())
            break;
        // One message for each writable event, as lws expects; while more are waiting, another
        // event is requested below.
        auto [message, binary] = std::move(client->to_send.front());
        client->to_send.pop_front();
        // lws writes the frame header into the LWS_PRE bytes in front of the payload, so that room
        // must exist.
        Bytes framed(LWS_PRE + message.size());
        memcpy(framed.data() + LWS_PRE, message.data(), message.size());
        if (lws_write(wsi, framed.data() + LWS_PRE, message.size(), binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT) <
            static_cast<int>(message.size()))
            return -1;
        if (!client->to_send.empty())
            lws_callback_on_writable(wsi);
        break;
    }
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
        // The status is the first two bytes, high byte first: 0x03 0xf0 is 1008. A close without a
        // status leaves close_status as it was.
        if (len >= 2)
            client->close_status = static_cast<uint8_t *>(in)[0] << 8 | static_cast<uint8_t *>(in)[1];
        break;
    case LWS_CALLBACK_CLIENT_CLOSED:
        client->closed = true;
        client->wsi = nullptr;
        break;
    default:
        break;
    }
    return 0;
}

static const lws_protocols kClientProtocols[] = {
    {"relay-test", client_callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// lws_service waits for the next event whatever time limit it is given:
// a timer every 10 ms keeps the waits here short.
struct Wake {
    lws_sorted_usec_list_t sul;
    lws_context *context;
};

// lws hands back only the list entry, from which lws_container_of finds the Wake around it. A
// timer fires once, so it has to be set again each time.
static void on_wake(lws_sorted_usec_list_t *sul)
{
    Wake *wake = lws_container_of(sul, Wake, sul);
    lws_sul_schedule(wake->context, 0, &wake->sul, on_wake, 10 * LWS_US_PER_MS);
}

Clients::Clients(bool tls, const char *ca_file)
{
    lws_set_log_level(0, nullptr);
    lws_context_creation_info info;
    memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kClientProtocols;
    // the Origin header exactly as given, as a browser sends it (else lws
    // puts http:// in front)
    info.options = LWS_SERVER_OPTION_JUST_USE_RAW_ORIGIN;
    if (tls) {
        info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
        info.client_ssl_ca_filepath = ca_file;
    }
    context = lws_create_context(&info);
    if (!context) {
        ADD_FAILURE() << "lws_create_context for the clients failed";
        return;
    }
    // lws keeps the address of the timer entry in its own list, so the Wake lives on the heap
    // where it does not move.
    wake = std::make_unique<Wake>();
    memset(&wake->sul, 0, sizeof wake->sul);
    wake->context = context;
    lws_sul_schedule(context, 0, &wake->sul, on_wake, 10 * LWS_US_PER_MS);
}

Clients::~Clients()
{
    if (context) {
        // Cancelled while both the context and the timer entry still exist.
        lws_sul_cancel(&wake->sul);
        lws_context_destroy(context);
    }
}

// Only starts the connection; how it went shows in the flags once the context is serviced, as in
// wait_open. The vector holds pointers, so this reference, and the address given to lws, stay good
// when more clients are added.
Client &connect(Clients &clients, int port, const char *origin, const char *path, const char *tls_host)
{
    clients.all.push_back(std::make_unique<Client>());
    Client &client = *clients.all.back();
    lws_client_connect_info info;
    memset(&info, 0, sizeof info);
    info.context = clients.context;
    info.address = clients.target.c_str();
    info.iface = clients.source.empty() ? nullptr : clients.source.c_str();
    info.port = port;
    info.path = path;
    info.host = tls_host ? tls_host : "127.0.0.1";
    info.origin = origin;
    if (tls_host)
        info.ssl_connection = LCCSCF_USE_SSL;  // and the certificate checked, name and chain
    info.local_protocol_name = "relay-test";
    info.opaque_user_data = &client;
    // lws stores the handle here early, so it is already set for callbacks that run during the
    // connect call.
    info.pwsi = &client.wsi;
    if (!lws_client_connect_via_info(&info))
        client.failed = true;
    return client;
}

// All the waits go through here. The condition is tested before the clock and before any
// servicing, so something that has already happened counts even with ms at 0.
static bool service_until(Clients &clients, int ms, const std::function<bool()> &done)
{
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() >= until)
            return false;
        lws_service(clients.context, 20);
    }
    return true;
}

bool wait_open(Clients &clients, Client &client, int ms)
{
    service_until(clients, ms, [&] { return client.open || client.failed || client.closed; });
    // A connection that opened and was closed again within the same wait does not count as open.
    return client.open && !client.failed && !client.closed;
}

// Queues the message; the write itself happens in the writable callback. One round of servicing
// may not be enough to get it out, in which case a later wait does the rest.
void send(Clients &clients, Client &client, const Bytes &message, bool binary)
{
    client.to_send.emplace_back(message, binary);
    if (client.wsi && client.open)
        lws_callback_on_writable(client.wsi);
    lws_service(clients.context, 0);
}

bool receive(Clients &clients, Client &client, Bytes &message, int ms)
{
    // Messages that arrived before a close can still be fetched after it, because the queue is
    // looked at first. With an empty queue, a closed or failed connection ends the wait early.
    if (!service_until(clients, ms, [&] { return !client.received.empty() || client.closed || client.failed; }) ||
        client.received.empty())
        return false;
    message = std::move(client.received.front());
    client.received.pop_front();
    return true;
}

// While switched off, lws leaves arriving data in the socket, so the relay meets a client that
// does not read.
void read_on(Client &client, bool on)
{
    if (client.wsi)
        lws_rx_flow_control(client.wsi, on ? 1 : 0);
}

void hang_up(Clients &clients, Client &client)
{
    // The closing itself happens in the writable callback. If the connection has already gone, wsi
    // is null and the wait below returns at once.
    client.hang_up = true;
    if (client.wsi)
        lws_callback_on_writable(client.wsi);
    EXPECT_TRUE(wait_closed(clients, client));
}

bool wait_closed(Clients &clients, Client &client, int ms)
{
    return service_until(clients, ms, [&] { return client.closed || client.failed; });
}

void pump(Clients &clients, int ms)
{
    // The condition is never true, so this services the clients for the full time.
    service_until(clients, ms, [] { return false; });
}

// The result tells only whether the expected reason came; a wrong version, close status or missing
// close is reported as a test failure beside it.
bool expect_refusal(Clients &clients, Client &client, qc_online::Refusal reason)
{
    Bytes message;
    if (!receive(clients, client, message)) {
        ADD_FAILURE() << "no refusal " << static_cast<int>(reason) << " came";
        return false;
    }
    qc_online::RefusedMessage refused;
    if (!qc_online::decode(message.data(), message.size(), refused)) {
        ADD_FAILURE() << "a message of type " << static_cast<int>(message.empty() ? -1 : message[0])
                      << " came in place of the refusal " << static_cast<int>(reason);
        return false;
    }
    EXPECT_EQ(static_cast<int>(refused.reason), static_cast<int>(reason)) << qc_online::refusal_text(refused.reason);
    EXPECT_EQ(refused.relay_version, qc_online::kProtocolVersion);
    EXPECT_TRUE(wait_closed(clients, client)) << "the relay kept the connection open after refusing it";
    // The status is read after the wait, since it arrives with the close. In the WebSocket
    // standard 1009 means a message too big and 1008 a policy violation.
    EXPECT_EQ(client.close_status, reason == qc_online::Refusal::kTooBig ? 1009 : 1008);
    return refused.reason == reason;
}

// unshare moves only the calling thread, together with the sockets and children it makes from then
// on. Where that is not possible, ok is not set and why says what was missing.
OwnNetwork::OwnNetwork(const std::string &setup)
{
    // Opened before leaving, as the way back for the destructor.
    home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0 || unshare(CLONE_NEWNET) != 0) {
        why = std::string("no network namespace here (needs root): ") + strerror(errno);
        return;
    }
    std::string command = "ip link set lo up" + (setup.empty() ? "" : " && " + setup) + " 2>/dev/null";
    if (system(command.c_str()) != 0) {
        why = "cannot set up the namespace (no ip?): " + setup;
        return;
    }
    ok = true;
}

OwnNetwork::~OwnNetwork()
{
    if (home < 0)
        return;
    setns(home, CLONE_NEWNET);
    close(home);
}

// ---- a client by hand ------------------------------------------------------------

Raw::~Raw()
{
    if (fd >= 0)
        close(fd);
}

// A colon in target selects IPv6, and source must then be of the same family. On failure the
// descriptor stays in raw, whose destructor closes it.
bool raw_connect(Raw &raw, int port, const std::string &source, const std::string &target, int receive_buffer)
{
    bool v6 = target.find(':') != std::string::npos;
    raw.fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (raw.fd < 0)
        return false;
    sockaddr_storage from{}, to{};
    socklen_t size = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    auto fill = [&](sockaddr_storage &a, const std::string &ip, int at_port) {
        if (v6) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&a);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(static_cast<uint16_t>(at_port));
            return inet_pton(AF_INET6, ip.c_str(), &in6->sin6_addr) == 1;
        }
        auto *in4 = reinterpret_cast<sockaddr_in *>(&a);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(static_cast<uint16_t>(at_port));
        return inet_pton(AF_INET, ip.c_str(), &in4->sin_addr) == 1;
    };
    // Port 0 lets the system choose the source port; only the address is fixed.
    if (!source.empty() &&
        (!fill(from, source, 0) || bind(raw.fd, reinterpret_cast<sockaddr *>(&from), size) != 0))
        return false;
    if (!fill(to, target, port))
        return false;
    // Set before connecting, because TCP settles its window scaling during the handshake.
    if (receive_buffer > 0)
        setsockopt(raw.fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    timeval limit{2, 0};
    // On Linux this limit also covers connect, so an address that does not answer fails after 2 s.
    setsockopt(raw.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return ::connect(raw.fd, reinterpret_cast<sockaddr *>(&to), size) == 0;
}

// poll also reports errors and hang-ups, so true does not promise data; the recv or send that
// follows finds out.
static bool raw_wait(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    return poll(&p, 1, ms) > 0;
}

// extra holds whole header lines, each with its own line end, since the empty line is added right
// after it. Of the answer only the 101 status is checked.
bool raw_upgrade(Raw &raw, const std::string &extra)
{
    std::string request = "GET /relay HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                          extra + "\r\n";
    if (::send(raw.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    std::string answer;
    auto until = Clock::now() + std::chrono::seconds(5);
    while (answer.find("\r\n\r\n") == std::string::npos && Clock::now() < until) {
        char buffer[1024];
        if (!raw_wait(raw.fd, POLLIN, 100))
            continue;
        ssize_t got = recv(raw.fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        answer.append(buffer, static_cast<size_t>(got));
    }
    size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos || answer.rfind("HTTP/1.1 101", 0) != 0)
        return false;
    // Frames may arrive together with the answer. What follows the empty line is kept for
    // raw_next, or the first frame would be lost.
    raw.in.assign(answer.begin() + static_cast<long>(end) + 4, answer.end());
    return true;
}

// Sends the payload, of at most 65535 bytes, as one final frame. After false, part of the frame
// may already have gone out, so the connection is no use for another.
bool raw_frame(Raw &raw, uint8_t opcode, const Bytes &payload, int ms)
{
    Bytes frame = {static_cast<uint8_t>(0x80 | opcode)};
    size_t n = payload.size();
    if (n < 126) {
        frame.push_back(static_cast<uint8_t>(0x80 | n));
    } else {
        // 126 announces a length in the next two bytes, high byte first: 300 goes out as 0x01
        // 0x2c.
        frame.push_back(0x80 | 126);
        frame.push_back(static_cast<uint8_t>(n >> 8));
        frame.push_back(static_cast<uint8_t>(n));
    }
    const uint8_t mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.insert(frame.end(), mask, mask + 4);
    // A client must mask its payload; the four mask bytes repeat along it.
    for (size_t i = 0; i < n; ++i)
        frame.push_back(payload[i] ^ mask[i % 4]);
    size_t at = 0;
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (at < frame.size()) {
        if (Clock::now() >= until)
            return false;
        raw_wait(raw.fd, POLLOUT, 50);
        ssize_t put = ::send(raw.fd, frame.data() + at, frame.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full socket is no error here: the loop tries again until the time is up, so a relay
        // that stops reading gives false and not a hang.
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (put > 0)
            at += static_cast<size_t>(put);
    }
    return true;
}

// Takes one whole frame off the front of raw.in and reads from the socket only when that does not
// hold one. Bytes after the frame stay for the next call.
bool raw_next(Raw &raw, uint8_t &opcode, Bytes &payload, int ms)
{
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // a server's frame: unmasked, lengths of 7, 16 or 64 bits
        if (raw.in.size() >= 2) {
            size_t n = raw.in[1] & 0x7f, head = 2;
            if (n == 126 && raw.in.size() >= 4) {
                n = static_cast<size_t>(raw.in[2] << 8 | raw.in[3]);
                head = 4;
            } else if (n == 127 && raw.in.size() >= 10) {
                n = 0;
                for (int i = 2; i < 10; ++i)
                    n = n << 8 | raw.in[static_cast<size_t>(i)];
                head = 10;
            }
            // If the longer length has not fully arrived, head is still 2 and n only the marker
            // 126 or 127, so the frame is not measured yet.
            if ((raw.in[1] & 0x7f) < 126 || head > 2) {
                if (raw.in.size() >= head + n) {
                    opcode = raw.in[0] & 0x0f;
                    payload.assign(raw.in.begin() + static_cast<long>(head),
                                   raw.in.begin() + static_cast<long>(head + n));
                    raw.in.erase(raw.in.begin(), raw.in.begin() + static_cast<long>(head + n));
                    return true;
                }
            }
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        if (left <= 0 || !raw_wait(raw.fd, POLLIN, left))
            return false;
        uint8_t buffer[65536];
        ssize_t got = recv(raw.fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        raw.in.insert(raw.in.end(), buffer, buffer + got);
    }
}

// Passes over frames that are neither binary (2) nor a close (8), all within the one time limit.
bool raw_message(Raw &raw, Bytes &message, int ms)
{
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    uint8_t opcode = 0;
    while (Clock::now() < until) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        // Less than a millisecond left rounds down to 0; the max still gives raw_next a moment to
        // read.
        if (!raw_next(raw, opcode, message, std::max(left, 1)))
            return false;
        if (opcode == 2)
            return true;
        if (opcode == 8)
            return false;
    }
    return false;
}

}  // namespace relay_rig
