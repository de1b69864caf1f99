// Start-up module for the desktop program. On Windows, SDL's own SDLmain
// library supplies the process entry and this file adds nothing; on other
// desktop hosts it does for this game what that library does: call SDL_main
// with the arguments, then end through the normal exit path (so the atexit
// handlers, Terminate among them, run) with status 0.
#ifndef _WIN32
#include <cstdlib>

extern "C" int SDL_main(int argc, char *argv[]);

int main(int argc, char *argv[])
{
    SDL_main(argc, argv);
    std::exit(0);
}
#endif
