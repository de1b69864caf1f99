/* Preloaded into the real program by tools/bench-scale.sh: where a pass's
 * time goes. Each pass presents once at most: SDL_Flip, or SDL_UpdateRects on
 * the display for a scaled window (not the one inside SDL_Flip, nor the
 * drawing surface's), which on sdl12-compat goes on with an SDL_Delay(0)
 * that draws the window; then it sleeps in SDL_Delay on the same thread
 * (SDL's own threads, the dummy audio driver's for one, sleep too: not
 * counted). At exit it writes to $QC_BENCH_OUT: the passes after the first
 * 50, their seconds, the seconds spent sleeping and presenting in them, and
 * the number of presents (a scaled window sends nothing for an unchanged
 * frame, and on sdl12-compat holds some frames back). */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <SDL.h>

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static const unsigned long WARM_UP = 50;
static unsigned long passes;
static double t_start, t_last, sleeping, presenting;
static unsigned long presents;
static int in_flip;
static pthread_t game_thread;
static int game_thread_known;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static int counting(void)
{
    return passes >= WARM_UP;
}

void SDL_Delay(Uint32 ms)
{
    static void (*real)(Uint32);
    if (!real)
        real = (void (*)(Uint32))dlsym(RTLD_NEXT, "SDL_Delay");
    if (!game_thread_known || !pthread_equal(pthread_self(), game_thread)) {
        real(ms);
        return;
    }
    double t0 = now();
    real(ms);
    double t1 = now();
    /* a delay of 0 ms is no pass's end: the scaled window asks sdl12-compat
     * for its present with one, right after the update */
    if (ms == 0) {
        if (counting())
            presenting += t1 - t0;
        return;
    }
    if (counting())
        sleeping += t1 - t0;
    if (++passes == WARM_UP)
        t_start = t1;
    t_last = t1;
}

static void presenting_thread(void)
{
    game_thread = pthread_self();
    game_thread_known = 1;
}

int SDL_Flip(SDL_Surface *s)
{
    static int (*real)(SDL_Surface *);
    if (!real)
        real = (int (*)(SDL_Surface *))dlsym(RTLD_NEXT, "SDL_Flip");
    presenting_thread();
    double t0 = now();
    in_flip = 1;
    int r = real(s);
    in_flip = 0;
    if (counting()) {
        presenting += now() - t0;
        presents++;
    }
    return r;
}

void SDL_UpdateRects(SDL_Surface *s, int n, SDL_Rect *rects)
{
    static void (*real)(SDL_Surface *, int, SDL_Rect *);
    if (!real)
        real = (void (*)(SDL_Surface *, int, SDL_Rect *))dlsym(RTLD_NEXT, "SDL_UpdateRects");
    if (in_flip || s != SDL_GetVideoSurface()) {
        real(s, n, rects);
        return;
    }
    presenting_thread();
    double t0 = now();
    real(s, n, rects);
    if (counting()) {
        presenting += now() - t0;
        presents++;
    }
}

__attribute__((destructor)) static void report(void)
{
    const char *path = getenv("QC_BENCH_OUT");
    FILE *f = path ? fopen(path, "w") : NULL;
    if (!f || passes <= WARM_UP)
        return;
    fprintf(f, "%lu %.6f %.6f %.6f %lu\n", passes - WARM_UP, t_last - t_start, sleeping, presenting, presents);
    fclose(f);
}
