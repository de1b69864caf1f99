// The relay's open rooms and quick match, driven through the relay's core
// (relay_core.cpp, open_rooms.cpp) without sockets, as the WebSocket layer
// drives it: who is given which room, in which order, and which limits hold.
// The same against the real program on loopback is relay_quick_socket.cpp.
#include "match.h"
#include "relay_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace qc_relay;
using namespace qc_online;

namespace {

uint64_t g_counter = 0;
bool counter_random(uint8_t *out, size_t size)
{
    ++g_counter;
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>((g_counter * 0x9e3779b97f4a7c15ull) >> (8 * (i % 8)));
    return true;
}

// A relay and its clients: each client's messages as they were sent to it,
// and whether the relay closed it.
struct Rig {
    Relay relay;
    int64_t now = 0;
    ConnId next = 1;
    std::map<ConnId, std::vector<Bytes>> got;
    std::map<ConnId, bool> closed;

    Rig()
    {
        relay.fill_random = counter_random;
    }
    void carry_out(const Actions &out)
    {
        for (const Action &a : out) {
            if (a.kind == Action::kSend)
                got[a.conn].push_back(a.message);
            else
                closed[a.conn] = true;
        }
    }
    ConnId say(const Bytes &hello, const std::string &address = "127.0.0.1")
    {
        ConnId id = next++;
        relay_open(relay, id, address, now);
        send(id, hello);
        return id;
    }
    void send(ConnId id, const Bytes &m)
    {
        Actions out;
        relay_message(relay, id, m.data(), m.size(), true, now, out);
        carry_out(out);
    }
    void close(ConnId id)
    {
        Actions out;
        relay_closed(relay, id, out);
        carry_out(out);
    }
    // The clock on by ms, a tick a second as the program ticks (one jump
    // of more than a couple of seconds would count as the relay's own pause).
    void tick(int64_t ms)
    {
        for (int64_t step = 0; step < ms; step += 1000) {
            now += std::min<int64_t>(1000, ms - step);
            Actions out;
            relay_tick(relay, now, out);
            carry_out(out);
        }
    }
    // The code of the room a host was given (from its room message).
    std::string room_of(ConnId id)
    {
        RoomMessage room;
        for (const Bytes &m : got[id])
            if (decode(m.data(), m.size(), room))
                return std::string(room.code.symbols, kCodeLength);
        return "";
    }
    // The room a quick match was given as a guest, "" if none.
    std::string matched(ConnId id)
    {
        const std::vector<Bytes> &m = got[id];
        MatchedMessage matched;
        if (m.size() < 2 || !decode(m[0].data(), m[0].size(), matched) || m[1] != encode_signal(kJoined))
            return "";
        return std::string(matched.code.symbols, kCodeLength);
    }
    Refusal refusal(ConnId id)
    {
        RefusedMessage refused;
        refused.reason = static_cast<Refusal>(0);
        for (const Bytes &m : got[id])
            decode(m.data(), m.size(), refused);
        return refused.reason;
    }
};

// the low byte of the protocol's version, as a hello carries it
const uint8_t kVersion = static_cast<uint8_t>(kProtocolVersion);

Bytes open_hello()
{
    return encode_open(HostHello());
}

Bytes quick_hello()
{
    return encode(QuickHello());
}

}  // namespace

// Open rooms go out oldest first, each to one guest; a private room never;
// once none waits, a quick match opens one of its own, the next one's.
TEST(RelayOpenRooms, GivesTheOldestOpenRoomToOneGuestAndNeverAPrivateOne)
{
    Rig rig;
    ConnId private_host = rig.say(encode(HostHello()));
    ConnId a = rig.say(open_hello());
    rig.tick(1000);
    ConnId b = rig.say(open_hello());
    ConnId q1 = rig.say(quick_hello());
    ConnId q2 = rig.say(quick_hello());
    ConnId q3 = rig.say(quick_hello());
    ConnId q4 = rig.say(quick_hello());
    EXPECT_EQ(rig.matched(q1), rig.room_of(a));
    EXPECT_EQ(rig.matched(q2), rig.room_of(b));
    EXPECT_EQ(rig.matched(q3), "") << "given a room with its guest, or a private one";
    EXPECT_NE(rig.room_of(q3), "") << "no room of its own";
    EXPECT_EQ(rig.matched(q4), rig.room_of(q3));
    for (ConnId host : {a, b, q3})
        EXPECT_EQ(rig.got[host].back(), encode_signal(kGuestIn));
    EXPECT_EQ(rig.got[private_host].size(), 1u) << "the private host heard of a guest";
    EXPECT_TRUE(rig.relay.open.by_age.empty());
}

// Rooms whose host is away, idle ones, and ones that got a guest by their
// code are not given; a room whose guest left waits again, behind those
// waiting.
TEST(RelayOpenRooms, SkipsRoomsThatStoppedWaitingAndQueuesOneWhoseGuestLeft)
{
    Rig rig;
    rig.relay.limits.idle_ms = 5000;
    ConnId gone = rig.say(open_hello());
    rig.close(gone);
    ConnId joined = rig.say(open_hello());
    RoomCode code;
    std::string key = rig.room_of(joined);
    std::copy(key.begin(), key.end(), code.symbols);
    JoinHello by_code;
    by_code.code = code;
    ConnId friend_ = rig.say(encode(by_code));
    ConnId left = rig.say(open_hello());
    ConnId next = rig.say(open_hello());

    ConnId q1 = rig.say(quick_hello());
    EXPECT_EQ(rig.matched(q1), rig.room_of(left));
    rig.close(q1);
    EXPECT_EQ(rig.got[left].back(), encode_signal(kGuestOut));
    ConnId q2 = rig.say(quick_hello());
    EXPECT_EQ(rig.matched(q2), rig.room_of(next));
    ConnId q3 = rig.say(quick_hello());
    EXPECT_EQ(rig.matched(q3), rig.room_of(left)) << "the room its guest left does not wait again";

    EXPECT_EQ(rig.got[friend_].back(), encode_signal(kJoined));

    // an open room idle too long has its host refused: given to nobody
    // while the room waits for that host's ticket
    Rig idle;
    idle.relay.limits.idle_ms = 5000;
    ConnId waiting = idle.say(open_hello());
    idle.tick(5000);
    EXPECT_EQ(idle.refusal(waiting), Refusal::kIdle);
    ConnId q4 = idle.say(quick_hello());
    EXPECT_EQ(idle.matched(q4), "");
    EXPECT_NE(idle.room_of(q4), "");
}

// The limits of every first message hold for these two as well.
TEST(RelayOpenRooms, KeepsTheLimitsOfFirstMessagesAndRooms)
{
    {
        SCOPED_TRACE("first messages per address");
        Rig rig;
        rig.relay.limits.hellos_per_minute = 3;
        for (int i = 0; i < 3; ++i)
            rig.say(i % 2 ? open_hello() : quick_hello(), "192.0.2.1");
        EXPECT_EQ(rig.refusal(rig.say(quick_hello(), "192.0.2.1")), Refusal::kTooManyJoins);
        EXPECT_EQ(rig.refusal(rig.say(open_hello(), "192.0.2.1")), Refusal::kTooManyJoins);
        EXPECT_NE(rig.room_of(rig.say(open_hello(), "192.0.2.2")), "");
    }
    {
        SCOPED_TRACE("the cap on rooms");
        Rig rig;
        rig.relay.limits.max_rooms = 2;
        rig.say(encode(HostHello()));
        ConnId open = rig.say(open_hello());
        EXPECT_EQ(rig.refusal(rig.say(open_hello())), Refusal::kTooManyRooms);
        // a waiting room takes a quick match at the cap: it makes no room
        EXPECT_EQ(rig.matched(rig.say(quick_hello())), rig.room_of(open));
        EXPECT_EQ(rig.refusal(rig.say(quick_hello())), Refusal::kTooManyRooms);
        EXPECT_TRUE(rig.relay.open.by_age.empty());
    }
    {
        SCOPED_TRACE("one room a connection");
        Rig rig;
        ConnId host = rig.say(open_hello());
        rig.send(host, quick_hello());
        EXPECT_EQ(rig.refusal(host), Refusal::kBadMessage);
        ConnId quick = rig.say(quick_hello());
        EXPECT_EQ(rig.matched(quick), "") << "given the room of a refused host";
        rig.send(quick, open_hello());
        EXPECT_EQ(rig.refusal(quick), Refusal::kBadMessage);
        // a refusal is no bye: both rooms wait for their host's ticket, and
        // are given to nobody meanwhile
        ConnId third = rig.say(quick_hello());
        EXPECT_EQ(rig.matched(third), "");
        EXPECT_EQ(rig.relay.rooms.size(), 3u);
    }
}

// A host of an open room back with its ticket keeps its place; a forged
// ticket takes nothing; odd hellos get their reason.
TEST(RelayOpenRooms, ReclaimKeepsThePlaceAndOddHellosAreRefused)
{
    Rig rig;
    ConnId first = rig.say(open_hello());
    ConnId second = rig.say(open_hello());
    RoomMessage room;
    ASSERT_TRUE(decode(rig.got[first][0].data(), rig.got[first][0].size(), room));
    HostHello again;
    again.reclaim = true;
    again.code = room.code;
    again.ticket = room.ticket;
    ConnId back = rig.say(encode_open(again));
    EXPECT_EQ(rig.refusal(first), Refusal::kReplaced);
    HostHello forged = again;
    forged.ticket.bytes[0] ^= 1;
    EXPECT_EQ(rig.refusal(rig.say(encode_open(forged))), Refusal::kBadTicket);
    EXPECT_EQ(rig.matched(rig.say(quick_hello())), rig.room_of(back));
    EXPECT_EQ(rig.matched(rig.say(quick_hello())), rig.room_of(second));

    Bytes too_long = open_hello();
    too_long.resize(200);
    struct Case {
        const char *what;
        Bytes hello;
        Refusal reason;
    } cases[] = {
        {"a quick hello of another version", Bytes{kQuickHello, 9, 0}, Refusal::kVersion},
        {"one of another version, longer", Bytes{kQuickHello, 9, 0, 1, 2, 3}, Refusal::kVersion},
        {"an open hello of another version", Bytes{kOpenHostHello, 9, 0, 1}, Refusal::kVersion},
        {"a quick hello of version 1", Bytes{kQuickHello, 1, 0}, Refusal::kVersion},
        {"a quick hello with a byte more", Bytes{kQuickHello, kVersion, 0, 0}, Refusal::kBadMessage},
        {"a quick hello cut short", Bytes{kQuickHello, kVersion}, Refusal::kBadMessage},
        {"an open hello with flag 2", Bytes{kOpenHostHello, kVersion, 0, 2}, Refusal::kBadMessage},
        {"an open hello too long", too_long, Refusal::kBadMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rig.refusal(rig.say(c.hello)), c.reason);
    }
}

// A host gone without its bye is away: its open room is given to nobody
// meanwhile but keeps its place, which the host finds again with its ticket.
// A bye, or a wait that runs out, ends the room and its place with it.
TEST(RelayOpenRooms, AnAwayHostsRoomIsNotGivenAndKeepsItsPlaceUntilItsWaitRunsOut)
{
    Rig rig;
    rig.relay.limits.host_wait_ms = 5000;
    ConnId first = rig.say(open_hello());
    ConnId second = rig.say(open_hello());
    std::string first_room = rig.room_of(first);
    RoomMessage room;
    ASSERT_TRUE(decode(rig.got[first][0].data(), rig.got[first][0].size(), room));
    rig.close(first);

    ConnId q1 = rig.say(quick_hello());
    EXPECT_EQ(rig.matched(q1), rig.room_of(second)) << "given the room of a host that is away";
    rig.close(q1);  // the second room waits again, behind the first

    HostHello again;
    again.reclaim = true;
    again.code = room.code;
    again.ticket = room.ticket;
    ConnId back = rig.say(encode_open(again));
    ASSERT_EQ(rig.room_of(back), first_room);
    ConnId q2 = rig.say(quick_hello());
    EXPECT_EQ(rig.matched(q2), first_room) << "the host back did not find its place at the front";
    EXPECT_EQ(rig.got[back].back(), encode_signal(kGuestIn));

    // its guest gone and its host away again, past the wait: no place left
    rig.close(q2);
    rig.close(back);
    rig.tick(6000);
    EXPECT_FALSE(rig.relay.rooms.count(first_room));
    EXPECT_FALSE(rig.relay.open.place.count(first_room));
    EXPECT_FALSE(rig.relay.open.anyone.count(first_room));
    ConnId q3 = rig.say(quick_hello());
    EXPECT_EQ(rig.matched(q3), rig.room_of(second));

    // a host's bye ends its room, and its place, at once
    ConnId leaving = rig.say(open_hello());
    std::string leaving_room = rig.room_of(leaving);
    rig.send(leaving, encode(ByeMessage{}));
    rig.close(leaving);
    EXPECT_FALSE(rig.relay.open.place.count(leaving_room));
    ConnId q4 = rig.say(quick_hello());
    EXPECT_EQ(rig.matched(q4), "");
    EXPECT_NE(rig.room_of(q4), "");
}
