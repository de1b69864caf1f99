// The relay tests' rig: the real quarryclash-relay started on a port of
// loopback that the kernel picks, and WebSocket clients on libwebsockets
// that a test drives one step at a time. Every wait has a limit.
#ifndef QUARRYCLASH_TESTS_RELAY_RIG_H
#define QUARRYCLASH_TESTS_RELAY_RIG_H

#include "protocol.h"

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct lws;
struct lws_context;

namespace relay_rig {

using qc_online::Bytes;

// quarryclash-relay --listen 127.0.0.1:0 ARGS..., stopped (SIGTERM) by stop()
// or the destructor; its output is kept.
struct Relay {
    pid_t pid = -1;
    int port = 0;
    std::string output_file;
    ~Relay();
};
// Empty port: any free one. Fails the test (and returns false) when it does
// not come up.
bool start_relay(Relay &relay, const std::vector<std::string> &args, int port = 0);
// SIGTERM and the exit status; -1 if it had to be killed.
int stop_relay(Relay &relay);
std::string relay_output(const Relay &relay);

// Runs the program with the arguments, returns its exit status; its
// standard error in *err.
int run_relay(const std::vector<std::string> &args, std::string *err);

struct Client {
    lws *wsi = nullptr;
    bool open = false;
    bool failed = false;   // the connection or its handshake failed
    bool closed = false;
    int close_status = 0;  // sent by the relay, 0 if none
    std::deque<Bytes> received;
    std::deque<std::pair<Bytes, bool>> to_send;  // message, binary
    bool hang_up = false;
    Bytes rx;
};

struct Wake;

// All clients of a test share one lws context. With tls, they may connect
// over TLS, checking the relay's certificate against ca_file (null: the
// system's store alone).
struct Clients {
    lws_context *context = nullptr;
    std::unique_ptr<Wake> wake;
    std::vector<std::unique_ptr<Client>> all;
    // where the next connections go and, when set, the local address they
    // come from (any of 127.0.0.0/8 is loopback: one client apiece)
    std::string target = "127.0.0.1";
    std::string source;
    explicit Clients(bool tls = false, const char *ca_file = nullptr);
    ~Clients();
};

// A new client to the relay on port; origin null: no Origin header. With
// tls_host, over TLS, for a relay of that name (at 127.0.0.1 all the same).
Client &connect(Clients &clients, int port, const char *origin = nullptr, const char *path = "/relay",
                const char *tls_host = nullptr);
// Services until the client is open (true) or has failed or closed (false).
bool wait_open(Clients &clients, Client &client, int ms = 5000);
void send(Clients &clients, Client &client, const Bytes &message, bool binary = true);
// The next message, or false if none comes within ms.
bool receive(Clients &clients, Client &client, Bytes &message, int ms = 5000);
// Stops (false) or resumes (true) reading the client's socket, as a
// receiver on a slow link would.
void read_on(Client &client, bool on);
// Closes the connection from this side and services until it is closed.
void hang_up(Clients &clients, Client &client);
// Services until the relay has closed the connection.
bool wait_closed(Clients &clients, Client &client, int ms = 5000);
// Services for ms whatever happens.
void pump(Clients &clients, int ms);

// Sends the first message and expects the relay's refusal (the message
// kRefused with that reason, then the close): false with a note otherwise.
bool expect_refusal(Clients &clients, Client &client, qc_online::Refusal reason);

// The test's own network namespace, loopback up and then the shell's setup
// run in it (addresses, kernel settings), until the object goes: for what no
// other program may see or share. ok false, with why, where the system
// gives none (no root).
struct OwnNetwork {
    int home = -1;
    bool ok = false;
    std::string why;
    explicit OwnNetwork(const std::string &setup);
    ~OwnNetwork();
};

// ---- a client by hand, for what lws's client will not send -----------------
// (a ping flood, a forged header, bare TCP), over a socket of its own.
struct Raw {
    int fd = -1;
    Bytes in;  // read, not yet taken as frames
    ~Raw();
};
// A TCP connection to target:port from source (another of 127.0.0.0/8,
// or "" for any), nothing sent: false when it does not connect. With
// receive_buffer, the kernel keeps no more than about that for it unread.
bool raw_connect(Raw &raw, int port, const std::string &source = "", const std::string &target = "127.0.0.1",
                 int receive_buffer = 0);
// The opening handshake with extra header lines ("Name: value\r\n"...):
// true once the relay answered 101.
bool raw_upgrade(Raw &raw, const std::string &extra = "");
// One masked frame (opcode 1 text, 2 binary, 9 ping, 10 pong); false when
// the socket took only some of it within ms.
bool raw_frame(Raw &raw, uint8_t opcode, const Bytes &payload, int ms = 2000);
// The next whole frame from the relay within ms: its opcode and payload.
bool raw_next(Raw &raw, uint8_t &opcode, Bytes &payload, int ms = 5000);
// Frames until the relay's message (a binary frame), skipping pongs.
bool raw_message(Raw &raw, Bytes &message, int ms = 5000);

}  // namespace relay_rig

#endif
