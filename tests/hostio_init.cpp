// Start-up, frame presentation and shutdown of the platform layer (desktop
// variant). SDL cannot be made to refuse its start, the video mode or a
// surface on this machine, so stand-ins for SDL_Init, SDL_SetVideoMode and
// SDL_CreateRGBSurface refuse when a test asks; SDL_Quit's stand-in leaves
// a marker on stderr when asked, which shows that Terminate ran at exit.
// They record what they were asked and otherwise call SDL's own.
#include "hostio.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool refuse_init, refuse_mode, refuse_surface_after_mode, mark_quit;
bool surface_refusal_armed;
Uint32 init_flags;
struct {
    int width, height, bpp;
    Uint32 flags;
} mode_asked;

template <typename Fn>
Fn next_definition(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int SDL_Init(Uint32 flags)
{
    init_flags = flags;
    if (refuse_init) {
        SDL_SetError("init refused by test");
        return -1;
    }
    static auto real = next_definition<int (*)(Uint32)>("SDL_Init");
    return real(flags);
}

extern "C" SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    mode_asked = {width, height, bpp, flags};
    if (refuse_mode) {
        SDL_SetError("mode refused by test");
        return nullptr;
    }
    static auto real = next_definition<SDL_Surface *(*)(int, int, int, Uint32)>("SDL_SetVideoMode");
    SDL_Surface *made = real(width, height, bpp, flags);
    // the surface asked for next is the off-screen one
    surface_refusal_armed = made && refuse_surface_after_mode;
    return made;
}

extern "C" SDL_Surface *SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 rmask,
                                              Uint32 gmask, Uint32 bmask, Uint32 amask)
{
    if (surface_refusal_armed) {
        surface_refusal_armed = false;
        SDL_SetError("surface refused by test");
        return nullptr;
    }
    static auto real = next_definition<SDL_Surface *(*)(Uint32, int, int, int, Uint32, Uint32, Uint32, Uint32)>(
        "SDL_CreateRGBSurface");
    return real(flags, width, height, depth, rmask, gmask, bmask, amask);
}

extern "C" void SDL_Quit(void)
{
    static auto real = next_definition<void (*)(void)>("SDL_Quit");
    real();
    if (mark_quit)
        fputs("[SDL_Quit]\n", stderr);
}

namespace {

// Each case runs in a fresh copy of the program (threadsafe style), so that
// no exit handler of an earlier test is inherited.
struct StartCase {
    const char *name;
    bool *refusal;
    int status;
    const char *stderr_pattern;
};
void PrintTo(const StartCase &c, std::ostream *os)
{
    *os << c.name;
}

const StartCase start_cases[] = {
    {"SdlRefused", &refuse_init, 1, "^Couldn't initialize SDL: init refused by test\n$"},
    {"VideoModeRefused", &refuse_mode, 2, "^Couldn't set 320x240x16 video mode: mode refused by test\n\\[SDL_Quit\\]\n$"},
    {"SurfaceRefused", &refuse_surface_after_mode, 2,
     "^Couldn't create 320x240x16 surface: surface refused by test\n\\[SDL_Quit\\]\n$"},
    {"NothingRefused", nullptr, 0, "^Couldn't open joystick 0: [^\n]+\n\\[SDL_Quit\\]\n$"},
};

class StartDeathTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartDeathTest, MessageStatusAndShutdown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const StartCase &c = GetParam();
    EXPECT_EXIT(
        {
            if (c.refusal)
                *c.refusal = true;
            mark_quit = true;
            wzInit();
            exit(0);
        },
        ::testing::ExitedWithCode(c.status), c.stderr_pattern);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartDeathTest, ::testing::ValuesIn(start_cases),
                         [](const ::testing::TestParamInfo<StartCase> &info) { return info.param.name; });

class Started : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::testing::internal::CaptureStderr();
        wzInit();
        start_messages = ::testing::internal::GetCapturedStderr();
        error_after_start = SDL_GetError();
    }
    void TearDown() override
    {
        // the game keeps tmp_screen to the end; the tests start again
        SDL_FreeSurface(tmp_screen);
        tmp_screen = nullptr;
        TTF_Quit();
        Terminate();
    }
    std::string start_messages;
    std::string error_after_start;
};

TEST_F(Started, EverythingIsUpAndAMissingJoystickIsOnlyReported)
{
    EXPECT_EQ(init_flags, 0x231u);
    EXPECT_EQ(mode_asked.width, 320);
    EXPECT_EQ(mode_asked.height, 240);
    EXPECT_EQ(mode_asked.bpp, 16);
    EXPECT_EQ(mode_asked.flags, Uint32(SDL_SWSURFACE | SDL_DOUBLEBUF));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen, SDL_GetVideoSurface());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(TTF_WasInit(), 1);

    ASSERT_NE(tmp_screen, nullptr);
    EXPECT_EQ(tmp_screen->w, 320);
    EXPECT_EQ(tmp_screen->h, 240);
    EXPECT_EQ(tmp_screen->flags & SDL_HWSURFACE, 0u);
    const SDL_PixelFormat *f = tmp_screen->format;
    EXPECT_EQ(f->BitsPerPixel, 16);
    EXPECT_EQ(f->Rmask, 0xF800u);
    EXPECT_EQ(f->Gmask, 0x07E0u);
    EXPECT_EQ(f->Bmask, 0x001Fu);
    EXPECT_EQ(f->Amask, 0u);

    // no joystick on these machines
    EXPECT_EQ(joy, nullptr);
    EXPECT_FALSE(error_after_start.empty());
    EXPECT_EQ(start_messages, "Couldn't open joystick 0: " + error_after_start + "\n");
}

TEST_F(Started, TerminateShutsSdlDown)
{
    Terminate();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

Uint16 &at(SDL_Surface *s, int x, int y)
{
    return reinterpret_cast<Uint16 *>(static_cast<Uint8 *>(s->pixels) + y * s->pitch)[x];
}

bool screen_shows(Uint16 (*pattern)(int, int))
{
    SDL_LockSurface(screen);
    bool same = true;
    for (int y = 0; y < 240 && same; y++)
        for (int x = 0; x < 320 && same; x++)
            same = at(screen, x, y) == pattern(x, y);
    SDL_UnlockSurface(screen);
    return same;
}

Uint16 first_frame(int x, int y)
{
    return Uint16(x * 203 + y * 7919);
}

Uint16 second_frame(int x, int y)
{
    return x == 319 && y == 239 ? 0x1234 : first_frame(x, y);
}

// The display shows tmp_screen as it was at the call, corner to corner and
// value for value, and nothing drawn afterwards until the next call.
TEST_F(Started, UpdateScreenPresentsTmpScreen)
{
    ASSERT_EQ(screen->format->BitsPerPixel, 16);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            at(tmp_screen, x, y) = first_frame(x, y);
    SDL_FillRect(screen, nullptr, 0xFFFF);
    wzUpdateScreen();
    EXPECT_TRUE(screen_shows(first_frame));

    at(tmp_screen, 319, 239) = 0x1234;
    EXPECT_TRUE(screen_shows(first_frame));
    wzUpdateScreen();
    EXPECT_TRUE(screen_shows(second_frame));
}

}  // namespace
