// The image table (desktop variant; both variants share it). Images are BMP
// files the tests write from made surfaces. Stand-ins: SDL_FreeSurface logs
// what it releases, so a replaced slot's old surface can be seen going, and
// SDL_DisplayFormatAlpha can be made to fail, which SDL does not do here.
// Both otherwise call SDL's own.
#include "hostio.h"
#include "qc_test.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool refuse_conversion;
// what was released, by size and alpha: addresses are reused at once
std::vector<std::string> freed;

std::string describe(const SDL_Surface *s)
{
    if (!s)
        return "null";
    return std::to_string(s->w) + "x" + std::to_string(s->h) + (s->format->Amask ? " alpha" : " opaque");
}

template <typename Fn>
Fn next_definition(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void SDL_FreeSurface(SDL_Surface *surface)
{
    freed.push_back(describe(surface));
    static auto real = next_definition<void (*)(SDL_Surface *)>("SDL_FreeSurface");
    real(surface);
}

extern "C" SDL_Surface *SDL_DisplayFormatAlpha(SDL_Surface *surface)
{
    if (refuse_conversion) {
        SDL_SetError("conversion refused by test");
        return nullptr;
    }
    static auto real = next_definition<SDL_Surface *(*)(SDL_Surface *)>("SDL_DisplayFormatAlpha");
    return real(surface);
}

namespace {

const Uint16 BACKGROUND = 0x0000;

// Every pixel of a test image has its own colour, exact in RGB565; `tint`
// tells two images apart.
Uint8 red_of(int x) { return Uint8(0x20 * x); }
Uint8 green_of(int y, int tint) { return Uint8(0x10 * y + 0x80 * tint); }
const Uint8 BLUE = 0x88;

struct Image {
    int w, h, tint;
    Uint16 pixel(int x, int y) const
    {
        return Uint16(((red_of(x) >> 3) << 11) | ((green_of(y, tint) >> 2) << 5) | (BLUE >> 3));
    }
};

const Image SIX_BY_FOUR = {6, 4, 0};
const Image THREE_BY_TWO = {3, 2, 1};

class ImageTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::testing::internal::CaptureStderr();  // the missing joystick's line
        wzInit();
        ::testing::internal::GetCapturedStderr();
        SDL_FillRect(tmp_screen, nullptr, BACKGROUND);
        dir = qc_test::make_temp_dir("hostio-image");
        ASSERT_FALSE(dir.empty());
        six_by_four = write_bmp(SIX_BY_FOUR, "six.bmp");
        three_by_two = write_bmp(THREE_BY_TWO, "three.bmp");
        broken_bmp = write_file("broken.bmp", "BM and then nothing a bitmap decoder could use");
        text = write_file("text.png", "no image format at all\n");
        empty = write_file("empty.bmp", "");
        freed.clear();
    }
    void TearDown() override
    {
        refuse_conversion = false;
        for (ImageSlot &slot : image) {
            SDL_FreeSurface(slot.surface);
            slot.surface = nullptr;
        }
        SDL_FreeSurface(tmp_screen);
        tmp_screen = nullptr;
        TTF_Quit();
        Terminate();
    }

    std::string write_file(const char *name, const char *content)
    {
        std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            fputs(content, f);
            fclose(f);
        }
        return path;
    }

    std::string write_bmp(const Image &img, const char *name)
    {
        SDL_Surface *s = qc_test::make_surface(img.w, img.h, 3);
        for (int y = 0; y < img.h; y++)
            for (int x = 0; x < img.w; x++) {
                SDL_Rect px = {Sint16(x), Sint16(y), 1, 1};
                SDL_FillRect(s, &px, SDL_MapRGB(s->format, red_of(x), green_of(y, img.tint), BLUE));
            }
        std::string path = dir + "/" + name;
        EXPECT_EQ(SDL_SaveBMP(s, path.c_str()), 0) << SDL_GetError();
        SDL_FreeSurface(s);
        return path;
    }

    static Uint16 shown(int x, int y)
    {
        return reinterpret_cast<Uint16 *>(static_cast<Uint8 *>(tmp_screen->pixels) + y * tmp_screen->pitch)[x];
    }

    // tmp_screen must show the w x h piece of `img` whose corner is (sx, sy)
    // with that corner at (dx, dy), cut to the image and to the surface, on
    // the background. Returns the first wrong pixel, or "".
    static std::string differs(const Image *img, int dx, int dy, int w, int h, int sx, int sy)
    {
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) {
                Uint16 want = BACKGROUND;
                int ix = sx + x - dx, iy = sy + y - dy;
                if (img && x >= dx && x < dx + w && y >= dy && y < dy + h && ix >= 0 && ix < img->w && iy >= 0 &&
                    iy < img->h)
                    want = img->pixel(ix, iy);
                if (shown(x, y) != want) {
                    char what[80];
                    snprintf(what, sizeof what, "(%d,%d) is %04X, not %04X", x, y, shown(x, y), want);
                    return what;
                }
            }
        return "";
    }
    static std::string differs_whole(const Image *img, int dx, int dy)
    {
        return differs(img, dx, dy, img ? img->w : 0, img ? img->h : 0, 0, 0);
    }
    static std::string untouched() { return differs(nullptr, 0, 0, 0, 0, 0, 0); }

    std::string dir, six_by_four, three_by_two, broken_bmp, text, empty;
};

TEST_F(ImageTable, SlotsFromZeroTo1023)
{
    for (int slot : {0, 1023}) {
        EXPECT_EQ(wzLoadImage(slot, six_by_four.c_str()), 1) << slot;
        ASSERT_NE(image[slot].surface, nullptr) << slot;
        EXPECT_EQ(image[slot].surface->w, 6);
        EXPECT_EQ(image[slot].surface->h, 4);
        // converted to the display's format plus alpha
        EXPECT_NE(image[slot].surface->format->Amask, 0u);
    }
    wzDisplayImage(1023, 100, 50);
    EXPECT_EQ(differs_whole(&SIX_BY_FOUR, 100, 50), "");
}

// Out of range, no slot is touched and nothing is read or drawn; under the
// sanitizers a look outside the table would stop the test.
TEST_F(ImageTable, SlotsOutsideTheTableAreRefused)
{
    ASSERT_EQ(wzLoadImage(0, six_by_four.c_str()), 1);
    SDL_Surface *kept = image[0].surface;
    freed.clear();
    for (int slot : {1024, 1025, -1, INT_MAX, INT_MIN}) {
        EXPECT_EQ(wzLoadImage(slot, six_by_four.c_str()), 0) << slot;
        wzDisplayImage(slot, 10, 10);
        wzDisplayImagePart(slot, 10, 10, 6, 4, 0, 0);
        EXPECT_EQ(untouched(), "") << slot;
    }
    EXPECT_EQ(image[0].surface, kept);
    EXPECT_EQ(std::count_if(std::begin(image), std::end(image), [](const ImageSlot &s) { return s.surface; }), 1);
    EXPECT_TRUE(freed.empty());
}

// A file that cannot be read or decoded leaves the slot as it was, full or
// empty, and the result says so.
TEST_F(ImageTable, UnloadableFilesLeaveTheSlot)
{
    ASSERT_EQ(wzLoadImage(7, six_by_four.c_str()), 1);
    SDL_Surface *old = image[7].surface;
    freed.clear();
    for (const std::string &path : {dir + "/missing.bmp", broken_bmp, text, empty, dir}) {
        EXPECT_EQ(wzLoadImage(7, path.c_str()), 0) << path;
        EXPECT_EQ(image[7].surface, old) << path;
        EXPECT_EQ(wzLoadImage(8, path.c_str()), 0) << path;
        EXPECT_EQ(image[8].surface, nullptr) << path;
    }
    EXPECT_TRUE(freed.empty());
    wzDisplayImage(7, 0, 0);
    EXPECT_EQ(differs_whole(&SIX_BY_FOUR, 0, 0), "");
}

TEST_F(ImageTable, ReloadShowsTheNewImageAndReleasesTheOld)
{
    ASSERT_EQ(wzLoadImage(7, six_by_four.c_str()), 1);
    freed.clear();
    ASSERT_EQ(wzLoadImage(7, three_by_two.c_str()), 1);
    ASSERT_NE(image[7].surface, nullptr);
    // the slot's old image and the file's decoded copy
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(freed, (std::vector<std::string>{"3x2 opaque", "6x4 alpha"}));
    wzDisplayImage(7, 20, 30);
    EXPECT_EQ(differs_whole(&THREE_BY_TWO, 20, 30), "");
}

// A failed conversion is a failed load: the decoded copy goes, the slot
// keeps what it held (an image, or nothing) and the result says 0.
TEST_F(ImageTable, FailedConversionLeavesTheSlot)
{
    ASSERT_EQ(wzLoadImage(7, six_by_four.c_str()), 1);
    SDL_Surface *old = image[7].surface;
    freed.clear();
    refuse_conversion = true;
    EXPECT_EQ(wzLoadImage(7, three_by_two.c_str()), 0);
    EXPECT_EQ(image[7].surface, old);
    EXPECT_EQ(wzLoadImage(8, three_by_two.c_str()), 0);
    EXPECT_EQ(image[8].surface, nullptr);
    EXPECT_EQ(freed, (std::vector<std::string>{"3x2 opaque", "3x2 opaque"}));
    wzDisplayImage(7, 0, 0);
    EXPECT_EQ(differs_whole(&SIX_BY_FOUR, 0, 0), "");
}

// No path is no file, so nothing is loaded and the slot stays as it was.
TEST_F(ImageTable, NullPathIsRefused)
{
    ASSERT_EQ(wzLoadImage(7, six_by_four.c_str()), 1);
    SDL_Surface *old = image[7].surface;
    freed.clear();
    EXPECT_EQ(wzLoadImage(7, nullptr), 0);
    EXPECT_EQ(wzLoadImage(8, nullptr), 0);
    EXPECT_EQ(image[7].surface, old);
    EXPECT_EQ(image[8].surface, nullptr);
    EXPECT_TRUE(freed.empty());
}

TEST_F(ImageTable, EmptySlotDrawsNothing)
{
    wzDisplayImage(500, 0, 0);
    wzDisplayImagePart(500, 0, 0, 320, 240, 0, 0);
    EXPECT_EQ(untouched(), "");
}

struct Placement {
    const char *name;
    int dx, dy, w, h, sx, sy;
};
void PrintTo(const Placement &p, std::ostream *os)
{
    *os << p.name;
}

// Whole images: w and h are the image's own; source corner (0, 0).
const Placement whole_cases[] = {
    {"Inside", 10, 20, 6, 4, 0, 0},
    {"AtTheOrigin", 0, 0, 6, 4, 0, 0},
    {"PastTheLeftAndTop", -3, -2, 6, 4, 0, 0},
    {"PastTheRightAndBottom", 317, 238, 6, 4, 0, 0},
    {"OffTheSurface", 400, 10, 6, 4, 0, 0},
};

const Placement part_cases[] = {
    {"Inside", 10, 20, 3, 2, 1, 1},
    {"WholeImage", 0, 0, 6, 4, 0, 0},
    {"SourcePastTheImageEdges", 50, 60, 10, 10, 4, 2},
    {"SourceBeforeTheImage", 50, 60, 4, 4, -2, -1},
    {"DestinationPastTheLeftAndTop", -3, -2, 6, 4, 0, 0},
    {"DestinationPastTheRightAndBottom", 317, 238, 6, 4, 1, 1},
    {"Empty", 10, 10, 0, 0, 0, 0},
    {"OffTheSurface", 330, 10, 6, 4, 0, 0},
};

class WholeImage : public ImageTable, public ::testing::WithParamInterface<Placement> {};
class ImagePart : public ImageTable, public ::testing::WithParamInterface<Placement> {};

TEST_P(WholeImage, ClippedToTheSurface)
{
    const Placement &p = GetParam();
    ASSERT_EQ(wzLoadImage(3, six_by_four.c_str()), 1);
    wzDisplayImage(3, p.dx, p.dy);
    EXPECT_EQ(differs_whole(&SIX_BY_FOUR, p.dx, p.dy), "");
}

TEST_P(ImagePart, ClippedToTheImageAndTheSurface)
{
    const Placement &p = GetParam();
    ASSERT_EQ(wzLoadImage(3, six_by_four.c_str()), 1);
    wzDisplayImagePart(3, p.dx, p.dy, p.w, p.h, p.sx, p.sy);
    EXPECT_EQ(differs(&SIX_BY_FOUR, p.dx, p.dy, p.w, p.h, p.sx, p.sy), "");
}

auto placement_name = [](const ::testing::TestParamInfo<Placement> &info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Cases, WholeImage, ::testing::ValuesIn(whole_cases), placement_name);
INSTANTIATE_TEST_SUITE_P(Cases, ImagePart, ::testing::ValuesIn(part_cases), placement_name);

// Before wzInit there is no display format to convert to (and SDL's own
// conversion would read through its missing video device): nothing is loaded.
TEST(ImageTableWithoutVideo, LoadBeforeInitIsRefused)
{
    SDL_Quit();
    std::string dir = qc_test::make_temp_dir("hostio-image-early");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/six.bmp";
    SDL_Surface *s = qc_test::make_surface(6, 4, 3);
    ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0) << SDL_GetError();
    SDL_FreeSurface(s);
    freed.clear();
    EXPECT_EQ(wzLoadImage(5, path.c_str()), 0);
    EXPECT_EQ(image[5].surface, nullptr);
    EXPECT_TRUE(freed.empty());
}

}  // namespace
