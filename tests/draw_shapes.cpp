// Rectangles, lines and circles: which pixels, in which order, how many
// putpixel calls. SDL_UpdateRect is replaced (draw_probe.h): each putpixel
// makes one call, so its record is the plot order.
#include "draw_probe.h"
#include "qc_test.h"
#include "rasterops.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <utility>
#include <vector>

using draw_probe::GuardedSurface;
using draw_probe::Recording;

namespace {

using P = std::pair<int, int>;
using Points = std::vector<P>;
using PixelSet = std::set<P>;

// Both values fit in 16 bits, because inked() compares them with what getpixel returns from a
// 2-byte surface. A wider ink would come back truncated and never match.
const Uint32 ink = 0xFFFF;
const Uint32 background = 0x5555;

// Each test gets its own 40 by 40 surface of 2-byte pixels, filled with background. It is created
// after the base SetUp and freed before the base TearDown, so its whole life lies inside the base
// fixture's.
class Shapes : public qc_test::VideoTest {
protected:
    void SetUp() override
    {
        qc_test::VideoTest::SetUp();
        surface = qc_test::make_surface(40, 40, 2);
        SDL_FillRect(surface, nullptr, background);
    }
    void TearDown() override
    {
        SDL_FreeSurface(surface);
        qc_test::VideoTest::TearDown();
    }

    // Reads every pixel back through getpixel, so the result shows what was stored, not what was
    // asked for. A set forgets order and repeated plots, which is why the tests also check the
    // update record.
    PixelSet inked(SDL_Surface *s) const
    {
        PixelSet out;
        for (int y = 0; y < s->h; y++) {
            for (int x = 0; x < s->w; x++) {
                if (getpixel(s, x, y) == ink) {
                    out.insert({x, y});
                }
            }
        }
        return out;
    }

    SDL_Surface *surface = nullptr;
};

// Both corners are included: box(1, 1, 3, 2) holds 3 * 2 = 6 pixels. If x1 < x0 or y1 < y0 the
// result is empty.
PixelSet box(int x0, int y0, int x1, int y1)
{
    PixelSet out;
    for (int x = x0; x <= x1; x++) {
        for (int y = y0; y <= y1; y++) {
            out.insert({x, y});
        }
    }
    return out;
}

// Keeps the pixels of the box that lie on one of its four sides. A box one pixel high is all
// outline: outline(3, 9, 8, 9) is the six pixels of row 9 from x = 3 to 8.
PixelSet outline(int x0, int y0, int x1, int y1)
{
    PixelSet out;
    for (const P &p : box(x0, y0, x1, y1)) {
        if (p.first == x0 || p.first == x1 || p.second == y0 || p.second == y1) {
            out.insert(p);
        }
    }
    return out;
}

// Moves a shape given relative to its centre to (cx, cy), so the circle tables can be written as
// plain offsets.
PixelSet around(int cx, int cy, const PixelSet &offsets)
{
    PixelSet out;
    for (const P &o : offsets) {
        out.insert({cx + o.first, cy + o.second});
    }
    return out;
}

TEST_F(Shapes, FilledRectTakesHeightBeforeWidthAndFillsColumnByColumn)
{
    struct Case {
        int x, y, height, width;
        PixelSet covers;
    };
    // The third and fourth numbers are height, then width: {1, 1, 2, 3} covers x 1 to 3 and y 1 to
    // 2. A zero or negative size must draw nothing at all.
    const Case cases[] = {
        {1, 1, 2, 3, box(1, 1, 3, 2)},
        {3, 4, 6, 6, box(3, 4, 8, 9)},
        {10, 2, 1, 5, box(10, 2, 14, 2)},
        {5, 5, 0, 4, {}},
        {5, 5, 4, 0, {}},
        {5, 5, -1, 3, {}},
        {5, 5, 3, -2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") height " << c.height
                                        << " width " << c.width);
        // The cases share one surface, so without this refill the ink of earlier cases would be
        // counted in this one.
        SDL_FillRect(surface, nullptr, background);
        Recording rec;
        putfilledrect(surface, c.x, c.y, c.height, c.width, ink);
        EXPECT_EQ(inked(surface), c.covers);
        // As many updates as covered pixels means that no pixel is plotted twice.
        EXPECT_EQ(rec.updates().size(), c.covers.size());
    }

    Recording rec;
    putfilledrect(surface, 1, 1, 2, 3, ink);
    // The inner loop runs down a column: y goes 1, 2 at x = 1 before x moves on to 2.
    EXPECT_EQ(rec.points(surface), (Points{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}));
}

// The filled rectangle has a store loop of its own for 16-bit pixels that all
// sit at even addresses, and falls back to byte-wise stores otherwise. Either
// way the bytes and the update record must be those of putpixel, pixel by
// pixel: every mix of an odd or even first address and pitch, whole and
// clipped.
TEST_F(Shapes, FilledRect16BitStoresTheSameBytesAtAnyAlignment)
{
    const int w = 7, h = 5;
    struct Rect {
        int x, y, height, width;
    };
    // The last two are clipped. {-2, -1, 4, 3} spans x -2 to 0 and y -1 to 2, leaving three pixels
    // in column 0; {5, 3, 9, 9} leaves the 2 by 2 corner at x 5 to 6, y 3 to 4.
    const Rect rects[] = {{0, 0, h, w}, {2, 1, 3, 4}, {-2, -1, 4, 3}, {5, 3, 9, 9}};
    for (int start : {0, 1}) {
        // With 7 pixels a row takes 14 bytes. Pitches 14 and 16 keep every row at the parity of
        // the first byte, while 15 flips it from row to row, so a surface can mix even and odd
        // rows.
        for (int pitch : {2 * w, 2 * w + 1, 2 * w + 2}) {
            for (const Rect &r : rects) {
                SCOPED_TRACE(testing::Message() << "first byte at +" << start << ", pitch " << pitch
                                                << ", rect (" << r.x << ", " << r.y << ") height "
                                                << r.height << " width " << r.width);
                // The extra byte at each end leaves room to start at +1 and to catch a stray store
                // next to the pixels. Both buffers begin with identical contents, so any later
                // difference comes from the drawing.
                std::vector<Uint8> filled(1 + h * pitch + 1, 0xA5), plotted(filled);
                // SDL draws straight into the vector's memory and does not own it: SDL_FreeSurface
                // leaves it alone, and the vector must outlive the surface.
                SDL_Surface *a = SDL_CreateRGBSurfaceFrom(filled.data() + start, w, h, 16, pitch,
                                                          0xF800, 0x07E0, 0x001F, 0);
                SDL_Surface *b = SDL_CreateRGBSurfaceFrom(plotted.data() + start, w, h, 16, pitch,
                                                          0xF800, 0x07E0, 0x001F, 0);
                ASSERT_TRUE(a && b);
                Points by_rect, by_pixel;
                {
                    // All recordings share one probe, and both starting and ending one resets it.
                    // The points are therefore copied out and this scope closed before the second
                    // recording begins.
                    Recording rec;
                    putfilledrect(a, r.x, r.y, r.height, r.width, 0xBEEF);
                    for (const P &p : rec.points(a))
                        by_rect.push_back(p);
                }
                {
                    Recording rec;
                    // The reference loops go column by column, in the order the filled rectangle
                    // must follow. Points off the surface are passed to putpixel too, which
                    // neither stores nor records them.
                    for (int i = 0; i < r.width; i++) {
                        for (int j = 0; j < r.height; j++)
                            putpixel(b, r.x + i, r.y + j, 0xBEEF);
                    }
                    for (const P &p : rec.points(b))
                        by_pixel.push_back(p);
                }
                // Compares the entire buffers, so row padding and the spare end bytes must match
                // as well as the pixels.
                EXPECT_EQ(filled, plotted);
                EXPECT_EQ(by_rect, by_pixel);
                // Two empty records would also compare equal; every rectangle here has pixels
                // inside the surface, so an empty one means nothing was drawn.
                EXPECT_FALSE(by_rect.empty());
                SDL_FreeSurface(a);
                SDL_FreeSurface(b);
            }
        }
    }
}

TEST_F(Shapes, FilledRectClearsTheWholeScreen)
{
    SDL_Surface *screen = qc_test::make_surface(320, 240, 2);
    Recording rec;
    putfilledrect(screen, 0, 0, 240, 320, ink);
    // 320 * 240 = 76800. This is an ASSERT because the lines below index into the record.
    ASSERT_EQ(rec.updates().size(), 76800u);
    EXPECT_EQ(inked(screen).size(), 76800u);
    // Columns are 240 pixels high, so update 239 is the foot of column 0 and update 240 the top of
    // column 1.
    EXPECT_EQ(rec.updates()[239].y, 239);
    EXPECT_EQ(rec.updates()[240].x, 1);
    EXPECT_EQ(rec.updates()[240].y, 0);
    SDL_FreeSurface(screen);
}

TEST_F(Shapes, EmptyRectTakesWidthBeforeHeightAndSpansOneMore)
{
    SDL_Surface *screen = qc_test::make_surface(320, 240, 2);
    {
        // the back button
        Recording rec;
        // Width 70 and height 30 reach x = 300 and y = 230 inclusive, so the sides are 71 and 31
        // pixels long. That makes 2 * 71 + 2 * 31 = 204 calls for 200 distinct pixels, since each
        // corner is plotted twice.
        putemptyrect(screen, 230, 200, 70, 30, ink);
        EXPECT_EQ(rec.updates().size(), 204u);
        EXPECT_EQ(inked(screen), outline(230, 200, 300, 230));
        EXPECT_EQ(rec.pixel_set(screen), outline(230, 200, 300, 230));
    }
    SDL_FreeSurface(screen);

    struct Case {
        int x, y, width, height;
        size_t calls;
        PixelSet covers;
    };
    // Negative sizes extend left or up from the given point: width -3 from x = 5 covers x 2 to 5,
    // and the calls are 2 * 4 + 2 * 3 = 14. With both sizes 0 the four sides shrink to the same
    // pixel, plotted four times.
    const Case cases[] = {
        {5, 5, -3, 2, 14, outline(2, 5, 5, 7)},
        {20, 20, 4, -6, 24, outline(20, 14, 24, 20)},
        {7, 7, 0, 0, 4, {{7, 7}}},
        {3, 9, 5, 0, 14, outline(3, 9, 8, 9)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") width " << c.width
                                        << " height " << c.height);
        SDL_FillRect(surface, nullptr, background);
        Recording rec;
        putemptyrect(surface, c.x, c.y, c.width, c.height, ink);
        EXPECT_EQ(rec.updates().size(), c.calls);
        EXPECT_EQ(inked(surface), c.covers);
    }

    // top, left, right, bottom; both ends of each
    Recording rec;
    putemptyrect(surface, 1, 1, 2, 1, ink);
    EXPECT_EQ(rec.points(surface), (Points{{1, 1}, {2, 1}, {3, 1},
                                           {1, 1}, {1, 2},
                                           {3, 1}, {3, 2},
                                           {1, 2}, {2, 2}, {3, 2}}));
}

TEST_F(Shapes, LinePlotsFromStartToEndWithTheForwardTieBreak)
{
    struct Case {
        int x1, y1, x2, y2;
        Points plots;
    };
    // From (0, 0) to (4, 2) the exact y at x = 1 is 0.5, a tie, and the plot takes y = 1. Drawn
    // backwards the same tie must also give (1, 1), so both directions cover the same pixels.
    // Where there is no tie the nearer pixel wins: from (0, 0) to (3, 1), x = 1 is at y = 1/3 and
    // gives 0.
    const Case cases[] = {
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 1}, {1, 1}, {0, 0}}},
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
        {2, 4, 0, 0, {{2, 4}, {2, 3}, {1, 2}, {1, 1}, {0, 0}}},
        {5, 5, 5, 5, {{5, 5}}},
        {3, 0, 0, 0, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}},
        {0, 3, 0, 0, {{0, 3}, {0, 2}, {0, 1}, {0, 0}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", "
                                        << c.y2 << ")");
        Recording rec;
        putline(surface, c.x1, c.y1, c.x2, c.y2, ink);
        EXPECT_EQ(rec.points(surface), c.plots);
    }
}

TEST_F(Shapes, EveryLineIsUnbrokenDrawsEachPixelOnceAndMatchesItsReverse)
{
    const int n = 7;
    for (int a = 0; a < n * n; a++) {
        for (int b = 0; b < n * n; b++) {
            // Each index encodes one point of the 7 by 7 grid: 10 is (3, 1). The two loops cover
            // all 49 * 49 ordered pairs, including lines of a single point.
            const int x1 = a % n, y1 = a / n, x2 = b % n, y2 = b / n;
            SCOPED_TRACE(testing::Message() << "(" << x1 << ", " << y1 << ") to (" << x2 << ", "
                                            << y2 << ")");
            Points forward, backward;
            {
                Recording rec;
                putline(surface, x1, y1, x2, y2, ink);
                forward = rec.points(surface);
            }
            {
                Recording rec;
                putline(surface, x2, y2, x1, y1, ink);
                backward = rec.points(surface);
            }
            // A line advances one pixel per step along its longer axis and includes both ends: (0,
            // 0) to (4, 2) takes 4 + 1 = 5 plots.
            const size_t length = std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1;
            ASSERT_EQ(forward.size(), length);
            EXPECT_EQ(forward.front(), P(x1, y1));
            EXPECT_EQ(forward.back(), P(x2, y2));
            // Neighbouring plots may differ by at most one in x and in y, so diagonal steps are
            // allowed but gaps are not.
            for (size_t k = 1; k < forward.size(); k++) {
                EXPECT_LE(std::abs(forward[k].first - forward[k - 1].first), 1);
                EXPECT_LE(std::abs(forward[k].second - forward[k - 1].second), 1);
            }
            PixelSet f(forward.begin(), forward.end()), r(backward.begin(), backward.end());
            // A set as large as the list means that no pixel was repeated. The two directions are
            // compared as sets because their plot orders are opposite.
            EXPECT_EQ(f.size(), length);
            EXPECT_EQ(f, r);
        }
    }
}

TEST_F(Shapes, CircleOutlines)
{
    const int cx = 20, cy = 20;
    struct Case {
        int r;
        size_t calls;
        PixelSet offsets;
    };
    // Calls exceed pixels because mirrored points can coincide: radius 5 makes 36 calls for 28
    // pixels, radius 1 makes 12 for 4, and radius 0 plots the centre four times. A negative radius
    // plots just the four axis points.
    const Case cases[] = {
        {5, 36, {{0, 5}, {0, -5}, {1, 5}, {-1, 5}, {1, -5}, {-1, -5}, {2, 5}, {-2, 5},
                 {2, -5}, {-2, -5}, {5, 0}, {-5, 0}, {5, 1}, {-5, 1}, {5, -1}, {-5, -1},
                 {5, 2}, {-5, 2}, {5, -2}, {-5, -2}, {3, 4}, {-3, 4}, {3, -4}, {-3, -4},
                 {4, 3}, {-4, 3}, {4, -3}, {-4, -3}}},
        {1, 12, {{0, 1}, {0, -1}, {1, 0}, {-1, 0}}},
        {0, 4, {{0, 0}}},
        {-3, 4, {{0, 3}, {0, -3}, {3, 0}, {-3, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.r);
        SDL_FillRect(surface, nullptr, background);
        Recording rec;
        putemptycirc(surface, cx, cy, c.r, ink);
        EXPECT_EQ(rec.updates().size(), c.calls);
        EXPECT_EQ(inked(surface), around(cx, cy, c.offsets));
        // the four axis points come first: below, above, right, left
        const Points plots = rec.points(surface);
        ASSERT_GE(plots.size(), 4u);
        // The formula keeps the sign of the radius, so for -3 the first point is (20, 17), above
        // the centre.
        EXPECT_EQ(Points(plots.begin(), plots.begin() + 4),
                  (Points{{cx, cy + c.r}, {cx, cy - c.r}, {cx + c.r, cy}, {cx - c.r, cy}}));
    }
}

TEST_F(Shapes, FilledCirclesAreTheRingsInsideAndLeaveTheirGaps)
{
    const int cx = 20, cy = 20;
    PixelSet five;
    for (int dx = -1; dx <= 1; dx++) {
        five.insert({dx, -4});
        five.insert({dx, 4});
    }
    for (int dx = -3; dx <= 3; dx++) {
        for (int dy : {-3, -2, 2, 3}) {
            five.insert({dx, dy});
        }
    }
    for (int dx = -4; dx <= 4; dx++) {
        five.insert({dx, 0});
        // Rows -1 and 1 lack the pixels at dx = -1 and 1. These gaps are part of the expected
        // shape, so a solid fill would not match.
        if (dx != -1 && dx != 1) {
            five.insert({dx, -1});
            five.insert({dx, 1});
        }
    }
    // Checks the hand-built set itself: two rows of 3, four of 7, one of 9 and two of 7 make 57.
    ASSERT_EQ(five.size(), 57u);

    struct Case {
        int r;
        size_t calls;
        PixelSet offsets;
    };
    // The given radius is not reached: radius 5 stops at offset 4, and radius 1 makes the same
    // four calls at the centre as an outline of radius 0. Radii of 0 and below draw nothing.
    const Case cases[] = {
        {5, 84, five},
        {1, 4, {{0, 0}}},
        {0, 0, {}},
        {-2, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.r);
        SDL_FillRect(surface, nullptr, background);
        Recording rec;
        putfilledcirc(surface, cx, cy, c.r, ink);
        EXPECT_EQ(rec.updates().size(), c.calls);
        EXPECT_EQ(inked(surface), around(cx, cy, c.offsets));
    }
    // no ring reaches the pixels diagonally next to the centre
    for (int dx : {-1, 1}) {
        for (int dy : {-1, 1}) {
            EXPECT_EQ(getpixel(surface, cx + dx, cy + dy), background);
        }
    }
}

// Shapes reaching past the edges keep every inside pixel, in order, exactly
// as on a surface large enough to hold them; nothing off the surface is
// written and nothing is updated there.
TEST_F(Shapes, ShapesPastTheEdgesDrawOnlyTheirInsidePixels)
{
    const int w = 12, h = 9;
    using Shape = std::function<void(SDL_Surface *, int dx, int dy)>;
    // Each shape is placed relative to (dx, dy), the top left corner of a w by h window, so the
    // same code can draw on both surfaces. The colour is 0 because GuardedSurface fills its buffer
    // with non-zero bytes, so every byte stored shows as a change at any depth.
    const struct {
        const char *name;
        Shape draw;
    } shapes[] = {
        {"line across", [](SDL_Surface *s, int dx, int dy) { putline(s, dx - 10, dy - 5, dx + w + 10, dy + h + 5, 0); }},
        {"steep line", [](SDL_Surface *s, int dx, int dy) { putline(s, dx + w + 2, dy - 20, dx - 3, dy + h + 20, 0); }},
        {"filled rect over every edge", [](SDL_Surface *s, int dx, int dy) { putfilledrect(s, dx - 3, dy - 2, h + 4, w + 6, 0); }},
        {"outline round the surface", [](SDL_Surface *s, int dx, int dy) { putemptyrect(s, dx - 1, dy - 1, w + 1, h + 1, 0); }},
        {"outline through the surface", [](SDL_Surface *s, int dx, int dy) { putemptyrect(s, dx + 2, dy - 4, w, h, 0); }},
        {"circle on a corner", [](SDL_Surface *s, int dx, int dy) { putemptycirc(s, dx, dy, 6, 0); }},
        {"filled circle past the far corner", [](SDL_Surface *s, int dx, int dy) { putfilledcirc(s, dx + w, dy + h - 1, 7, 0); }},
        {"far away", [](SDL_Surface *s, int dx, int dy) {
             // None of these touches even the large surface, so the expected list is empty and the
             // small one must see no update and no changed byte.
             putfilledcirc(s, dx + 100000, dy - 100000, 6, 0);
             putline(s, dx - 100000, dy + 5, dx - 99990, dy + 5, 0);
             putemptyrect(s, dx + 5000, dy + 5000, 10, 10, 0);
         }},
    };
    // The margin must hold the other shapes whole, so that the large surface clips none of them.
    // They reach at most 20 pixels beyond the window, well within 100.
    const int shift = 100;
    SDL_Surface *large = qc_test::make_surface(2 * shift + w, 2 * shift + h, 2);
    for (const auto &shape : shapes) {
        Points expected;
        {
            Recording rec;
            shape.draw(large, shift, shift);
            // Keeps the plots that fall in the window and moves them back to its origin: (100,
            // 100) becomes (0, 0). Order and repeated plots are preserved.
            for (const P &p : rec.points(large)) {
                if (p.first >= shift && p.first < shift + w && p.second >= shift
                    && p.second < shift + h) {
                    expected.push_back({p.first - shift, p.second - shift});
                }
            }
        }
        for (int bpp = 1; bpp <= 4; bpp++) {
            SCOPED_TRACE(testing::Message() << shape.name << ", " << bpp << " bytes");
            // A new surface for each shape and depth, so zeros left by an earlier shape cannot
            // pass for this one's.
            GuardedSurface g(w, h, bpp);
            Recording rec;
            shape.draw(g.get(), 0, 0);
            // Comparing lists and not sets also checks the order and the repeats after clipping.
            EXPECT_EQ(rec.points(g.get()), expected);
            for (long off : g.changed()) {
                // The remainder is the byte's place in its row. At 3 bytes per pixel the pitch is
                // 12 * 3 + 3 = 39, so places 36 to 38 are padding and must not change. Negative
                // offsets, from the guard in front, already fail the first test.
                EXPECT_TRUE(off >= 0 && off < static_cast<long>(h) * g.pitch
                            && off % g.pitch < w * bpp)
                    << "byte " << off << " off the pixels changed";
            }
            for (const P &p : expected) {
                EXPECT_EQ(getpixel(g.get(), p.first, p.second), 0u);
            }
        }
    }
    SDL_FreeSurface(large);
}

}  // namespace
