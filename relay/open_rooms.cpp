// The quick match on the relay: the open rooms' order (open_rooms.h) and
// what the relay does with the two first messages of online/match.h.
#include "open_rooms.h"

#include "match.h"
#include "relay_core.h"

namespace qc_relay {

using namespace qc_online;

void open_rooms_add(OpenRooms &open, const std::string &room)
{
    open.anyone.insert(room);
    if (open.place.count(room))
        return;
    uint64_t at = open.next++;
    open.place.emplace(room, at);
    open.by_age.emplace(at, room);
}

void open_rooms_remove(OpenRooms &open, const std::string &room)
{
    auto found = open.place.find(room);
    if (found == open.place.end())
        return;
    open.by_age.erase(found->second);
    open.place.erase(found);
}

void open_rooms_guest_left(OpenRooms &open, const std::string &room)
{
    if (open.anyone.count(room))
        open_rooms_add(open, room);
}

void open_rooms_forget(OpenRooms &open, const std::string &room)
{
    open_rooms_remove(open, room);
    open.anyone.erase(room);
}

namespace {

// The oldest open room that can take a guest now, taken out of the order.
// Rooms are taken out as they stop waiting, so this only guards: a room
// without its host (or gone) is never given, and is dropped on the way.
bool take_oldest(Relay &relay, RoomCode &code)
{
    while (!relay.open.by_age.empty()) {
        std::string key = relay.open.by_age.begin()->second;
        open_rooms_remove(relay.open, key);
        auto room = relay.rooms.find(key);
        if (room == relay.rooms.end() || !room->second.host || room->second.guest ||
            !relay.conns.count(room->second.host))
            continue;
        std::copy(key.begin(), key.end(), code.symbols);
        return true;
    }
    return false;
}

// A host's hello, and the room it got (empty when it was refused).
std::string open_host(Relay &relay, ConnId id, const HostHello &hello, int64_t now_ms, Actions &out)
{
    host_hello(relay, id, hello, now_ms, out);
    auto conn = relay.conns.find(id);
    return conn != relay.conns.end() && conn->second.role == Role::kHost ? conn->second.room : std::string();
}

}  // namespace

void match_hello(Relay &relay, ConnId id, const uint8_t *data, size_t size, int64_t now_ms, Actions &out)
{
    Hello hello = decode_match_hello(data, size);
    switch (hello.status) {
    case HelloStatus::kHost: {
        // a host back with its ticket keeps its room's place, and a room
        // that had its guest stays unlisted; a room new to this relay (one
        // that restarted, say) is open from now on
        bool known = hello.host.reclaim &&
                     relay.rooms.count(std::string(hello.host.code.symbols, kCodeLength));
        std::string room = open_host(relay, id, hello.host, now_ms, out);
        if (!room.empty() && !known)
            open_rooms_add(relay.open, room);
        return;
    }
    case HelloStatus::kJoin: {
        RoomCode code;
        if (take_oldest(relay, code)) {
            // first the code, so the client knows it is a guest, then what
            // every guest hears
            out.push_back(Action{Action::kSend, id, encode(MatchedMessage{code}), 0});
            JoinHello join;
            join.code = code;
            return join_hello(relay, id, join, now_ms, out);
        }
        std::string room = open_host(relay, id, HostHello(), now_ms, out);
        if (!room.empty())
            open_rooms_add(relay.open, room);
        return;
    }
    case HelloStatus::kOtherVersion: return relay_refuse(relay, id, Refusal::kVersion, out);
    case HelloStatus::kBad: return relay_refuse(relay, id, Refusal::kBadMessage, out);
    }
}

}  // namespace qc_relay
