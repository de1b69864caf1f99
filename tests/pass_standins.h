// Stand-ins for SDL_Flip and SDL_Delay, each going on to SDL's own. A frame
// shows neither how many frames were presented nor whether, when and how
// long a pass slept, so the real functions cannot tell a test; these count
// the presents and log the sleeps with the number of presents before each.
// Only sleeps on the thread inside sleeps_of are logged: SDL's own timer
// thread sleeps too. Include from exactly one source file of a test program:
// the definitions replace libSDL's for the whole process.
#ifndef QUARRYCLASH_PASS_STANDINS_H
#define QUARRYCLASH_PASS_STANDINS_H

#include <SDL.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace pass_standins {

struct Sleep {
    Uint32 ms;
    int presented_before;
};

int frames_presented = 0;
std::vector<Sleep> sleeps;
thread_local bool logging_sleeps = false;

// Runs one pass and tells how it slept, e.g. "5 ms after 1 present" (one
// sleep, after the pass's one present); several sleeps are joined by ", ",
// none gives "".
template <typename Pass>
std::string sleeps_of(Pass pass)
{
    const size_t from = sleeps.size();
    const int presented = frames_presented;
    logging_sleeps = true;
    pass();
    logging_sleeps = false;
    std::string seen;
    for (size_t i = from; i < sleeps.size(); i++) {
        const int presents = sleeps[i].presented_before - presented;
        if (!seen.empty())
            seen += ", ";
        seen += std::to_string(sleeps[i].ms) + " ms after " + std::to_string(presents) +
                (presents == 1 ? " present" : " presents");
    }
    return seen;
}

}  // namespace pass_standins

extern "C" int SDL_Flip(SDL_Surface *surface)
{
    typedef int (*FlipFn)(SDL_Surface *);
    static FlipFn real = reinterpret_cast<FlipFn>(dlsym(RTLD_NEXT, "SDL_Flip"));
    pass_standins::frames_presented++;
    return real(surface);
}

extern "C" void SDL_Delay(Uint32 ms)
{
    typedef void (*DelayFn)(Uint32);
    static DelayFn real = reinterpret_cast<DelayFn>(dlsym(RTLD_NEXT, "SDL_Delay"));
    if (pass_standins::logging_sleeps)
        pass_standins::sleeps.push_back({ms, pass_standins::frames_presented});
    real(ms);
}

#endif
