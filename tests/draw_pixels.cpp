// Pixel access on surfaces of every depth, off-surface coordinates, and the
// lock rule (SDL_UpdateRect and the lock calls are replaced: see draw_probe.h).
#include "draw_probe.h"
#include "qc_test.h"
#include "rasterops.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using draw_probe::GuardedSurface;
using draw_probe::probe;
using draw_probe::Recording;

namespace {

class Pixels : public qc_test::VideoTest {};

Uint32 little_endian(const Uint8 *p, int bytes)
{
    Uint32 v = 0;
    for (int k = 0; k < bytes; k++) {
        v |= static_cast<Uint32>(p[k]) << (8 * k);
    }
    return v;
}

struct Layout {
    int bpp;
    Uint32 value;
    std::vector<Uint8> stored;  // the bytes at the pixel's address, in memory order
    Uint32 read_back;
};

TEST_F(Pixels, StoresAndReadsTheLowBytesAtRowTimesPitchPlusColumn)
{
    const Layout layouts[] = {
        {1, 0x1FF, {0xFF}, 0xFF},
        {1, 0x80, {0x80}, 0x80},
        {2, 0xFFFF1234, {0x34, 0x12}, 0x1234},
        {3, 0x11AABBCC, {0xCC, 0xBB, 0xAA}, 0xAABBCC},
        {4, 0x11AABBCC, {0xCC, 0xBB, 0xAA, 0x11}, 0x11AABBCC},
    };
    // The corners, and (0, 1), which lies a whole pitch after (0, 0) and not
    // just one row of pixels.
    const int points[][2] = {{0, 0}, {4, 0}, {0, 1}, {3, 2}, {0, 3}, {4, 3}};
    for (const Layout &c : layouts) {
        GuardedSurface g(5, 4, c.bpp);
        for (const auto &pt : points) {
            const int x = pt[0], y = pt[1];
            SCOPED_TRACE(testing::Message() << c.bpp << " bytes, value " << std::hex << c.value
                                            << std::dec << ", (" << x << ", " << y << ")");
            const long at = static_cast<long>(y) * g.pitch + x * c.bpp;
            const Uint8 *p = g.pixels() + at;

            EXPECT_EQ(getpixel(g.get(), x, y), little_endian(p, c.bpp));

            g.mark();
            Recording rec;
            putpixel(g.get(), x, y, c.value);
            EXPECT_EQ(std::vector<Uint8>(p, p + c.bpp), c.stored);
            for (long off : g.changed()) {
                EXPECT_TRUE(off >= at && off < at + c.bpp) << "byte " << off << " changed";
            }
            EXPECT_EQ(getpixel(g.get(), x, y), c.read_back);
            ASSERT_EQ(rec.updates().size(), 1u);
            EXPECT_EQ(rec.points(g.get()), (std::vector<std::pair<int, int>>{{x, y}}));
            EXPECT_EQ(probe().locks, 0);
        }
    }
}

TEST_F(Pixels, UnknownDepthStoresNothingReadsZeroButStillUpdates)
{
    for (int bpp : {0, 5}) {
        SCOPED_TRACE(bpp);
        GuardedSurface g(5, 4, bpp);
        ASSERT_EQ(g.get()->format->BytesPerPixel, bpp);
        Recording rec;
        putpixel(g.get(), 0, 0, 0xFFFFFFFF);
        putpixel(g.get(), 4, 3, 0);
        EXPECT_TRUE(g.changed().empty());
        EXPECT_EQ(rec.points(g.get()), (std::vector<std::pair<int, int>>{{0, 0}, {4, 3}}));
        EXPECT_EQ(getpixel(g.get(), 0, 0), 0u);
        EXPECT_EQ(getpixel(g.get(), 4, 3), 0u);
    }
}

TEST_F(Pixels, SubByteDepthsStoreNothingReadZeroButStillUpdate)
{
    // SDL calls these 1 byte per pixel, yet packs 8 or 2 pixels into a byte:
    // addressing them as bytes would run far past each row. The surface is
    // an 8-bit one claiming the packed depth and pitch (sdl12-compat widens
    // such surfaces to 8 bits), so a stray byte shows in the guarded buffer.
    for (int bits : {1, 4}) {
        SCOPED_TRACE(testing::Message() << bits << " bits per pixel");
        GuardedSurface g(64, 2, 1);
        draw_probe::ClaimedDepth claim(g.get(), bits, 64 * bits / 8);
        SDL_Surface *s = g.get();
        ASSERT_EQ(s->format->BytesPerPixel, 1);
        Recording rec;
        putpixel(s, 63, 1, 1);
        putpixel(s, 0, 0, 0);
        EXPECT_TRUE(g.changed().empty());
        EXPECT_EQ(rec.points(s), (std::vector<std::pair<int, int>>{{63, 1}, {0, 0}}));
        EXPECT_EQ(getpixel(s, 63, 1), 0u);
        EXPECT_EQ(getpixel(s, 0, 0), 0u);
    }
}

TEST_F(Pixels, AnEncodedRleSurfaceHasNoPixelsToTouch)
{
    // After its first blit a colour-keyed RLE surface keeps only its encoded
    // form: pixels is NULL until someone locks it. Pixel access and the
    // shapes (which do not lock) must leave it alone instead of writing
    // through NULL; the update per pixel is still asked for.
    SDL_Surface *s = qc_test::make_surface(8, 8, 2);
    SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);
    SDL_Surface *scratch = qc_test::make_surface(8, 8, 2);
    SDL_BlitSurface(s, nullptr, scratch, nullptr);
    SDL_FreeSurface(scratch);
    if (s->pixels != nullptr) {
        SDL_FreeSurface(s);
        GTEST_SKIP() << "this SDL keeps an RLE surface's pixels after a blit";
    }
    Recording rec;
    putpixel(s, 1, 1, 0x1234);
    EXPECT_EQ(getpixel(s, 1, 1), 0u);
    EXPECT_EQ(rec.points(s), (std::vector<std::pair<int, int>>{{1, 1}}));
    putfilledrect(s, 0, 0, 8, 8, 0xFFFF);
    putline(s, 0, 0, 7, 7, 0);
    putfilledcirc(s, 4, 4, 3, 0);
    EXPECT_EQ(probe().locks, 0);
    EXPECT_EQ(s->pixels, nullptr);
    SDL_FreeSurface(s);
}

TEST_F(Pixels, OffTheSurfaceNothingIsWrittenReadOrUpdated)
{
    const int w = 5, h = 4;
    // Just past every edge and corner ((w, 0) falls into row 0's padding),
    // then far away, where the address would leave the buffer altogether.
    const int outside[][2] = {
        {-1, 0}, {0, -1}, {w, 0}, {0, h}, {w, h - 1}, {w - 1, h},
        {-1, -1}, {w, -1}, {-1, h}, {w, h},
        {-100000, 2}, {2, 100000}, {100000, 100000}, {INT_MIN, 0}, {0, INT_MIN},
        {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX},
    };
    for (int bpp : {1, 2, 3, 4, 5}) {
        GuardedSurface g(w, h, bpp);
        Recording rec;
        for (const auto &pt : outside) {
            SCOPED_TRACE(testing::Message() << bpp << " bytes, (" << pt[0] << ", " << pt[1] << ")");
            putpixel(g.get(), pt[0], pt[1], 0);
            EXPECT_TRUE(g.changed().empty());
            // every byte of the buffer is non-zero, so a stray read shows
            EXPECT_EQ(getpixel(g.get(), pt[0], pt[1]), 0u);
        }
        EXPECT_TRUE(rec.updates().empty());
    }
}

// The lock rule: offset non-zero, or a hardware, asynchronous-blit or RLE flag.
struct LockCase {
    const char *name;
    void (*prepare)(SDL_Surface *);
    bool by_hand;  // fields set by hand are put back before the surface is freed
    int calls;
};

void set_hardware(SDL_Surface *s) { s->flags |= SDL_HWSURFACE; }
void set_async(SDL_Surface *s) { s->flags |= SDL_ASYNCBLIT; }
void set_offset(SDL_Surface *s) { s->offset = s->pitch; }
void set_colour_key(SDL_Surface *s) { SDL_SetColorKey(s, SDL_SRCCOLORKEY, 0); }
void set_alpha(SDL_Surface *s) { SDL_SetAlpha(s, SDL_SRCALPHA, 128); }
void make_rle(SDL_Surface *s)
{
    // A real RLE surface: SDL encodes a colour-keyed surface at its first blit.
    SDL_SetColorKey(s, SDL_SRCCOLORKEY | SDL_RLEACCEL, 0);
    SDL_Surface *scratch = qc_test::make_surface(s->w, s->h, 2);
    SDL_BlitSurface(s, nullptr, scratch, nullptr);
    SDL_FreeSurface(scratch);
}

// Locks s as the case says, draws and reads a pixel, and unlocks it.
void check_lock_rule(const LockCase &c, SDL_Surface *s)
{
    ASSERT_EQ(SDL_MUSTLOCK(s) != 0, c.calls == 1);
    {
        Recording rec;
        testing::internal::CaptureStderr();
        screenlock(s);
        EXPECT_EQ(probe().locks, c.calls);
        EXPECT_EQ(probe().unlocks, 0);
        // pixel access never locks by itself
        putpixel(s, 1, 1, 0x1234);
        EXPECT_EQ(getpixel(s, 1, 1), 0x1234u);
        EXPECT_EQ(probe().locks, c.calls);
        screenunlock(s);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(probe().locks, c.calls);
        EXPECT_EQ(probe().unlocks, c.calls);
        EXPECT_EQ(s->locked, 0u);
        EXPECT_EQ(draw_probe::held()[s], 0);
    }
}

TEST_F(Pixels, LockAndUnlockOnlyWhenSdlDemandsIt)
{
    // Under the dummy driver there is no video memory, so the hardware and
    // asynchronous-blit flags and the offset are set by hand on a software
    // surface; SDL's own lock accepts such a surface.
    const LockCase cases[] = {
        {"software", [](SDL_Surface *) {}, false, 0},
        {"colour key without RLE", set_colour_key, false, 0},
        {"surface alpha", set_alpha, false, 0},
        {"hardware", set_hardware, true, 1},
        {"asynchronous blit", set_async, true, 1},
        {"offset", set_offset, true, 1},
    };
    for (const LockCase &c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Surface *s = qc_test::make_surface(8, 8, 2);
        const Uint32 flags = s->flags;
        c.prepare(s);
        check_lock_rule(c, s);
        if (c.by_hand) {
            s->flags = flags;
            s->offset = 0;
        }
        SDL_FreeSurface(s);
    }
}

TEST_F(Pixels, AnRleSurfaceIsLockedAndUnlocked)
{
    SDL_Surface *s = qc_test::make_surface(8, 8, 2);
    make_rle(s);
    if (!(s->flags & SDL_RLEACCEL)) {
        SDL_FreeSurface(s);
        // sdl12-compat keeps the encoding to SDL2 and never shows the flag
        GTEST_SKIP() << "needs the real SDL 1.2: this SDL never flags a surface SDL_RLEACCEL";
    }
    check_lock_rule({"RLE", make_rle, false, 1}, s);
    SDL_FreeSurface(s);
}

TEST_F(Pixels, FailedLockIsReportedAndTheUnlockStillMade)
{
    // A refused lock cannot happen under the dummy driver: the stand-in refuses it.
    SDL_Surface *s = qc_test::make_surface(8, 8, 2);
    s->flags |= SDL_HWSURFACE;
    Recording rec;
    probe().refuse_lock = true;
    testing::internal::CaptureStderr();
    screenlock(s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't lock screen: video memory is busy\n");
    EXPECT_EQ(probe().locks, 1);
    screenunlock(s);
    EXPECT_EQ(probe().unlocks, 1);
    EXPECT_EQ(s->locked, 0u);
    s->flags &= ~SDL_HWSURFACE;
    SDL_FreeSurface(s);
}

}  // namespace
