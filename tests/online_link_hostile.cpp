// The desktop program's link (online/link.cpp, through platform/online_link.h)
// against a relay that lies: a fake one of the test's own on 127.0.0.1, a
// plain TCP server that speaks just enough WebSocket to say what a real relay
// never would (cut, padded, oversized and out-of-turn messages, a handshake
// broken off, silence). Each case must end in a defined way (a refusal line,
// the message ignored, the connection dropped and tried again) and never in
// a crash, a hang or a read out of bounds (online_link_hostile_san).
#include "online_link.h"

#include "picture.h"
#include "protocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace qc_online;

namespace {

int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---- the fake relay ------------------------------------------------------------

// One connection from the link, seen from the fake relay's side. Every read
// has a time limit; a read that fails leaves ok false and the script's
// further reads fail at once.
struct Peer {
    int fd = -1;
    bool ok = true;
    std::string pending;  // bytes read past the last frame or header

    bool fill(size_t want, int ms)
    {
        int64_t until = now_ms() + ms;
        while (ok && pending.size() < want) {
            pollfd p{fd, POLLIN, 0};
            int left = static_cast<int>(until - now_ms());
            if (left <= 0 || poll(&p, 1, left) <= 0) {
                ok = false;
                break;
            }
            char buf[65536];
            ssize_t got = recv(fd, buf, sizeof buf, 0);
            if (got <= 0) {
                ok = false;
                break;
            }
            pending.append(buf, static_cast<size_t>(got));
        }
        return ok;
    }

    void raw(const std::string &bytes)
    {
        size_t at = 0;
        while (at < bytes.size()) {
            ssize_t put = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (put <= 0)
                return;  // the link hung up: what it did is for the test to check
            at += static_cast<size_t>(put);
        }
    }

    // The opening handshake, answered as a WebSocket server does.
    bool handshake(int ms = 5000)
    {
        int64_t until = now_ms() + ms;
        while (ok && pending.find("\r\n\r\n") == std::string::npos)
            fill(pending.size() + 1, static_cast<int>(std::max<int64_t>(1, until - now_ms())));
        if (!ok)
            return false;
        size_t end = pending.find("\r\n\r\n") + 4;
        std::string request = pending.substr(0, end);
        pending.erase(0, end);
        const std::string name = "Sec-WebSocket-Key: ";
        size_t at = request.find(name);
        if (at == std::string::npos)
            return ok = false;
        std::string key = request.substr(at + name.size(), request.find("\r\n", at) - at - name.size());
        raw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " + accept_of(key) + "\r\n\r\n");
        return true;
    }

    static std::string accept_of(const std::string &key)
    {
        std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
        unsigned char out[64];
        int size = EVP_EncodeBlock(out, digest, sizeof digest);
        return std::string(reinterpret_cast<char *>(out), static_cast<size_t>(size));
    }

    // One frame as a server sends it (unmasked).
    void frame(uint8_t opcode, const Bytes &payload, bool fin = true)
    {
        std::string out;
        out += static_cast<char>((fin ? 0x80 : 0) | opcode);
        if (payload.size() < 126) {
            out += static_cast<char>(payload.size());
        } else if (payload.size() < 65536) {
            out += static_cast<char>(126);
            out += static_cast<char>(payload.size() >> 8);
            out += static_cast<char>(payload.size() & 0xff);
        } else {
            out += static_cast<char>(127);
            for (int shift = 56; shift >= 0; shift -= 8)
                out += static_cast<char>((static_cast<uint64_t>(payload.size()) >> shift) & 0xff);
        }
        out.append(payload.begin(), payload.end());
        raw(out);
    }
    void message(const Bytes &payload) { frame(0x2, payload); }

    // The link's next whole message (binary or text), reassembled and
    // unmasked; false on a close, a failure or the time limit.
    bool next(Bytes &out, int ms = 5000)
    {
        int64_t until = now_ms() + ms;
        out.clear();
        for (;;) {
            auto left = [&] { return static_cast<int>(std::max<int64_t>(1, until - now_ms())); };
            if (!fill(2, left()))
                return false;
            uint8_t b0 = static_cast<uint8_t>(pending[0]), b1 = static_cast<uint8_t>(pending[1]);
            size_t header = 2;
            uint64_t size = b1 & 0x7f;
            if (size == 126)
                header += 2;
            else if (size == 127)
                header += 8;
            header += (b1 & 0x80) ? 4 : 0;
            if (!fill(header, left()))
                return false;
            const uint8_t *h = reinterpret_cast<const uint8_t *>(pending.data());
            if ((b1 & 0x7f) == 126)
                size = (uint64_t(h[2]) << 8) | h[3];
            else if ((b1 & 0x7f) == 127)
                for (int i = 0; i < 8; ++i)
                    size = (size << 8) | h[2 + i];
            if (size > (1u << 20) || !fill(header + size, left()))
                return ok = false;
            h = reinterpret_cast<const uint8_t *>(pending.data());
            const uint8_t *mask = (b1 & 0x80) ? h + header - 4 : nullptr;
            uint8_t opcode = b0 & 0x0f;
            if (opcode == 0x8)
                return ok = false;  // the link closes
            if (opcode < 0x8)
                for (uint64_t i = 0; i < size; ++i)
                    out.push_back(h[header + i] ^ (mask ? mask[i % 4] : 0));
            pending.erase(0, header + size);
            if (opcode < 0x8 && (b0 & 0x80))
                return true;
        }
    }

    // The link's next message whose type is one of types, skipping others.
    bool next_of(std::initializer_list<uint8_t> types, Bytes &out, int ms = 5000)
    {
        int64_t until = now_ms() + ms;
        while (next(out, static_cast<int>(std::max<int64_t>(1, until - now_ms()))))
            for (uint8_t t : types)
                if (!out.empty() && out[0] == t)
                    return true;
        return false;
    }
};

// A listening socket on 127.0.0.1 (a port the kernel picks) and a thread that
// runs script for each connection in turn, until the fake is destroyed.
struct FakeRelay {
    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::function<void(Peer &, int)> script;  // the peer, its number from 0
    std::thread thread;

    explicit FakeRelay(std::function<void(Peer &, int)> what) : script(std::move(what))
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&at), size) != 0 ||
            listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&at), &size) != 0) {
            ADD_FAILURE() << "no listening socket on 127.0.0.1: " << strerror(errno);
            return;
        }
        port = ntohs(at.sin_port);
        thread = std::thread([this] { serve(); });
    }

    ~FakeRelay()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (listener >= 0)
            close(listener);
    }

    void serve()
    {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            Peer peer;
            peer.fd = accept(listener, nullptr, nullptr);
            if (peer.fd < 0)
                continue;
            script(peer, connections++);
            close(peer.fd);
        }
    }

    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port) + "/relay"; }
};

// What a test and its fake relay's script hand each other.
struct Board {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> marks;
    std::vector<std::string> failures;  // what the script did not get

    void fail(const std::string &what)
    {
        std::lock_guard<std::mutex> hold(lock);
        failures.push_back(what);
    }

    void mark(const std::string &what)
    {
        std::lock_guard<std::mutex> hold(lock);
        marks.push_back(what);
        changed.notify_all();
    }
    bool wait_for(const std::string &what, int ms = 5000)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] {
            return std::find(marks.begin(), marks.end(), what) != marks.end();
        });
    }
};

// ---- messages a relay might send ------------------------------------------------

RoomCode code_of(const char *text)
{
    RoomCode code;
    EXPECT_TRUE(parse_room_code(text, code)) << text;
    return code;
}

Bytes room_message(const char *code)
{
    RoomMessage room;
    room.code = code_of(code);
    return encode(room);
}

Bytes refused(uint8_t reason)
{
    return Bytes{kRefused, reason, 0, 1};
}

Bytes with(Bytes bytes, std::initializer_list<uint8_t> more)
{
    bytes.insert(bytes.end(), more);
    return bytes;
}

Bytes cut(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

Bytes input(uint32_t frame, uint8_t buttons, bool pointer_in, uint16_t x, uint16_t y)
{
    InputMessage in;
    in.frame = frame;
    in.buttons = buttons;
    in.pointer_in = pointer_in;
    in.x = x;
    in.y = y;
    return encode(in);
}

Picture pattern(int seed)
{
    Picture p(kPicturePixels);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint16_t>((i * 2654435761u + static_cast<unsigned>(seed) * 40503u) >> 7);
    return p;
}

// ---- the start: every answer a relay might give to the first message ------------

enum class Want { kOpen, kRefused };

struct StartCase {
    const char *name;
    bool host;  // else a guest joining K7QM-4XPA
    // the fake relay's side, after the link's TCP connection came in
    std::function<void(Peer &)> relay;
    Want want;
    const char *why;  // part of the refusal's line, or the code the host shows
};

void answer(Peer &peer, const std::vector<Bytes> &messages)
{
    Bytes hello;
    if (!peer.handshake() || !peer.next(hello))
        return;
    for (const Bytes &m : messages)
        peer.message(m);
    Bytes rest;
    while (peer.next(rest, 15000)) {
    }
}

TEST(OnlineLinkHostile, EveryAnswerToTheFirstMessageEndsInAnOpenLinkOrOneLine)
{
    const Bytes joined = encode_signal(kJoined);
    const std::vector<StartCase> cases = {
        {"a refusal of a reason this program does not know", true,
         [](Peer &p) { answer(p, {refused(200)}); }, Want::kRefused, "the relay refused"},
        {"the same, to a guest", false, [](Peer &p) { answer(p, {refused(0)}); }, Want::kRefused,
         "the relay refused"},
        {"a refusal cut short, then the room", true,
         [](Peer &p) { answer(p, {cut(refused(3), 2), room_message("K7QM-4XPA")}); }, Want::kOpen, "K7QM-4XPA"},
        {"a room message cut short, then a whole one", true,
         [](Peer &p) { answer(p, {cut(room_message("AAAA-AAAA"), 20), room_message("K7QM-4XPA")}); },
         Want::kOpen, "K7QM-4XPA"},
        {"a room message with bytes after it, then a whole one", true,
         [](Peer &p) { answer(p, {with(room_message("AAAA-AAAA"), {0}), room_message("K7QM-4XPA")}); },
         Want::kOpen, "K7QM-4XPA"},
        {"a room code outside the alphabet, then a good one", true,
         [](Peer &p) {
             Bytes bad = room_message("AAAA-AAAA");
             std::memcpy(&bad[1], "0O1I0O1I", kCodeLength);
             answer(p, {bad, room_message("K7QM-4XPA")});
         },
         Want::kOpen, "K7QM-4XPA"},
        {"empty, unknown and peer messages before the room", true,
         [](Peer &p) { answer(p, {Bytes{}, Bytes{0x7e, 1, 2}, Bytes{kPicture}, encode_signal(kJoined),
                                  room_message("K7QM-4XPA")}); },
         Want::kOpen, "K7QM-4XPA"},
        {"joined with a byte more, then joined", false, [=](Peer &p) { answer(p, {with(joined, {1}), joined}); },
         Want::kOpen, nullptr},
        {"the room as text, then as binary", true,
         [](Peer &p) {
             Bytes hello;
             if (!p.handshake() || !p.next(hello))
                 return;
             p.frame(0x1, room_message("AAAA-AAAA"));
             p.message(room_message("K7QM-4XPA"));
             while (p.next(hello, 15000)) {
             }
         },
         Want::kOpen, "K7QM-4XPA"},
        {"the room in three fragments", true,
         [](Peer &p) {
             Bytes hello;
             if (!p.handshake() || !p.next(hello))
                 return;
             Bytes room = room_message("K7QM-4XPA");
             p.frame(0x2, Bytes(room.begin(), room.begin() + 10), false);
             p.frame(0x0, Bytes(room.begin() + 10, room.begin() + 20), false);
             p.frame(0x0, Bytes(room.begin() + 20, room.end()), true);
             while (p.next(hello, 15000)) {
             }
         },
         Want::kOpen, "K7QM-4XPA"},
        {"a message over 64 KiB", true, [](Peer &p) { answer(p, {Bytes(kMaxMessage + 1, kRoom)}); },
         Want::kRefused, "closed the connection"},
        {"a message over 64 KiB in fragments", false,
         [](Peer &p) {
             Bytes hello;
             if (!p.handshake() || !p.next(hello))
                 return;
             for (int i = 0; i < 3; ++i)
                 p.frame(i ? 0x0 : 0x2, Bytes(30000, kJoined), i == 2);
             while (p.next(hello, 15000)) {
             }
         },
         Want::kRefused, "closed the connection"},
        {"a frame that claims 2^62 bytes", true,
         [](Peer &p) {
             Bytes hello;
             if (!p.handshake() || !p.next(hello))
                 return;
             p.raw(std::string("\x82\x7f\x40\0\0\0\0\0\0\0", 10) + std::string(20000, '\x81'));
             while (p.next(hello, 15000)) {
             }
         },
         Want::kRefused, "relay"},
        {"a frame header cut short, then the close", true,
         [](Peer &p) {
             Bytes hello;
             if (p.handshake() && p.next(hello))
                 p.raw(std::string("\x82\x7e\x01", 3));
         },
         Want::kRefused, "closed the connection"},
        {"the connection closed on the first message", false,
         [](Peer &p) {
             Bytes hello;
             if (p.handshake())
                 p.next(hello);
         },
         Want::kRefused, "closed the connection"},
        {"the connection closed in the middle of the handshake's answer", true,
         [](Peer &p) {
             p.fill(1, 5000);
             p.raw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: webs");
         },
         Want::kRefused, "cannot reach the relay"},
        {"an HTTP error instead of the upgrade", false,
         [](Peer &p) {
             p.fill(1, 5000);
             p.raw("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
             p.fill(1u << 20, 15000);
         },
         Want::kRefused, "cannot reach the relay"},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeRelay fake([&](Peer &p, int n) {
            if (n == 0)
                c.relay(p);
        });
        char why[256] = "";
        int64_t start = now_ms();
        OnlineLink *link = c.host ? online_host(fake.url().c_str(), why, sizeof why)
                                  : online_join(fake.url().c_str(), "K7QM-4XPA", why, sizeof why);
        EXPECT_LT(now_ms() - start, 8000) << "the link waited for its whole patience";
        if (c.want == Want::kOpen) {
            ASSERT_NE(link, nullptr) << why;
            if (c.why) {
                char code[16] = "";
                online_room_code(link, code, sizeof code);
                EXPECT_STREQ(code, c.why);
            }
            online_close(link);
        } else {
            EXPECT_EQ(link, nullptr);
            online_close(link);
            EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
            EXPECT_EQ(std::string(why).find('\n'), std::string::npos) << why;
        }
    }
}

// A relay that takes the connection and the first message and then says
// nothing: the start gives up with its own line instead of waiting on.
TEST(OnlineLinkHostile, ARelayThatNeverAnswersIsGivenUpOn)
{
    FakeRelay fake([](Peer &p, int) {
        Bytes hello;
        if (p.handshake() && p.next(hello))
            while (p.next(hello, 15000)) {
            }
    });
    char why[256] = "";
    int64_t start = now_ms();
    OnlineLink *link = online_host(fake.url().c_str(), why, sizeof why);
    int64_t took = now_ms() - start;
    EXPECT_EQ(link, nullptr);
    EXPECT_NE(std::string(why).find("no answer from the relay at " + fake.url()), std::string::npos) << why;
    EXPECT_LT(took, 13000);
}

// ---- an open host: floods of the relay's signals, and a guest's input that lies --

TEST(OnlineLinkHostile, HostTakesOnlyWellFormedNewerInputAndKeepsStreaming)
{
    Board board;
    GuestScreen screen;  // the fake guest's side of the picture stream
    Picture seen[2];
    FakeRelay fake([&](Peer &p, int n) {
        Bytes m;
        if (n != 0 || !p.handshake() || !p.next(m))
            return;
        p.message(room_message("K7QM-4XPA"));
        // a guest that comes and goes thousands of times, and signals with
        // bytes after them, ending in the room
        for (int i = 0; i < 5000; ++i)
            p.message(encode_signal(i % 2 ? kGuestOut : kGuestIn));
        p.message(with(encode_signal(kGuestOut), {0}));
        p.message(encode_signal(kGuestIn));
        p.message(with(encode_signal(kGuestOut), {kGuestOut}));
        // what the guest really pressed: up, the pointer at (30, 40)
        p.message(input(10, kButtonUp, true, 30, 40));
        // and what may not count
        p.message(input(9, kButtonFire, true, 50, 60));         // older
        p.message(input(10, kButtonDown, true, 51, 61));        // the same frame again
        p.message(input(10 + 0x80000000u, kButtonFire, false, 0, 0));  // half the counter away: older
        p.message(input(11, kButtonUp, true, 320, 40));         // the pointer off the picture
        p.message(input(12, kButtonUp, true, 30, 240));
        p.message(with(input(13, kButtonFire, true, 52, 62), {0}));
        p.message(cut(input(14, kButtonFire, true, 53, 63), 7));
        Bytes bad_buttons = input(15, kButtonFire, true, 54, 64);
        bad_buttons[5] = 0x80;
        p.message(bad_buttons);
        p.message(Bytes{kPictureAck, 0xff, 0xff, 0xff, 0xff});  // a picture never sent
        p.message(Bytes{kPictureAck, 0, 0, 0, 0});
        p.message(Bytes{kWholeRequest, 0});
        p.message(Bytes{kBye, 9});
        // a room message of another code (as from a relay with another
        // key): the last of these, and one the test can see
        p.message(room_message("M3NP-Q2RS"));
        // then pictures: each one whole at the fake guest, confirmed
        for (int pic = 0; pic < 2;) {
            if (!p.next_of({kPicture}, m, 5000))
                return;
            BandResult result = guest_take_band(screen, m.data(), m.size());
            if (result == BandResult::kComplete) {
                seen[pic] = guest_picture(screen)->pixels;
                PictureAck ack;
                ack.seq = guest_picture(screen)->seq;
                p.message(encode(ack));
                board.mark("picture " + std::to_string(pic++));
            } else if (result != BandResult::kPartial) {
                board.fail("a band the guest could not take");
                return;
            }
        }
        while (p.next(m, 15000)) {
        }
    });
    char why[256] = "";
    OnlineLink *link = online_host(fake.url().c_str(), why, sizeof why);
    ASSERT_NE(link, nullptr) << why;
    // everything above is taken once the code is the last one sent
    char code[16] = "";
    int64_t until = now_ms() + 10000;
    while (now_ms() < until && std::string(code) != "M3NP-Q2RS") {
        online_room_code(link, code, sizeof code);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_STREQ(code, "M3NP-Q2RS");
    char title[128] = "";
    EXPECT_EQ(online_host_title(link, title, sizeof title), 1);
    EXPECT_STREQ(title, "Quarry Clash - room M3NP-Q2RS - player 2 is here");
    OnlineInput in{};
    online_host_input(link, &in);
    EXPECT_EQ(in.guest_in, 1);
    EXPECT_EQ(in.buttons, kButtonUp);
    EXPECT_EQ(in.pointer_seen, 1);
    EXPECT_EQ(in.x, 30);
    EXPECT_EQ(in.y, 40);

    // and the stream goes on: a whole picture, then a change against it
    Picture first = pattern(1), second = pattern(2);
    online_host_picture(link, first.data(), kPictureWidth * 2);
    EXPECT_TRUE(board.wait_for("picture 0"));
    until = now_ms() + 5000;
    while (now_ms() < until && !board.wait_for("picture 1", 50))
        online_host_picture(link, second.data(), kPictureWidth * 2);
    EXPECT_TRUE(board.wait_for("picture 1", 0));
    for (const std::string &failure : board.failures)
        ADD_FAILURE() << failure;
    EXPECT_TRUE(seen[0] == first);
    EXPECT_TRUE(seen[1] == second);
    online_close(link);
}

// ---- an open guest: picture bands that are damaged, out of order, too big --------

// One band of a whole picture of seq, with its header's fields as given.
Bytes band(uint32_t seq, uint32_t base, bool last, int first_row, int rows, const Bytes &stream)
{
    Bytes b{kPicture};
    for (uint32_t v : {seq, base})
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    b.push_back(last ? 1 : 0);
    b.push_back(static_cast<uint8_t>(first_row));
    b.push_back(static_cast<uint8_t>(rows));
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

TEST(OnlineLinkHostile, GuestAsksForAWholePictureAfterEachBadBandAndShowsOnlyWholeOnes)
{
    // the real bands of two pictures, to take apart
    HostStream host;
    Picture good(kPicturePixels);  // stripes: one band when deflated
    for (size_t i = 0; i < good.size(); ++i)
        good[i] = static_cast<uint16_t>((i / kPictureWidth) * 97 + (i % kPictureWidth) / 16 * 5 + 7);
    std::vector<Bytes> whole;
    ASSERT_TRUE(host_send_picture(host, good.data(), whole));
    ASSERT_EQ(whole.size(), 1u);
    const Bytes &real = whole[0];
    Bytes real_stream(real.begin() + kBandHeaderSize, real.end());
    std::vector<Bytes> two_bands;
    Picture top(kPicturePixels, 0x1234);
    encode_picture(top.data(), nullptr, 1, 0, two_bands);
    // a picture of random pixels does not deflate into one band
    Picture noise(kPicturePixels);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint16_t>(i * 2654435761u >> 9);
    std::vector<Bytes> noisy;
    encode_picture(noise.data(), nullptr, 1, 0, noisy);
    ASSERT_GE(noisy.size(), 2u);

    Bytes damaged = real;
    for (size_t i = kBandHeaderSize + 2; i < damaged.size(); i += 7)
        damaged[i] ^= 0x5a;
    Bytes one_row_too_many = band(1, 0, false, 0, 239, real_stream);
    Bytes other_seq = noisy[1];
    other_seq[1] ^= 2;

    struct BadBand {
        const char *name;
        std::vector<Bytes> messages;
    };
    const std::vector<BadBand> bad = {
        {"a damaged stream", {damaged}},
        {"a header cut short", {cut(real, 7)}},
        {"no stream at all", {cut(real, kBandHeaderSize)}},
        {"rows past the picture's end", {band(1, 0, true, 200, 41, real_stream)}},
        {"a stream of more rows than the header says", {one_row_too_many}},
        {"a stream with bytes after its end", {with(real, {0, 0, 0})}},
        {"seq 0", {band(0, 0, true, 0, 240, real_stream)}},
        {"the second band first", {noisy[1]}},
        {"a band of another picture in between", {noisy[0], other_seq}},
        {"a change against a picture never shown", {band(1, 77, true, 0, 240, real_stream)}},
    };

    Board board;
    std::atomic<int> whole_requests{0};
    std::atomic<bool> over_limit{false};
    FakeRelay fake([&](Peer &p, int n) {
        Bytes m;
        if (!p.handshake() || !p.next(m))
            return;
        if (decode_hello(m.data(), m.size()).status != HelloStatus::kJoin) {
            board.fail("not a join");
            return;
        }
        p.message(encode_signal(kJoined));
        if (n > 0) {
            board.mark("joined again");
            while (p.next(m, 15000)) {
            }
            return;
        }
        for (const BadBand &b : bad) {
            for (const Bytes &message : b.messages)
                p.message(message);
            if (!p.next_of({kWholeRequest, kPictureAck}, m) || m[0] != kWholeRequest) {
                board.fail(std::string("no whole request after ") + b.name);
                return;
            }
            ++whole_requests;
        }
        // a whole picture after all that, shown and confirmed
        p.message(real);
        if (!p.next_of({kPictureAck, kWholeRequest}, m) || m != encode(PictureAck{1})) {
            board.fail("no confirmation of the whole picture");
            return;
        }
        board.mark("confirmed");
        board.wait_for("seen");
        // the end, as lies first: a host gone with a byte after it, as text,
        // a bye of an unknown reason; then a refusal of an unknown reason
        p.message(with(encode_signal(kHostGone), {0}));
        p.frame(0x1, encode_signal(kHostGone));
        p.message(Bytes{kBye, 7});
        p.message(Bytes{kPicture});
        p.message(Bytes(kMaxMessage, kPicture));  // as big as may be: a bad band
        if (!p.next_of({kWholeRequest}, m)) {
            board.fail("no whole request after the biggest band");
            return;
        }
        board.mark("lies told");
        board.wait_for("still on");
        // over the limit: the link drops the connection, and comes back
        over_limit = true;
        p.message(Bytes(kMaxMessage + 1, kPicture));
        while (p.next(m, 15000)) {
        }
    });
    char why[256] = "";
    OnlineLink *link = online_join(fake.url().c_str(), "k7qm-4xpa", why, sizeof why);
    ASSERT_NE(link, nullptr) << why;

    Picture shown(kPicturePixels);
    EXPECT_TRUE(board.wait_for("confirmed", 10000));
    for (const std::string &failure : board.failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(whole_requests.load(), static_cast<int>(bad.size()));
    ASSERT_EQ(online_guest_picture(link, shown.data()), 1) << "the whole picture is not shown";
    EXPECT_TRUE(shown == good);
    EXPECT_EQ(online_guest_picture(link, shown.data()), 0) << "a bad band was shown";
    board.mark("seen");

    EXPECT_TRUE(board.wait_for("lies told"));
    char ended[256] = "";
    EXPECT_EQ(online_guest_ended(link, ended, sizeof ended), 0) << ended;
    EXPECT_EQ(online_guest_picture(link, shown.data()), 0);
    board.mark("still on");

    // the link drops the connection with the oversized message and joins again
    EXPECT_TRUE(board.wait_for("joined again", 10000));
    EXPECT_TRUE(over_limit.load());
    EXPECT_EQ(online_guest_ended(link, ended, sizeof ended), 0) << ended;
    online_close(link);
}

// A relay that never reads while it sends bands the guest cannot use: the
// guest asks for a whole picture, and while that request waits to be
// written it asks no more (a queue of one for each band would grow without
// bound, gigabytes at the rate a relay can send). Once the relay reads,
// what arrives is what the kernel's buffers took, and one more: far fewer
// requests than bad bands.
TEST(OnlineLinkHostile, GuestHoldsOneWholeRequestAtMostWhileTheRelayReadsNothing)
{
    constexpr size_t kBands = 2000000;
    Board board;
    std::atomic<size_t> requests{0};
    std::atomic<size_t> sent{0};
    FakeRelay fake([&](Peer &p, int n) {
        Bytes m;
        if (n > 0 || !p.handshake() || !p.next(m))
            return;
        int small = 4096;
        setsockopt(p.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        p.message(encode_signal(kJoined));
        // a band that is no band, a thousand to a write, for 20 s at most
        std::string bands;
        for (int i = 0; i < 1000; ++i)
            bands += std::string{'\x82', '\x01', static_cast<char>(kPicture)};
        int64_t until = now_ms() + 20000;
        size_t at = 0;
        while (sent < kBands && now_ms() < until) {
            pollfd out{p.fd, POLLOUT, 0};
            if (poll(&out, 1, 100) <= 0)
                continue;
            ssize_t put = send(p.fd, bands.data() + at, bands.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put <= 0)
                continue;
            at += static_cast<size_t>(put);
            if (at == bands.size()) {
                at = 0;
                sent += 1000;
            }
        }
        // then a whole picture: its confirmation comes after every request
        HostStream host;
        Picture good(kPicturePixels, 0x0f0f);
        std::vector<Bytes> whole;
        if (!host_send_picture(host, good.data(), whole))
            return board.fail("no picture to send");
        for (const Bytes &band : whole)
            p.message(band);
        while (p.next(m, 10000)) {
            if (m == encode_signal(kWholeRequest))
                ++requests;
            else if (m == encode(PictureAck{1}))
                return board.mark("confirmed");
        }
        board.fail("no confirmation");
    });
    char why[256] = "";
    OnlineLink *link = online_join(fake.url().c_str(), "k7qm-4xpa", why, sizeof why);
    ASSERT_NE(link, nullptr) << why;
    EXPECT_TRUE(board.wait_for("confirmed", 40000));
    for (const std::string &failure : board.failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(sent.load(), kBands);
    EXPECT_LT(requests.load(), kBands / 20) << "a whole request was queued for each bad band";
    printf("%zu bad bands, %zu whole requests\n", sent.load(), requests.load());
    online_close(link);
}

// A relay that refuses an open guest for a reason this program does not know
// ends it with that line, once.
TEST(OnlineLinkHostile, GuestEndsOnARefusalOfAnUnknownReasonAfterJoining)
{
    FakeRelay fake([](Peer &p, int n) {
        Bytes m;
        if (n != 0 || !p.handshake() || !p.next(m))
            return;
        p.message(encode_signal(kJoined));
        p.message(refused(250));
        p.message(refused(9));
        while (p.next(m, 15000)) {
        }
    });
    char why[256] = "";
    OnlineLink *link = online_join(fake.url().c_str(), "K7QM-4XPA", why, sizeof why);
    ASSERT_NE(link, nullptr) << why;
    char ended[256] = "";
    int64_t until = now_ms() + 5000;
    while (now_ms() < until && !online_guest_ended(link, ended, sizeof ended))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NE(std::string(ended).find("the relay refused"), std::string::npos) << ended;
    online_close(link);
}

}  // namespace
