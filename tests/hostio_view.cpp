// The desktop program's enlarged picture and its pointer, on SDL's dummy
// driver (a display surface of any size, no window): started with --scale K,
// resized by SDL_VIDEORESIZE as a window manager's resize arrives. After
// every present the display must be the frame enlarged exactly, each game
// pixel a K x K block, centred with black around it, however little or much
// of the frame changed since the last one; and pointer positions come back
// in game pixels, nothing from over the border.
#include "hostio.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// The stand-in replaces SDL's own by symbol interposition, with
// dlsym(RTLD_NEXT) for the real one: Linux only (see tests/CMakeLists.txt);
// the other tests here run under Wine too.
#ifndef _WIN32
#include <dlfcn.h>

namespace {

// What the display was sent, each rectangle with the number of sends before
// it; and a stand-in for a slow display (see HeldBackTilesAreSentLater).
struct Sent {
    SDL_Rect rect;
    size_t send;
};
std::vector<Sent> sent;
size_t sends;
int slow_send_ms;

}  // namespace

extern "C" void SDL_UpdateRects(SDL_Surface *surface, int count, SDL_Rect *rects)
{
    typedef void (*UpdateFn)(SDL_Surface *, int, SDL_Rect *);
    static UpdateFn real = reinterpret_cast<UpdateFn>(dlsym(RTLD_NEXT, "SDL_UpdateRects"));
    if (surface && surface == SDL_GetVideoSurface()) {
        for (int i = 0; i < count; i++)
            sent.push_back({rects[i], sends});
        sends++;
        if (slow_send_ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(slow_send_ms));
    }
    real(surface, count, rects);
}
#endif

namespace {

Uint16 &at(SDL_Surface *s, int x, int y)
{
    return reinterpret_cast<Uint16 *>(static_cast<Uint8 *>(s->pixels) + y * s->pitch)[x];
}

// The first display pixel that differs from the frame at K from (left, top),
// black elsewhere; "" when none does.
std::string display_fault(int k, int left, int top)
{
    for (int y = 0; y < screen->h; y++)
        for (int x = 0; x < screen->w; x++) {
            int gx = x - left >= 0 ? (x - left) / k : -1, gy = y - top >= 0 ? (y - top) / k : -1;
            bool inside = gx >= 0 && gx < 320 && gy >= 0 && gy < 240;
            Uint16 want = inside ? at(tmp_screen, gx, gy) : 0;
            if (at(screen, x, y) != want)
                return "display (" + std::to_string(x) + ", " + std::to_string(y) + ") shows " +
                       std::to_string(at(screen, x, y)) + ", expected " + std::to_string(want);
        }
    return "";
}

struct Lcg {
    std::uint32_t s;
    std::uint32_t next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
};

class View : public ::testing::Test {
protected:
    void start(const char *scale)
    {
        args = {const_cast<char *>("quarryclash"), const_cast<char *>("--scale"), const_cast<char *>(scale),
                nullptr};
        wzSetArguments(3, args.data());
        ::testing::internal::CaptureStderr();
        wzInit();
        ::testing::internal::GetCapturedStderr();
        mouse = MouseState{};
    }
    void TearDown() override
    {
        wzSetArguments(0, nullptr);
        SDL_FreeSurface(tmp_screen);
        tmp_screen = nullptr;
        TTF_Quit();
        Terminate();
    }
    void resize(int w, int h)
    {
        SDL_Event e{};
        e.type = SDL_VIDEORESIZE;
        e.resize.w = w;
        e.resize.h = h;
        SDL_PushEvent(&e);
        wzUpdateInput();
    }
    // the pointer at window pixel (x, y); the game's position afterwards
    std::string point(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = Uint16(x);
        e.motion.y = Uint16(y);
        SDL_PushEvent(&e);
        wzUpdateInput();
        return std::to_string(mouse.x) + "," + std::to_string(mouse.y);
    }
    std::vector<char *> args;
};

// A run of frames that change everywhere, in a few tiles, in one pixel, or
// not at all: at 2 (SDL's own stretch) and at 3 (ours) the display is the
// enlargement after each.
TEST_F(View, EveryFrameEnlargedExactly)
{
    for (const char *k : {"2", "3"}) {
        start(k);
        const int K = k[0] - '0';
        ASSERT_EQ(screen->w, 320 * K);
        ASSERT_EQ(screen->h, 240 * K);
        Lcg rnd{2026};
        for (int pass = 0; pass < 12; pass++) {
            SDL_LockSurface(tmp_screen);
            switch (pass % 4) {
            case 0:  // everything
                for (int y = 0; y < 240; y++)
                    for (int x = 0; x < 320; x++)
                        at(tmp_screen, x, y) = Uint16(rnd.next());
                break;
            case 1:  // a few rectangles across tile edges
                for (int r = 0; r < 5; r++) {
                    int x0 = int(rnd.next() % 300), y0 = int(rnd.next() % 220);
                    for (int y = y0; y < y0 + 20; y++)
                        for (int x = x0; x < x0 + 20; x++)
                            at(tmp_screen, x, y) = Uint16(rnd.next());
                }
                break;
            case 2:  // the last pixel
                at(tmp_screen, 319, 239) ^= 0xFFFF;
                break;
            default:  // nothing
                break;
            }
            SDL_UnlockSurface(tmp_screen);
            wzUpdateScreen();
            EXPECT_EQ(display_fault(K, 0, 0), "") << "at " << K << ", pass " << pass;
        }
        TearDown();
    }
}

#ifndef _WIN32
// sdl12-compat draws its whole window at every send, which without a
// graphics card takes milliseconds; the dummy driver's sends cost nothing,
// so a stand-in SDL_UpdateRects takes 3 ms each. There the program holds
// sends back while the last one is recent, and a run of passes that each
// change one tile must still leave the display surface the frame after
// every present, and hand every changed tile to SDL, in that pass or a
// later one: at the latest in the first present 16 ms after the last send,
// even with nothing new in it. The real SDL 1.2 is sent each change at once.
TEST_F(View, HeldBackTilesAreSentLater)
{
    const SDL_version *v = SDL_Linked_Version();
    const bool compat = v->major == 1 && v->minor == 2 && v->patch >= 50;
    start("2");
    slow_send_ms = 3;
    struct Change {
        int x, y;
        size_t sends_before;
    };
    std::vector<Change> changes;
    size_t held = 0;
    for (int pass = 0; pass < 40; pass++) {
        // a pixel in a tile of its own each pass, tiles apart
        const int x = (pass % 20) * 16 + 5, y = (pass / 20) * 112 + 7;
        SDL_LockSurface(tmp_screen);
        at(tmp_screen, x, y) ^= 0xFFFF;
        SDL_UnlockSurface(tmp_screen);
        changes.push_back({x, y, sends});
        const size_t before = sends;
        wzUpdateScreen();
        EXPECT_EQ(display_fault(2, 0, 0), "") << "pass " << pass;
        if (sends == before)
            held++;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wzUpdateScreen();
    slow_send_ms = 0;
    if (compat)
        EXPECT_GT(held, 0u) << "no pass held its tiles back: the case is not made";
    else
        EXPECT_EQ(held, 0u);
    for (const Change &c : changes) {
        bool covered = false;
        for (const Sent &s : sent)
            covered = covered || (s.send >= c.sends_before && s.rect.x <= 2 * c.x && s.rect.y <= 2 * c.y &&
                                  s.rect.x + s.rect.w >= 2 * c.x + 2 && s.rect.y + s.rect.h >= 2 * c.y + 2);
        EXPECT_TRUE(covered) << "game pixel (" << c.x << ", " << c.y << ") was never sent after it changed";
    }
    EXPECT_EQ(display_fault(2, 0, 0), "");
}
#endif

// Resized, the picture takes the largest whole scale that fits, centred with
// the border rounded down; smaller than the frame it stays at 1, centred and
// cut. The pointer maps back through the same layout.
TEST_F(View, ResizedWindowsAndThePointer)
{
    start("2");
    resize(1001, 761);  // 3, borders (1001 - 960) / 2 and (761 - 720) / 2 rounded down
    ASSERT_EQ(screen->w, 1001);
    ASSERT_EQ(screen->h, 761);
    wzUpdateScreen();
    EXPECT_EQ(display_fault(3, 20, 20), "");
    EXPECT_EQ(point(20, 20), "0,0");
    EXPECT_EQ(point(22, 22), "0,0");
    EXPECT_EQ(point(23, 22), "1,0");
    EXPECT_EQ(point(20 + 959, 20 + 719), "319,239");
    // over the border: the last position stays
    EXPECT_EQ(point(19, 300), "319,239");
    EXPECT_EQ(point(500, 19), "319,239");
    EXPECT_EQ(point(980, 300), "319,239");
    EXPECT_EQ(point(500, 740), "319,239");

    resize(640, 480);  // exactly 2 again, no border
    wzUpdateScreen();
    EXPECT_EQ(display_fault(2, 0, 0), "");
    EXPECT_EQ(point(639, 479), "319,239");

    resize(301, 200);  // below 1: the middle of the frame, cut
    wzUpdateScreen();
    EXPECT_EQ(display_fault(1, -10, -20), "");
    EXPECT_EQ(point(0, 0), "10,20");
    EXPECT_EQ(point(300, 199), "310,219");
}

}  // namespace
