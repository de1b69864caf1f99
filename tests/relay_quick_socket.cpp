// The quick match against the real quarryclash-relay on loopback: guests
// that race for the open rooms through real connections, all at once, so
// that the relay's order (not the test's) decides who gets which.
#include "relay_rig.h"

#include "match.h"
#include "protocol.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace relay_rig;
using namespace qc_online;

// Ten quick matches sent together for five waiting open rooms: five are
// each given a different one of them, and each room gets one guest. The
// other five find no room waiting and open their own, and each of those is
// in turn the room the next of them is given: they pair off, and one is
// left waiting.
TEST(RelayQuickSocket, TenGuestsRacingForFiveOpenRoomsShareThemOneEach)
{
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--hellos-per-minute", "1000"}));
    Clients clients;
    std::set<std::string> open_codes;
    Client *hosts[5];
    for (Client *&host : hosts) {
        host = &connect(clients, relay.port, nullptr, "/relay?room=any");
        ASSERT_TRUE(wait_open(clients, *host));
        send(clients, *host, encode_open(HostHello()));
        Bytes message;
        RoomMessage room;
        ASSERT_TRUE(receive(clients, *host, message) && decode(message.data(), message.size(), room));
        open_codes.insert(std::string(room.code.symbols, kCodeLength));
    }
    Client *guests[10];
    for (Client *&guest : guests) {
        guest = &connect(clients, relay.port, nullptr, "/relay?room=any");
        ASSERT_TRUE(wait_open(clients, *guest));
    }
    for (Client *guest : guests)
        send(clients, *guest, encode(QuickHello()));

    std::set<std::string> given, own;
    for (Client *guest : guests) {
        Bytes first;
        ASSERT_TRUE(receive(clients, *guest, first));
        MatchedMessage matched;
        RoomMessage room;
        if (decode(first.data(), first.size(), matched)) {
            Bytes joined;
            ASSERT_TRUE(receive(clients, *guest, joined));
            EXPECT_EQ(joined, encode_signal(kJoined));
            EXPECT_TRUE(given.insert(std::string(matched.code.symbols, kCodeLength)).second)
                << "one room given twice";
        } else {
            ASSERT_TRUE(decode(first.data(), first.size(), room)) << "neither matched nor a room";
            own.insert(std::string(room.code.symbols, kCodeLength));
        }
    }
    std::set<std::string> all = open_codes;
    all.insert(own.begin(), own.end());
    std::set<std::string> waiting;
    for (const std::string &code : all)
        if (!given.count(code))
            waiting.insert(code);
    for (const std::string &code : open_codes)
        EXPECT_TRUE(given.count(code)) << code << ", open before the race, is not given";
    EXPECT_EQ(given.size() + own.size(), 10u);
    EXPECT_EQ(given.size(), 7u);
    EXPECT_EQ(waiting.size(), 1u) << "two quick matches that opened rooms of their own did not meet";
    EXPECT_EQ(all.size(), 8u);
    for (Client *host : hosts) {
        Bytes message;
        ASSERT_TRUE(receive(clients, *host, message));
        EXPECT_EQ(message, encode_signal(kGuestIn));
    }
    pump(clients, 200);
    for (Client *host : hosts)
        EXPECT_TRUE(host->received.empty()) << "a second guest";
}
