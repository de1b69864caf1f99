// The fuzz of the real loop (tests/game_fuzz_cases.h) on the desktop
// variant: the buttons are keys, written into SDL's keyboard state, which the
// dummy driver keeps as written; the game's eight keys and others are held.
#include "game_fuzz_cases.h"

const FuzzVariant variant = {
    "desktop",
    5,
    {SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN, SDLK_s, SDLK_c, SDLK_x, SDLK_d},
    {SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN, SDLK_s, SDLK_c, SDLK_x, SDLK_d, SDLK_a, SDLK_q, SDLK_y,
     SDLK_SPACE, SDLK_RETURN, SDLK_ESCAPE, SDLK_LCTRL, SDLK_RCTRL, SDLK_KP8, SDLK_F4},
    false,
};

void fuzz_reset_sources()
{
    Uint8 *state = SDL_GetKeyState(NULL);
    memset(state, 0, SDLK_LAST);
}

void fuzz_set_source(int source, bool down)
{
    SDL_GetKeyState(NULL)[source] = down ? 1 : 0;
}

SDL_Event fuzz_source_event(int source, bool down, Uint16 mod)
{
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = SDLKey(source);
    e.key.keysym.mod = SDLMod(mod);
    return e;
}

namespace fuzz {

TEST_F(FuzzTest, RandomPassesKeepTheGameAsTheModelSays)
{
    run();
}

}  // namespace fuzz
