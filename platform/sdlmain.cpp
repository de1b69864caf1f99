// On Windows SDLmain owns the process entry and this file is empty. Other
// desktops have no SDLmain, so this plays its part: hand the command line to
// the platform layer, call SDL_main, then leave through exit() so that the
// atexit handlers, Terminate among them, still run.
#ifndef _WIN32
#include <cstdlib>

#include "hostio.h"

extern "C" int SDL_main(int argc, char *argv[]);

int main(int argc, char *argv[])
{
    wzSetArguments(argc, argv);
    SDL_main(argc, argv);
    std::exit(0);
}
#endif
