// The web page's side of what window.cpp and gamepads.cpp do for the Linux
// and Windows programs. The page shows the plain 320x240 mode on a canvas
// that it scales itself, and the browser hands its gamepads to the page's
// script, not to SDL: the game's pixels are the canvas's and no pad is SDL's.
#include "desktop.h"

namespace desktop {

bool open_window(const Options &)
{
    return false;
}

bool present_window()
{
    return false;
}

bool window_pointer(Uint16 wx, Uint16 wy, Sint32 &x, Sint32 &y)
{
    x = wx;
    y = wy;
    return true;
}

void window_event(const SDL_Event &) {}

void window_input_ends() {}

void open_gamepads() {}

bool gamepad_holds(int)
{
    return false;
}

bool start_button(int, int)
{
    return false;
}

}  // namespace desktop
