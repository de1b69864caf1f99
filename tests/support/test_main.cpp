// main of every test program: headless SDL unless the caller chose a driver.
#include <gtest/gtest.h>

#include <cstdlib>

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

int main(int argc, char **argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
