// What the relay decides, apart from the sockets: rooms, pairing, the
// limits, refusals. Each event (a connection opened, a message, a close, the
// clock) goes in as a call, and what to do comes out as a list of actions
// for the WebSocket layer (relay_main.cpp) to carry out. No socket here, so
// a test or a fuzzer drives it directly.
#ifndef QUARRYCLASH_RELAY_CORE_H
#define QUARRYCLASH_RELAY_CORE_H

#include "open_rooms.h"
#include "protocol.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace qc_relay {

using qc_online::Bytes;
using ConnId = uint64_t;

struct Limits {
    size_t max_rooms = 1000;
    int64_t idle_ms = 10 * 60 * 1000;  // a room where nothing passed
    int64_t hello_ms = 10 * 1000;      // from connecting to the first message
    double messages_per_second = 500;  // each connection, bursts of twice that
    double hellos_per_minute = 30;     // each address, bursts of that many
    size_t max_addresses = 100000;     // addresses whose hellos are counted
    // waiting for one slow reader: what the messages cost in memory (see
    // queue_cost in relay_main.cpp), and how many
    size_t max_queue_bytes = 2 * 1024 * 1024;
    size_t max_queue_messages = 4096;
    int64_t silence_ms = 15 * 1000;   // nothing at all from a connection in a room
    int64_t host_wait_ms = 60 * 1000;  // a room whose host went without a goodbye
};

// A gap in the relay's own clock longer than this (between two ticks) is
// the relay's pause, not its clients' silence.
constexpr int64_t kPauseGapMs = 2000;

// Refills at rate a millisecond up to burst; each use takes one.
struct Bucket {
    double tokens = 0;
    int64_t at_ms = 0;
};

enum class Role { kNone, kHost, kGuest };

struct Conn {
    std::string address;  // the client's address_key (addresses.h), for the hello limit
    int64_t opened_ms = 0;
    Role role = Role::kNone;
    std::string room;  // the code's 8 symbols, when in one
    Bucket messages;
    int64_t heard_ms = 0;  // the last message from it
    bool said_bye = false;  // a host whose bye has passed: its room ends with it
};

struct Room {
    ConnId host = 0;
    ConnId guest = 0;
    int64_t last_ms = 0;  // the last message between the two, or the opening
    // host 0 with this set: the host went without a goodbye at that time,
    // and the room waits for its ticket
    int64_t host_away_ms = 0;
    bool host_away = false;
};

struct Relay {
    Limits limits;
    uint8_t key[32] = {};  // signs the hosts' tickets (--key-file, else random)
    std::map<ConnId, Conn> conns;
    std::map<std::string, Room> rooms;
    std::unordered_map<std::string, Bucket> hellos;
    OpenRooms open;  // open_rooms.cpp
    // the system's random source (getrandom); a fuzzer gives its own
    bool (*fill_random)(uint8_t *out, size_t size) = nullptr;
    int64_t now_ms = 0;  // the time of the last event, open, message or tick
    int64_t last_tick_ms = -1;
};

struct Action {
    enum Kind { kSend, kClose } kind;
    ConnId conn;
    Bytes message;         // kSend
    uint16_t status = 0;   // kClose: the WebSocket close status
};
using Actions = std::vector<Action>;

// WebSocket close statuses: normal, policy (our refusals), too big.
constexpr uint16_t kCloseNormal = 1000;
constexpr uint16_t kClosePolicy = 1008;
constexpr uint16_t kCloseTooBig = 1009;

void relay_open(Relay &relay, ConnId id, const std::string &address, int64_t now_ms);
// One whole WebSocket message (binary is false for a text message).
void relay_message(Relay &relay, ConnId id, const uint8_t *data, size_t size, bool binary, int64_t now_ms,
                   Actions &out);
// The connection is gone (by either side); it gets no more actions.
void relay_closed(Relay &relay, ConnId id, Actions &out);
// Refuses a connection for a reason only the socket layer sees (a message
// over the limit, a full queue).
void relay_refuse(Relay &relay, ConnId id, qc_online::Refusal reason, Actions &out);
// Frames of the connection that are no message of their own (a fragment,
// a ping, a pong): each takes from the same flood limit as a message.
void relay_charge(Relay &relay, ConnId id, double frames, int64_t now_ms, Actions &out);
// The clock: rooms idle too long, connections that never said hello, old
// hello counts. Call it about once a second.
void relay_tick(Relay &relay, int64_t now_ms, Actions &out);

// The first messages of an open room and of a quick match (open_rooms.cpp),
// and the two hellos it hands on to as any host's or guest's.
void match_hello(Relay &relay, ConnId id, const uint8_t *data, size_t size, int64_t now_ms, Actions &out);
void host_hello(Relay &relay, ConnId id, const qc_online::HostHello &hello, int64_t now_ms, Actions &out);
void join_hello(Relay &relay, ConnId id, const qc_online::JoinHello &hello, int64_t now_ms, Actions &out);

// HMAC-SHA-256 of the code under the relay's key.
qc_online::Ticket relay_ticket(const Relay &relay, const qc_online::RoomCode &code);

}  // namespace qc_relay

#endif
