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

#include <cstdint>
#include <string>
#include <vector>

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
