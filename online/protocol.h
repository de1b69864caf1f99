// The online duel's messages: what a host, a guest and the relay say to each
// other, as plain structs and the functions that turn them into bytes and
// back. Every decoder takes a whole message (one WebSocket message) and a
// length, reads nothing past it and refuses anything it does not expect, so
// that any bytes from the network give a refusal and never a crash. The wire
// format is in online/README.md.
#ifndef QUARRYCLASH_ONLINE_PROTOCOL_H
#define QUARRYCLASH_ONLINE_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qc_online {

using Bytes = std::vector<uint8_t>;

// Raised whenever a message changes meaning; the relay refuses a client of
// another version in its first message. (The tests build one relay with
// QC_PROTOCOL_VERSION set, to meet a relay of a later version.)
#ifndef QC_PROTOCOL_VERSION
#define QC_PROTOCOL_VERSION 2
#endif
constexpr uint16_t kProtocolVersion = QC_PROTOCOL_VERSION;
// No message on the wire is longer: the relay and both peers refuse more.
constexpr size_t kMaxMessage = 64 * 1024;

// The first byte of every message. 0x01-0x0f: a client's first message to
// the relay; 0x80-0x8f: the relay's own; 0x20-0x3f: from one peer to the
// other, forwarded by the relay unread.
enum MessageType : uint8_t {
    kHostHello = 0x01,
    kJoinHello = 0x02,
    kKeepAlive = 0x10,
    kPicture = 0x20,
    kPictureAck = 0x21,
    kWholeRequest = 0x22,
    kInput = 0x30,
    kBye = 0x31,
    kPeerAlive = 0x32,
    kRoom = 0x81,
    kGuestIn = 0x82,
    kGuestOut = 0x83,
    kJoined = 0x84,
    kHostGone = 0x85,
    kHostAway = 0x86,
    kHostBack = 0x87,
    kKeepAliveAnswer = 0x88,
    kRefused = 0x8f,
};

// Whether the relay forwards a message of this first byte between the peers.
bool is_peer_message(uint8_t type);

// ---- room codes ---------------------------------------------------------------

// Eight symbols of 5 bits (40 bits), shown as two groups of four: K7QM-4XPA.
// The alphabet leaves out 0, 1, I and O, which read alike.
constexpr size_t kCodeLength = 8;
extern const char kCodeAlphabet[33];

struct RoomCode {
    char symbols[kCodeLength];  // each one of kCodeAlphabet, no terminator
};

bool operator==(const RoomCode &a, const RoomCode &b);

// The code of 5 random bytes (40 bits, all of them used).
RoomCode room_code_from_bytes(const uint8_t random[5]);
// "K7QM-4XPA".
std::string format_room_code(const RoomCode &code);
// What a person typed or pasted: either case, spaces anywhere, a dash or a
// space between the groups, or a whole join link ending in #join=CODE
// (percent-encoded or not). False for anything else, with the line to print
// in why: its own for a 0, O, 1 or I, and for a link that cannot be decoded.
bool parse_room_code(const std::string &text, RoomCode &code, std::string &why);
bool parse_room_code(const std::string &text, RoomCode &code);
// Whether 8 bytes off the wire are a code.
bool is_room_code(const uint8_t *symbols);

// The proof that a host owns its code, handed to it with the code: the relay
// gives the room back to whoever shows it, after a restart too.
constexpr size_t kTicketLength = 32;
struct Ticket {
    uint8_t bytes[kTicketLength];
};

// ---- a client's first message -------------------------------------------------

struct HostHello {
    uint16_t version = kProtocolVersion;
    bool reclaim = false;  // true: the room of code and ticket, as before
    RoomCode code{};
    Ticket ticket{};
};

struct JoinHello {
    uint16_t version = kProtocolVersion;
    RoomCode code{};
};

Bytes encode(const HostHello &m);
Bytes encode(const JoinHello &m);

enum class HelloStatus { kHost, kJoin, kOtherVersion, kBad };

// A first message: either hello of this version, or kOtherVersion whenever
// its first three bytes are a hello of another (whatever follows), else kBad.
struct Hello {
    HelloStatus status = HelloStatus::kBad;
    uint16_t version = 0;
    HostHello host;
    JoinHello join;
};
Hello decode_hello(const uint8_t *data, size_t size);

// ---- the relay's messages -----------------------------------------------------

// Why the relay closes a connection. Numbers are on the wire: only add.
enum class Refusal : uint8_t {
    kBadMessage = 1,    // not a message this relay knows, or out of turn
    kVersion = 2,       // another protocol version
    kUnknownRoom = 3,   // no room of that code
    kRoomFull = 4,      // the room has its guest
    kTooManyRooms = 5,  // the relay's cap on rooms
    kTooManyJoins = 6,  // too many first messages from one address
    kTooBig = 7,        // a message over kMaxMessage
    kFlood = 8,         // too many messages or bytes a second
    kIdle = 9,          // nothing said in the room for too long
    kBadTicket = 10,    // the code's ticket does not match
    kNoHello = 11,      // no first message in time
    kReplaced = 12,     // the host connected again with its ticket
    kTooSlow = 13,      // the receiver reads too slowly: its queue is full
    kSilent = 14,       // nothing heard from the connection for too long
};
// A short English reason for the one line a client prints.
const char *refusal_text(Refusal reason);

struct RoomMessage {  // relay to host: the room is open
    RoomCode code{};
    Ticket ticket{};
};
struct RefusedMessage {  // relay to any client, before it closes
    Refusal reason = Refusal::kBadMessage;
    uint16_t relay_version = kProtocolVersion;
};

Bytes encode(const RoomMessage &m);
Bytes encode(const RefusedMessage &m);
// kGuestIn, kGuestOut, kJoined, kHostGone: the type byte alone.
Bytes encode_signal(MessageType type);

// A client's keep-alive to the relay (kKeepAlive) and the relay's answer
// (kKeepAliveAnswer) carry one stamp, echoed unchanged.
struct KeepAlive {
    bool answer = false;
    uint32_t stamp = 0;
};
// Relay to guest: its host went without a goodbye; the room waits this long.
struct HostAway {
    uint16_t seconds = 0;
};

Bytes encode(const KeepAlive &m);
Bytes encode(const HostAway &m);
bool decode(const uint8_t *data, size_t size, KeepAlive &m);
bool decode(const uint8_t *data, size_t size, HostAway &m);

bool decode(const uint8_t *data, size_t size, RoomMessage &m);
// Any refusal number is accepted: a newer relay may know more reasons.
bool decode(const uint8_t *data, size_t size, RefusedMessage &m);

// ---- between the peers ---------------------------------------------------------

// Player 2's controls on the guest, sampled once per guest frame.
enum InputButton : uint8_t {
    kButtonDown = 1,  // X on a keyboard, X on the Wiz
    kButtonUp = 2,    // D (also confirms pad 2), Y on the Wiz
    kButtonFire = 4,  // C, B on the Wiz
};
constexpr uint8_t kAllButtons = kButtonDown | kButtonUp | kButtonFire;

struct InputMessage {
    uint32_t frame = 0;  // the guest's own frame counter: a later one wins
    uint8_t buttons = 0;
    bool pointer_in = false;  // the pointer is over the picture
    bool pointer_down = false;  // a mouse button or the stylus is down
    uint16_t x = 0, y = 0;  // in the game's pixels, 0 while not pointer_in
};

struct PictureAck {  // guest to host: this picture is on the screen now
    uint32_t seq = 0;
};

enum class ByeReason : uint8_t { kQuit = 0 };
struct ByeMessage {
    ByeReason reason = ByeReason::kQuit;
};

// Once a second each way between the peers: the sender's clock (ms, wrapped
// to 32 bits), the newest stamp it had from the other (0: none yet) and how
// long it held that stamp before this message went. The receiver's round
// trip is its clock minus echo minus held.
struct PeerAlive {
    uint32_t stamp = 0;
    uint32_t echo = 0;
    uint16_t held = 0;
};

Bytes encode(const InputMessage &m);
Bytes encode(const PictureAck &m);
Bytes encode(const ByeMessage &m);
Bytes encode(const PeerAlive &m);

bool decode(const uint8_t *data, size_t size, InputMessage &m);
bool decode(const uint8_t *data, size_t size, PictureAck &m);
bool decode(const uint8_t *data, size_t size, ByeMessage &m);
bool decode(const uint8_t *data, size_t size, PeerAlive &m);

}  // namespace qc_online

#endif
