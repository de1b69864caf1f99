// What a host and a guest make of the relay's messages once the room is
// open, without a socket: the host's memory of player 2's buttons between two
// passes, and which refusals end a guest or make a host ask for a new room.
// (The answers to the first message, and bad bytes of every kind, are played
// through the real desktop link in online_link_hostile.)
#include "session.h"

#include <gtest/gtest.h>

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

void receive(Session &s, const Bytes &message)
{
    session_receive(s, message.data(), message.size());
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
