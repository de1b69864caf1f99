// The fuzz of the real loop (tests/game_fuzz_cases.h) on the handheld
// variant. No joystick exists here, so a stand-in for SDL_JoystickGetButton
// plays the Wiz's buttons 0-17 for a made-up handle put into `joy`; changes
// are reported as SDL_JOYBUTTONDOWN and SDL_JOYBUTTONUP, as the device's SDL
// does, so holding Menu (8) is a quit request.
#include "game_fuzz_cases.h"
#include "wiz_joystick.h"

const FuzzVariant variant = {
    "handheld",
    1,
    {2, 6, 0, 4, 12, 13, 14, 15},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
    true,
};

void fuzz_reset_sources()
{
    memset(wiz_buttons, 0, sizeof wiz_buttons);
    joy = wiz_joystick;
}

void fuzz_set_source(int source, bool down)
{
    wiz_buttons[source] = down ? 1 : 0;
}

SDL_Event fuzz_source_event(int source, bool down, Uint16)
{
    SDL_Event e = {};
    e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    e.jbutton.which = 0;
    e.jbutton.button = Uint8(source);
    e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

namespace fuzz {

TEST_F(FuzzTest, RandomPassesKeepTheGameAsTheModelSays)
{
    run();
}

}  // namespace fuzz
