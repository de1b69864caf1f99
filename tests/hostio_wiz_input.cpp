// Handheld input: the eight buttons are buttons of joystick 0. No joystick
// exists on the test machines, so a stand-in for SDL_JoystickGetButton plays
// the Wiz's controls for a made-up handle, which the tests put into `joy`;
// calls for any other handle go on to SDL's own.
#include "hostio_input_cases.h"

#include <dlfcn.h>

namespace {

Uint8 wiz_buttons[32];
int wiz_handle;
SDL_Joystick *const wiz_joystick = reinterpret_cast<SDL_Joystick *>(&wiz_handle);

}  // namespace

extern "C" Uint8 SDL_JoystickGetButton(SDL_Joystick *stick, int which)
{
    if (stick == wiz_joystick)
        return which >= 0 && which < 32 ? wiz_buttons[which] : 0;
    using Fn = Uint8 (*)(SDL_Joystick *, int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SDL_JoystickGetButton"));
    return real(stick, which);
}

const Binding bindings[8] = {
    {2, PAD_LEFT}, {6, PAD_RIGHT}, {0, PAD_UP}, {4, PAD_DOWN}, {12, PAD_A}, {13, PAD_B}, {14, PAD_X}, {15, PAD_Y},
};

// the diagonals, Menu, Select, the shoulders and the volume keys
const std::vector<int> unbound_sources = {1, 3, 5, 7, 8, 9, 10, 11, 16, 17};

void reset_sources()
{
    std::memset(wiz_buttons, 0, sizeof wiz_buttons);
    joy = wiz_joystick;
}

void set_source(int source, bool down)
{
    wiz_buttons[source] = down ? 1 : 0;
}

// Joystick button events never feed the pad: only the sampled state does.
TEST_F(InputTest, ButtonEventsLeaveThePadToTheButtonState)
{
    using namespace input_cases;
    set_source(14, true);
    std::vector<SDL_Event> events = {joybutton(SDL_JOYBUTTONUP, 14)};
    for (const Binding &b : bindings) {
        events.push_back(joybutton(SDL_JOYBUTTONDOWN, Uint8(b.source)));
        events.push_back(joybutton(SDL_JOYBUTTONUP, Uint8(b.source)));
    }
    push_all(events);
    EXPECT_EQ(wzUpdateInput(), 0);
    EXPECT_EQ(wzUpdateInput(), 0);
    EXPECT_EQ(show_pad(), pad_with(PAD_X, true, false));
}

// Without joystick 0 every button reads up, while the stylus still works.
TEST_F(InputTest, NoJoystickMeansNoButtons)
{
    using namespace input_cases;
    joy = nullptr;
    std::memset(wiz_buttons, 1, sizeof wiz_buttons);
    push_all({down(10, 20)});
    EXPECT_EQ(wzUpdateInput(), 0);
    EXPECT_EQ(show_pad(), std::string(PAD_SIZE, '0'));
    EXPECT_EQ(show(mouse), show(MouseState{1, 0, 1, 10, 20}));
}
