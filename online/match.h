// Open rooms and the quick match, on the wire: a host may open its room to
// anyone, and a player without a code asks the relay for any such room. These
// messages stand apart from the ones of protocol.h (types 0x03, 0x04, 0x89),
// so that a relay or a client that knows only those refuses them as it
// refuses anything unknown, and nothing of the private rooms changes.
//
// The relay gives a quick-match client either the open room that has waited
// longest (it answers "matched" with the room's code, then "joined" as to any
// guest) or, when none waits, a new open room of its own (it answers "room",
// as to any host). Nothing else is ever told: there is no list to ask for.
#ifndef QUARRYCLASH_ONLINE_MATCH_H
#define QUARRYCLASH_ONLINE_MATCH_H

#include "protocol.h"

namespace qc_online {

enum MatchMessageType : uint8_t {
    kOpenHostHello = 0x03,  // as a host hello, for a room anyone may be given
    kQuickHello = 0x04,     // any open room, else an open room of one's own
    kMatched = 0x89,        // relay to a quick-match client: the room it is in
};

// What a client types instead of a room code to ask for a quick match.
bool is_quick_match_word(const char *text);

struct QuickHello {
    uint16_t version = kProtocolVersion;
};
struct MatchedMessage {
    RoomCode code{};
};

// The open host hello carries exactly what a host hello carries.
Bytes encode_open(const HostHello &m);
Bytes encode(const QuickHello &m);
Bytes encode(const MatchedMessage &m);
bool decode(const uint8_t *data, size_t size, MatchedMessage &m);

bool is_match_hello(uint8_t type);
// An open host hello or a quick hello: status kHost for the first (its
// fields in host), kJoin for the second; kOtherVersion and kBad as for the
// other hellos.
Hello decode_match_hello(const uint8_t *data, size_t size);

// The URL's room for every connection of an open room and of a quick match:
// behind a balancer that hashes the room (relay/haproxy.cfg), one word for
// all of them brings them all to the same relay, where they can meet.
extern const char kMatchRoomQuery[];

}  // namespace qc_online

#endif
