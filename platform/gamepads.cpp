// The gamepads of the Linux and Windows programs: every joystick SDL knows
// feeds the eight pad entries next to the keyboard, and Start quits.
#include "desktop.h"
#include "hostio.h"

#include <cstdlib>
#include <cstring>

namespace desktop {

namespace {

// Buttons by where they sit, in the order SDL 1.2 numbers them for the
// common pads on Linux and Windows: 0 bottom, 1 right, 2 left, 3 top, 7 Start.
// They stand for the handheld's buttons at the same places (bottom X, right
// B, left A, top Y) and its Menu, which quits. sdl12-compat's game-controller
// mode (SDL12COMPAT_USE_GAME_CONTROLLERS) numbers every pad in SDL2's
// controller order instead: the face buttons stay, Start is 6 and the d-pad
// is buttons 11 to 14 (up, down, left, right) where otherwise it is hat 0.
const int MAX_PADS = 8;
const int FACE_OF[4] = {2, 1, 0, 3};  // for A, B, X and Y, in that order
const int START_RAW = 7;
const int START_CONTROLLER = 6;
const int DPAD_CONTROLLER = 11;
// half the stick's travel, as the web page's gamepads
const Sint16 DEAD_ZONE = 16384;

struct Gamepads {
    SDL_Joystick *stick[MAX_PADS];
    int count;
    bool controller_order;
};
Gamepads gamepads;

bool env_true(const char *name)
{
    const char *v = getenv(name);
    return v && *v && strcmp(v, "0") != 0 && strcmp(v, "false") != 0;
}

bool button(SDL_Joystick *stick, int number)
{
    return number < SDL_JoystickNumButtons(stick) && SDL_JoystickGetButton(stick, number);
}

bool one_pad_holds(SDL_Joystick *stick, int entry)
{
    if (entry >= PAD_A)
        return button(stick, FACE_OF[entry - PAD_A]);
    Uint8 hat = SDL_JoystickNumHats(stick) > 0 ? SDL_JoystickGetHat(stick, 0) : 0;
    Sint16 x = 0, y = 0;
    if (SDL_JoystickNumAxes(stick) >= 2) {
        x = SDL_JoystickGetAxis(stick, 0);
        y = SDL_JoystickGetAxis(stick, 1);
    }
    int d = gamepads.controller_order ? DPAD_CONTROLLER : -1;
    switch (entry) {
    case PAD_LEFT:
        return (hat & SDL_HAT_LEFT) || x < -DEAD_ZONE || (d >= 0 && button(stick, d + 2));
    case PAD_RIGHT:
        return (hat & SDL_HAT_RIGHT) || x > DEAD_ZONE || (d >= 0 && button(stick, d + 3));
    case PAD_UP:
        return (hat & SDL_HAT_UP) || y < -DEAD_ZONE || (d >= 0 && button(stick, d));
    default:
        return (hat & SDL_HAT_DOWN) || y > DEAD_ZONE || (d >= 0 && button(stick, d + 1));
    }
}

}  // namespace

// Joystick 0 is `joy`, opened and reported as before; every other one SDL
// knows is opened too, and all of them feed the pad.
void open_gamepads()
{
    gamepads.count = 0;
    gamepads.controller_order = sdl12_compat() && env_true("SDL12COMPAT_USE_GAME_CONTROLLERS");
    if (joy)
        gamepads.stick[gamepads.count++] = joy;
    int known = SDL_NumJoysticks();
    for (int i = 1; i < known && gamepads.count < MAX_PADS; i++) {
        SDL_Joystick *stick = SDL_JoystickOpen(i);
        if (stick)
            gamepads.stick[gamepads.count++] = stick;
    }
}

bool gamepad_holds(int entry)
{
    for (int i = 0; i < gamepads.count; i++)
        if (one_pad_holds(gamepads.stick[i], entry))
            return true;
    return false;
}

// Only a pad of ours: an event that names none of them quits nothing.
bool start_button(int which, int number)
{
    if (number != (gamepads.controller_order ? START_CONTROLLER : START_RAW))
        return false;
    for (int i = 0; i < gamepads.count; i++)
        if (SDL_JoystickIndex(gamepads.stick[i]) == which)
            return true;
    return false;
}

}  // namespace desktop
