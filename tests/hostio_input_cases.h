// Input sampling that both platform variants share: edge detection of the
// eight buttons and the event drain (the stylus record and quit requests).
// Included by exactly one test program of each variant; that program says
// where its buttons come from through the declarations below.
#ifndef QUARRYCLASH_HOSTIO_INPUT_CASES_H
#define QUARRYCLASH_HOSTIO_INPUT_CASES_H

#include "hostio.h"
#include "qc_test.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

// A button source (key code or joystick button) and the pad entry it feeds.
struct Binding {
    int source;
    int entry;
};
inline void PrintTo(const Binding &b, std::ostream *os)
{
    *os << "source " << b.source << " to entry " << b.entry;
}
extern const Binding bindings[8];
extern const std::vector<int> unbound_sources;
// Every source up, and the variant's input device in place.
void reset_sources();
void set_source(int source, bool down);

namespace input_cases {

inline SDL_Event motion(Uint16 x, Uint16 y, Uint8 state = 0)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.state = state;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

inline SDL_Event button(Uint8 type, Uint8 which, Uint16 x, Uint16 y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.button.type = type;
    e.button.button = which;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

inline SDL_Event down(Uint16 x, Uint16 y, Uint8 which = SDL_BUTTON_LEFT)
{
    return button(SDL_MOUSEBUTTONDOWN, which, x, y);
}

inline SDL_Event up(Uint16 x, Uint16 y, Uint8 which = SDL_BUTTON_LEFT)
{
    return button(SDL_MOUSEBUTTONUP, which, x, y);
}

inline SDL_Event key(Uint8 type, SDLKey sym, int mod)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = SDLMod(mod);
    return e;
}

inline SDL_Event joybutton(Uint8 type, Uint8 which, Uint8 stick = 0)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.jbutton.type = type;
    e.jbutton.which = stick;
    e.jbutton.button = which;
    e.jbutton.state = type == SDL_JOYBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

inline SDL_Event of_type(Uint8 type)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    return e;
}

inline void push_all(const std::vector<SDL_Event> &events)
{
    for (SDL_Event e : events)
        ASSERT_EQ(SDL_PushEvent(&e), 0) << SDL_GetError();
}

inline std::string show(const MouseState &m)
{
    return "held " + std::to_string(m.held) + " released " + std::to_string(m.released) + " pressed " +
           std::to_string(m.pressed) + " at " + std::to_string(m.x) + "," + std::to_string(m.y);
}

inline std::string show_pad()
{
    std::string s;
    for (int i = 0; i < PAD_SIZE; i++)
        s += char('0' + pad[i]);
    return s;
}

// The pad as a string of 24 digits with the given entries' flags set.
inline std::string pad_with(int entry, bool held, bool pressed)
{
    std::string s(PAD_SIZE, '0');
    if (held)
        s[entry] = '1';
    if (pressed)
        s[entry + PAD_PRESSED] = '1';
    return s;
}

}  // namespace input_cases

class InputTest : public qc_test::VideoTest {
protected:
    void SetUp() override
    {
        VideoTest::SetUp();
        if (HasFatalFailure())
            return;
        std::memset(pad, 0, sizeof pad);
        mouse = MouseState{};
        reset_sources();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    void TearDown() override
    {
        reset_sources();
        VideoTest::TearDown();
    }
};

// --- the eight buttons ---------------------------------------------------

class ButtonSampling : public InputTest, public ::testing::WithParamInterface<Binding> {};

// One source through a run of samples: the pressed flag shows only in the
// first sample that finds it down (the very first sample included, as all
// held flags start at 0), the held flag follows the source, and no other
// entry of the pad moves.
TEST_P(ButtonSampling, PressedOnlyOnTheFirstSampleDown)
{
    using namespace input_cases;
    const Binding b = GetParam();
    const struct {
        bool down;
        bool pressed;
    } samples[] = {{true, true},  {true, false}, {true, false}, {true, false},
                   {false, false}, {true, true},  {false, false}, {false, false}};
    int n = 0;
    for (auto s : samples) {
        set_source(b.source, s.down);
        EXPECT_EQ(wzUpdateInput(), 0);
        EXPECT_EQ(show_pad(), pad_with(b.entry, s.down, s.pressed)) << "sample " << n;
        n++;
    }
    EXPECT_EQ(keys, SDL_GetKeyState(NULL));
}

INSTANTIATE_TEST_SUITE_P(Bindings, ButtonSampling, ::testing::ValuesIn(bindings),
                         [](const ::testing::TestParamInfo<Binding> &info) {
                             return "entry" + std::to_string(info.param.entry) + "_source" +
                                    std::to_string(info.param.source);
                         });

// All eight at once: each pressed flag is worked out against its own held
// flag of the previous sample, before any held flag is rewritten.
TEST_F(InputTest, EightButtonsAtOnce)
{
    using namespace input_cases;
    for (const Binding &b : bindings)
        set_source(b.source, true);
    wzUpdateInput();
    EXPECT_EQ(show_pad(), "111111110000000011111111");
    wzUpdateInput();
    EXPECT_EQ(show_pad(), "111111110000000000000000");
    set_source(bindings[PAD_B].source, false);
    wzUpdateInput();
    EXPECT_EQ(show_pad(), "111110110000000000000000");
}

TEST_F(InputTest, OtherSourcesFeedNothing)
{
    using namespace input_cases;
    for (int s : unbound_sources)
        set_source(s, true);
    wzUpdateInput();
    wzUpdateInput();
    EXPECT_EQ(show_pad(), std::string(PAD_SIZE, '0'));
}

// --- the stylus record -----------------------------------------------------

struct MouseCase {
    const char *name;
    MouseState before;
    std::vector<SDL_Event> events;
    MouseState after;
};
inline void PrintTo(const MouseCase &c, std::ostream *os)
{
    *os << c.name;
}

inline std::vector<MouseCase> mouse_cases()
{
    using namespace input_cases;
    return {
        {"MotionWithoutButtonCountsAsHeld", {0, 0, 0, 5, 6}, {motion(100, 50)}, {1, 0, 0, 100, 50}},
        {"PressFromUp", {0, 0, 0, 5, 6}, {down(30, 40)}, {1, 0, 1, 30, 40}},
        {"PressWhileHeldIsNoNewPress", {1, 0, 0, 5, 6}, {down(30, 40)}, {1, 0, 0, 30, 40}},
        {"ClickAfterMotionIsNoPress", {0, 0, 0, 0, 0}, {motion(10, 20), down(10, 20), up(11, 21)}, {0, 1, 0, 11, 21}},
        {"MotionAfterPressClearsPressed", {0, 0, 0, 0, 0}, {down(30, 40), motion(31, 41, SDL_BUTTON_LMASK)},
         {1, 0, 0, 31, 41}},
        {"Release", {1, 0, 0, 5, 6}, {up(60, 70)}, {0, 1, 0, 60, 70}},
        {"ReleaseThenPressInOneDrain", {1, 0, 0, 5, 6}, {up(1, 2), down(3, 4)}, {1, 1, 1, 3, 4}},
        {"OtherButtonsWhileUp", {0, 0, 0, 5, 6},
         {down(200, 100, SDL_BUTTON_RIGHT), down(201, 101, SDL_BUTTON_MIDDLE), down(202, 102, SDL_BUTTON_WHEELUP),
          up(203, 103, SDL_BUTTON_WHEELDOWN)},
         {0, 0, 0, 5, 6}},
        {"OtherButtonsWhileHeld", {1, 0, 0, 5, 6},
         {up(200, 100, SDL_BUTTON_RIGHT), up(201, 101, SDL_BUTTON_MIDDLE), down(202, 102, SDL_BUTTON_RIGHT)},
         {1, 0, 0, 5, 6}},
        {"NoEventKeepsPositionClearsEdges", {1, 1, 1, 77, 88}, {}, {1, 0, 0, 77, 88}},
        {"OtherEventsKeepPosition", {0, 1, 1, 77, 88},
         {key(SDL_KEYDOWN, SDLK_a, 0), key(SDL_KEYUP, SDLK_a, 0), of_type(SDL_ACTIVEEVENT),
          joybutton(SDL_JOYBUTTONUP, 3)},
         {0, 0, 0, 77, 88}},
        {"MotionCoordinatesWidenUnsigned", {0, 0, 0, 0, 0}, {motion(65535, 40000)}, {1, 0, 0, 65535, 40000}},
        {"ButtonCoordinatesWidenUnsigned", {0, 0, 0, 0, 0}, {down(32768, 65535)}, {1, 0, 1, 32768, 65535}},
    };
}

class MouseDrain : public InputTest, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseDrain, Record)
{
    using namespace input_cases;
    const MouseCase &c = GetParam();
    mouse = c.before;
    push_all(c.events);
    EXPECT_EQ(wzUpdateInput(), 0);
    EXPECT_EQ(show(mouse), show(c.after));
}

INSTANTIATE_TEST_SUITE_P(Cases, MouseDrain, ::testing::ValuesIn(mouse_cases()),
                         [](const ::testing::TestParamInfo<MouseCase> &info) { return info.param.name; });

// --- quit requests ---------------------------------------------------------

struct QuitCase {
    const char *name;
    SDL_Event event;
    int desktop;
    int handheld;
};
inline void PrintTo(const QuitCase &c, std::ostream *os)
{
    *os << c.name;
}

inline std::vector<QuitCase> quit_cases()
{
    using namespace input_cases;
    return {
        {"CtrlCLeft", key(SDL_KEYDOWN, SDLK_c, KMOD_LCTRL), 1, 1},
        {"CtrlCRight", key(SDL_KEYDOWN, SDLK_c, KMOD_RCTRL), 1, 1},
        {"CtrlShiftC", key(SDL_KEYDOWN, SDLK_c, KMOD_LCTRL | KMOD_LSHIFT | KMOD_NUM), 1, 1},
        {"PlainC", key(SDL_KEYDOWN, SDLK_c, KMOD_NONE), 0, 0},
        {"ShiftAltC", key(SDL_KEYDOWN, SDLK_c, KMOD_LSHIFT | KMOD_RALT | KMOD_LMETA | KMOD_CAPS), 0, 0},
        {"CtrlD", key(SDL_KEYDOWN, SDLK_d, KMOD_LCTRL), 0, 0},
        {"CtrlCRelease", key(SDL_KEYUP, SDLK_c, KMOD_LCTRL), 0, 0},
        {"WindowClose", of_type(SDL_QUIT), 1, 1},
        {"JoystickButton8", joybutton(SDL_JOYBUTTONDOWN, 8), 0, 1},
        {"JoystickButton8OnAnotherStick", joybutton(SDL_JOYBUTTONDOWN, 8, 3), 0, 1},
        {"JoystickButton8Release", joybutton(SDL_JOYBUTTONUP, 8), 0, 0},
        {"JoystickButton9", joybutton(SDL_JOYBUTTONDOWN, 9), 0, 0},
        {"UserEvent", of_type(SDL_USEREVENT), 0, 0},
    };
}

class QuitDrain : public InputTest, public ::testing::WithParamInterface<QuitCase> {};

// The event is followed by more: the drain goes on after a quit, so the
// motion behind it still lands and the queue ends empty. The next call,
// with nothing queued, reports no quit.
TEST_P(QuitDrain, ResultAndWholeQueueConsumed)
{
    using namespace input_cases;
    const QuitCase &c = GetParam();
#ifdef QC_HANDHELD
    const int expected = c.handheld;
#else
    const int expected = c.desktop;
#endif
    push_all({c.event, motion(123, 45), down(124, 46)});
    EXPECT_EQ(wzUpdateInput(), expected);
    EXPECT_EQ(show(mouse), show(MouseState{1, 0, 0, 124, 46}));
    SDL_Event rest;
    EXPECT_EQ(SDL_PollEvent(&rest), 0);
    EXPECT_EQ(wzUpdateInput(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitDrain, ::testing::ValuesIn(quit_cases()),
                         [](const ::testing::TestParamInfo<QuitCase> &info) { return info.param.name; });

#endif
