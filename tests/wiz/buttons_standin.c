/* Preloaded into the ARM program: the GP2X Wiz's controls, which the device's
 * SDL reports as buttons of joystick 0. This machine has no joystick, so the
 * test plays them through a control file named by $WIZ_BUTTONS_FILE: it holds
 * the numbers of the buttons that are down (0-7 d-pad, 8 Menu, 12 A, 13 B,
 * 14 X, 15 Y, ...), separated by blanks or newlines; an empty file is all
 * buttons up. The test rewrites it (atomically, by renaming) to press and
 * release buttons.
 *
 * Like the joystick code of SDL, the stand-in takes in a new state only while
 * events are pumped: at the first SDL_PollEvent after the game has sampled the
 * buttons, so both samples of one wzUpdateInput read the same state. For each
 * button that changed it queues SDL_JOYBUTTONDOWN or SDL_JOYBUTTONUP of
 * joystick 0, as the device's SDL does; holding 8 is the Menu button's quit.
 *
 * Without $WIZ_BUTTONS_FILE every function passes through to SDL's own, which
 * finds no joystick here. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <SDL.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { BUTTONS = 32 };

/* The handle the game gets for joystick 0; never dereferenced by SDL, since
 * every joystick call the game makes on it ends here. */
static char fake_joystick;
#define FAKE ((SDL_Joystick *)&fake_joystick)

static Uint8 down[BUTTONS];
static int sampled = 1;

static const char *control_file(void)
{
    const char *path = getenv("WIZ_BUTTONS_FILE");
    return path && *path ? path : NULL;
}

static void *real(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) {
        fprintf(stderr, "wiz_buttons: no %s in SDL\n", name);
        abort();
    }
    return f;
}

/* Reads the control file and queues an event for every change. A file that
 * cannot be read leaves the buttons as they were. */
static void take_in_state(void)
{
    FILE *f = fopen(control_file(), "r");
    if (!f)
        return;
    Uint8 now[BUTTONS];
    memset(now, 0, sizeof now);
    int n;
    while (fscanf(f, "%d", &n) == 1)
        if (n >= 0 && n < BUTTONS)
            now[n] = 1;
    fclose(f);
    for (int b = 0; b < BUTTONS; b++) {
        if (now[b] == down[b])
            continue;
        down[b] = now[b];
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = now[b] ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
        e.jbutton.type = e.type;
        e.jbutton.which = 0;
        e.jbutton.button = (Uint8)b;
        e.jbutton.state = now[b] ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
}

SDL_Joystick *SDL_JoystickOpen(int index)
{
    if (control_file() && index == 0)
        return FAKE;
    SDL_Joystick *(*open)(int) = (SDL_Joystick * (*)(int)) real("SDL_JoystickOpen");
    return open(index);
}

Uint8 SDL_JoystickGetButton(SDL_Joystick *joystick, int button)
{
    if (joystick == FAKE) {
        sampled = 1;
        return button >= 0 && button < BUTTONS ? down[button] : 0;
    }
    Uint8 (*get)(SDL_Joystick *, int) = (Uint8(*)(SDL_Joystick *, int))real("SDL_JoystickGetButton");
    return get(joystick, button);
}

void SDL_JoystickClose(SDL_Joystick *joystick)
{
    if (joystick == FAKE)
        return;
    void (*close)(SDL_Joystick *) = (void (*)(SDL_Joystick *))real("SDL_JoystickClose");
    close(joystick);
}

int SDL_PollEvent(SDL_Event *event)
{
    if (control_file() && sampled) {
        sampled = 0;
        take_in_state();
    }
    int (*poll)(SDL_Event *) = (int (*)(SDL_Event *))real("SDL_PollEvent");
    return poll(event);
}
