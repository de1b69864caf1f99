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
// A room whose host is away (gone without its bye, its room kept for its
// ticket) is passed over but keeps its place: it is given again once the
// host is back. Rooms are taken out as they end or get a guest, so the
// rest only guards: a room gone or with a guest is dropped on the way.
bool take_oldest(Relay &relay, RoomCode &code)
{
    for (auto at = relay.open.by_age.begin(); at != relay.open.by_age.end();) {
        std::string key = at->second;
        ++at;
        auto room = relay.rooms.find(key);
        if (room != relay.rooms.end() && room->second.host_away && !room->second.guest)
            continue;
        open_rooms_remove(relay.open, key);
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
        // a host back with its ticket keeps its room's place (or goes to the
        // back of the line, where it had none) while the room has no guest;
        // one with its guest waits again once the guest leaves. A room new
        // to this relay (one that restarted, say) is open from now on.
        std::string room = open_host(relay, id, hello.host, now_ms, out);
        if (room.empty())
            return;
        auto found = relay.rooms.find(room);
        if (found != relay.rooms.end() && found->second.guest) {
            open_rooms_remove(relay.open, room);
            relay.open.anyone.insert(room);
        } else {
            open_rooms_add(relay.open, room);
        }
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
