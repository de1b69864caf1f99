/*
 * Turns the text of an address into the key that per-client counts use, and keeps those counts.
 * Proxy addresses are compared through the same key, so two spellings of one address match. The
 * caps functions share one ConnectionCaps: each successful caps_take needs one caps_give, under
 * the key that caps_move last left the connection on.
 */
#include "addresses.h"

#include <arpa/inet.h>

#include <algorithm>

namespace qc_relay {

std::string address_key(const std::string &ip, int v6_prefix)
{
    in_addr v4;
    if (inet_pton(AF_INET, ip.c_str(), &v4) == 1)
        return ip;
    in6_addr v6;
    if (inet_pton(AF_INET6, ip.c_str(), &v6) != 1)
        return "";
    char text[INET6_ADDRSTRLEN];
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(kMapped, kMapped + 12, v6.s6_addr)) {
        std::copy(v6.s6_addr + 12, v6.s6_addr + 16, reinterpret_cast<uint8_t *>(&v4));
        return inet_ntop(AF_INET, &v4, text, sizeof text);
    }
    int bits = std::clamp(v6_prefix, 0, 128);
    for (int i = 0; i < 16; ++i) {
        int keep = std::clamp(bits - 8 * i, 0, 8);
        // The cast keeps the low byte of the shifted value: with a prefix of 60, byte 7 has keep
        // 4, and 0xff00 >> 4 ends in 0xf0. A keep of 8 gives 0xff, 0 clears the byte.
        v6.s6_addr[i] &= static_cast<uint8_t>(0xff00 >> keep);
    }
    return std::string(inet_ntop(AF_INET6, &v6, text, sizeof text)) + "/" + std::to_string(bits);
}

std::string forwarded_client(const std::string &header)
{
    size_t comma = header.rfind(',');
    std::string last = comma == std::string::npos ? header : header.substr(comma + 1);
    size_t from = last.find_first_not_of(" \t");
    size_t to = last.find_last_not_of(" \t");
    if (from == std::string::npos)
        return "";
    last = last.substr(from, to - from + 1);
    in_addr v4;
    in6_addr v6;
    if (inet_pton(AF_INET, last.c_str(), &v4) == 1 || inet_pton(AF_INET6, last.c_str(), &v6) == 1)
        return last;
    return "";
}

bool is_trusted_proxy(const std::vector<std::string> &proxies, const std::string &ip)
{
    // whole addresses, each written in one form: 127.0.0.1 is also
    // ::ffff:127.0.0.1, as lws names a client of a dual-stack socket
    std::string key = address_key(ip, 128);
    if (key.empty())
        return false;
    for (const std::string &proxy : proxies)
        if (address_key(proxy, 128) == key)
            return true;
    return false;
}

bool caps_take(ConnectionCaps &caps, const std::string &key)
{
    if (caps.open >= caps.total)
        return false;
    if (!key.empty()) {
        size_t &count = caps.by_key[key];
        if (count >= caps.per_key)
            return false;
        ++count;
    }
    ++caps.open;
    return true;
}

void caps_give(ConnectionCaps &caps, const std::string &key)
{
    if (caps.open > 0)
        --caps.open;
    auto found = key.empty() ? caps.by_key.end() : caps.by_key.find(key);
    // A key leaves the map with its last connection, so the map does not grow with every client
    // seen.
    if (found != caps.by_key.end() && --found->second == 0)
        caps.by_key.erase(found);
}

bool caps_move(ConnectionCaps &caps, const std::string &from, const std::string &to)
{
    if (from == to)
        return true;
    // The new key is counted before the old one is released, so a refusal leaves from untouched.
    if (!to.empty()) {
        size_t &count = caps.by_key[to];
        if (count >= caps.per_key)
            return false;
        ++count;
    }
    // Looked up only now, because inserting to may rehash the map and invalidate iterators.
    auto found = from.empty() ? caps.by_key.end() : caps.by_key.find(from);
    if (found != caps.by_key.end() && --found->second == 0)
        caps.by_key.erase(found);
    return true;
}

}  // namespace qc_relay
