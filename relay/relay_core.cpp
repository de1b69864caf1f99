#include "relay_core.h"

#include "match.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

namespace qc_relay {

using namespace qc_online;

// ---- small pieces -----------------------------------------------------------------

static bool take_token(Bucket &bucket, double per_ms, double burst, int64_t now_ms, double count = 1)
{
    if (now_ms > bucket.at_ms) {
        bucket.tokens = std::min(burst, bucket.tokens + per_ms * static_cast<double>(now_ms - bucket.at_ms));
        bucket.at_ms = now_ms;
    }
    if (bucket.tokens < count)
        return false;
    bucket.tokens -= count;
    return true;
}

static void send(Actions &out, ConnId to, Bytes message)
{
    out.push_back(Action{Action::kSend, to, std::move(message), 0});
}

static void close(Actions &out, ConnId to, uint16_t status)
{
    out.push_back(Action{Action::kClose, to, Bytes(), status});
}

Ticket relay_ticket(const Relay &relay, const RoomCode &code)
{
    // the purpose in front, so that the key signs nothing else by accident
    static const char kPurpose[] = "quarryclash room ticket ";
    uint8_t text[sizeof kPurpose - 1 + kCodeLength];
    std::copy(kPurpose, kPurpose + sizeof kPurpose - 1, text);
    std::copy(code.symbols, code.symbols + kCodeLength, text + sizeof kPurpose - 1);
    Ticket ticket;
    unsigned int size = sizeof ticket.bytes;
    HMAC(EVP_sha256(), relay.key, sizeof relay.key, text, sizeof text, ticket.bytes, &size);
    return ticket;
}

static std::string key_of(const RoomCode &code)
{
    return std::string(code.symbols, kCodeLength);
}

// A host gone without its bye (a reloaded page, a lost network, the
// silence limit): its room and its guest wait for it to come back with its
// ticket, the guest told how long. An open room keeps its place in the
// line meanwhile, but no quick match is given it (open_rooms.cpp).
static void host_away(Relay &relay, Room &room, Actions &out)
{
    room.host = 0;
    room.host_away = true;
    room.host_away_ms = relay.now_ms;
    if (room.guest)
        send(out, room.guest, encode(HostAway{static_cast<uint16_t>(relay.limits.host_wait_ms / 1000)}));
}

// The room is no more: its guest hears that the host has left.
static void end_room(Relay &relay, std::map<std::string, Room>::iterator room, Actions &out)
{
    ConnId guest = room->second.guest;
    open_rooms_forget(relay.open, room->first);
    relay.rooms.erase(room);
    if (guest) {
        relay.conns.erase(guest);
        send(out, guest, encode_signal(kHostGone));
        close(out, guest, kCloseNormal);
    }
}

// Takes the connection out of its room and out of the relay; its partner
// hears of it. A host's room ends with it only after its bye.
static void detach(Relay &relay, ConnId id, Actions &out)
{
    auto found = relay.conns.find(id);
    if (found == relay.conns.end())
        return;
    Conn conn = found->second;
    relay.conns.erase(found);
    auto room = relay.rooms.find(conn.room);
    if (conn.role == Role::kNone || room == relay.rooms.end())
        return;
    if (conn.role == Role::kHost && room->second.host == id) {
        if (conn.said_bye)
            end_room(relay, room, out);
        else
            host_away(relay, room->second, out);
    } else if (conn.role == Role::kGuest && room->second.guest == id) {
        room->second.guest = 0;
        open_rooms_guest_left(relay.open, conn.room);
        if (room->second.host)
            send(out, room->second.host, encode_signal(kGuestOut));
    }
}

void relay_refuse(Relay &relay, ConnId id, Refusal reason, Actions &out)
{
    if (!relay.conns.count(id))
        return;
    detach(relay, id, out);
    send(out, id, encode(RefusedMessage{reason, kProtocolVersion}));
    close(out, id, reason == Refusal::kTooBig ? kCloseTooBig : kClosePolicy);
}

// ---- the first message -----------------------------------------------------------

static bool new_code(Relay &relay, RoomCode &code)
{
    // a clash is one in 2^40 a room; a few tries make a failure of the
    // random source itself the only way out
    for (int tries = 0; tries < 8; ++tries) {
        uint8_t random[5];
        if (!relay.fill_random || !relay.fill_random(random, sizeof random))
            return false;
        code = room_code_from_bytes(random);
        if (!relay.rooms.count(key_of(code)))
            return true;
    }
    return false;
}

void host_hello(Relay &relay, ConnId id, const HostHello &hello, int64_t now_ms, Actions &out)
{
    RoomCode code = hello.code;
    std::string key = key_of(code);
    auto room = relay.rooms.find(key);
    if (hello.reclaim) {
        Ticket want = relay_ticket(relay, code);
        if (CRYPTO_memcmp(want.bytes, hello.ticket.bytes, kTicketLength) != 0)
            return relay_refuse(relay, id, Refusal::kBadTicket, out);
    }
    if (hello.reclaim && room != relay.rooms.end()) {
        // the same host again, say after its network changed before the
        // relay noticed the old connection was dead: the new one takes over
        ConnId old = room->second.host;
        if (old) {
            relay.conns.erase(old);
            send(out, old, encode(RefusedMessage{Refusal::kReplaced, kProtocolVersion}));
            close(out, old, kClosePolicy);
        }
    } else {
        if (relay.rooms.size() >= relay.limits.max_rooms)
            return relay_refuse(relay, id, Refusal::kTooManyRooms, out);
        if (!hello.reclaim && !new_code(relay, code))
            return relay_refuse(relay, id, Refusal::kTooManyRooms, out);
        key = key_of(code);
        room = relay.rooms.emplace(key, Room()).first;
    }
    bool was_away = room->second.host_away;
    room->second.host = id;
    room->second.host_away = false;
    room->second.last_ms = now_ms;
    Conn &conn = relay.conns[id];
    conn.role = Role::kHost;
    conn.room = key;
    send(out, id, encode(RoomMessage{code, relay_ticket(relay, code)}));
    if (room->second.guest) {
        send(out, id, encode_signal(kGuestIn));
        if (was_away)
            send(out, room->second.guest, encode_signal(kHostBack));
    }
}

void join_hello(Relay &relay, ConnId id, const JoinHello &hello, int64_t now_ms, Actions &out)
{
    std::string key = key_of(hello.code);
    auto room = relay.rooms.find(key);
    if (room == relay.rooms.end())
        return relay_refuse(relay, id, Refusal::kUnknownRoom, out);
    if (room->second.guest)
        return relay_refuse(relay, id, Refusal::kRoomFull, out);
    room->second.guest = id;
    room->second.last_ms = now_ms;
    open_rooms_remove(relay.open, key);  // an open room is given to one guest at a time
    Conn &conn = relay.conns[id];
    conn.role = Role::kGuest;
    conn.room = key;
    send(out, id, encode_signal(kJoined));
    if (room->second.host) {
        send(out, room->second.host, encode_signal(kGuestIn));
    } else {
        int64_t left = relay.limits.host_wait_ms - (now_ms - room->second.host_away_ms);
        send(out, id, encode(HostAway{static_cast<uint16_t>(std::max<int64_t>(0, left) / 1000)}));
    }
}

// Every first message counts against its address, a refused one too: that
// is what slows down someone guessing codes.
static bool hello_allowed(Relay &relay, const std::string &address, int64_t now_ms)
{
    const Limits &limits = relay.limits;
    auto found = relay.hellos.find(address);
    if (found == relay.hellos.end()) {
        if (relay.hellos.size() >= limits.max_addresses)
            return false;  // relay_tick forgets the addresses that are quiet again
        found = relay.hellos.emplace(address, Bucket{limits.hellos_per_minute, now_ms}).first;
    }
    return take_token(found->second, limits.hellos_per_minute / 60000.0, limits.hellos_per_minute, now_ms);
}

// ---- liveness -----------------------------------------------------------------------

// A client's keep-alive, answered at once with its own stamp: that answer is
// how the client knows the relay is still there.
static void answer_keep_alive(Relay &relay, ConnId id, const uint8_t *data, size_t size, Actions &out)
{
    KeepAlive ping;
    if (!decode(data, size, ping) || ping.answer)
        return relay_refuse(relay, id, Refusal::kBadMessage, out);
    ping.answer = true;
    send(out, id, encode(ping));
}

// The relay's own pause (a stopped process, a suspended machine) is nobody's
// silence: every clock that counts against a client starts again.
static void forgive_pause(Relay &relay, int64_t now_ms)
{
    int64_t gap = relay.last_tick_ms < 0 ? 0 : now_ms - relay.last_tick_ms;
    relay.last_tick_ms = now_ms;
    if (gap <= kPauseGapMs)
        return;
    // What happened before the pause moves on by its length; what came in
    // since (the first events after it may be handled before this tick,
    // within moments of now) stays. The pause began some time after the
    // last tick, so a time moved on may pass now: it stops there.
    int64_t resumed = now_ms - kPauseGapMs / 2;
    auto shift = [&](int64_t &at) {
        if (at < resumed)
            at = std::min(now_ms, at + gap);
    };
    for (auto &entry : relay.conns) {
        shift(entry.second.heard_ms);
        shift(entry.second.opened_ms);
    }
    for (auto &entry : relay.rooms) {
        shift(entry.second.last_ms);
        if (entry.second.host_away)
            shift(entry.second.host_away_ms);
    }
}

// Connections silent past the limit are closed, and rooms whose host did
// not come back in time end.
static void end_silent(Relay &relay, int64_t now_ms, Actions &out)
{
    const Limits &limits = relay.limits;
    std::vector<ConnId> silent;
    for (const auto &[id, conn] : relay.conns)
        if (conn.role != Role::kNone && now_ms - conn.heard_ms >= limits.silence_ms)
            silent.push_back(id);
    for (ConnId id : silent) {
            relay_refuse(relay, id, Refusal::kSilent, out);
    }

    std::vector<std::string> over;
    for (const auto &[key, room] : relay.rooms)
        if (room.host_away && now_ms - room.host_away_ms >= limits.host_wait_ms)
            over.push_back(key);
    for (const std::string &key : over)
        end_room(relay, relay.rooms.find(key), out);
}

// ---- the events -------------------------------------------------------------------

void relay_open(Relay &relay, ConnId id, const std::string &address, int64_t now_ms)
{
    relay.now_ms = now_ms;
    // the clock's reference for a pause, should one come before the first tick
    if (relay.last_tick_ms < 0)
        relay.last_tick_ms = now_ms;
    Conn conn;
    conn.address = address;
    conn.opened_ms = now_ms;
    conn.heard_ms = now_ms;
    conn.messages = Bucket{2 * relay.limits.messages_per_second, now_ms};
    relay.conns[id] = conn;
}

void relay_message(Relay &relay, ConnId id, const uint8_t *data, size_t size, bool binary, int64_t now_ms,
                   Actions &out)
{
    auto found = relay.conns.find(id);
    if (found == relay.conns.end())
        return;
    relay.now_ms = now_ms;
    Conn &conn = found->second;
    const Limits &limits = relay.limits;
    conn.heard_ms = now_ms;
    if (size > kMaxMessage)
        return relay_refuse(relay, id, Refusal::kTooBig, out);
    if (!take_token(conn.messages, limits.messages_per_second / 1000.0, 2 * limits.messages_per_second, now_ms))
        return relay_refuse(relay, id, Refusal::kFlood, out);
    if (!binary || size == 0)
        return relay_refuse(relay, id, Refusal::kBadMessage, out);

    if (conn.role == Role::kNone) {
        if (!hello_allowed(relay, conn.address, now_ms))
            return relay_refuse(relay, id, Refusal::kTooManyJoins, out);
        if (is_match_hello(data[0]))
            return match_hello(relay, id, data, size, now_ms, out);
        Hello hello = decode_hello(data, size);
        switch (hello.status) {
        case HelloStatus::kHost: return host_hello(relay, id, hello.host, now_ms, out);
        case HelloStatus::kJoin: return join_hello(relay, id, hello.join, now_ms, out);
        case HelloStatus::kOtherVersion: return relay_refuse(relay, id, Refusal::kVersion, out);
        case HelloStatus::kBad: return relay_refuse(relay, id, Refusal::kBadMessage, out);
        }
        return;
    }
    if (data[0] == kKeepAlive)
        return answer_keep_alive(relay, id, data, size, out);
    if (!is_peer_message(data[0]))
        return relay_refuse(relay, id, Refusal::kBadMessage, out);
    auto room = relay.rooms.find(conn.room);
    if (room == relay.rooms.end())
        return;
    // the one peer message the relay reads: the host's goodbye ends its room
    if (conn.role == Role::kHost && data[0] == kBye)
        conn.said_bye = true;
    ConnId to = conn.role == Role::kHost ? room->second.guest : room->second.host;
    // a host alone in its room has nobody to talk to: its messages go
    // nowhere and keep the room no livelier
    if (!to)
        return;
    // keep-alives keep the connection, not the room
    if (data[0] != kPeerAlive)
        room->second.last_ms = now_ms;
    send(out, to, Bytes(data, data + size));
}

void relay_charge(Relay &relay, ConnId id, double frames, int64_t now_ms, Actions &out)
{
    auto found = relay.conns.find(id);
    if (found == relay.conns.end() || frames <= 0)
        return;
    double rate = relay.limits.messages_per_second;
    if (!take_token(found->second.messages, rate / 1000.0, 2 * rate, now_ms, frames))
        relay_refuse(relay, id, Refusal::kFlood, out);
}

void relay_closed(Relay &relay, ConnId id, Actions &out)
{
    detach(relay, id, out);
}

void relay_tick(Relay &relay, int64_t now_ms, Actions &out)
{
    relay.now_ms = now_ms;
    forgive_pause(relay, now_ms);
    end_silent(relay, now_ms, out);
    const Limits &limits = relay.limits;
    std::vector<ConnId> refuse;
    for (const auto &[id, conn] : relay.conns)
        if (conn.role == Role::kNone && now_ms - conn.opened_ms >= limits.hello_ms)
            refuse.push_back(id);
    for (ConnId id : refuse)
        relay_refuse(relay, id, Refusal::kNoHello, out);

    std::vector<Room> idle;
    for (const auto &[key, room] : relay.rooms)
        if (now_ms - room.last_ms >= limits.idle_ms)
            idle.push_back(room);
    for (const Room &room : idle) {
        // the guest first, so that the host's refusal does not also tell it
        // that its host went away
        if (room.guest)
            relay_refuse(relay, room.guest, Refusal::kIdle, out);
        if (room.host)
            relay_refuse(relay, room.host, Refusal::kIdle, out);
    }

    // an address whose bucket is full again is like one never seen
    double per_ms = limits.hellos_per_minute / 60000.0;
    for (auto it = relay.hellos.begin(); it != relay.hellos.end();) {
        double tokens = it->second.tokens + per_ms * static_cast<double>(now_ms - it->second.at_ms);
        if (tokens >= limits.hellos_per_minute)
            it = relay.hellos.erase(it);
        else
            ++it;
    }
}

}  // namespace qc_relay
