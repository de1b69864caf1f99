// Boolean bitmaps, area scans, text and the overlap test. SDL_UpdateRect and
// the lock calls are replaced (draw_probe.h); so is SDL_FreeSurface, below.
#include "draw_probe.h"
#include "qc_test.h"
#include "rasterops.h"

#include <SDL_ttf.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using draw_probe::GuardedSurface;
using draw_probe::probe;
using draw_probe::Recording;

namespace {

using P = std::pair<int, int>;
using Points = std::vector<P>;

// Whether the text surface that drawtext renders is freed again leaves no
// trace in SDL; the stand-in notes the size and depth of what is freed.
struct Freed {
    // Taken from the surface before it is freed; bits is the depth in bits per pixel, so 8 for a
    // palette surface.
    int w, h, bits;
};
// Off by default, so that surfaces freed by fixtures and other tests stay out of the list.
struct FreeLog {
    bool recording = false;
    std::vector<Freed> freed;
};
FreeLog &free_log()
{
    // Built at the first call, so the log exists even if a surface is freed while other statics
    // are still being set up.
    static FreeLog log;
    return log;
}

}  // namespace

// Takes the place of SDL's function by having its name, so a call from drawtext lands here. The
// surface's fields are read first, because they are gone once the real function has run. Null is
// passed on but not noted.
extern "C" void SDL_FreeSurface(SDL_Surface *surface)
{
    FreeLog &log = free_log();
    if (log.recording && surface) {
        log.freed.push_back({surface->w, surface->h, surface->format->BitsPerPixel});
    }
    // Looked up once, at the first call. Calling SDL_FreeSurface by name here would only come back
    // to this function.
    static auto next = draw_probe::real<void (*)(SDL_Surface *)>("SDL_FreeSurface");
    next(surface);
}

namespace {

// A column-first area of cells: cells[i][j] is column i, row j, allocated to
// the exact size so that a swapped width and height runs off it.
template <typename T>
class Area {
public:
    // One block holds the columns one after another, and columns points at the start of each. In a
    // 2 by 3 area, cells[1][2] is element 1 * 3 + 2 = 5, the last of the block.
    Area(int width, int height, T fill)
        : store(new T[static_cast<size_t>(width) * height]), columns(width)
    {
        for (int i = 0; i < width; i++) {
            columns[i] = store.get() + static_cast<size_t>(i) * height;
            for (int j = 0; j < height; j++) {
                columns[i][j] = fill;
            }
        }
    }
    // The pointer to column pointers that printarea and scanarea take. It is good only as long as
    // the Area lives.
    T **get() { return columns.data(); }
    T *operator[](int i) { return columns[i]; }

private:
    std::unique_ptr<T[]> store;
    std::vector<T *> columns;
};

// Gives each test a fresh 320 by 240 surface of 2 bytes per pixel, filled with the pattern, so
// that a pixel drawn by mistake shows up against a known background.
class Areas : public qc_test::VideoTest {
protected:
    void SetUp() override
    {
        qc_test::VideoTest::SetUp();
        screen = qc_test::make_surface(320, 240, 2);
        paint_pattern(screen);
    }
    void TearDown() override
    {
        // Freed before the base class takes down what its SetUp started, the reverse of the order
        // above.
        SDL_FreeSurface(screen);
        qc_test::VideoTest::TearDown();
    }

    // a different value in every pixel, none of them the ink
    static Uint32 pattern(int x, int y) { return (x * 131 + y * 17) % 0xFFFF + 1; }
    static void paint_pattern(SDL_Surface *s)
    {
        for (int y = 0; y < s->h; y++) {
            for (int x = 0; x < s->w; x++) {
                putpixel(s, x, y, pattern(x, y));
            }
        }
    }

    SDL_Surface *screen = nullptr;
};

// Zero lies outside the pattern's range, which starts at 1, so an inked pixel can't be taken for
// background.
const Uint32 ink = 0x0000;

TEST_F(Areas, PrintareaDrawsTheTrueCellsAndLeavesTheRest)
{
    struct Case {
        const char *name;
        int x, y, width, height;
        void (*fill)(Area<bool> &);
        // Column by column, top to bottom within a column; the comparison below is of sequences,
        // so the right pixels in another order fail.
        Points drawn;  // in drawing order
    };
    // In the first case cell [0][29] belongs at (270, 50 + 29) = (270, 79); with row and column
    // exchanged it would land at (299, 50). The cases without a usable width or height still set a
    // cell, so a loop that ran once too often would draw it.
    const Case cases[] = {
        {"one cell in the last row", 270, 50, 50, 30,
         [](Area<bool> &a) { a[0][29] = true; }, {{270, 79}}},
        {"all false", 10, 10, 50, 30, [](Area<bool> &) {}, {}},
        {"checkerboard over the pattern", 5, 6, 3, 2,
         [](Area<bool> &a) { a[0][0] = a[1][1] = a[2][0] = true; },
         {{5, 6}, {6, 7}, {7, 6}}},
        {"column by column", 100, 100, 2, 2,
         [](Area<bool> &a) { a[0][0] = a[0][1] = a[1][0] = a[1][1] = true; },
         {{100, 100}, {100, 101}, {101, 100}, {101, 101}}},
        {"width 0", 10, 10, 0, 30, [](Area<bool> &a) { a[0][0] = true; }, {}},
        {"height 0", 10, 10, 50, 0, [](Area<bool> &a) { a[0][0] = true; }, {}},
        {"negative width", 10, 10, -5, 30, [](Area<bool> &a) { a[0][0] = true; }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The ink of the case before is still on the screen and would count as wrong.
        paint_pattern(screen);
        Area<bool> cells(50, 30, false);
        c.fill(cells);
        Recording rec;
        printarea(screen, c.x, c.y, c.width, c.height, cells.get(), ink);
        EXPECT_EQ(rec.points(screen), c.drawn);
        const std::set<P> drawn(c.drawn.begin(), c.drawn.end());
        // Counted and checked once, so that a broken printarea gives one failure and not one for
        // each of 76800 pixels.
        int wrong = 0;
        for (int y = 0; y < screen->h; y++) {
            for (int x = 0; x < screen->w; x++) {
                const Uint32 want = drawn.count({x, y}) ? ink : pattern(x, y);
                wrong += getpixel(screen, x, y) != want;
            }
        }
        EXPECT_EQ(wrong, 0);
        // a plain software surface needs no lock
        EXPECT_EQ(probe().locks + probe().unlocks, 0);
    }
}

TEST_F(Areas, PrintareaHoldsTheLockWhileDrawingEvenWhenDrawingNothing)
{
    // No hardware surfaces under the dummy driver: the flag is set by hand.
    screen->flags |= SDL_HWSURFACE;
    Area<bool> cells(2, 2, true);
    // Width 2 draws 2 * 2 = 4 cells with one update apiece; width 0 draws none but must still lock
    // and unlock once.
    for (int width : {2, 0}) {
        SCOPED_TRACE(width);
        Recording rec;
        printarea(screen, 3, 3, width, 2, cells.get(), ink);
        EXPECT_EQ(probe().locks, 1);
        EXPECT_EQ(probe().unlocks, 1);
        EXPECT_EQ(rec.updates().size(), width == 2 ? 4u : 0u);
        for (const draw_probe::Update &u : rec.updates()) {
            // The update has to come while the lock is held, not after it is given back.
            EXPECT_EQ(u.locked, 1);
        }
        EXPECT_EQ(screen->locked, 0u);
    }
    // The pixels are ordinary memory, so the flag must be gone before TearDown hands the surface
    // to SDL_FreeSurface.
    screen->flags &= ~SDL_HWSURFACE;
}

TEST_F(Areas, PrintareaReachesAnRleSpriteThroughItsLock)
{
    // A colour-keyed sprite that SDL has RLE-encoded: its blits read the
    // encoded copy, which only a lock and unlock bring up to date.
    const Uint32 key = 0x07E0, white = 0xFFFF;
    SDL_Surface *sprite = qc_test::make_surface(8, 8, 2);
    SDL_FillRect(sprite, nullptr, key);
    SDL_SetColorKey(sprite, SDL_SRCCOLORKEY | SDL_RLEACCEL, key);
    SDL_Surface *target = qc_test::make_surface(8, 8, 2);
    SDL_FillRect(target, nullptr, white);
    // SDL 1.2 encodes a surface when it is first blitted, not when the colour key is set, so the
    // flag can be tested only after this. The sprite is nothing but key colour, so the target
    // stays white.
    SDL_BlitSurface(sprite, nullptr, target, nullptr);
    if (!(sprite->flags & SDL_RLEACCEL)) {
        SDL_FreeSurface(target);
        SDL_FreeSurface(sprite);
        // sdl12-compat keeps the encoding to SDL2 and never shows the flag
        GTEST_SKIP() << "needs the real SDL 1.2: this SDL never flags a surface SDL_RLEACCEL, "
                        "so SDL_MUSTLOCK cannot ask for the lock under test";
    }

    Area<bool> cells(2, 3, false);
    // The one true cell goes to (4 + 1, 4 + 2) = (5, 6), the pixel looked for below.
    cells[1][2] = true;
    printarea(sprite, 4, 4, 2, 3, cells.get(), ink);
    // Shows the ink only if the encoded copy was renewed; a pixel written without the lock would
    // be missing from the target.
    SDL_BlitSurface(sprite, nullptr, target, nullptr);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(getpixel(target, x, y), x == 5 && y == 6 ? ink : white) << x << ", " << y;
        }
    }
    SDL_FreeSurface(target);
    SDL_FreeSurface(sprite);
}

TEST_F(Areas, PrintareaLeavesASurfaceAloneWhenItsLockFails)
{
    // A lock never fails under the dummy driver: the stand-in refuses it.
    GuardedSurface g(8, 6, 2);
    g.get()->flags |= SDL_HWSURFACE;
    // Each of the 48 cells is true and falls on the surface, so any drawing despite the refused
    // lock would be seen.
    Area<bool> cells(8, 6, true);
    Recording rec;
    probe().refuse_lock = true;
    // Has to start before the call and is ended by GetCapturedStderr, which also gives stderr back
    // to the tests that follow.
    testing::internal::CaptureStderr();
    printarea(g.get(), 0, 0, 8, 6, cells.get(), ink);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't lock screen: video memory is busy\n");
    EXPECT_TRUE(g.changed().empty());
    EXPECT_TRUE(rec.updates().empty());
    EXPECT_EQ(probe().locks, 1);
    EXPECT_EQ(probe().unlocks, 1);
    g.get()->flags &= ~SDL_HWSURFACE;
}

TEST_F(Areas, PrintareaPastTheEdgesDrawsOnlyInside)
{
    const int w = 20, h = 12;
    struct Case {
        int x, y;
        // With x0 = 1 and x1 = 0 the loop that builds the expected points does not run, and the
        // list stays empty.
        int x0, y0, x1, y1;  // the inside part drawn, inclusive; x0 > x1 when none
    };
    // The area is 50 by 30 on a surface of 20 by 12. At x = -45 its columns 45 to 49 fall on 0 to
    // 4, and from y = 5 the rows 5 to 11 remain. The last two cases start exactly one pixel past
    // the right and the bottom edge.
    const Case cases[] = {
        {-10, -10, 0, 0, 19, 11},
        {15, 8, 15, 8, 19, 11},
        {-45, 5, 0, 5, 4, 11},
        {-1000, 5000, 1, 0, 0, 0},
        {w, 0, 1, 0, 0, 0},
        {0, h, 1, 0, 0, 0},
    };
    Area<bool> cells(50, 30, true);
    for (int bpp = 1; bpp <= 4; bpp++) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << bpp << " bytes, at (" << c.x << ", " << c.y << ")");
            GuardedSurface g(w, h, bpp);
            Recording rec;
            // Ink 0 changes whatever byte it is written to, since the guarded buffer holds no zero
            // byte.
            printarea(g.get(), c.x, c.y, 50, 30, cells.get(), 0);
            Points expected;
            for (int x = c.x0; x <= c.x1; x++) {
                for (int y = c.y0; y <= c.y1; y++) {
                    expected.push_back({x, y});
                }
            }
            EXPECT_EQ(rec.points(g.get()), expected);
            for (long off : g.changed()) {
                // A changed byte must lie in the rows and, within its row, before the padding: at
                // 3 bytes per pixel that is the first 20 * 3 = 60 bytes of the pitch.
                EXPECT_TRUE(off >= 0 && off < static_cast<long>(h) * g.pitch
                            && off % g.pitch < w * bpp)
                    << "byte " << off << " off the pixels changed";
            }
        }
    }
}

TEST_F(Areas, ScanareaCopiesColumnByColumnWithoutLocking)
{
    // With this flag SDL_MUSTLOCK would ask for a lock, so a count of 0 shows that scanarea does
    // not take one.
    screen->flags |= SDL_HWSURFACE;
    // The filling does not fit into a 2-byte pixel, so a cell that scanarea skipped can't pass for
    // one it read.
    Area<unsigned int> cells(2, 3, 0xDEADBEEF);
    Recording rec;
    scanarea(screen, 10, 20, 2, 3, cells.get());
    for (int i = 0; i < 2; i++) {
        for (int j = 0; j < 3; j++) {
            EXPECT_EQ(cells[i][j], pattern(10 + i, 20 + j)) << i << ", " << j;
        }
    }
    EXPECT_EQ(cells[1][2], pattern(11, 22));
    EXPECT_EQ(probe().locks, 0);
    EXPECT_TRUE(rec.updates().empty());
    screen->flags &= ~SDL_HWSURFACE;
}

TEST_F(Areas, ScanareaReadsZeroPastTheEdges)
{
    for (int bpp = 1; bpp <= 4; bpp++) {
        SCOPED_TRACE(bpp);
        GuardedSurface g(5, 4, bpp);
        // Two cells wider and higher than the surface and read from (-1, -1), so a border one cell
        // wide lies outside on each side: 20 of the 42 cells are pixels and 22 must be 0.
        Area<unsigned int> cells(7, 6, 0xDEADBEEF);
        scanarea(g.get(), -1, -1, 7, 6, cells.get());
        for (int i = 0; i < 7; i++) {
            for (int j = 0; j < 6; j++) {
                const int x = i - 1, y = j - 1;
                const bool inside = x >= 0 && x < 5 && y >= 0 && y < 4;
                const unsigned int want = inside ? getpixel(g.get(), x, y) : 0u;
                EXPECT_EQ(cells[i][j], want) << x << ", " << y;
                if (inside) {
                    EXPECT_NE(want, 0u);  // the guarded buffer holds no zero byte
                }
            }
        }
        // Scanning is reading: neither the pixels nor the guard bytes around them may change.
        EXPECT_TRUE(g.changed().empty());
    }
}

// Opens one font in two sizes for the drawtext tests. The path is relative, so the tests have to
// run from the folder that holds gfx.
class Text : public qc_test::VideoTest {
protected:
    void SetUp() override
    {
        qc_test::VideoTest::SetUp();
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        small_font = TTF_OpenFont("gfx/Vera.ttf", 12);
        big_font = TTF_OpenFont("gfx/Vera.ttf", 20);
        ASSERT_NE(small_font, nullptr) << TTF_GetError();
        ASSERT_NE(big_font, nullptr) << TTF_GetError();
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT leaves its entries behind; they must not reach the
        // next one.
        free_log() = FreeLog();
        // GoogleTest calls TearDown even after SetUp has failed, so either font may still be null.
        // Both are closed before TTF_Quit, while the library is still running.
        if (small_font) {
            TTF_CloseFont(small_font);
        }
        if (big_font) {
            TTF_CloseFont(big_font);
        }
        TTF_Quit();
        qc_test::VideoTest::TearDown();
    }

    TTF_Font *small_font = nullptr;
    TTF_Font *big_font = nullptr;
};

TEST_F(Text, BlackSolidTextWithItsTopLeftAtXY)
{
    struct Case {
        const char *text;
        bool big;
        int x, y;
        int bpp;
    };
    const Case cases[] = {
        {"Quit", false, 100, 173, 2},
        {"Quarry Clash!", true, 70, 20, 2},
        {"Kaspar Veldt, Anselm Hubner", false, 45, 90, 2},
        {"Credits", true, 290, 225, 2},  // clipped at the right and bottom
        {"Idea:", false, -4, -3, 2},     // clipped at the left and top
        {"Quit", false, 100, 173, 3},
        {"Quit", false, 100, 173, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" at (" << c.x << ", " << c.y
                                        << "), " << c.bpp << " bytes");
        TTF_Font *font = c.big ? big_font : small_font;
        SDL_Surface *target = qc_test::make_surface(320, 240, c.bpp);
        const Uint32 white = SDL_MapRGB(target->format, 255, 255, 255);
        const Uint32 black = SDL_MapRGB(target->format, 0, 0, 0);
        SDL_FillRect(target, nullptr, white);

        // On only around the call, so that the test's own surfaces, freed further down, are not
        // noted.
        free_log().recording = true;
        drawtext(target, font, c.text, c.x, c.y);
        free_log().recording = false;

        // The same text rendered here: each of its pixels that is not the
        // transparent background must be black at (x + i, y + j), and
        // everything else must keep the background.
        const SDL_Color colour = {0, 0, 0, 0};
        SDL_Surface *ref = TTF_RenderText_Solid(font, c.text, colour);
        ASSERT_NE(ref, nullptr);
        // The two checks stand guard for the loop: it reads one byte per pixel and takes the
        // colour key for the background's palette index.
        ASSERT_EQ(ref->format->BytesPerPixel, 1);
        ASSERT_TRUE(ref->flags & SDL_SRCCOLORKEY);
        int wrong = 0, ink_pixels = 0;
        for (int Y = 0; Y < target->h; Y++) {
            for (int X = 0; X < target->w; X++) {
                // Goes from the target's pixel back to the text's. With x = -4 the target's column
                // 0 shows the text's column 4, so clipping needs no case of its own, and pixels
                // outside the text must be white.
                const int i = X - c.x, j = Y - c.y;
                bool is_ink = false;
                if (i >= 0 && i < ref->w && j >= 0 && j < ref->h) {
                    const Uint8 index = static_cast<Uint8 *>(ref->pixels)[j * ref->pitch + i];
                    is_ink = index != ref->format->colorkey;
                }
                ink_pixels += is_ink;
                wrong += getpixel(target, X, Y) != (is_ink ? black : white);
            }
        }
        // Without ink the comparison would hold for a drawtext that does nothing.
        EXPECT_GT(ink_pixels, 0);
        EXPECT_EQ(wrong, 0);

        // the rendered text is freed within the call
        int w = 0, h = 0;
        // Size and depth tell that the surface freed was the rendered text: it has the measured
        // size and 8 bits, while the target has 16 or more.
        TTF_SizeText(font, c.text, &w, &h);
        ASSERT_EQ(free_log().freed.size(), 1u);
        EXPECT_EQ(free_log().freed[0].w, w);
        EXPECT_EQ(free_log().freed[0].h, h);
        EXPECT_EQ(free_log().freed[0].bits, 8);
        // The next case again expects exactly one entry.
        free_log() = FreeLog();

        SDL_FreeSurface(ref);
        SDL_FreeSurface(target);
    }
}

TEST_F(Text, EmptyTextDrawsNothing)
{
    GuardedSurface g(320, 240, 2);
    // Text of zero width may give no surface from SDL_ttf, so drawtext has to get through the call
    // without one and leave the target as it was.
    drawtext(g.get(), small_font, "", 100, 173);
    EXPECT_TRUE(g.changed().empty());
}

TEST(RectCollision, OverlapIsStrictAndSymmetric)
{
    struct Case {
        // Each rectangle is x, y, width, height, in the order in which rectcollision takes them.
        int a[4], b[4];
        bool hit;
    };
    // The results fit strict comparisons on both axes. In x, 0 + 10 > 10 is false for touching
    // edges, while 0 + 10 > 9 is true for one shared column. A point of size 0 at 5 passes, as 0 <
    // 5 and 5 < 10; at 0 or at 10 one of the two fails.
    const Case cases[] = {
        {{0, 0, 10, 10}, {10, 0, 10, 10}, false},  // touching edges
        {{0, 0, 10, 10}, {9, 0, 10, 10}, true},    // one column in common
        {{0, 0, 10, 10}, {0, 10, 10, 10}, false},  // touching below
        {{0, 0, 10, 10}, {0, 9, 10, 10}, true},    // one row in common
        {{0, 0, 10, 10}, {10, 10, 5, 5}, false},   // touching corners
        {{0, 0, 10, 10}, {9, 9, 5, 5}, true},      // one pixel in common
        {{0, 0, 10, 10}, {2, 3, 4, 4}, true},      // inside
        {{0, 0, 10, 10}, {20, 20, 4, 4}, false},   // apart
        {{0, 0, 10, 10}, {5, 20, 4, 4}, false},    // apart in y only
        {{5, 5, 0, 0}, {0, 0, 10, 10}, true},      // size 0 strictly inside
        {{0, 0, 0, 0}, {0, 0, 10, 10}, false},     // size 0 on the corner
        {{10, 10, 0, 0}, {0, 0, 10, 10}, false},   // size 0 on the far corner
    };
    for (const Case &c : cases) {
        const int *a = c.a, *b = c.b;
        EXPECT_EQ(rectcollision(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]), c.hit)
            << a[0] << "," << a[1] << "," << a[2] << "," << a[3] << " with " << b[0] << ","
            << b[1] << "," << b[2] << "," << b[3];
        // The same pair the other way round, so a test that looks from one rectangle's side only
        // would be caught.
        EXPECT_EQ(rectcollision(b[0], b[1], b[2], b[3], a[0], a[1], a[2], a[3]), c.hit)
            << "swapped";
    }
}

}  // namespace
