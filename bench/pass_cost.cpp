// The pass-cost benchmark: the real game code, driven to each screen and run
// pass by pass, as the main loop runs it.
//
//   qc_bench count PASSES   warm-up passes, then PASSES passes per screen,
//                           bracketed for a counting tool (the marks below)
//   qc_bench rate SECONDS   passes per second per screen, against a bare
//                           clear-blit-flip-sleep loop, in alternating rounds
//
// tools/bench.sh runs it under callgrind (x86-64) and under qemu-arm with an
// instruction-counting plugin (ARM). Built with QC_BENCH_SPLIT, the clear, the
// texts and the present are bracketed one by one as well (their calls from the
// game are wrapped at link time), for their share of a pass; that build is not
// the one whose whole-pass counts are reported, as the brackets cost a little.
#include <SDL.h>
#include <SDL_ttf.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game.h"
#include "hostio.h"
#include "rasterops.h"

#ifdef QC_HAVE_CALLGRIND_H
#include <valgrind/callgrind.h>
#endif

namespace {

// The passes before each measurement: SDL_ttf fills its glyph caches and the
// screen settles (player 2's pad keeps what the hand-over left).
const int WARM_UP = 3;
// Where the stylus rests: inside the screen, in no zone of any screen.
const int PARK_X = 5, PARK_Y = 235;

// ---- marks for the counting tools ----------------------------------------
//
// qemu-arm's counting plugin (bench/insn_count.c) sees a write to fd -77
// (which fails with EBADF and changes nothing): flags 0 prints the count
// since the previous mark, labelled with the code; 2 and 4 open and close a
// bucket, 1 also prints the buckets. Under callgrind the same points zero and dump its counters; outside
// either tool the marks cost a failed system call.
void plugin_mark(int code, int flags)
{
    // a raw system call: the code goes where write's buffer would
    syscall(SYS_write, -77, static_cast<long>(code), static_cast<long>(flags));
}

void begin_window()
{
    plugin_mark(0, 0);
#ifdef QC_HAVE_CALLGRIND_H
    CALLGRIND_ZERO_STATS;
#endif
}

void end_window(int code, const char *name)
{
#ifdef QC_HAVE_CALLGRIND_H
    CALLGRIND_DUMP_STATS_AT(name);
#else
    (void)name;
#endif
    plugin_mark(code, 1);
}

// ---- the screens ----------------------------------------------------------

void show(GameState &game, bool ScreenFlags::*screen)
{
    ScreenFlags &f = game.screenFlags;
    f.menu = f.info = f.credits = f.victory = false;
    f.draw_player1 = f.draw_player2 = f.battle = false;
    f.*screen = true;
}

// A drawn character: a filled oval of 340 cells, about what a player draws.
void draw_character(CharacterGrid grid)
{
    for (int c = 0; c < GRID_COLUMNS; c++) {
        for (int r = 0; r < GRID_ROWS; r++) {
            const int dc = c - 25, dr = r - 15;
            grid[c][r] = 81 * dc * dc + 144 * dr * dr <= 11664;
        }
    }
}

struct Scene {
    const char *name;
    bool ScreenFlags::*screen;
    // before every pass (pass counts from 0, warm-up included)
    void (*before)(GameState &game, int pass);
};

void nothing(GameState &, int) {}

void pad1_cells(GameState &game, int pass)
{
    if (pass == 0)
        draw_character(game.p1_grid);
}

void pad2_cells(GameState &game, int pass)
{
    if (pass == 0) {
        draw_character(game.p1_grid);
        draw_character(game.p2_grid);
        // what the hand-over from player 1 leaves: a cleared, framed pad
        putfilledrect(tmp_screen, 0, 0, 240, 320, game.white);
        putemptyrect(tmp_screen, 10, 30, 295, 180, game.black);
    }
}

// Both players fire as fast as the game lets them (a press every other
// pass, five shots each in flight at most); the scores are held at 0 so
// that the battle never ends.
void battle_fire(GameState &game, int pass)
{
    if (pass == 0) {
        draw_character(game.p1_grid);
        draw_character(game.p2_grid);
    }
    if (pass % 2 == 0) {
        fire_shot(game.p1_shots, game.p1_x + 50, game.p1_y + 15);
        fire_shot(game.p2_shots, game.p2_x, game.p2_y + 15);
    }
    game.points1 = 0;
    game.points2 = 0;
}

void victory_points(GameState &game, int)
{
    game.points1 = 1000;
    game.points2 = 350;
}

const Scene SCENES[] = {
    {"menu", &ScreenFlags::menu, nothing},
    {"info", &ScreenFlags::info, nothing},
    {"credits", &ScreenFlags::credits, nothing},
    {"pad1", &ScreenFlags::draw_player1, pad1_cells},
    {"pad2", &ScreenFlags::draw_player2, pad2_cells},
    {"battle", &ScreenFlags::battle, battle_fire},
    {"victory", &ScreenFlags::victory, victory_points},
};
const int SCENE_COUNT = sizeof SCENES / sizeof SCENES[0];

// A fresh game on the scene's screen, as deterministic as the game itself:
// the same random sequence and the same state on every run and target.
void enter(GameState &game, const Scene &scene, bool first)
{
    if (!first) {
        TTF_CloseFont(game.small_font);
        TTF_CloseFont(game.big_font);
    }
    srand(1);
    game_start(game);
    show(game, scene.screen);
    memset(pad, 0, sizeof pad);
    SDL_Event drained;
    while (SDL_PollEvent(&drained)) {
    }
}

void one_pass(GameState &game, const Scene &scene, int pass)
{
    scene.before(game, pass);
    mouse.x = PARK_X;
    mouse.y = PARK_Y;
    game_pass(game);
}

// ---- the bare loop: what any SDL program must do per frame ----------------

void bare_pass()
{
    SDL_FillRect(tmp_screen, nullptr, SDL_MapRGB(tmp_screen->format, 255, 255, 255));
    SDL_BlitSurface(tmp_screen, nullptr, screen, nullptr);
    SDL_Flip(screen);
#ifdef QC_HANDHELD
    SDL_Delay(1);
#else
    SDL_Delay(5);
#endif
}

double seconds_now()
{
    return SDL_GetTicks() / 1000.0;
}

// ---- the two modes -------------------------------------------------------

int count(int passes)
{
    GameState game;
    for (int s = 0; s < SCENE_COUNT; s++) {
        const Scene &scene = SCENES[s];
        enter(game, scene, s == 0);
        int pass = 0;
        for (; pass < WARM_UP; pass++)
            one_pass(game, scene, pass);
        begin_window();
        for (int n = 0; n < passes; n++, pass++)
            one_pass(game, scene, pass);
        end_window(s + 1, scene.name);
        if (!(game.screenFlags.*scene.screen)) {
            fprintf(stderr, "qc_bench: the %s screen was left during its passes\n", scene.name);
            return 1;
        }
        printf("count %s passes %d\n", scene.name, passes);
    }

    // The clear alone, then as many one-pixel updates in the same order from
    // the plainest loop: what SDL_UpdateRect costs, next to what a plot costs.
    const Uint32 white = SDL_MapRGB(tmp_screen->format, 255, 255, 255);
    begin_window();
    putfilledrect(tmp_screen, 0, 0, 240, 320, white);
    end_window(100, "clear");
    begin_window();
    for (int x = 0; x < 320; x++) {
        for (int y = 0; y < 240; y++)
            SDL_UpdateRect(tmp_screen, x, y, 1, 1);
    }
    end_window(101, "updates");
    printf("count clear pixels %d\n", 320 * 240);
    return 0;
}

const int ROUNDS = 5;

double median(double *v)
{
    std::sort(v, v + ROUNDS);
    return v[ROUNDS / 2];
}

int rate(double seconds)
{
    const double slice = seconds / (2 * ROUNDS);
    GameState game;
    for (int s = 0; s < SCENE_COUNT; s++) {
        const Scene &scene = SCENES[s];
        enter(game, scene, s == 0);
        int pass = 0;
        for (; pass < WARM_UP; pass++)
            one_pass(game, scene, pass);
        double game_rates[ROUNDS], bare_rates[ROUNDS];
        for (int r = 0; r < ROUNDS; r++) {
            double t0 = seconds_now(), t = t0;
            int n = 0;
            for (; t - t0 < slice; n++, pass++) {
                one_pass(game, scene, pass);
                t = seconds_now();
            }
            game_rates[r] = n / (t - t0);

            t0 = seconds_now();
            t = t0;
            n = 0;
            for (; t - t0 < slice; n++) {
                bare_pass();
                t = seconds_now();
            }
            bare_rates[r] = n / (t - t0);
        }
        const double g = median(game_rates), b = median(bare_rates);
        printf("rate %s game %.1f bare %.1f ratio %.3f\n", scene.name, g, b, g / b);
        fflush(stdout);
    }
    return 0;
}

int usage()
{
    fprintf(stderr, "usage: qc_bench count PASSES | qc_bench rate SECONDS\n");
    return 2;
}

}  // namespace

#ifdef QC_BENCH_SPLIT
// The game's calls of these three go through here (-Wl,--wrap on their
// mangled names): each call is bracketed as a bucket for the plugin, and each
// kind is a function of its own for callgrind's inclusive counts. The clear is
// the full-screen fill; other filled rectangles (the pad's cells) count as
// neither.
#define QC_PUTFILLEDRECT "_Z13putfilledrectP11SDL_Surfaceiiiij"
#define QC_DRAWTEXT "_Z8drawtextP11SDL_SurfaceP9_TTF_FontPKcii"
#define QC_WZUPDATESCREEN "_Z14wzUpdateScreenv"

void real_putfilledrect(SDL_Surface *, int, int, int, int, unsigned int)
    __asm__("__real_" QC_PUTFILLEDRECT);
void real_drawtext(SDL_Surface *, TTF_Font *, const char *, int, int)
    __asm__("__real_" QC_DRAWTEXT);
void real_wzUpdateScreen() __asm__("__real_" QC_WZUPDATESCREEN);

__attribute__((noinline)) void bench_clear(SDL_Surface *s, unsigned int pixel)
{
    plugin_mark(1, 2);
    real_putfilledrect(s, 0, 0, 240, 320, pixel);
    plugin_mark(1, 4);
}

__attribute__((noinline)) void bench_text(SDL_Surface *s, TTF_Font *f, const char *t, int x, int y)
{
    plugin_mark(2, 2);
    real_drawtext(s, f, t, x, y);
    plugin_mark(2, 4);
}

__attribute__((noinline)) void bench_present()
{
    plugin_mark(3, 2);
    real_wzUpdateScreen();
    plugin_mark(3, 4);
}

void wrap_putfilledrect(SDL_Surface *s, int x, int y, int height, int width, unsigned int pixel)
    __asm__("__wrap_" QC_PUTFILLEDRECT);
void wrap_putfilledrect(SDL_Surface *s, int x, int y, int height, int width, unsigned int pixel)
{
    if (x == 0 && y == 0 && height == 240 && width == 320)
        bench_clear(s, pixel);
    else
        real_putfilledrect(s, x, y, height, width, pixel);
}

void wrap_drawtext(SDL_Surface *s, TTF_Font *f, const char *t, int x, int y)
    __asm__("__wrap_" QC_DRAWTEXT);
void wrap_drawtext(SDL_Surface *s, TTF_Font *f, const char *t, int x, int y)
{
    bench_text(s, f, t, x, y);
}

void wrap_wzUpdateScreen() __asm__("__wrap_" QC_WZUPDATESCREEN);
void wrap_wzUpdateScreen()
{
    bench_present();
}
#endif

int main(int argc, char **argv)
{
    if (argc != 3)
        return usage();
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    wzInit();
    if (strcmp(argv[1], "count") == 0) {
        const int passes = atoi(argv[2]);
        return passes > 0 ? count(passes) : usage();
    }
    if (strcmp(argv[1], "rate") == 0) {
        const double seconds = atof(argv[2]);
        return seconds > 0 ? rate(seconds) : usage();
    }
    return usage();
}
