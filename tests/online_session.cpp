// What a host and a guest make of the relay's messages once the room is
// open, without a socket: the host's memory of player 2's buttons between two
// passes, and which refusals end a guest or make a host ask for a new room.
// (The answers to the first message, and bad bytes of every kind, are played
// through the real desktop link in online_link_hostile.)
#include "session.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qc_online;

namespace {

Bytes room_message()
{
    RoomMessage room;
    EXPECT_TRUE(parse_room_code("K7QM-4XPA", room.code));
    for (size_t i = 0; i < kTicketLength; ++i)
        room.ticket.bytes[i] = static_cast<uint8_t>(i);
    return encode(room);
}

Bytes input(uint32_t frame, int buttons)
{
    InputMessage in;
    in.frame = frame;
    in.buttons = static_cast<uint8_t>(buttons);
    return encode(in);
}

void receive(Session &s, const Bytes &message, int64_t now_ms = 0)
{
    session_receive(s, message.data(), message.size(), now_ms);
}

std::string title(Session &s)
{
    char text[256];
    session_title(s, text, sizeof text);
    return s.title;
}

// The types of the messages a tick asks to send.
std::vector<int> types(const Reply &reply)
{
    std::vector<int> out;
    for (const Bytes &b : reply.send)
        out.push_back(b[0]);
    return out;
}

Session open_host()
{
    Session s;
    s.host = true;
    receive(s, room_message());
    EXPECT_EQ(s.phase, Phase::kOpen);
    receive(s, encode_signal(kGuestIn));
    return s;
}

Session open_guest()
{
    Session s;
    EXPECT_TRUE(parse_room_code("K7QM-4XPA", s.code));
    receive(s, encode_signal(kJoined));
    EXPECT_EQ(s.phase, Phase::kOpen);
    return s;
}

}  // namespace

TEST(OnlineSession, APressThatComesAndGoesBetweenTwoPassesIsSeenForOnePass)
{
    Session s = open_host();
    // both messages of a press reach the host before its next pass, as after
    // a retransmission
    receive(s, input(1, kButtonUp));
    receive(s, input(2, 0));
    EXPECT_EQ(session_host_input(s).buttons, kButtonUp);
    EXPECT_EQ(session_host_input(s).buttons, 0) << "the press outlived its pass";

    // a button held stays down pass after pass; its release shows at once
    receive(s, input(3, kButtonFire));
    EXPECT_EQ(session_host_input(s).buttons, kButtonFire);
    EXPECT_EQ(session_host_input(s).buttons, kButtonFire);
    receive(s, input(4, 0));
    EXPECT_EQ(session_host_input(s).buttons, 0);

    // a press of a guest that left is not the next guest's
    receive(s, input(5, kButtonDown));
    receive(s, encode_signal(kGuestOut));
    receive(s, encode_signal(kGuestIn));
    OnlineInput in = session_host_input(s);
    EXPECT_EQ(in.guest_in, 1);
    EXPECT_EQ(in.buttons, 0);

    // nor a press that came just before the relay went away
    receive(s, input(1, kButtonDown));
    EXPECT_TRUE(session_lost(s, 1000, "the relay at ws://127.0.0.1:1/relay closed the connection"));
    in = session_host_input(s);
    EXPECT_EQ(in.guest_in, 0);
    EXPECT_EQ(in.buttons, 0);
}

TEST(OnlineSession, RefusalsOnceOpen)
{
    struct Case {
        Refusal reason;
        bool guest_ends;  // else it tries again: the relay may be coming back
        bool host_new_room;
    } cases[] = {
        {Refusal::kUnknownRoom, false, false},   // the host has not reclaimed its room yet
        {Refusal::kRoomFull, false, false},      // the relay still holds the guest of before
        {Refusal::kTooManyJoins, false, false},  // reconnecting quickly
        {Refusal::kBadTicket, true, true},       // a relay with another key
        {Refusal::kFlood, true, false},
        {Refusal::kIdle, true, false},
        {Refusal::kVersion, true, false},
        {static_cast<Refusal>(200), true, false},  // a reason of a newer relay
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        RefusedMessage refused;
        refused.reason = c.reason;

        Session guest = open_guest();
        receive(guest, encode(refused));
        EXPECT_EQ(guest.phase, c.guest_ends ? Phase::kEnded : Phase::kOpen);
        if (c.guest_ends) {
            EXPECT_EQ(guest.why.rfind("the relay refused: ", 0), 0u) << guest.why;
        }

        // the host plays on whatever it is told; its next hello asks for
        // its room back unless the relay cannot know its ticket
        Session host = open_host();
        receive(host, encode(refused));
        EXPECT_EQ(host.phase, Phase::kOpen);
        Hello hello = [&] {
            Bytes b = session_hello(host);
            return decode_hello(b.data(), b.size());
        }();
        ASSERT_EQ(hello.status, HelloStatus::kHost);
        EXPECT_EQ(hello.host.reclaim, !c.host_new_room);
    }
}

TEST(OnlineSession, AGuestWaitsForTheRelayOnlySoLong)
{
    Session s = open_guest();
    s.url_text = "ws://127.0.0.1:1/relay";
    EXPECT_TRUE(session_lost(s, 5000, "the relay at ws://127.0.0.1:1/relay closed the connection"));
    // later losses keep the time of the first
    EXPECT_TRUE(session_lost(s, 5000 + kGuestPatienceMs, "cannot reach the relay at ws://127.0.0.1:1/relay"));
    EXPECT_EQ(s.phase, Phase::kOpen);
    EXPECT_FALSE(session_retry(s, 5001 + kGuestPatienceMs));
    EXPECT_EQ(s.phase, Phase::kEnded);
    EXPECT_EQ(s.why, "lost the relay at ws://127.0.0.1:1/relay");
}

// Both ends through a stall of the relay and of the partner, told apart by
// the relay's answers to keep-alives: the words of each moment, the round
// trip, and the connection given up once the relay has been silent long.
TEST(OnlineSession, EachSideSaysWhatIsHappening)
{
    const std::string code = "Quarry Clash - room K7QM-4XPA - ";
    Session host = open_host();
    EXPECT_EQ(title(host), code + "player 2 is here");
    Bytes answer = encode(KeepAlive{true, 0});

    // the guest's alive at 1000 echoes the host's stamp of 900, held 80 ms
    receive(host, encode(PeerAlive{1000, 900, 80}), 1000);
    EXPECT_EQ(title(host), code + "player 2 is here - 20 ms");
    // an echo of a stamp this side never sent gives no figure
    receive(host, encode(PeerAlive{2000, 5000, 0}), 2000);
    EXPECT_EQ(host.rtt_ms, 20);

    // the relay answers, the guest does not: 3 s after its last word
    receive(host, answer, 4999);
    EXPECT_EQ(title(host), code + "player 2 is here - 20 ms");
    session_tick(host, 5000);
    EXPECT_EQ(title(host), code + "player 2 is not answering");
    receive(host, input(7, 0), 5100);
    EXPECT_EQ(title(host), code + "player 2 is back - 20 ms");
    receive(host, encode(PeerAlive{8000, 7970, 0}), 8000);
    session_tick(host, 5100 + kBackMs);
    EXPECT_EQ(title(host), code + "player 2 is here - 30 ms");

    // nothing from the relay either: lost; given up after kRelayGiveUpMs
    Reply reply = session_tick(host, 8000 + kSilentMs);
    EXPECT_EQ(title(host), code + "relay lost, reconnecting");
    EXPECT_FALSE(reply.give_up);
    EXPECT_TRUE(session_tick(host, 8000 + kRelayGiveUpMs).give_up);
    session_lost(host, 8000 + kRelayGiveUpMs, "the relay at ws://127.0.0.1:1/relay stopped answering");
    EXPECT_EQ(title(host), code + "relay lost, reconnecting");
    receive(host, room_message(), 20000);
    EXPECT_EQ(title(host), code + "relay is back");
    receive(host, encode_signal(kGuestIn), 20010);
    EXPECT_EQ(title(host), code + "player 2 is here");  // its round trip is measured afresh

    // the guest: its host away, then back from a new program
    Session guest = open_guest();
    EXPECT_EQ(title(guest), code + "the host is here");
    receive(guest, encode(HostAway{60}), 100);
    EXPECT_EQ(title(guest), code + "waiting for the host");
    EXPECT_EQ(guest.phase, Phase::kOpen);
    receive(guest, answer, 59000);
    session_tick(guest, 59000);
    EXPECT_EQ(guest.phase, Phase::kOpen) << "only the relay ends the wait";
    guest.screen.shown[0].seq = 40;  // a picture of the host of before
    receive(guest, encode_signal(kHostBack), 59100);
    EXPECT_EQ(title(guest), code + "the host is back");
    EXPECT_EQ(guest_picture(guest.screen), nullptr) << "the new host's pictures start from 1";
    // a host that stops answering, the relay still there
    receive(guest, answer, 62100);
    session_tick(guest, 62100);
    EXPECT_EQ(title(guest), code + "waiting for the host");
    receive(guest, encode_signal(kHostGone), 62200);
    EXPECT_EQ(guest.phase, Phase::kEnded);
    EXPECT_EQ(guest.why, "the host has left the game");
}

// Once a second each: a keep-alive to the relay, and peer alive while the
// partner is in; nothing before the relay's first answer.
TEST(OnlineSession, KeepAlivesGoOnceASecond)
{
    Session host;
    host.host = true;
    EXPECT_TRUE(session_tick(host, 0).send.empty()) << "before the room";
    receive(host, room_message(), 0);
    EXPECT_EQ(types(session_tick(host, 0)), std::vector<int>{kKeepAlive}) << "alone: nobody to tell";
    EXPECT_TRUE(session_tick(host, 999).send.empty());
    receive(host, encode_signal(kGuestIn), 1000);
    EXPECT_EQ(types(session_tick(host, 1000)), (std::vector<int>{kKeepAlive, kPeerAlive}));
    EXPECT_TRUE(session_tick(host, 1500).send.empty());

    // the echo: the newest stamp of the guest, with how long it was held
    receive(host, encode(PeerAlive{777, 1000, 3}), 1600);
    Reply reply = session_tick(host, 2000);
    PeerAlive alive;
    ASSERT_EQ(reply.send.size(), 2u);
    ASSERT_TRUE(decode(reply.send[1].data(), reply.send[1].size(), alive));
    EXPECT_EQ(alive.stamp, 2000u);
    EXPECT_EQ(alive.echo, 777u);
    EXPECT_EQ(alive.held, 400);

    Session guest = open_guest();
    receive(guest, encode(HostAway{60}), 0);
    EXPECT_EQ(types(session_tick(guest, 0)), std::vector<int>{kKeepAlive}) << "no host to tell";
}

// Input goes when it changes, and again after each joining and each return
// of the host; a still guest sends none.
TEST(OnlineSession, TheGuestSendsItsInputWhenItChanges)
{
    Session s = open_guest();
    InputMessage in;
    EXPECT_TRUE(session_guest_input(s, 0, 0, 0, 0, 0, in)) << "the first after joining";
    EXPECT_EQ(in.frame, 1u);
    EXPECT_FALSE(session_guest_input(s, 0, 0, 0, 0, 0, in));
    EXPECT_TRUE(session_guest_input(s, kButtonFire, 0, 0, 0, 0, in));
    EXPECT_EQ(in.frame, 2u);
    EXPECT_FALSE(session_guest_input(s, kButtonFire, 0, 0, 0, 0, in));
    EXPECT_FALSE(session_guest_input(s, kButtonFire | 8, 0, 0, 500, 9, in)) << "off the picture: the same";
    EXPECT_TRUE(session_guest_input(s, kButtonFire, 1, 0, 10, 9, in));
    EXPECT_TRUE(in.pointer_in && in.x == 10 && in.y == 9);
    EXPECT_TRUE(session_guest_input(s, kButtonFire, 1, 1, 10, 9, in));
    receive(s, encode_signal(kHostBack));
    EXPECT_TRUE(session_guest_input(s, kButtonFire, 1, 1, 10, 9, in)) << "the host may be a new program";
    receive(s, encode_signal(kJoined));
    EXPECT_TRUE(session_guest_input(s, kButtonFire, 1, 1, 10, 9, in));
    EXPECT_EQ(in.frame, 6u);
}

// A reloaded page starts with the ticket of before: a relay with another
// key refuses it, and the page opens a new room instead of giving up.
TEST(OnlineSession, ATicketOfBeforeThatIsRefusedGivesANewRoom)
{
    Session s;
    s.host = true;
    ASSERT_TRUE(parse_room_code("K7QM-4XPA", s.code));
    s.have_code = true;
    Bytes hello = session_hello(s);
    EXPECT_TRUE(decode_hello(hello.data(), hello.size()).host.reclaim);
    receive(s, encode(RefusedMessage{Refusal::kBadTicket, kProtocolVersion}));
    EXPECT_TRUE(session_lost(s, 0, "the relay at ws://127.0.0.1:1/relay closed the connection"));
    EXPECT_EQ(s.phase, Phase::kStarting);
    hello = session_hello(s);
    EXPECT_FALSE(decode_hello(hello.data(), hello.size()).host.reclaim);
    Reply reply;
    RoomMessage room;
    ASSERT_TRUE(parse_room_code("2222-3333", room.code));
    Bytes b = encode(room);
    reply = session_receive(s, b.data(), b.size(), 0);
    EXPECT_TRUE(reply.print_room);
    EXPECT_EQ(s.phase, Phase::kOpen);

    // any other refusal at start is the answer
    Session other;
    other.host = true;
    other.have_code = true;
    receive(other, encode(RefusedMessage{Refusal::kTooManyRooms, kProtocolVersion}));
    EXPECT_FALSE(session_lost(other, 0, "closed"));
    EXPECT_EQ(other.phase, Phase::kRefused);
}

