// The handheld exit handler hands the device to its menu program by
// replacing the process, which a test program cannot let happen. Stand-ins
// for SDL_Quit, chdir and execl therefore log their calls while a test
// records; execl then fails the way a missing program does, so the test
// also sees Terminate come back. Outside recording all three go on to the
// real functions.
#include "hostio.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>
#include <vector>

namespace {

bool recording;
std::vector<std::string> calls;

template <typename Fn>
Fn next_definition(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void SDL_Quit(void)
{
    if (recording)
        calls.push_back("SDL_Quit");
    static auto real = next_definition<void (*)(void)>("SDL_Quit");
    real();
}

extern "C" int chdir(const char *path) noexcept
{
    if (recording) {
        calls.push_back(std::string("chdir ") + path);
        return 0;
    }
    static auto real = next_definition<int (*)(const char *)>("chdir");
    return real(path);
}

extern "C" int execl(const char *path, const char *arg, ...) noexcept
{
    std::vector<char *> argv;
    va_list ap;
    va_start(ap, arg);
    for (const char *a = arg; a; a = va_arg(ap, const char *))
        argv.push_back(const_cast<char *>(a));
    va_end(ap);
    argv.push_back(nullptr);
    if (recording) {
        std::string line = std::string("execl ") + path + " [";
        for (size_t i = 0; argv[i]; i++)
            line += (i ? " " : "") + std::string(argv[i]);
        calls.push_back(line + "]");
        errno = ENOENT;
        return -1;
    }
    static auto real = next_definition<int (*)(const char *, char *const[])>("execv");
    return real(path, argv.data());
}

TEST(HandheldTerminate, ShutsSdlDownThenStartsTheMenuProgramInItsFolder)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    calls.clear();
    recording = true;
    Terminate();
    recording = false;
    const std::vector<std::string> expected = {
        "SDL_Quit",
        "chdir " QC_MENU_DIR,
        "execl " QC_MENU_DIR "/gp2xmenu [" QC_MENU_DIR "/gp2xmenu]",
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}
