// Gamepads on the desktop: every joystick SDL opens feeds the pad beside the
// keys. No joystick exists on the test machines (and SDL's dummy driver has
// none to make), so stand-ins for SDL's joystick functions answer for two
// made-up pads, with the buttons, hat and stick each test sets; everything
// else of SDL is its own. SDL_JoystickEventState is left alone: the quit by
// Start comes as a pushed SDL_JOYBUTTONDOWN, as SDL would queue it.
#include "hostio.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct FakePad {
    Uint8 buttons[16];
    Uint8 hat;
    Sint16 axes[2];
    int hats;  // 0: a pad without a d-pad hat
};

int pads_present;
FakePad fake[2];
SDL_Joystick *handle(int i)
{
    return reinterpret_cast<SDL_Joystick *>(&fake[i]);
}
int index_of(SDL_Joystick *stick)
{
    for (int i = 0; i < 2; i++)
        if (stick == handle(i))
            return i;
    return -1;
}

}  // namespace

extern "C" int SDL_NumJoysticks(void)
{
    return pads_present;
}

extern "C" SDL_Joystick *SDL_JoystickOpen(int i)
{
    if (i < 0 || i >= pads_present) {
        SDL_SetError("There are %d joysticks available", pads_present);
        return nullptr;
    }
    return handle(i);
}

extern "C" int SDL_JoystickIndex(SDL_Joystick *stick)
{
    return index_of(stick);
}

extern "C" int SDL_JoystickNumButtons(SDL_Joystick *stick)
{
    return index_of(stick) >= 0 ? 16 : 0;
}

extern "C" int SDL_JoystickNumHats(SDL_Joystick *stick)
{
    return index_of(stick) >= 0 ? fake[index_of(stick)].hats : 0;
}

extern "C" int SDL_JoystickNumAxes(SDL_Joystick *stick)
{
    return index_of(stick) >= 0 ? 2 : 0;
}

extern "C" Uint8 SDL_JoystickGetButton(SDL_Joystick *stick, int b)
{
    int i = index_of(stick);
    return i >= 0 && b >= 0 && b < 16 ? fake[i].buttons[b] : 0;
}

extern "C" Uint8 SDL_JoystickGetHat(SDL_Joystick *stick, int h)
{
    int i = index_of(stick);
    return i >= 0 && h == 0 && fake[i].hats ? fake[i].hat : 0;
}

extern "C" Sint16 SDL_JoystickGetAxis(SDL_Joystick *stick, int a)
{
    int i = index_of(stick);
    return i >= 0 && a >= 0 && a < 2 ? fake[i].axes[a] : 0;
}

namespace {

const char *const ENTRY_NAMES[8] = {"Left", "Right", "Up", "Down", "A", "B", "X", "Y"};

// the held flags as the names of the entries down, "" for none
std::string held()
{
    std::string s;
    for (int i = 0; i < 8; i++)
        if (pad[i])
            s += std::string(s.empty() ? "" : " ") + ENTRY_NAMES[i];
    return s;
}

// sdl12-compat numbers the pads in SDL2's controller order when asked
bool controller_order()
{
    const SDL_version *v = SDL_Linked_Version();
    const char *mode = std::getenv("SDL12COMPAT_USE_GAME_CONTROLLERS");
    return v->patch >= 50 && mode && *mode && std::strcmp(mode, "0") != 0;
}

class Gamepads : public ::testing::Test {
protected:
    void start(int present)
    {
        std::memset(fake, 0, sizeof fake);
        fake[0].hats = fake[1].hats = 1;
        pads_present = present;
        std::memset(pad, 0, sizeof pad);
        ::testing::internal::CaptureStderr();
        wzInit();
        messages = ::testing::internal::GetCapturedStderr();
        SDL_GetKeyState(NULL)[SDLK_x] = 0;
    }
    void TearDown() override
    {
        SDL_FreeSurface(tmp_screen);
        tmp_screen = nullptr;
        TTF_Quit();
        Terminate();
    }
    std::string messages;
};

struct Row {
    const char *name;
    int button;     // -1: none
    Uint8 hat;
    Sint16 x, y;
    const char *held;
};

// Every row of the layout, on pad 1 and on pad 2: the face buttons by where
// they sit (0 bottom X, 1 right B, 2 left A, 3 top Y, as the handheld's),
// the d-pad as hat 0, the left stick past half its travel; the other
// buttons feed nothing.
const Row rows[] = {
    {"bottom", 0, 0, 0, 0, "X"},
    {"right", 1, 0, 0, 0, "B"},
    {"left", 2, 0, 0, 0, "A"},
    {"top", 3, 0, 0, 0, "Y"},
    {"hat up", -1, SDL_HAT_UP, 0, 0, "Up"},
    {"hat down", -1, SDL_HAT_DOWN, 0, 0, "Down"},
    {"hat left", -1, SDL_HAT_LEFT, 0, 0, "Left"},
    {"hat right", -1, SDL_HAT_RIGHT, 0, 0, "Right"},
    {"hat up-left", -1, SDL_HAT_LEFTUP, 0, 0, "Left Up"},
    {"stick left", -1, 0, -32768, 0, "Left"},
    {"stick right", -1, 0, 32767, 0, "Right"},
    {"stick up", -1, 0, 0, -32768, "Up"},
    {"stick down-right", -1, 0, 20000, 20000, "Right Down"},
    {"shoulder", 4, 0, 0, 0, ""},
    {"shoulder", 5, 0, 0, 0, ""},
    {"back", 6, 0, 0, 0, ""},
    {"start", 7, 0, 0, 0, ""},
    {"stick press", 9, 0, 0, 0, ""},
};

TEST_F(Gamepads, EveryRowOfTheLayoutOnEitherPad)
{
    start(2);
    ASSERT_TRUE(messages.empty()) << messages;
    ASSERT_EQ(joy, handle(0));
    for (int which = 0; which < 2; which++)
        for (const Row &r : rows) {
            if (controller_order() && r.button == 6)
                continue;  // Start there: its own test
            std::memset(fake[which].buttons, 0, sizeof fake[which].buttons);
            if (r.button >= 0)
                fake[which].buttons[r.button] = 1;
            fake[which].hat = r.hat;
            fake[which].axes[0] = r.x;
            fake[which].axes[1] = r.y;
            EXPECT_EQ(wzUpdateInput(), 0);
            EXPECT_EQ(held(), r.held) << "pad " << which + 1 << ", " << r.name;
            std::memset(&fake[which], 0, sizeof fake[which]);
            fake[which].hats = 1;
            EXPECT_EQ(wzUpdateInput(), 0);
            EXPECT_EQ(held(), "") << "pad " << which + 1 << ", " << r.name << " let go";
        }
}

// Half the stick's travel each way is still the middle.
TEST_F(Gamepads, TheSticksDeadZone)
{
    start(1);
    const struct {
        Sint16 x, y;
        const char *held;
    } at[] = {{16384, 0, ""},    {16385, 0, "Right"}, {-16384, 0, ""},  {-16385, 0, "Left"},
              {0, 16384, ""},    {0, 16385, "Down"},  {0, -16384, ""},  {0, -16385, "Up"},
              {12000, -12000, ""}};
    for (auto a : at) {
        fake[0].axes[0] = a.x;
        fake[0].axes[1] = a.y;
        wzUpdateInput();
        EXPECT_EQ(held(), a.held) << "stick at " << a.x << ", " << a.y;
    }
}

// Two pads and the keyboard at once: each control is held while any of them
// holds it, and pressed once, when the first of them goes down.
TEST_F(Gamepads, TwoPadsAndTheKeysTogether)
{
    start(2);
    fake[0].buttons[0] = 1;  // X
    fake[1].hat = SDL_HAT_UP;
    SDL_GetKeyState(NULL)[SDLK_c] = 1;  // B
    wzUpdateInput();
    EXPECT_EQ(held(), "Up B X");
    EXPECT_EQ(pad[PAD_X + PAD_PRESSED], 1);
    // the key goes down too, then the pad lets go: X stays held, not pressed again
    SDL_GetKeyState(NULL)[SDLK_x] = 1;
    wzUpdateInput();
    fake[0].buttons[0] = 0;
    wzUpdateInput();
    EXPECT_EQ(held(), "Up B X");
    EXPECT_EQ(pad[PAD_X + PAD_PRESSED], 0);
    SDL_GetKeyState(NULL)[SDLK_x] = 0;
    SDL_GetKeyState(NULL)[SDLK_c] = 0;
    wzUpdateInput();
    EXPECT_EQ(held(), "Up");
    fake[1].buttons[0] = 1;  // the other pad's X
    wzUpdateInput();
    EXPECT_EQ(held(), "Up X");
    EXPECT_EQ(pad[PAD_X + PAD_PRESSED], 1);
}

SDL_Event joybutton(Uint8 which, Uint8 button)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.which = which;
    e.jbutton.button = button;
    e.jbutton.state = SDL_PRESSED;
    return e;
}

// Start is the handheld's Menu: a quit request from either pad, from no
// other button and from no joystick that is not one of ours.
TEST_F(Gamepads, StartQuits)
{
    start(2);
    const int start_button = controller_order() ? 6 : 7;
    const struct {
        Uint8 which, button;
        int quit;
    } cases[] = {{0, Uint8(start_button), 1}, {1, Uint8(start_button), 1}, {2, Uint8(start_button), 0},
                 {0, 8, 0}, {1, 0, 0}, {0, Uint8(controller_order() ? 7 : 6), 0}};
    for (auto c : cases) {
        SDL_Event e = joybutton(c.which, c.button);
        SDL_PushEvent(&e);
        EXPECT_EQ(wzUpdateInput(), c.quit) << "joystick " << int(c.which) << ", button " << int(c.button);
    }
}

// Without any joystick the message stays as it was and the keys work alone.
TEST_F(Gamepads, NoneAtAll)
{
    start(0);
    EXPECT_EQ(joy, nullptr);
    EXPECT_EQ(messages, "Couldn't open joystick 0: There are 0 joysticks available\n");
    SDL_GetKeyState(NULL)[SDLK_x] = 1;
    wzUpdateInput();
    EXPECT_EQ(held(), "X");
    SDL_GetKeyState(NULL)[SDLK_x] = 0;
}

// A pad whose d-pad is no hat (or, in sdl12-compat's controller order,
// buttons 11 to 14) still steers by its stick; there the d-pad buttons steer.
TEST_F(Gamepads, APadWithoutAHat)
{
    start(1);
    fake[0].hats = 0;
    fake[0].hat = SDL_HAT_UP;  // not there: never asked
    wzUpdateInput();
    EXPECT_EQ(held(), "");
    fake[0].axes[1] = 32767;
    wzUpdateInput();
    EXPECT_EQ(held(), "Down");
    fake[0].axes[1] = 0;
    const char *dpad[4] = {"Up", "Down", "Left", "Right"};
    for (int b = 0; b < 4; b++) {
        fake[0].buttons[11 + b] = 1;
        wzUpdateInput();
        EXPECT_EQ(held(), controller_order() ? dpad[b] : "") << "button " << 11 + b;
        fake[0].buttons[11 + b] = 0;
    }
}

}  // namespace
