// libFuzzer: the relay's message handling (relay_core.cpp), driven as the
// WebSocket layer drives it, by a script of events read from the input:
// connections opening from three addresses, raw messages, hellos for rooms
// that exist (with or without the right ticket), peer messages, closes and
// the clock. After every event the rooms and the connections must agree.
// The limits are small so that the caps and the clock are reached.
#include "match.h"
#include "relay_core.h"

#include <cstdlib>
#include <iterator>
#include <cstring>
#include <set>

using namespace qc_relay;
using namespace qc_online;

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

// the fuzzer's random source: a counter, so that runs repeat
uint64_t g_counter = 0;
bool counter_random(uint8_t *out, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>((g_counter * 0x9e3779b97f4a7c15ull) >> (8 * (i % 8)));
    ++g_counter;
    return true;
}

struct Script {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t next()
    {
        return at < size ? data[at++] : 0;
    }
    bool more() const
    {
        return at < size;
    }
};

void check_state(const Relay &relay, const std::set<ConnId> &open)
{
    check(relay.rooms.size() <= relay.limits.max_rooms);
    for (const auto &[key, room] : relay.rooms) {
        check((room.host != 0) != room.host_away);
        check(is_room_code(reinterpret_cast<const uint8_t *>(key.data())) && key.size() == kCodeLength);
        for (ConnId id : {room.host, room.guest}) {
            if (!id)
                continue;
            auto conn = relay.conns.find(id);
            check(conn != relay.conns.end() && conn->second.room == key && open.count(id));
            check(conn->second.role == (id == room.host ? Role::kHost : Role::kGuest));
        }
    }
    for (const auto &[id, conn] : relay.conns) {
        check(open.count(id) == 1);
        if (conn.role == Role::kNone)
            continue;
        auto room = relay.rooms.find(conn.room);
        check(room != relay.rooms.end());
        check((conn.role == Role::kHost ? room->second.host : room->second.guest) == id);
    }
    // an open room waits for its first guest, with its host there
    check(relay.open.by_age.size() == relay.open.place.size());
    for (const auto &[at, key] : relay.open.by_age) {
        auto room = relay.rooms.find(key);
        check(room != relay.rooms.end() && room->second.guest == 0 && relay.open.place.at(key) == at);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Relay relay;
    relay.limits.max_rooms = 3;
    relay.limits.idle_ms = 5000;
    relay.limits.hello_ms = 2000;
    relay.limits.messages_per_second = 50;
    relay.limits.hellos_per_minute = 6;
    relay.limits.silence_ms = 3000;
    relay.limits.host_wait_ms = 4000;
    relay.limits.max_addresses = 2;
    relay.fill_random = counter_random;
    g_counter = 0;
    static const char *const kAddresses[] = {"127.0.0.1", "::1", "10.0.0.1"};

    Script script{data, size};
    std::set<ConnId> open;  // as the socket layer sees them
    std::vector<RoomMessage> rooms_seen;  // codes and tickets handed out
    int64_t now = 0;
    ConnId next_id = 1;
    Actions actions;
    while (script.more()) {
        uint8_t op = script.next();
        // one of the open connections, or (255) one already gone
        uint8_t which = script.next();
        ConnId id = 1000;
        if (which != 255 && !open.empty())
            id = *std::next(open.begin(), which % open.size());
        now += 1;
        switch (op % 8) {
        case 0:
            id = next_id++;
            open.insert(id);
            relay_open(relay, id, kAddresses[which % 3], now);
            break;
        case 1:
        case 7: {
            size_t length = script.next() | script.next() << 8;
            length = std::min(length, script.size - script.at);
            relay_message(relay, id, script.data + script.at, length, op % 8 == 1, now, actions);
            script.at += length;
            break;
        }
        case 2: {
            JoinHello hello;
            uint8_t how = script.next();
            if (!rooms_seen.empty())
                hello.code = rooms_seen[how % rooms_seen.size()].code;
            // a quick match now and then: any open room, else one of its own
            Bytes m = how & 0x80 ? encode(QuickHello()) : encode(hello);
            relay_message(relay, id, m.data(), m.size(), true, now, actions);
            break;
        }
        case 3: {
            HostHello hello;
            uint8_t how = script.next();
            if (!rooms_seen.empty() && how % 3 != 0) {
                const RoomMessage &seen = rooms_seen[how % rooms_seen.size()];
                hello.reclaim = true;
                hello.code = seen.code;
                hello.ticket = seen.ticket;
                if (how % 3 == 2)
                    hello.ticket.bytes[how % kTicketLength] ^= 1;
            }
            Bytes m = how & 0x80 ? encode_open(hello) : encode(hello);
            relay_message(relay, id, m.data(), m.size(), true, now, actions);
            break;
        }
        case 4: {
            Bytes m(1 + script.next() % 64, script.next());
            m[0] = static_cast<uint8_t>(0x20 + script.next() % 0x20);
            relay_message(relay, id, m.data(), m.size(), true, now, actions);
            break;
        }
        case 5:
            if (open.erase(id))
                relay_closed(relay, id, actions);
            break;
        case 6:
            now += script.next() * 100;
            if (script.next() % 2)
                relay_tick(relay, now, actions);
            else  // frames no message of their own: pings, pieces
                relay_charge(relay, id, script.next() * 8.0, now, actions);
            break;
        }
        // carry the actions out as the socket layer does: messages only to
        // open connections, and a close is followed by its closed event
        std::vector<ConnId> closing;
        for (const Action &a : actions) {
            check(open.count(a.conn) == 1);
            if (a.kind == Action::kClose) {
                closing.push_back(a.conn);
            } else {
                check(!a.message.empty() && a.message.size() <= kMaxMessage);
                RoomMessage room;
                if (decode(a.message.data(), a.message.size(), room))
                    rooms_seen.push_back(room);
            }
        }
        actions.clear();
        for (ConnId c : closing) {
            open.erase(c);
            relay_closed(relay, c, actions);
            check(actions.empty());  // the core already let go of it
        }
        check_state(relay, open);
    }
    return 0;
}
