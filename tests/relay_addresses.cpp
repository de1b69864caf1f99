// Who a client is for the relay's limits (relay/addresses.cpp): the key of
// an address, the client a proxy forwards, the caps on connections. Plain
// functions, so the cases that are easy to get wrong go in a table here;
// relay_socket shows them at work on real sockets.
#include "addresses.h"

#include <gtest/gtest.h>

using namespace qc_relay;

TEST(RelayAddresses, KeysCountIpv4ByAddressAndIpv6ByItsPrefix)
{
    struct Case {
        const char *ip;
        int prefix;
        const char *key;
    } cases[] = {
        {"203.0.113.7", 64, "203.0.113.7"},
        {"::ffff:203.0.113.7", 64, "203.0.113.7"},  // as lws names a v4 client of a dual-stack socket
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", 64, "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", 64, "2001:db8:1:2::/64"},
        {"2001:db8:1:2ff::1", 56, "2001:db8:1:200::/56"},  // a prefix inside a group of 16 bits
        {"2001:db8:1:2::1", 128, "2001:db8:1:2::1/128"},
        {"::1", 64, "::/64"},
        {"", 64, ""},
        {"not an address", 64, ""},
        {"203.0.113.7:80", 64, ""},
        {"2001:db8::1%eth0", 64, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(address_key(c.ip, c.prefix), c.key) << c.ip << " /" << c.prefix;
}

TEST(RelayAddresses, TheForwardedClientIsTheLastEntryAndOnlyAnAddress)
{
    struct Case {
        const char *header;
        const char *client;
    } cases[] = {
        {"198.51.100.4", "198.51.100.4"},
        {"10.0.0.1, 198.51.100.4", "198.51.100.4"},  // what the client claimed comes first
        {"10.0.0.1,198.51.100.4  ", "198.51.100.4"},
        {"2001:db8::9", "2001:db8::9"},
        {"198.51.100.4, unknown", ""},
        {"198.51.100.4,", ""},
        {"", ""},
        {"   ", ""},
        {"198.51.100.4:5000", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(forwarded_client(c.header), c.client) << "'" << c.header << "'";

    std::vector<std::string> proxies = {"127.0.0.1", "2001:db8::53"};
    EXPECT_TRUE(is_trusted_proxy(proxies, "127.0.0.1"));
    EXPECT_TRUE(is_trusted_proxy(proxies, "::ffff:127.0.0.1"));
    EXPECT_TRUE(is_trusted_proxy(proxies, "2001:db8:0::53"));
    EXPECT_FALSE(is_trusted_proxy(proxies, "2001:db8::54"));  // same /64, another host
    EXPECT_FALSE(is_trusted_proxy(proxies, "127.0.0.2"));
    EXPECT_FALSE(is_trusted_proxy(proxies, ""));
}

TEST(RelayAddresses, CapsHoldPerKeyAndInAllAndAMoveKeepsTheTotal)
{
    ConnectionCaps caps;
    caps.per_key = 2;
    caps.total = 4;
    EXPECT_TRUE(caps_take(caps, "a"));
    EXPECT_TRUE(caps_take(caps, "a"));
    EXPECT_FALSE(caps_take(caps, "a")) << "a third from one client";
    EXPECT_TRUE(caps_take(caps, ""));  // a proxy's, its client not yet known
    EXPECT_FALSE(caps_move(caps, "", "a")) << "its client has its most already";
    EXPECT_TRUE(caps_move(caps, "", "b"));
    EXPECT_EQ(caps.open, 3u);
    EXPECT_TRUE(caps_take(caps, "c"));
    EXPECT_FALSE(caps_take(caps, "d")) << "over the total";
    caps_give(caps, "a");
    EXPECT_TRUE(caps_take(caps, "d"));
    for (const char *key : {"a", "b", "c", "d"})
        caps_give(caps, key);
    EXPECT_EQ(caps.open, 0u);
    EXPECT_TRUE(caps.by_key.empty()) << "keys with nothing open are forgotten";
}
