// Desktop input: the eight buttons are keys. SDL's dummy video driver keeps
// whatever is written into its key-state array (it has no keyboard to
// refresh it from), so the tests play the keyboard by writing there; pushed
// key events, as with a real keyboard's, never touch the pad by themselves.
#include "hostio_input_cases.h"

const Binding bindings[8] = {
    {SDLK_LEFT, PAD_LEFT}, {SDLK_RIGHT, PAD_RIGHT}, {SDLK_UP, PAD_UP}, {SDLK_DOWN, PAD_DOWN},
    {SDLK_s, PAD_A},       {SDLK_c, PAD_B},         {SDLK_x, PAD_X},   {SDLK_d, PAD_Y},
};

const std::vector<int> unbound_sources = {SDLK_a,     SDLK_w,      SDLK_z,     SDLK_SPACE, SDLK_RETURN,
                                          SDLK_ESCAPE, SDLK_LCTRL,  SDLK_RCTRL, SDLK_KP2,   SDLK_KP4,
                                          SDLK_KP6,   SDLK_KP8};

void reset_sources()
{
    int count = 0;
    Uint8 *state = SDL_GetKeyState(&count);
    std::memset(state, 0, count);
}

void set_source(int source, bool down)
{
    SDL_GetKeyState(NULL)[source] = down ? 1 : 0;
}

// The pad comes from the key state alone: key events in the queue, even a
// release of a key that is down, leave it as the state says.
TEST_F(InputTest, KeyEventsLeaveThePadToTheKeyState)
{
    using namespace input_cases;
    set_source(SDLK_x, true);
    std::vector<SDL_Event> events = {key(SDL_KEYUP, SDLK_x, 0)};
    for (const Binding &b : bindings) {
        events.push_back(key(SDL_KEYDOWN, SDLKey(b.source), 0));
        events.push_back(key(SDL_KEYUP, SDLKey(b.source), 0));
    }
    push_all(events);
    EXPECT_EQ(wzUpdateInput(), 0);
    EXPECT_EQ(wzUpdateInput(), 0);
    EXPECT_EQ(show_pad(), pad_with(PAD_X, true, false));
}
