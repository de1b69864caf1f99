// Handheld input: the eight buttons are buttons of joystick 0, played by the
// stand-in of wiz_joystick.h.
#include "hostio_input_cases.h"
#include "wiz_joystick.h"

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
