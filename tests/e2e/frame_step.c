/* Preloaded into the game to stop it after a chosen pass: a frame that is on
 * screen for a single pass (about 6 ms) cannot be caught by looking at a
 * running game. A pass ends in the game's SDL_Delay, on the thread that
 * presents (SDL_Flip, or SDL_UpdateRects on the display for a scaled window,
 * which skips a pass whose frame did not change); SDL's own threads sleep
 * too and are let be. After that SDL_Delay, while stepping is on (SIGUSR1
 * turns it on, SIGUSR2 off), the game stops itself with SIGSTOP and the test
 * looks at the window, then sends SIGCONT for the next pass. Before
 * stopping, the number of passes so far is written to $E2E_FLIP_FILE, so the
 * test can tell a fresh stop from the last. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <SDL.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static volatile sig_atomic_t stepping;
static unsigned long flips;
static const char *flip_path;

static void step_on(int sig)
{
    (void)sig;
    stepping = 1;
}

static void step_off(int sig)
{
    (void)sig;
    stepping = 0;
}

/* Written aside and renamed, so a reader never sees a half-written number. */
static void note_flips(void)
{
    char tmp[4096];
    snprintf(tmp, sizeof tmp, "%s.new", flip_path);
    FILE *f = fopen(tmp, "w");
    if (!f)
        return;
    fprintf(f, "%lu\n", flips);
    if (fclose(f) == 0)
        rename(tmp, flip_path);
}

__attribute__((constructor)) static void frame_step_setup(void)
{
    struct sigaction on, off;
    memset(&on, 0, sizeof on);
    memset(&off, 0, sizeof off);
    on.sa_handler = step_on;
    off.sa_handler = step_off;
    on.sa_flags = off.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &on, NULL);
    sigaction(SIGUSR2, &off, NULL);
    flip_path = getenv("E2E_FLIP_FILE");
}

static pthread_t game_thread;
static volatile int game_thread_known;

static void presenting(void)
{
    if (!game_thread_known) {
        game_thread = pthread_self();
        game_thread_known = 1;
    }
}

int SDL_Flip(SDL_Surface *surface)
{
    static int (*real_flip)(SDL_Surface *);
    if (!real_flip)
        real_flip = (int (*)(SDL_Surface *))dlsym(RTLD_NEXT, "SDL_Flip");
    presenting();
    return real_flip(surface);
}

void SDL_UpdateRects(SDL_Surface *surface, int count, SDL_Rect *rects)
{
    static void (*real_update)(SDL_Surface *, int, SDL_Rect *);
    if (!real_update)
        real_update = (void (*)(SDL_Surface *, int, SDL_Rect *))dlsym(RTLD_NEXT, "SDL_UpdateRects");
    real_update(surface, count, rects);
    if (surface && surface == SDL_GetVideoSurface())
        presenting();
}

void SDL_Delay(Uint32 ms)
{
    static void (*real_delay)(Uint32);
    if (!real_delay)
        real_delay = (void (*)(Uint32))dlsym(RTLD_NEXT, "SDL_Delay");
    real_delay(ms);
    /* (a scaled window on sdl12-compat has its update drawn with a delay of
     * 0 ms, in the middle of the pass) */
    if (ms == 0 || !game_thread_known || !pthread_equal(pthread_self(), game_thread))
        return;
    ++flips;
    if (stepping) {
        if (flip_path)
            note_flips();
        raise(SIGSTOP);
    }
}
