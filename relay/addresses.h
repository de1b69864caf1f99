// Who a client is, for the limits that count per client: the key of its
// address, and the count of connections open under each key.
//
// An IPv6 client gets a whole /64 (often more) from its provider and may
// take a new address of it for each connection, so counting addresses
// would let one client pass for thousands: it is counted by its prefix.
// An IPv4 client is counted by its address (one behind carrier-grade NAT
// shares it with others, which the caps' defaults leave room for).
#ifndef QUARRYCLASH_RELAY_ADDRESSES_H
#define QUARRYCLASH_RELAY_ADDRESSES_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace qc_relay {

// "" for text that is no IP address. An IPv4 address is itself (an IPv4
// address mapped into IPv6, ::ffff:a.b.c.d, too); an IPv6 one is its first
// v6_prefix bits and the length, "2001:db8:1:2::/64".
std::string address_key(const std::string &ip, int v6_prefix);

// The client's address from a proxy's X-Forwarded-For: the last entry,
// which the proxy next to the relay appended (those before it are whatever
// the client or proxies further out claimed). "" when it is no address.
std::string forwarded_client(const std::string &header);

// The proxies (by their IP addresses as written) whose forwarded header is
// believed; any other client's is ignored.
bool is_trusted_proxy(const std::vector<std::string> &proxies, const std::string &ip);

// Connections open now, in all and under each key.
struct ConnectionCaps {
    size_t per_key = 64;
    size_t total = 16000;
    size_t open = 0;
    std::unordered_map<std::string, size_t> by_key;
};

// A new connection under key ("" counts only in the total: a trusted
// proxy's, counted by its client once its request says who that is).
// False, counting nothing, when the key or the total is at its cap.
bool caps_take(ConnectionCaps &caps, const std::string &key);
void caps_give(ConnectionCaps &caps, const std::string &key);
// The connection counted under from now counts under to (same total);
// false, leaving it under from, when to is at its cap.
bool caps_move(ConnectionCaps &caps, const std::string &from, const std::string &to);

}  // namespace qc_relay

#endif
