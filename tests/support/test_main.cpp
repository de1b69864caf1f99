// main of every test program: headless SDL unless the caller chose a driver.
// SDL_version.h, not SDL.h: on Windows SDL.h renames main to SDL_main
#include <SDL_version.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __SANITIZE_ADDRESS__
// The _san programs' sanitizer options, built in so that they hold however
// the program is started. No leak check: the game keeps its fonts and grids
// for the whole run on purpose, and SDL keeps its own until exit.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0:abort_on_error=0";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
#endif

// Sets the variable unless the caller already did.
static void default_env(const char *name, const char *value)
{
#ifdef _WIN32
    const char *set = getenv(name);
    if (!set || !*set)
        _putenv_s(name, value);
#else
    setenv(name, value, 0);
#endif
}

int main(int argc, char **argv)
{
    // Run on another SDL 1.2 (LD_LIBRARY_PATH), the caller names the version
    // it meant to load: a wrong path would otherwise pass on the real SDL
    // unnoticed.
    if (const char *want = getenv("QC_EXPECT_SDL")) {
        const SDL_version *v = SDL_Linked_Version();
        char have[32];
        snprintf(have, sizeof have, "%d.%d.%d", v->major, v->minor, v->patch);
        if (strcmp(have, want) != 0) {
            fprintf(stderr, "%s: linked SDL %s, expected %s (QC_EXPECT_SDL)\n", argv[0], have, want);
            return 1;
        }
    }
    default_env("SDL_VIDEODRIVER", "dummy");
    default_env("SDL_AUDIODRIVER", "dummy");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
