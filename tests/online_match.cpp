// Open rooms and the quick match on a client, without a socket: the first
// message each kind of link sends and the URL it names, the relay's answer
// that makes a quick match a host or a guest, what a guest given its room
// sends when it comes back, the states in words, and the new messages'
// decoders against damaged bytes.
#include "match.h"
#include "session.h"

#include <gtest/gtest.h>

using namespace qc_online;

namespace {

const char kUrl[] = "ws://127.0.0.1:7420/relay";

RoomCode code_of(const char *text)
{
    RoomCode code;
    EXPECT_TRUE(parse_room_code(text, code));
    return code;
}

Bytes room_message()
{
    RoomMessage room;
    room.code = code_of("K7QM-4XPA");
    return encode(room);
}

// the link's clock: any time will do, as long as it is the same for all
const int64_t kNow = 100000;

Reply receive(Session &s, const Bytes &message, int64_t now_ms = kNow)
{
    return session_receive(s, message.data(), message.size(), now_ms);
}

Session begin(bool host, bool open, const char *code)
{
    Session s;
    Url url;
    std::string why;
    EXPECT_TRUE(session_begin_match(s, host, open, kUrl, code, url, why)) << why;
    return s;
}

// The title of the moment (session_title says only when it changed).
std::string title(Session &s)
{
    char text[128];
    if (s.host)
        session_host_title(s, text, sizeof text);
    else
        session_title(s, text, sizeof text);
    return s.title;
}

}  // namespace

TEST(OnlineMatch, EachLinkSaysItsOwnHelloAndNamesTheSharedRoomInItsUrl)
{
    struct Case {
        const char *what;
        bool host, open;
        const char *code;
        Bytes hello;
        std::string query;
    } cases[] = {
        {"a private host", true, false, nullptr, encode(HostHello()), ""},
        {"an open host", true, true, nullptr, encode_open(HostHello()), kMatchRoomQuery},
        {"a quick match", false, false, "any", encode(QuickHello()), kMatchRoomQuery},
        {"a guest of a code", false, false, "K7QM-4XPA", [] {
             JoinHello j;
             j.code = code_of("K7QM-4XPA");
             return encode(j);
         }(), "?room=K7QM4XPA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session s = begin(c.host, c.open, c.code);
        EXPECT_EQ(session_hello(s), c.hello);
        EXPECT_EQ(session_room_query(s), c.query);
    }
    // only the word itself asks for a quick match
    for (const char *word : {"ANY", "any ", "anyone", ""}) {
        Session s;
        Url url;
        std::string why;
        EXPECT_FALSE(session_begin_match(s, false, false, kUrl, word, url, why)) << word;
    }
}

TEST(OnlineMatch, AQuickMatchHostsWhenGivenARoomAndJoinsWhenMatched)
{
    {
        SCOPED_TRACE("no room waited: it hosts one of its own");
        Session s = begin(false, false, "any");
        EXPECT_EQ(session_match_state(s), std::string("looking for a player"));
        Reply reply = receive(s, room_message());
        EXPECT_TRUE(s.host);
        EXPECT_EQ(s.phase, Phase::kOpen);
        EXPECT_TRUE(reply.print_room);
        EXPECT_EQ(reply.say, "waiting for a player (open room)");
        EXPECT_EQ(title(s), "Quarry Clash - room K7QM-4XPA - waiting for a player (open room)");
        // back after a lost relay: its own open room again, by its ticket
        Bytes again = session_hello(s);
        Hello h = decode_match_hello(again.data(), again.size());
        EXPECT_EQ(h.status, HelloStatus::kHost);
        EXPECT_TRUE(h.host.reclaim);
        EXPECT_EQ(h.host.code, code_of("K7QM-4XPA"));

        reply = receive(s, encode_signal(kGuestIn));
        EXPECT_EQ(reply.say, "player 2 is here");
        EXPECT_EQ(title(s), "Quarry Clash - room K7QM-4XPA - player 2 is here");
        // the round trip shows as in any room: the guest echoes the stamp
        // of the host's peer alive
        Reply tick = session_tick(s, kNow);
        PeerAlive echoed;
        echoed.stamp = 5;
        echoed.echo = static_cast<uint32_t>(kNow);
        ASSERT_EQ(tick.send.size(), 2u);
        EXPECT_EQ(tick.send[1][0], kPeerAlive);
        receive(s, encode(echoed), kNow + 23);
        EXPECT_EQ(title(s), "Quarry Clash - room K7QM-4XPA - player 2 is here - 23 ms");
        reply = receive(s, encode_signal(kGuestOut), kNow + 30);
        EXPECT_EQ(reply.say, "waiting for a player (open room)");
        EXPECT_TRUE(receive(s, room_message()).say.empty()) << "the same room again is no news";
    }
    {
        SCOPED_TRACE("a room waited: it is that room's guest");
        Session s = begin(false, false, "any");
        Reply reply = receive(s, encode(MatchedMessage{code_of("ABCD-2345")}));
        EXPECT_FALSE(s.host);
        EXPECT_EQ(s.phase, Phase::kStarting) << "open before the relay said joined";
        // given a room but not yet in it: still looking, and not "waiting
        // for the host", whose end would then read "the host is back"
        session_tick(s, kNow);
        EXPECT_STREQ(session_words(s), "looking for a player");
        reply = receive(s, encode_signal(kJoined));
        EXPECT_EQ(s.phase, Phase::kOpen);
        // a guest's words, as of a guest of a code
        EXPECT_EQ(reply.say, "the host is here");
        EXPECT_EQ(title(s), "Quarry Clash - room ABCD-2345 - the host is here");
        // back after a lost relay: that room by its code, on the same relay
        JoinHello j;
        j.code = code_of("ABCD-2345");
        EXPECT_EQ(session_hello(s), encode(j));
        EXPECT_EQ(session_room_query(s), kMatchRoomQuery);
    }
    {
        SCOPED_TRACE("anything else before the answer changes nothing");
        Session s = begin(false, false, "any");
        Bytes short_room = room_message();
        short_room.pop_back();
        for (const Bytes &m : {encode_signal(kJoined), encode_signal(kGuestIn), Bytes{kMatched, 'A'}, Bytes{0x20},
                               short_room})
            receive(s, m);
        EXPECT_TRUE(s.looking);
        EXPECT_EQ(s.phase, Phase::kStarting);
        // and the real answer still counts after them
        receive(s, room_message());
        EXPECT_TRUE(s.host);
        EXPECT_EQ(s.phase, Phase::kOpen);
    }
    {
        SCOPED_TRACE("a relay that knows no quick match refuses the hello as any other");
        Session s = begin(false, false, "any");
        receive(s, encode(RefusedMessage{Refusal::kBadMessage, kProtocolVersion}));
        EXPECT_EQ(s.phase, Phase::kRefused);
        EXPECT_EQ(s.why, "the relay refused: the relay did not understand a message");
    }
    {
        SCOPED_TRACE("a private host's words are as before");
        Session s = begin(true, false, nullptr);
        EXPECT_TRUE(receive(s, room_message()).say.empty());
        EXPECT_EQ(title(s), "Quarry Clash - room K7QM-4XPA - waiting for player 2");
    }
}

TEST(OnlineMatch, DecodersTakeTheirMessagesWholeAndNothingElse)
{
    MatchedMessage matched{code_of("K7QM-4XPA")};
    Bytes good = encode(matched);
    MatchedMessage got;
    ASSERT_TRUE(decode(good.data(), good.size(), got));
    EXPECT_EQ(got.code, matched.code);
    Bytes longer = good, look_alike = good, other = good;
    longer.push_back(0);
    look_alike[3] = 'O';
    other[0] = kJoined;
    for (const Bytes &bad : {Bytes(good.begin(), good.end() - 1), longer, look_alike, other, Bytes()})
        EXPECT_FALSE(decode(bad.data(), bad.size(), got));

    HostHello reclaim;
    reclaim.reclaim = true;
    reclaim.code = code_of("K7QM-4XPA");
    Bytes open = encode_open(reclaim);
    Hello h = decode_match_hello(open.data(), open.size());
    EXPECT_EQ(h.status, HelloStatus::kHost);
    EXPECT_EQ(h.host.code, reclaim.code);
    EXPECT_EQ(decode_match_hello(encode(QuickHello()).data(), 3).status, HelloStatus::kJoin);
    // the hellos of protocol.h are not these
    EXPECT_EQ(decode_match_hello(encode(HostHello()).data(), 4).status, HelloStatus::kBad);
    EXPECT_EQ(decode_hello(open.data(), open.size()).status, HelloStatus::kBad);
}
