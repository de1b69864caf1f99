// The Wiz's buttons for test programs: no joystick exists on the test
// machines, so a stand-in for SDL_JoystickGetButton answers for a made-up
// handle, which a test puts into `joy`, from wiz_buttons[]; calls for any
// other handle go on to SDL's own. Include it in exactly one file per
// program: it defines the function.
#ifndef QUARRYCLASH_WIZ_JOYSTICK_H
#define QUARRYCLASH_WIZ_JOYSTICK_H

#include <SDL.h>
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

#endif
