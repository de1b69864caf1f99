// The online messages apart from the pictures: room codes as people read and
// type them, the first messages with their versions, player 2's input and
// the small messages, each against bytes that are nearly right.
#include "protocol.h"

#include <gtest/gtest.h>

#include <set>

using namespace qc_online;

// The alphabet has 32 symbols, so one symbol holds 5 bits and eight hold all 40. The test starts
// from the all-zero code and sets one bit at a time.
TEST(OnlineProtocol, RoomCodesUseAll40BitsAndNoLookAlikes)
{
    EXPECT_EQ(strlen(kCodeAlphabet), 32u);
    for (char c : std::string("01IO"))
        EXPECT_EQ(strchr(kCodeAlphabet, c), nullptr) << c;

    // each of the 40 bits changes the code, each in its own way
    std::set<std::string> codes;
    uint8_t zero[5] = {0, 0, 0, 0, 0};
    codes.insert(format_room_code(room_code_from_bytes(zero)));
    // bit / 8 picks the byte and bit % 8 the place in it: bit 13 sets byte 1 to 0x20.
    for (int bit = 0; bit < 40; ++bit) {
        uint8_t random[5] = {0, 0, 0, 0, 0};
        random[bit / 8] = static_cast<uint8_t>(1 << (bit % 8));
        codes.insert(format_room_code(room_code_from_bytes(random)));
    }
    // The set drops duplicates, so 41 means the zero code and 40 codes that all differ. A bit that
    // was ignored, or two bits that landed in the same place, would make it smaller.
    EXPECT_EQ(codes.size(), 41u);
    uint8_t ones[5] = {0xff, 0xff, 0xff, 0xff, 0xff};
    // Groups of all zeros and all ones give the first and last symbols, which pins both ends of
    // the alphabet. Reordering it would change every code already given out.
    EXPECT_EQ(format_room_code(room_code_from_bytes(zero)), "2222-2222");
    EXPECT_EQ(format_room_code(room_code_from_bytes(ones)), "ZZZZ-ZZZZ");
}

// An accepted spelling is formatted again and compared, so every way of typing a code must end in
// the one written form. A refused one is checked by a piece of its reason, not by the whole
// sentence.
TEST(OnlineProtocol, ParsesARoomCodeAsItIsTypedOrPasted)
{
    // why: for a refusal, the start of the line's reason
    const char *const kLookAlike = "codes have no 0, O, 1 or I";
    const char *const kPlain = "(eight letters and digits";
    const char *const kBadLink = "cannot be read";
    // Each row sets exactly one of code and why; the other is null and also says which outcome is
    // expected.
    struct Case {
        const char *typed;
        const char *code;  // null: refused
        const char *why;
    } cases[] = {
        {"K7QM-4XPA", "K7QM-4XPA", nullptr},
        {"k7qm-4xpa", "K7QM-4XPA", nullptr},
        {"K7QM4XPA", "K7QM-4XPA", nullptr},
        {"  K7QM-4XPA ", "K7QM-4XPA", nullptr},
        {"K7QM 4XPA", "K7QM-4XPA", nullptr},  // a space for the dash
        {" k7 qm - 4x pa\t\n", "K7QM-4XPA", nullptr},  // spaces anywhere
        {"http://example.org/#join=K7QM4XPA", "K7QM-4XPA", nullptr},  // a pasted link
        {"https://example.org/?relay=wss%3A%2F%2Fr.example.org#join=k7qm-4xpa", "K7QM-4XPA", nullptr},
        {"#join=K7QM%2D4XPA", "K7QM-4XPA", nullptr},
        {"#join=%E0%A4%A", nullptr, kBadLink},  // a cut escape
        {"#join=%zz", nullptr, kBadLink},
        {"#join=", nullptr, kPlain},
        {"http://12", nullptr, kLookAlike},
        {"K7QM--4XPA", nullptr, kPlain},
        {"K7Q-M4XPA", nullptr, kPlain},
        {"K7QM-4XP", nullptr, kPlain},
        {"K7QM-4XPAB", nullptr, kPlain},
        {"K7QM-4XP0", nullptr, kLookAlike},  // zero, not in the alphabet
        {"K7QM-4XPO", nullptr, kLookAlike},
        {"K7QM-4XP1", nullptr, kLookAlike},
        {"k7qm-4xpi", nullptr, kLookAlike},
        {"", nullptr, kPlain},
        {"         ", nullptr, kPlain},
        {"K7QM-4XP\xc3\xa4", nullptr, kPlain},
    };
    for (const Case &c : cases) {
        // Fresh for each row, so that neither a code nor a reason left by the row before can
        // satisfy the checks.
        RoomCode code;
        std::string why;
        bool ok = parse_room_code(c.typed, code, why);
        EXPECT_EQ(ok, c.code != nullptr) << "'" << c.typed << "'";
        // EXPECT_EQ goes on after a failure, so a refused row that was accepted by mistake still
        // gets here. Testing c.code keeps its null pointer out of the string comparison.
        if (ok && c.code) {
            EXPECT_EQ(format_room_code(code), c.code);
        }
        if (!ok && c.why) {
            EXPECT_NE(why.find(c.why), std::string::npos) << "'" << c.typed << "': " << why;
            // The reason has to fit on a single line.
            EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        }
    }
}

// The version is judged before anything else: another version gives kOtherVersion at any length,
// as long as both version bytes are there. Only for version 2 do the length and the fields decide
// between a good message and kBad.
TEST(OnlineProtocol, FirstMessagesCarryTheirVersionWhateverFollows)
{
    RoomCode code;
    ASSERT_TRUE(parse_room_code("K7QM-4XPA", code));
    HostHello reclaim;
    reclaim.reclaim = true;
    reclaim.code = code;
    // Every ticket byte gets the value of its index, so a shifted or shortened copy shows up in
    // the memcmp below.
    for (size_t i = 0; i < kTicketLength; ++i)
        reclaim.ticket.bytes[i] = static_cast<uint8_t>(i);
    JoinHello join;
    join.code = code;

    // Both temporaries live until the end of the full expression, so the pointer into the first
    // one holds for the whole call.
    Hello h = decode_hello(encode(reclaim).data(), encode(reclaim).size());
    ASSERT_EQ(h.status, HelloStatus::kHost);
    EXPECT_TRUE(h.host.reclaim);
    EXPECT_EQ(h.host.code, code);
    EXPECT_EQ(memcmp(h.host.ticket.bytes, reclaim.ticket.bytes, kTicketLength), 0);
    Bytes plain = encode(HostHello{});
    // Byte 0 is the type, bytes 1 and 2 the version with its low byte first, byte 3 the reclaim
    // flag. The rows below patch these offsets.
    EXPECT_EQ(plain, (Bytes{kHostHello, 2, 0, 0}));
    EXPECT_EQ(decode_hello(plain.data(), plain.size()).status, HelloStatus::kHost);
    Bytes joining = encode(join);
    h = decode_hello(joining.data(), joining.size());
    ASSERT_EQ(h.status, HelloStatus::kJoin);
    EXPECT_EQ(h.join.code, code);

    // The helpers take their message by value, so plain and joining stay intact for the rows that
    // follow.
    auto with = [](Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    auto cut = [](Bytes b, size_t size) {
        b.resize(size);
        return b;
    };
    auto plus = [](Bytes b) {
        b.push_back(0);
        return b;
    };
    // The code starts at byte 4 of a reclaim, so cutting at 4 + 8 = 12 leaves off just the ticket.
    // In a join it starts at byte 3, which makes 11 bytes with the last symbol at 10. Setting byte
    // 2 of plain to 1 gives 0x0102, which a decoder reading only the low byte would take for
    // version 2.
    struct Case {
        const char *what;
        Bytes message;
        HelloStatus status;
    } cases[] = {
        {"version 1", with(plain, 1, 1), HelloStatus::kOtherVersion},
        {"version 3", with(plain, 1, 3), HelloStatus::kOtherVersion},
        {"version 256", with(plain, 2, 1), HelloStatus::kOtherVersion},
        {"version 0, as long as a join", with(joining, 1, 0), HelloStatus::kOtherVersion},
        {"a version alone", Bytes{kJoinHello, 7, 0}, HelloStatus::kOtherVersion},
        {"no version", Bytes{kJoinHello, 2}, HelloStatus::kBad},
        {"empty", Bytes{}, HelloStatus::kBad},
        {"a peer message", Bytes{kInput, 1, 0, 0}, HelloStatus::kBad},
        {"the relay's own", Bytes{kRoom, 1, 0, 0}, HelloStatus::kBad},
        {"reclaim flag 2", with(plain, 3, 2), HelloStatus::kBad},
        {"reclaim without the ticket", cut(encode(reclaim), 12), HelloStatus::kBad},
        {"reclaim one byte long", plus(encode(reclaim)), HelloStatus::kBad},
        {"reclaim of a bad code", with(encode(reclaim), 4, 'O'), HelloStatus::kBad},
        {"host one byte long", plus(plain), HelloStatus::kBad},
        {"join short", cut(joining, 10), HelloStatus::kBad},
        {"join long", plus(joining), HelloStatus::kBad},
        {"join of a lower-case code", with(joining, 3, 'k'), HelloStatus::kBad},
        {"join of a code with a NUL", with(joining, 10, 0), HelloStatus::kBad},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decode_hello(c.message.data(), c.message.size()).status, c.status) << c.what;
}

TEST(OnlineProtocol, InputKeepsToTheButtonsAndThePicture)
{
    // The largest position that is still on the picture, with every button and both pointer flags
    // set. One step further in a field must fail below.
    InputMessage corner{0xfffffffeu, kAllButtons, true, true, 319, 239};
    Bytes bytes = encode(corner);
    // One byte of type, four of frame, one of buttons, one of pointer flags, and two each for x
    // and y.
    EXPECT_EQ(bytes.size(), 11u);
    InputMessage got;
    ASSERT_TRUE(decode(bytes.data(), bytes.size(), got));
    EXPECT_EQ(got.frame, corner.frame);
    EXPECT_EQ(got.buttons, kAllButtons);
    EXPECT_TRUE(got.pointer_in && got.pointer_down);
    EXPECT_EQ(got.x, 319);
    EXPECT_EQ(got.y, 239);
    // off the picture the position is not sent at all
    InputMessage away{3, kButtonUp, false, true, 100, 100};
    bytes = encode(away);
    ASSERT_TRUE(decode(bytes.data(), bytes.size(), got));
    EXPECT_FALSE(got.pointer_in);
    // got still held 319 and 239 from the message before, so the zeros show that decode overwrites
    // the position.
    EXPECT_EQ(got.x + got.y, 0);

    Bytes good = encode(corner);
    // Each row spoils one byte of the good message. x is 319 or 0x013f, low byte first at 7 and 8,
    // so 0x40 at 7 makes 320; y starts at 9.
    struct Case {
        const char *what;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"button 8", 5, 8},
        {"pointer flag 4", 6, 7},
        {"x 320", 7, 64},  // 319 -> 320: 0x40 0x01
        {"y 240", 9, 240},
        {"x of 2^16 - 1", 8, 0xff},
    };
    for (const Case &c : cases) {
        Bytes bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(decode(bad.data(), bad.size(), got)) << c.what;
    }
    Bytes no_pointer_with_x = encode(away);
    // Byte 7 is the low byte of x. With the pointer off the picture, a position other than zero is
    // refused, not ignored.
    no_pointer_with_x[7] = 1;
    EXPECT_FALSE(decode(no_pointer_with_x.data(), no_pointer_with_x.size(), got));
    // Every shorter length is tried, from empty to 10 bytes; one byte too many follows.
    for (size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(decode(good.data(), size, got)) << size << " bytes";
    good.push_back(0);
    EXPECT_FALSE(decode(good.data(), good.size(), got));
}

TEST(OnlineProtocol, TheSmallMessagesAreExact)
{
    PictureAck ack;
    Bytes b = encode(PictureAck{9});
    EXPECT_TRUE(decode(b.data(), b.size(), ack) && ack.seq == 9);
    b = encode(PictureAck{0});  // no picture has seq 0
    EXPECT_FALSE(decode(b.data(), b.size(), ack));

    ByeMessage bye;
    b = encode(ByeMessage{});
    EXPECT_TRUE(decode(b.data(), b.size(), bye));
    // The byte after the type is fixed, so a changed one is refused.
    b[1] = 1;
    EXPECT_FALSE(decode(b.data(), b.size(), bye));

    // a newer relay's reason is taken, so that the client can still say
    // that it was refused
    RefusedMessage refused;
    b = encode(RefusedMessage{Refusal::kRoomFull, 1});
    ASSERT_TRUE(decode(b.data(), b.size(), refused));
    EXPECT_EQ(refused.reason, Refusal::kRoomFull);
    EXPECT_STREQ(refusal_text(refused.reason), "the room is full");
    b[1] = 200;
    ASSERT_TRUE(decode(b.data(), b.size(), refused));
    EXPECT_NE(std::string(refusal_text(refused.reason)).find("does not know"), std::string::npos);
    b.pop_back();
    EXPECT_FALSE(decode(b.data(), b.size(), refused));

    RoomMessage room;
    RoomCode code;
    ASSERT_TRUE(parse_room_code("K7QM-4XPA", code));
    b = encode(RoomMessage{code, {}});
    EXPECT_TRUE(decode(b.data(), b.size(), room) && room.code == code);
    b[1] = 'I';
    EXPECT_FALSE(decode(b.data(), b.size(), room));

    // the keep-alives: a byte short or over is not one; the relay's answer
    // and the client's differ only in their type
    KeepAlive ping;
    b = encode(KeepAlive{true, 0xdeadbeef});
    ASSERT_EQ(b.size(), 5u);
    EXPECT_TRUE(decode(b.data(), b.size(), ping) && ping.answer && ping.stamp == 0xdeadbeef);
    b[0] = kKeepAlive;
    EXPECT_TRUE(decode(b.data(), b.size(), ping) && !ping.answer);
    b[0] = kPeerAlive;
    EXPECT_FALSE(decode(b.data(), b.size(), ping));
    PeerAlive alive;
    // 300 does not fit in one byte, so a held time cut to its low byte would come back as 44.
    b = encode(PeerAlive{7, 5, 300});
    ASSERT_EQ(b.size(), 11u);
    EXPECT_TRUE(decode(b.data(), b.size(), alive) && alive.stamp == 7 && alive.echo == 5 && alive.held == 300);
    HostAway away;
    b = encode(HostAway{60});
    EXPECT_TRUE(decode(b.data(), b.size(), away) && away.seconds == 60);
    // Each message is copied so that it can be cut and lengthened, then offered to all three
    // decoders: a damaged message must not pass as one of another type either.
    for (Bytes whole : {encode(KeepAlive{}), encode(PeerAlive{}), encode(HostAway{})}) {
        Bytes longer = whole;
        longer.push_back(0);
        whole.pop_back();
        EXPECT_FALSE(decode(whole.data(), whole.size(), ping) || decode(whole.data(), whole.size(), alive) ||
                     decode(whole.data(), whole.size(), away));
        EXPECT_FALSE(decode(longer.data(), longer.size(), ping) || decode(longer.data(), longer.size(), alive) ||
                     decode(longer.data(), longer.size(), away));
    }

    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int type = 0; type < 256; ++type)
        EXPECT_EQ(is_peer_message(static_cast<uint8_t>(type)), type >= 0x20 && type <= 0x3f) << type;
}
