// The desktop programs' arguments. They are read before SDL starts, so that
// a bad one opens no window: a refusal names the argument, repeats the usage
// line and ends the process with sysexits.h's usage status.
#include "desktop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The page sizes its canvas itself: --scale and --fullscreen are the own
// window's.
#ifndef __EMSCRIPTEN__
#define QC_OWN_WINDOW 1
#endif

namespace desktop {

namespace {

#ifdef QC_OWN_WINDOW
const char *const USAGE =
    "usage: quarryclash [--scale K] [--fullscreen] [--host URL [--open] | --join URL CODE|any] [--help]";
#else
const char *const USAGE = "usage: quarryclash [--host URL [--open] | --join URL CODE|any] [--help]";
#endif

int arg_count;
char **arg_values;

// sysexits.h's EX_USAGE, which MinGW lacks
const int EXIT_USAGE = 64;

void refuse_arguments(const char *what, const char *arg)
{
    fprintf(stderr, "quarryclash: %s '%s'; %s\n", what, arg, USAGE);
    exit(EXIT_USAGE);
}

#ifdef QC_OWN_WINDOW
// A whole number from 1 to MAX_SCALE, nothing before or after it.
int scale_from(const char *text)
{
    int value = 0;
    if (!*text)
        return 0;
    for (const char *c = text; *c; c++) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + (*c - '0');
        if (value > MAX_SCALE)
            return 0;
    }
    return value;
}
#endif

}  // namespace

void keep_arguments(int argc, char **argv)
{
    arg_count = argc;
    arg_values = argv;
}

// Read before SDL starts, so that a bad argument opens no window.
Options read_arguments()
{
    Options options;
    options.scale = 0;
    options.fullscreen = false;
    options.host_url = 0;
    options.open = false;
    options.join_url = 0;
    options.join_code = 0;
#ifdef _WIN32
    // SDLmain calls SDL_main itself; the C runtime keeps the same words
    if (!arg_values) {
        arg_count = __argc;
        arg_values = __argv;
    }
#endif
    for (int i = 1; i < arg_count && arg_values; i++) {
        const char *arg = arg_values[i];
        if (!arg)
            break;
        if (strcmp(arg, "--help") == 0) {
            printf("%s\n"
#ifdef QC_OWN_WINDOW
                   "  --scale K     each game pixel as K x K pixels of the screen, K from 1 to %d\n"
                   "                (1: the original 320x240 window; by default the largest that\n"
                   "                fits nine tenths of the screen)\n"
                   "  --fullscreen  start in full screen; Alt+Return or F11 switches at any time\n"
#endif
                   "  --host URL    play player 1 online: open a room at the relay URL\n"
                   "                (ws://HOST:PORT/relay or wss://...), print its code and\n"
                   "                let the guest who joins it play player 2\n"
                   "  --open        with --host: let anyone who asks for a quick match join\n"
                   "  --join URL CODE  play player 2 in the room CODE of the relay URL\n"
                   "  --join URL any   a quick match: join whoever waits longest, else open\n"
                   "                a room and wait for a player\n"
                   "  --help        show this and quit\n",
                   USAGE
#ifdef QC_OWN_WINDOW
                   , MAX_SCALE
#endif
                   );
            exit(0);
#ifdef QC_OWN_WINDOW
        } else if (strcmp(arg, "--fullscreen") == 0) {
            options.fullscreen = true;
#endif
        } else if (strcmp(arg, "--host") == 0) {
            if (i + 1 >= arg_count || !arg_values[i + 1])
                refuse_arguments("a URL is missing after", arg);
            options.host_url = arg_values[++i];
        } else if (strcmp(arg, "--open") == 0) {
            options.open = true;
        } else if (strcmp(arg, "--join") == 0) {
            if (i + 2 >= arg_count || !arg_values[i + 1] || !arg_values[i + 2])
                refuse_arguments("a URL and a room code must follow", arg);
            options.join_url = arg_values[++i];
            options.join_code = arg_values[++i];
#ifdef QC_OWN_WINDOW
        } else if (strcmp(arg, "--scale") == 0 || strncmp(arg, "--scale=", 8) == 0) {
            const char *value = arg[7] == '=' ? arg + 8 : (i + 1 < arg_count ? arg_values[++i] : 0);
            if (!value)
                refuse_arguments("a value is missing after", arg);
            options.scale = scale_from(value);
            if (!options.scale)
                refuse_arguments("--scale takes a whole number from 1 to 32, not", value);
#endif
        } else {
            refuse_arguments("unknown argument", arg);
        }
    }
    if (options.host_url && options.join_url)
        refuse_arguments("one program cannot both host and join:", "--host");
    if (options.open && !options.host_url)
        refuse_arguments("only a host opens its room:", "--open");
    return options;
}

}  // namespace desktop
