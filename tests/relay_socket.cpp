// The real quarryclash-relay on loopback, through real WebSocket clients
// (libwebsockets): pairing and forwarding, each refusal, the limits, the idle
// close, the Origin check, a room kept across a restart, the command line.
// The limits are set low on the command line so that each test takes a
// moment, not minutes.
#include "relay_rig.h"

#include "match.h"
#include "protocol.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace relay_rig;
using namespace qc_online;

namespace {

Bytes host_hello()
{
    return encode(HostHello{});
}

Bytes join_hello(const RoomCode &code)
{
    JoinHello hello;
    hello.code = code;
    return encode(hello);
}

// A client that has registered as host: its room's code and ticket.
struct Hosted {
    Client *client = nullptr;
    RoomMessage room;
};

Hosted open_room(Clients &clients, int port, const Bytes &hello = host_hello())
{
    Hosted hosted;
    hosted.client = &connect(clients, port);
    EXPECT_TRUE(wait_open(clients, *hosted.client));
    send(clients, *hosted.client, hello);
    Bytes message;
    EXPECT_TRUE(receive(clients, *hosted.client, message));
    EXPECT_TRUE(decode(message.data(), message.size(), hosted.room)) << "no room message";
    return hosted;
}

Client &join(Clients &clients, int port, const RoomCode &code)
{
    Client &guest = connect(clients, port);
    EXPECT_TRUE(wait_open(clients, guest));
    send(clients, guest, join_hello(code));
    return guest;
}

void expect_signal(Clients &clients, Client &client, MessageType type)
{
    Bytes message;
    ASSERT_TRUE(receive(clients, client, message)) << "no signal " << static_cast<int>(type);
    EXPECT_EQ(message, encode_signal(type));
}

Bytes peer_message(uint8_t type, size_t size, uint8_t fill)
{
    Bytes message(size, fill);
    message[0] = type;
    return message;
}

// Services for ms, each of talkers sending a keep-alive every 500 ms, as
// the programs do (a little more often).
void keep_talking(Clients &clients, std::initializer_list<Client *> talkers, int ms)
{
    for (int at = 0; at < ms; at += 500) {
        for (Client *c : talkers)
            if (!c->closed)
                send(clients, *c, encode(KeepAlive{false, static_cast<uint32_t>(at + 1)}));
        pump(clients, std::min(500, ms - at));
    }
}

// What came to client apart from keep-alive answers, in order.
std::vector<Bytes> news(Client &client)
{
    std::vector<Bytes> out;
    for (const Bytes &m : client.received)
        if (m[0] != kKeepAliveAnswer)
            out.push_back(m);
    client.received.clear();
    return out;
}

}  // namespace

TEST(RelaySocket, PairsAHostAndAGuestAndForwardsEitherWayUntilOneLeaves)
{
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {}));
    Clients clients;
    Hosted host = open_room(clients, relay.port);
    std::string code = format_room_code(host.room.code);
    EXPECT_EQ(code.size(), 9u);
    EXPECT_EQ(code[4], '-');

    Client &guest = join(clients, relay.port, host.room.code);
    expect_signal(clients, guest, kJoined);
    expect_signal(clients, *host.client, kGuestIn);

    // both ways, the largest message allowed among them, bytes unchanged
    const Bytes down[] = {peer_message(kPicture, 100, 0x5a), peer_message(kPicture, kMaxMessage, 0xa5),
                          peer_message(kBye, 2, 0)};
    const Bytes up[] = {encode(InputMessage{7, kButtonFire, true, false, 319, 239}), encode(PictureAck{1})};
    for (const Bytes &m : down)
        send(clients, *host.client, m);
    for (const Bytes &m : up)
        send(clients, guest, m);
    Bytes got;
    for (const Bytes &m : down) {
        ASSERT_TRUE(receive(clients, guest, got));
        EXPECT_EQ(got, m);
    }
    for (const Bytes &m : up) {
        ASSERT_TRUE(receive(clients, *host.client, got));
        EXPECT_EQ(got, m);
    }

    // the guest leaves; another may take its place
    hang_up(clients, guest);
    expect_signal(clients, *host.client, kGuestOut);
    Client &second = join(clients, relay.port, host.room.code);
    expect_signal(clients, second, kJoined);
    expect_signal(clients, *host.client, kGuestIn);

    // the host leaves: its guest hears of it and is closed, the code is gone
    hang_up(clients, *host.client);
    expect_signal(clients, second, kHostGone);
    EXPECT_TRUE(wait_closed(clients, second));
    Client &late = join(clients, relay.port, host.room.code);
    EXPECT_TRUE(expect_refusal(clients, late, Refusal::kUnknownRoom));

    // nothing of the messages or the code in what the relay printed
    EXPECT_EQ(stop_relay(relay), 0);
    std::string output = relay_output(relay);
    EXPECT_EQ(output.find(code.substr(0, 4)), std::string::npos) << output;
    EXPECT_EQ(output.find("ZZZZ"), std::string::npos);
    EXPECT_EQ(output.find('\n'), output.size() - 1) << "more than the one line at the start: " << output;
}

TEST(RelaySocket, RefusesEachWrongFirstOrLaterMessage)
{
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {}));
    Clients clients;
    Hosted host = open_room(clients, relay.port);
    Client &guest = join(clients, relay.port, host.room.code);
    expect_signal(clients, guest, kJoined);
    expect_signal(clients, *host.client, kGuestIn);

    RoomCode unknown = host.room.code;
    unknown.symbols[0] = unknown.symbols[0] == 'A' ? 'B' : 'A';
    Bytes other_version = join_hello(host.room.code);
    other_version[1] = kProtocolVersion + 1;  // the next version, same layout
    HostHello forged;
    forged.reclaim = true;
    forged.code = host.room.code;
    forged.ticket = host.room.ticket;
    forged.ticket.bytes[31] ^= 1;

    struct Case {
        const char *what;
        Bytes first;
        bool binary;
        Refusal reason;
    } cases[] = {
        {"an unknown code", join_hello(unknown), true, Refusal::kUnknownRoom},
        {"a second guest", join_hello(host.room.code), true, Refusal::kRoomFull},
        {"another version", other_version, true, Refusal::kVersion},
        {"a newer version's longer hello", Bytes{kHostHello, 9, 0, 1, 2, 3}, true, Refusal::kVersion},
        {"a peer message before any hello", peer_message(kInput, 11, 0), true, Refusal::kBadMessage},
        {"a hello cut short", Bytes{kJoinHello, kProtocolVersion, 0, 'A'}, true, Refusal::kBadMessage},
        {"a keep-alive before any hello", encode(KeepAlive{}), true, Refusal::kBadMessage},
        {"a code with a look-alike", join_hello(RoomCode{{'A', 'A', 'A', 'A', 'O', 'A', 'A', 'A'}}), true,
         Refusal::kBadMessage},
        {"a text message", join_hello(host.room.code), false, Refusal::kBadMessage},
        {"one byte over the limit", peer_message(kJoinHello, kMaxMessage + 1, 0), true, Refusal::kTooBig},
        {"a ticket one bit off", encode(forged), true, Refusal::kBadTicket},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Client &client = connect(clients, relay.port);
        ASSERT_TRUE(wait_open(clients, client));
        send(clients, client, c.first, c.binary);
        expect_refusal(clients, client, c.reason);
    }

    // after its hello a guest may send only peer messages, and no more than
    // the limit; the room it leaves stays open for its host
    Client &guest2 = *[&] {
        hang_up(clients, guest);
        expect_signal(clients, *host.client, kGuestOut);
        Client &g = join(clients, relay.port, host.room.code);
        expect_signal(clients, g, kJoined);
        expect_signal(clients, *host.client, kGuestIn);
        return &g;
    }();
    send(clients, guest2, join_hello(host.room.code));
    EXPECT_TRUE(expect_refusal(clients, guest2, Refusal::kBadMessage));
    expect_signal(clients, *host.client, kGuestOut);
    Client &guest3 = join(clients, relay.port, host.room.code);
    expect_signal(clients, guest3, kJoined);
    expect_signal(clients, *host.client, kGuestIn);
    send(clients, guest3, peer_message(kInput, kMaxMessage + 1, 0));
    EXPECT_TRUE(expect_refusal(clients, guest3, Refusal::kTooBig));
    expect_signal(clients, *host.client, kGuestOut);
    EXPECT_TRUE(host.client->wsi != nullptr && !host.client->closed);
}

TEST(RelaySocket, LimitsFloodsHellosPerAddressRoomsAndSilence)
{
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--messages-per-second", "20", "--hellos-per-minute", "4", "--max-rooms",
                                    "2", "--hello-timeout", "1"}));
    Clients clients;
    Hosted host = open_room(clients, relay.port);  // hello 1
    Client &guest = join(clients, relay.port, host.room.code);  // hello 2
    expect_signal(clients, guest, kJoined);
    expect_signal(clients, *host.client, kGuestIn);

    // a burst of twice the rate passes, far more does not
    for (int i = 0; i < 200; ++i)
        send(clients, guest, encode(PictureAck{static_cast<uint32_t>(i + 1)}));
    // The flooding client is still writing when the relay refuses it and
    // hangs up, so the relay's kernel may answer its next segments with a
    // reset, and a reset can throw away the refusal before the client has
    // read it (seen on a loaded machine). The hang-up always comes; the
    // refusal, when it arrives, must name the flood.
    {
        Bytes refusal;
        RefusedMessage refused;
        if (receive(clients, guest, refusal)) {
            ASSERT_TRUE(decode(refusal.data(), refusal.size(), refused)) << "type " << int(refusal[0]);
            EXPECT_EQ(static_cast<int>(refused.reason), static_cast<int>(Refusal::kFlood));
        }
        EXPECT_TRUE(wait_closed(clients, guest)) << "the flooding guest was not hung up on";
    }
    int forwarded = 0;
    Bytes message;
    while (receive(clients, *host.client, message, 1000) && message[0] == kPictureAck)
        ++forwarded;
    // 2 x 20 at once, the hello among them, and what the time of sending
    // them refilled
    EXPECT_GE(forwarded, 35);
    EXPECT_LE(forwarded, 60);
    EXPECT_EQ(message, encode_signal(kGuestOut));

    // rooms: the second is the last
    open_room(clients, relay.port);  // hello 3
    Client &third = connect(clients, relay.port);
    ASSERT_TRUE(wait_open(clients, third));
    send(clients, third, host_hello());  // hello 4
    EXPECT_TRUE(expect_refusal(clients, third, Refusal::kTooManyRooms));

    // the fifth first message from this address within the minute, however
    // good, is refused
    Client &fifth = connect(clients, relay.port);
    ASSERT_TRUE(wait_open(clients, fifth));
    send(clients, fifth, join_hello(host.room.code));
    EXPECT_TRUE(expect_refusal(clients, fifth, Refusal::kTooManyJoins));

    // a connection that says nothing
    Client &silent = connect(clients, relay.port);
    ASSERT_TRUE(wait_open(clients, silent));
    EXPECT_TRUE(expect_refusal(clients, silent, Refusal::kNoHello));
}

// A guest that stops reading while its host sends: the kernel's buffers
// fill, then the relay's queue for it; past 2 MiB the relay gives up on the
// guest rather than hold more, and the host plays on.
TEST(RelaySocket, DropsAGuestThatStopsReading)
{
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {}));
    Clients clients;
    Hosted host = open_room(clients, relay.port);
    Client &guest = join(clients, relay.port, host.room.code);
    expect_signal(clients, guest, kJoined);
    expect_signal(clients, *host.client, kGuestIn);
    read_on(guest, false);
    // 64 MiB at most, within the flood limit's burst (1000 messages)
    Bytes message;
    bool out = false;
    for (int i = 0; i < 1000 && !out; ++i) {
        send(clients, *host.client, peer_message(kPicture, kMaxMessage, static_cast<uint8_t>(i)));
        pump(clients, 1);
        while (!host.client->received.empty()) {
            message = host.client->received.front();
            host.client->received.pop_front();
            out = out || message == encode_signal(kGuestOut);
        }
    }
    EXPECT_TRUE(out || (receive(clients, *host.client, message) && message == encode_signal(kGuestOut)))
        << "the relay kept queueing for a guest that reads nothing";
    // what was in the kernel's buffers still comes, then the reason
    read_on(guest, true);
    EXPECT_TRUE(wait_closed(clients, guest, 10000));
    RefusedMessage refused;
    ASSERT_FALSE(guest.received.empty());
    const Bytes &last = guest.received.back();
    EXPECT_TRUE(decode(last.data(), last.size(), refused) && refused.reason == Refusal::kTooSlow);
    EXPECT_EQ(guest.close_status, 1008);
    EXPECT_FALSE(host.client->closed);
}

TEST(RelaySocket, ClosesARoomWhereNothingPassedForTheIdleTime)
{
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--idle-timeout", "2"}));
    Clients clients;
    Hosted busy = open_room(clients, relay.port);
    Client &busy_guest = join(clients, relay.port, busy.room.code);
    expect_signal(clients, busy_guest, kJoined);
    Hosted quiet = open_room(clients, relay.port);
    Client &quiet_guest = join(clients, relay.port, quiet.room.code);
    expect_signal(clients, quiet_guest, kJoined);

    // the busy room passes a message every quarter second for 4 s; the
    // quiet one is closed, guest and host
    bool quiet_closed = false;
    for (int i = 0; i < 16; ++i) {
        send(clients, busy_guest, encode(PictureAck{static_cast<uint32_t>(i + 1)}));
        pump(clients, 250);
        quiet_closed = quiet_closed || quiet.client->closed;
    }
    EXPECT_TRUE(quiet_closed || wait_closed(clients, *quiet.client));
    EXPECT_FALSE(busy.client->closed);
    EXPECT_FALSE(busy_guest.closed);
    auto refusal_in = [](const Client &c) {
        for (const Bytes &m : c.received) {
            RefusedMessage r;
            if (decode(m.data(), m.size(), r))
                return static_cast<int>(r.reason);
        }
        return -1;
    };
    EXPECT_EQ(refusal_in(*quiet.client), static_cast<int>(Refusal::kIdle));
    EXPECT_EQ(refusal_in(quiet_guest), static_cast<int>(Refusal::kIdle));
    EXPECT_TRUE(quiet_guest.closed);
}

// A host gone without its bye (a reloaded page, a killed program, a dead
// network the relay notices by its silence) keeps its room: the guest is
// told it waits and is not closed, the host's ticket brings it back to the
// same guest, and only the end of the wait ends the room.
TEST(RelaySocket, AHostGoneWithoutAGoodbyeKeepsItsRoomForItsWait)
{
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--silence-timeout", "3", "--host-wait", "2"}));
    Clients clients;
    Hosted host = open_room(clients, relay.port);
    Client &guest = join(clients, relay.port, host.room.code);
    expect_signal(clients, guest, kJoined);
    expect_signal(clients, *host.client, kGuestIn);

    // a keep-alive is answered to its sender alone, its stamp unchanged
    send(clients, guest, encode(KeepAlive{false, 0xfeedf00d}));
    Bytes got;
    ASSERT_TRUE(receive(clients, guest, got));
    EXPECT_EQ(got, encode(KeepAlive{true, 0xfeedf00d}));
    send(clients, guest, encode(PeerAlive{5, 0, 0}));
    ASSERT_TRUE(receive(clients, *host.client, got));
    EXPECT_EQ(got, encode(PeerAlive{5, 0, 0})) << "the keep-alive's answer went to the host";

    // gone without a bye: the guest waits
    hang_up(clients, *host.client);
    ASSERT_TRUE(receive(clients, guest, got));
    EXPECT_EQ(got, encode(HostAway{2}));
    HostHello again;
    again.reclaim = true;
    again.code = host.room.code;
    again.ticket = host.room.ticket;
    Hosted back = open_room(clients, relay.port, encode(again));
    EXPECT_EQ(back.room.code, host.room.code);
    expect_signal(clients, *back.client, kGuestIn);
    expect_signal(clients, guest, kHostBack);

    // the host falls silent (its connection open) while the guest talks on:
    // the relay hangs up on it past the silence limit, and the room waits
    // 2 s more before it ends with "host gone"
    keep_talking(clients, {&guest}, 4000);
    EXPECT_TRUE(back.client->closed) << "a silent host was kept";
    EXPECT_EQ(news(guest), std::vector<Bytes>{encode(HostAway{2})});
    EXPECT_FALSE(guest.closed);
    keep_talking(clients, {&guest}, 2500);
    EXPECT_EQ(news(guest), std::vector<Bytes>{encode_signal(kHostGone)});
    EXPECT_TRUE(wait_closed(clients, guest));

    // a guest may join a room that waits for its host, and hears that it does
    Hosted third = open_room(clients, relay.port);
    hang_up(clients, *third.client);
    Client &early = join(clients, relay.port, third.room.code);
    expect_signal(clients, early, kJoined);
    ASSERT_TRUE(receive(clients, early, got));
    HostAway away;
    EXPECT_TRUE(decode(got.data(), got.size(), away) && away.seconds <= 2);
}

// The relay itself paused (SIGSTOP, as a stalled machine or network looks to
// its clients) for longer than its silence limit: when it goes on, nobody is
// taken for silent, and the keep-alives that waited in the sockets are
// answered.
TEST(RelaySocket, ARelayThatWasPausedHoldsItsPauseAgainstNobody)
{
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--silence-timeout", "3"}));
    Clients clients;
    Hosted host = open_room(clients, relay.port);
    Client &guest = join(clients, relay.port, host.room.code);
    expect_signal(clients, guest, kJoined);
    expect_signal(clients, *host.client, kGuestIn);
    ASSERT_EQ(kill(relay.pid, SIGSTOP), 0);
    keep_talking(clients, {host.client, &guest}, 5000);
    ASSERT_EQ(kill(relay.pid, SIGCONT), 0);
    keep_talking(clients, {host.client, &guest}, 1500);
    EXPECT_FALSE(host.client->closed);
    EXPECT_FALSE(guest.closed);
    for (Client *c : {host.client, &guest}) {
        int answers = 0;
        for (const Bytes &m : c->received) {
            EXPECT_EQ(m[0], kKeepAliveAnswer) << "reason " << (m.size() > 1 ? static_cast<int>(m[1]) : -1);
            answers += m[0] == kKeepAliveAnswer;
        }
        EXPECT_GE(answers, 12) << "the keep-alives of the pause and after";
    }
}

TEST(RelaySocket, LetsInBrowsersOfTheAllowedOriginsAndClientsWithoutOne)
{
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--allow-origin", "https://duel.example", "--allow-origin",
                                    "http://127.0.0.1:8000"}));
    Clients clients;
    struct Case {
        const char *origin;
        const char *path;
        bool let_in;
    } cases[] = {
        {nullptr, "/relay", true},
        {"https://duel.example", "/relay", true},
        {"http://127.0.0.1:8000", "/relay", true},
        {"https://evil.example", "/relay", false},
        {"http://duel.example", "/relay", false},
        {"https://duel.example.evil.example", "/relay", false},
        {"null", "/relay", false},
        {nullptr, "/", false},
        {nullptr, "/relay/x", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.origin ? c.origin : "(no Origin)") + " " + c.path);
        Client &client = connect(clients, relay.port, c.origin, c.path);
        EXPECT_EQ(wait_open(clients, client), c.let_in);
        if (c.let_in) {
            send(clients, client, host_hello());
            Bytes message;
            RoomMessage room;
            EXPECT_TRUE(receive(clients, client, message) && decode(message.data(), message.size(), room));
        }
    }
}

TEST(RelaySocket, GivesAHostItsCodeBackAfterARestartWithTheSameKey)
{
    std::string key = "/tmp/qc-relay-key-" + std::to_string(getpid());
    {
        std::ofstream out(key, std::ios::binary);
        out << "0123456789abcdef0123456789abcdef-a test key";
    }
    Relay first;
    ASSERT_TRUE(start_relay(first, {"--key-file", key}, quiet_port()));
    Clients clients;
    Hosted before = open_room(clients, first.port);

    // on the same relay, the same host connecting again takes its room over
    // with its guest
    Client &guest = join(clients, first.port, before.room.code);
    expect_signal(clients, guest, kJoined);
    expect_signal(clients, *before.client, kGuestIn);
    HostHello again;
    again.reclaim = true;
    again.code = before.room.code;
    again.ticket = before.room.ticket;
    Hosted taken = open_room(clients, first.port, encode(again));
    EXPECT_EQ(taken.room.code, before.room.code);
    expect_signal(clients, *taken.client, kGuestIn);
    EXPECT_TRUE(expect_refusal(clients, *before.client, Refusal::kReplaced));
    send(clients, *taken.client, peer_message(kPicture, 20, 1));
    Bytes got;
    EXPECT_TRUE(receive(clients, guest, got));
    EXPECT_EQ(got, peer_message(kPicture, 20, 1));

    EXPECT_EQ(stop_relay(first), 0);
    pump(clients, 200);
    EXPECT_TRUE(wait_closed(clients, *taken.client));

    // a new relay on the same port with the same key: the same code for
    // the host that shows its ticket, and guests find it there
    Relay second;
    ASSERT_TRUE(start_relay(second, {"--key-file", key}, first.port));
    Hosted after = open_room(clients, second.port, encode(again));
    EXPECT_EQ(after.room.code, before.room.code);
    Client &guest2 = join(clients, second.port, before.room.code);
    expect_signal(clients, guest2, kJoined);
    expect_signal(clients, *after.client, kGuestIn);

    // A stopping relay closes every connection in turn, here the host's
    // (the older) first: its going must not reach the guest as "host gone",
    // which would end the guest for good instead of letting it wait for
    // the relay to come back.
    EXPECT_EQ(stop_relay(second), 0);
    EXPECT_TRUE(wait_closed(clients, *after.client));
    EXPECT_TRUE(wait_closed(clients, guest2));
    for (const Bytes &message : guest2.received)
        EXPECT_NE(message.at(0), kHostGone) << "the stopping relay told the guest its host had gone";

    // a relay with another key knows no such ticket
    Relay other;
    ASSERT_TRUE(start_relay(other, {}));
    Client &stranger = connect(clients, other.port);
    ASSERT_TRUE(wait_open(clients, stranger));
    send(clients, stranger, encode(again));
    EXPECT_TRUE(expect_refusal(clients, stranger, Refusal::kBadTicket));
    unlink(key.c_str());
}

TEST(RelaySocket, CommandLine)
{
    std::string err;
    EXPECT_EQ(run_relay({"--help"}, &err), 0);
    struct Case {
        std::vector<std::string> args;
        const char *named;  // what the line must name
    } cases[] = {
        {{}, "--listen"},
        {{"--listen"}, "--listen"},
        {{"--listen", "127.0.0.1"}, "127.0.0.1"},
        {{"--listen", "127.0.0.1:65536"}, "65536"},
        {{"--listen", "256.0.0.1:80"}, "256.0.0.1"},
        {{"--listen", "::1:80"}, "::1"},
        {{"--listen", "127.0.0.1:0", "--max-rooms", "0"}, "--max-rooms"},
        {{"--listen", "127.0.0.1:0", "--idle-timeout", "ten"}, "--idle-timeout"},
        {{"--listen", "127.0.0.1:0", "--allow-origin", "https://x.example/page"}, "--allow-origin"},
        {{"--listen", "127.0.0.1:0", "--key-file", "/nonexistent/key"}, "/nonexistent/key"},
        {{"--listen", "127.0.0.1:0", "--frobnicate"}, "--frobnicate"},
        {{"--listen", "127.0.0.1:0", "--cert", "/etc/hostname"}, "--key"},
        {{"--listen", "127.0.0.1:0", "--key", "/nonexistent/relay.key"}, "/nonexistent/relay.key"},
        {{"--listen", "127.0.0.1:0", "stray"}, "stray"},
    };
    for (const Case &c : cases) {
        std::string args;
        for (const std::string &a : c.args)
            args += a + " ";
        SCOPED_TRACE(args);
        EXPECT_EQ(run_relay(c.args, &err), 64);
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// --cert and --key, with a CA made for the test: clients that trust it
// reach the relay over TLS; a client that trusts only the system's store,
// one that expects another name, and one without TLS do not.
TEST(RelaySocket, ServesTlsWithItsCertificateAndOnlyThat)
{
    std::string dir = "/tmp/qc-relay-tls-" + std::to_string(getpid());
    std::string make = "set -e; mkdir -p " + dir + " && cd " + dir +
                       " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                       " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Quarry Clash test CA' 2>/dev/null"
                       " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                       " -keyout relay.key -out relay.csr -subj '/CN=localhost' 2>/dev/null"
                       " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n"
                       "extendedKeyUsage=serverAuth\\n' >ext"
                       " && openssl x509 -req -in relay.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
                       " -extfile ext -out relay.pem 2>/dev/null";
    ASSERT_EQ(system(make.c_str()), 0) << "openssl could not make the test's certificates";
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--cert", dir + "/relay.pem", "--key", dir + "/relay.key"}));
    EXPECT_NE(relay_output(relay).find("(TLS)"), std::string::npos);

    Clients trusting(true, (dir + "/ca.pem").c_str());
    Client &host = connect(trusting, relay.port, nullptr, "/relay", "localhost");
    ASSERT_TRUE(wait_open(trusting, host));
    send(trusting, host, host_hello());
    Bytes message;
    RoomMessage room;
    ASSERT_TRUE(receive(trusting, host, message) && decode(message.data(), message.size(), room));
    Client &guest = connect(trusting, relay.port, nullptr, "/relay", "localhost");
    ASSERT_TRUE(wait_open(trusting, guest));
    send(trusting, guest, join_hello(room.code));
    expect_signal(trusting, guest, kJoined);
    expect_signal(trusting, host, kGuestIn);
    send(trusting, host, peer_message(kPicture, 5000, 7));
    ASSERT_TRUE(receive(trusting, guest, message));
    EXPECT_EQ(message, peer_message(kPicture, 5000, 7));

    Client &wrong_name = connect(trusting, relay.port, nullptr, "/relay", "relay.example");
    EXPECT_FALSE(wait_open(trusting, wrong_name)) << "a certificate for localhost passed for relay.example";
    Clients system_store(true, nullptr);
    Client &stranger = connect(system_store, relay.port, nullptr, "/relay", "localhost");
    EXPECT_FALSE(wait_open(system_store, stranger)) << "the test's CA passed without being trusted";
    Clients plain;
    Client &no_tls = connect(plain, relay.port);
    EXPECT_FALSE(wait_open(plain, no_tls)) << "plain WebSocket got through on the TLS port";
    EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

namespace {

// HAProxy with relay/haproxy.cfg in front of two relays, stopped with the
// test. It cannot say which port it took: a random high one, tried again
// if taken.
struct Haproxy {
    std::string config, pid_file;
    int front = 0;
    ~Haproxy()
    {
        std::ifstream in(pid_file);
        int pid = 0;
        if (in >> pid && pid > 0)
            kill(pid, SIGTERM);
        unlink(pid_file.c_str());
        unlink(config.c_str());
    }
};

bool start_haproxy(Haproxy &proxy, int relay1, int relay2)
{
    proxy.config = "/tmp/qc-relay-haproxy-" + std::to_string(getpid()) + ".cfg";
    proxy.pid_file = proxy.config + ".pid";
    for (int attempt = 0; attempt < 10 && !proxy.front; ++attempt) {
        int port = 20000 + static_cast<int>((getpid() * 7919 + attempt * 104729) % 40000);
        std::string make = "sed -e 's/127.0.0.1:7420/127.0.0.1:" + std::to_string(port) +
                           "/; s/127.0.0.1:7421/127.0.0.1:" + std::to_string(relay1) +
                           "/; s/127.0.0.1:7422/127.0.0.1:" + std::to_string(relay2) + "/' " +
                           QC_SOURCE_DIR "/relay/haproxy.cfg >" + proxy.config + " && haproxy -D -q -p " +
                           proxy.pid_file + " -f " + proxy.config;
        if (system(make.c_str()) == 0)
            proxy.front = port;
    }
    return proxy.front != 0;
}

}  // namespace

// Two relays behind HAProxy with relay/haproxy.cfg (its ports changed to
// free ones): every room is reached through the balancer, host and guest on
// the same relay, and rooms land on both; open rooms and quick matches meet
// on one of them.
TEST(RelaySocket, TwoRelaysBehindHaproxyRouteByRoomCode)
{
    std::string key = "/tmp/qc-relay-fleet-key-" + std::to_string(getpid());
    {
        std::ofstream out(key, std::ios::binary);
        out << "a shared key of the two relays of this test, 32 bytes or more";
    }
    Relay relays[2];
    for (Relay &r : relays)
        ASSERT_TRUE(start_relay(r, {"--key-file", key, "--hellos-per-minute", "1000"}));

    Haproxy proxy;
    ASSERT_TRUE(start_haproxy(proxy, relays[0].port, relays[1].port)) << "haproxy did not start";
    int front = proxy.front;

    Clients clients;
    int on[2] = {0, 0};
    for (int room = 0; room < 64 && !(on[0] >= 2 && on[1] >= 2); ++room) {
        SCOPED_TRACE("room " + std::to_string(room));
        // the host: a code from any relay, then the room reclaimed through
        // a URL that names it
        Hosted first = open_room(clients, front);
        // (with its bye: a host that only hangs up leaves its room waiting)
        send(clients, *first.client, encode(ByeMessage{}));
        hang_up(clients, *first.client);
        std::string query = "/relay?room=" + std::string(first.room.code.symbols, kCodeLength);
        HostHello again;
        again.reclaim = true;
        again.code = first.room.code;
        again.ticket = first.room.ticket;
        Client &host = connect(clients, front, nullptr, query.c_str());
        ASSERT_TRUE(wait_open(clients, host));
        send(clients, host, encode(again));
        Bytes message;
        RoomMessage reopened;
        ASSERT_TRUE(receive(clients, host, message) && decode(message.data(), message.size(), reopened));
        EXPECT_EQ(reopened.code, first.room.code);

        Client &guest = connect(clients, front, nullptr, query.c_str());
        ASSERT_TRUE(wait_open(clients, guest));
        send(clients, guest, join_hello(first.room.code));
        expect_signal(clients, guest, kJoined);
        expect_signal(clients, host, kGuestIn);
        send(clients, guest, encode(PictureAck{static_cast<uint32_t>(room + 1)}));
        ASSERT_TRUE(receive(clients, host, message));
        EXPECT_EQ(message, encode(PictureAck{static_cast<uint32_t>(room + 1)}));

        // which relay has it: there a second guest finds the room full
        for (int r = 0; r < 2; ++r) {
            Client &probe = join(clients, relays[r].port, first.room.code);
            Bytes answer;
            RefusedMessage refused;
            ASSERT_TRUE(receive(clients, probe, answer) && decode(answer.data(), answer.size(), refused));
            if (refused.reason == Refusal::kRoomFull)
                ++on[r];
            else
                EXPECT_EQ(refused.reason, Refusal::kUnknownRoom);
        }
        EXPECT_EQ(on[0] + on[1], room + 1) << "each room on exactly one relay";
    }
    EXPECT_GE(on[0], 2);
    EXPECT_GE(on[1], 2);

    // open rooms and quick matches all name the room "any": they reach one
    // relay, where each quick match finds the room opened before it
    int quick_on[2] = {0, 0};
    for (int pair = 0; pair < 4; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        Client &first = connect(clients, front, nullptr, "/relay?room=any");
        ASSERT_TRUE(wait_open(clients, first));
        send(clients, first, pair % 2 ? encode(QuickHello()) : encode_open(HostHello()));
        Bytes message;
        RoomMessage room;
        ASSERT_TRUE(receive(clients, first, message) && decode(message.data(), message.size(), room));
        Client &second = connect(clients, front, nullptr, "/relay?room=any");
        ASSERT_TRUE(wait_open(clients, second));
        send(clients, second, encode(QuickHello()));
        MatchedMessage matched;
        ASSERT_TRUE(receive(clients, second, message) && decode(message.data(), message.size(), matched))
            << "the second quick match did not meet the first";
        EXPECT_EQ(matched.code, room.code);
        expect_signal(clients, second, kJoined);
        expect_signal(clients, first, kGuestIn);
        for (int r = 0; r < 2; ++r) {
            Client &probe = join(clients, relays[r].port, room.code);
            Bytes answer;
            RefusedMessage refused;
            ASSERT_TRUE(receive(clients, probe, answer) && decode(answer.data(), answer.size(), refused));
            quick_on[r] += refused.reason == Refusal::kRoomFull;
        }
    }
    EXPECT_TRUE((quick_on[0] == 4 && quick_on[1] == 0) || (quick_on[0] == 0 && quick_on[1] == 4))
        << "open rooms on both relays: " << quick_on[0] << " and " << quick_on[1];
    unlink(key.c_str());
}

// ---- the relay on the public internet -------------------------------------------

namespace {

Bytes join_bytes(char symbol)
{
    RoomCode code;
    std::fill(code.symbols, code.symbols + kCodeLength, symbol);
    return join_hello(code);
}

// What a first message sent by hand got: the refusal's reason, or -1 for
// another answer (or none).
int raw_refusal(Raw &raw, const Bytes &hello)
{
    Bytes message;
    RefusedMessage refused;
    if (!raw_frame(raw, 2, hello) || !raw_message(raw, message) ||
        !decode(message.data(), message.size(), refused))
        return -1;
    return static_cast<int>(refused.reason);
}

// A host by hand: connected, its first message sent, its room's code.
bool raw_host(Raw &raw, int port, RoomMessage &room)
{
    Bytes message;
    return raw_connect(raw, port) && raw_upgrade(raw) && raw_frame(raw, 2, host_hello()) &&
           raw_message(raw, message) && decode(message.data(), message.size(), room);
}

size_t lines_of(const std::string &text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

// Bare TCP connections from one address, far more than the relay has
// descriptors for: the relay takes a few of them, closes the rest at once,
// still gives another client its room, and says so in a line or two (not a
// line for every accept that fails, as a relay out of descriptors does).
TEST(RelaySocket, ADescriptorFloodFromOneClientLeavesRoomForOthers)
{
    // the relay gets 400 descriptors (posix_spawn passes the limit on); this
    // test needs more than that itself
    rlimit mine;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &mine), 0);
    ASSERT_GE(mine.rlim_max, 1200u) << "the test needs 1200 descriptors";
    rlimit small = mine;
    small.rlim_cur = 400;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
    Relay relay;
    bool started = start_relay(relay, {});
    rlimit big = mine;
    big.rlim_cur = std::max<rlim_t>(mine.rlim_cur, 1200);
    setrlimit(RLIMIT_NOFILE, &big);
    ASSERT_TRUE(started);

    std::vector<std::unique_ptr<Raw>> flood;
    for (int i = 0; i < 600; ++i) {
        flood.push_back(std::make_unique<Raw>());
        raw_connect(*flood.back(), relay.port, "127.0.0.2");
    }
    Clients clients;
    auto begun = std::chrono::steady_clock::now();
    Hosted host = open_room(clients, relay.port);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    EXPECT_LT(took.count(), 2000) << "the host waited for its room";
    // the flood keeps coming while the host plays
    for (int i = 0; i < 300; ++i) {
        Raw more;
        raw_connect(more, relay.port, "127.0.0.2");
    }
    pump(clients, 200);
    EXPECT_FALSE(host.client->closed);
    std::string out = relay_output(relay);
    EXPECT_LE(lines_of(out), 4u) << out.substr(0, 2000);
    EXPECT_NE(out.find("from 127.0.0.2, the most from one client"), std::string::npos) << out.substr(0, 2000);
    flood.clear();
    setrlimit(RLIMIT_NOFILE, &mine);
}

// lws answers pings by itself: a flood of them must still count, and close
// the connection, while a keep-alive a second does not.
TEST(RelaySocket, CountsPingsInTheFloodLimit)
{
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--messages-per-second", "50"}));
    Raw calm;
    RoomMessage room;
    ASSERT_TRUE(raw_host(calm, relay.port, room));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(raw_frame(calm, 9, Bytes{'k', 'e', 'e', 'p'}));
        usleep(300 * 1000);
    }

    Raw flood;
    RoomMessage other;
    ASSERT_TRUE(raw_host(flood, relay.port, other));
    Bytes message;
    // 20,000 empty pings as fast as the socket takes them, at most 3 s
    Bytes pings;
    for (int i = 0; i < 20000; ++i)
        pings.insert(pings.end(), {0x89, 0x80, 1, 2, 3, 4});
    size_t at = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (at < pings.size() && std::chrono::steady_clock::now() < until) {
        ssize_t put = ::send(flood.fd, pings.data() + at, pings.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && errno != EAGAIN)
            break;
        at += put > 0 ? static_cast<size_t>(put) : 0;
    }
    RefusedMessage refused;
    ASSERT_TRUE(raw_message(flood, message, 3000)) << "the ping flood went on unrefused";
    ASSERT_TRUE(decode(message.data(), message.size(), refused));
    EXPECT_EQ(refused.reason, Refusal::kFlood);

    // the calm one is still there: its room answers a guest
    Clients clients;
    Client &guest = join(clients, relay.port, room.code);
    expect_signal(clients, guest, kJoined);
}

// Behind HAProxy every connection comes from the proxy: the relays take
// the client's address from its X-Forwarded-For, so one client's guesses
// use up its own first messages only. A client that is no trusted proxy
// gains nothing by sending the header itself.
TEST(RelaySocket, CountsEachClientByItsOwnAddressBehindHaproxyOnly)
{
    std::vector<std::string> args = {"--trusted-proxy", "127.0.0.1", "--hellos-per-minute", "3"};
    Relay relays[2];
    for (Relay &r : relays)
        ASSERT_TRUE(start_relay(r, args));
    Haproxy proxy;
    ASSERT_TRUE(start_haproxy(proxy, relays[0].port, relays[1].port)) << "haproxy did not start";

    // one code in every URL, so all go to the same relay
    const char *path = "/relay?room=K7QM4XPA";
    Clients clients;
    clients.source = "127.0.0.2";
    for (int i = 0; i < 4; ++i) {
        Client &guess = connect(clients, proxy.front, nullptr, path);
        ASSERT_TRUE(wait_open(clients, guess));
        send(clients, guess, join_bytes('Q'));
        EXPECT_TRUE(expect_refusal(clients, guess, i < 3 ? Refusal::kUnknownRoom : Refusal::kTooManyJoins))
            << "guess " << i;
    }
    clients.source = "127.0.0.3";
    Client &host = connect(clients, proxy.front, nullptr, path);
    ASSERT_TRUE(wait_open(clients, host));
    send(clients, host, host_hello());
    Bytes message;
    RoomMessage room;
    ASSERT_TRUE(receive(clients, host, message));
    EXPECT_TRUE(decode(message.data(), message.size(), room)) << "another client's host was refused";

    // straight to a relay, each time claiming another address
    for (int i = 0; i < 4; ++i) {
        Raw forger;
        ASSERT_TRUE(raw_connect(forger, relays[0].port, "127.0.0.4"));
        ASSERT_TRUE(raw_upgrade(forger, "X-Forwarded-For: 10.0.0." + std::to_string(i + 1) + "\r\n"));
        EXPECT_EQ(raw_refusal(forger, join_bytes('2')),
                  static_cast<int>(i < 3 ? Refusal::kUnknownRoom : Refusal::kTooManyJoins))
            << "forged " << i;
    }
}

// A guest that reads nothing, its host sending one-byte messages: the
// relay counts what each costs it, and how many wait, so the guest is
// dropped once some thousands wait in the relay, not two million (what a
// 2 MiB cap on their bytes alone lets in, at 70 bytes of memory each).
// The kernel's buffers take their share first: some megabytes.
TEST(RelaySocket, CountsASlowReadersQueueByWhatItCosts)
{
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--messages-per-second", "1000000"}));
    Raw host;
    RoomMessage room;
    ASSERT_TRUE(raw_host(host, relay.port, room));
    Bytes message;
    Raw guest;
    ASSERT_TRUE(raw_connect(guest, relay.port, "", "127.0.0.1", 4096) && raw_upgrade(guest));
    ASSERT_TRUE(raw_frame(guest, 2, join_hello(room.code)) && raw_message(guest, message));
    ASSERT_TRUE(raw_message(host, message) && message == encode_signal(kGuestIn));

    // up to 2,500,000 one-byte pictures, 2.5 MB of bytes
    Bytes frames;
    for (int i = 0; i < 10000; ++i)
        frames.insert(frames.end(), {0x82, 0x81, 1, 2, 3, 4, static_cast<uint8_t>(kPicture ^ 1)});
    size_t sent = 0, at = 0;
    bool out = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!out && sent < 2500000 && std::chrono::steady_clock::now() < until) {
        ssize_t put = ::send(host.fd, frames.data() + at, frames.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        at += put > 0 ? static_cast<size_t>(put) : 0;
        if (at == frames.size()) {
            at = 0;
            sent += 10000;
        }
        while (raw_message(host, message, put > 0 ? 0 : 1))
            out = out || message == encode_signal(kGuestOut);
    }
    until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!out && std::chrono::steady_clock::now() < until && raw_message(host, message, 100))
        out = message == encode_signal(kGuestOut);
    EXPECT_TRUE(out) << "the guest was not dropped after " << sent << " messages";
    std::ifstream status("/proc/" + std::to_string(relay.pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM", 0) == 0)
            printf("after %zu messages, the relay's memory at its peak:%s\n", sent, line.c_str() + 6);
}

// Ten addresses of one IPv6 /64 are one client; one of another /64 is
// another. In a network namespace of the test's own (root, or user
// namespaces), so that the addresses are there and nowhere else.
TEST(RelaySocket, CountsAnIpv6ClientByItsSlash64)
{
    std::string setup = "true";
    for (int i = 1; i <= 10; ++i)
        setup += " && ip -6 addr add 2001:db8:7:7::" + std::to_string(i) + "/128 dev lo nodad";
    setup += " && ip -6 addr add 2001:db8:7:8::1/128 dev lo nodad";
    OwnNetwork network(setup);
    if (!network.ok)
        GTEST_SKIP() << network.why;

    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--listen", "[2001:db8:7:7::1]:0", "--hellos-per-minute", "5"}));
    int refused = 0;
    for (int i = 1; i <= 10; ++i) {
        Raw guess;
        ASSERT_TRUE(raw_connect(guess, relay.port, "2001:db8:7:7::" + std::to_string(i), "2001:db8:7:7::1"));
        ASSERT_TRUE(raw_upgrade(guess));
        refused += raw_refusal(guess, join_bytes('3')) == static_cast<int>(Refusal::kTooManyJoins);
    }
    EXPECT_EQ(refused, 5) << "ten addresses of one /64 counted as more than one client";
    Raw other;
    ASSERT_TRUE(raw_connect(other, relay.port, "2001:db8:7:8::1", "2001:db8:7:7::1") && raw_upgrade(other));
    EXPECT_EQ(raw_refusal(other, join_bytes('3')), static_cast<int>(Refusal::kUnknownRoom));
    stop_relay(relay);
}
