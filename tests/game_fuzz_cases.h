// A seeded fuzz of the real loop: every pass gets random input (the pointer
// anywhere, far outside the window too, mouse buttons down and up, the game's
// buttons and others held and released, stray events, quit requests), goes
// through game_pass, and is then checked against a model the test keeps of
// the input, the screen flow, the pads' grids, the characters' drift and what
// a pass may do to points, shots and blocks.
//
// Included by exactly one test program of each platform variant, which
// supplies where its buttons come from and what SDL reports when one changes.
//
//   QC_FUZZ_SEED    the seed (default: a fixed one, so that ctest is repeatable)
//   QC_FUZZ_PASSES  how many passes (default 20000)
//
// A failure names the seed and the pass; tools/fuzz.sh runs long sessions.
//
// SDL_Delay is replaced: the pass's sleep would make 20,000 passes take
// minutes, and the stand-in also shows that each pass sleeps once, as long as
// its variant should.
#ifndef QUARRYCLASH_GAME_FUZZ_CASES_H
#define QUARRYCLASH_GAME_FUZZ_CASES_H

#include "game_test.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cinttypes>
#include <cstdint>
#include <map>
#include <sstream>

// ---- supplied by the variant's program ---------------------------------

struct FuzzVariant {
    const char *name;
    Uint32 sleep_ms;                // each pass's SDL_Delay
    int pad_source[8];              // the source of each pad entry
    std::vector<int> sources;       // every source the fuzz holds and releases
    bool menu_button_quits;         // joystick button 8 down is a quit request
};
extern const FuzzVariant variant;
// Every source up and the variant's input device in place.
void fuzz_reset_sources();
void fuzz_set_source(int source, bool down);
// The event SDL reports when the source goes down or up.
SDL_Event fuzz_source_event(int source, bool down, Uint16 mod);

// ---- the sleep ---------------------------------------------------------

namespace fuzz {
int delays;
Uint32 last_delay;
// SDL's timer thread sleeps through SDL_Delay as well: only the game's own
// thread is stood in for
pthread_t game_thread;
bool standing_in;
}  // namespace fuzz

extern "C" void SDL_Delay(Uint32 ms)
{
    if (fuzz::standing_in && pthread_equal(pthread_self(), fuzz::game_thread)) {
        fuzz::delays++;
        fuzz::last_delay = ms;
        return;
    }
    using Fn = void (*)(Uint32);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SDL_Delay"));
    real(ms);
}

namespace fuzz {

using namespace game_test;

// splitmix64: small, and the same sequence on every machine and library.
class Random {
public:
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // lo..hi inclusive
    int range(int lo, int hi) { return lo + int(next() % uint64_t(hi - lo + 1)); }
    bool chance(double p) { return double(next() >> 11) * 0x1.0p-53 < p; }

private:
    uint64_t state;
};

inline bool in_zone(int x, int y, int left, int top, int right, int bottom)
{
    return x > left && x <= right && y > top && y <= bottom;
}

// The zones the pointer is aimed at (left, top, right, bottom), each also
// tried one pixel past every edge.
struct Zone {
    int left, top, right, bottom;
};
const Zone MENU_ZONES[4] = {{85, 80, 94, 89}, {85, 110, 94, 119}, {85, 140, 94, 149}, {85, 170, 94, 179}};
const Zone BACK_ZONE = {230, 200, 299, 229};
const Zone PAD_ZONE = {10, 30, 299, 209};
const int EDGES[] = {0, 1, 9, 10, 11, 238, 239, 240, 299, 300, 318, 319, 320, 321, 32767, 32768, 65534, 65535};

enum Screen { MENU, INFO, CREDITS, VICTORY, DRAW_PLAYER1, DRAW_PLAYER2, BATTLE, SCREENS };
const char *const SCREEN_NAMES[SCREENS] = {"menu",         "info",         "credits", "victory",
                                           "draw_player1", "draw_player2", "battle"};

inline int screen_index(const std::string &name)
{
    for (int s = 0; s < SCREENS; s++) {
        if (name == SCREEN_NAMES[s])
            return s;
    }
    return -1;
}

// What the test expects of the game and of the input layer.
struct Model {
    int screen = MENU;
    Uint8 held[8] = {};
    Uint8 pressed[8] = {};
    MouseState mouse = {};
    bool grid[2][GRID_COLUMNS][GRID_ROWS] = {};
    bool p1_up = false, p2_up = false;
    int p1_y = 50, p2_y = 50;
    bool battle_seen = false;  // blocks keep their constructed values until then
};

struct Figures {
    long passes = 0;
    long on_screen[SCREENS] = {};
    std::map<std::string, long> transitions;
    long quits = 0;
    long cells = 0;
    long fire_presses = 0;
    int highest = 0;
    int lowest = 0;
};

class FuzzTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        fuzz_reset_sources();
        for (int s : variant.sources)
            down[s] = false;
    }

    // The pass's input, written into SDL and into the model. Returns the
    // quit request the pass must report.
    bool make_input(Random &rnd, std::string &told)
    {
        std::ostringstream say;
        std::vector<SDL_Event> events;
        bool quit = false;
        MouseState &m = model.mouse;
        m.released = 0;
        m.pressed = 0;

        // buttons: the fire buttons change often, so that battles end; X and
        // Y seldom, so that the pads get drawn on; others now and then
        static const double flip[8] = {0.3, 0.1, 0.1, 0.1, 0.1, 0.3, 0.04, 0.04};
        for (int s : variant.sources) {
            double p = 0.03;
            for (int e = 0; e < 8; e++) {
                if (variant.pad_source[e] == s)
                    p = flip[e];
            }
            if (!rnd.chance(p))
                continue;
            down[s] = !down[s];
            fuzz_set_source(s, down[s]);
            Uint16 mod = rnd.chance(0.2) ? Uint16(rnd.chance(0.5) ? KMOD_LCTRL : KMOD_RCTRL) : Uint16(KMOD_NONE);
            events.push_back(fuzz_source_event(s, down[s], mod));
            say << (down[s] ? " down " : " up ") << s;
        }

        // the pointer and its buttons
        if (rnd.chance(0.6)) {
            int n = rnd.range(1, 4);
            for (int i = 0; i < n; i++) {
                int x, y;
                aim(rnd, x, y);
                SDL_Event e = {};
                int kind = rnd.range(0, 9);
                if (kind < 6) {
                    e.type = SDL_MOUSEMOTION;
                    e.motion.x = Uint16(x);
                    e.motion.y = Uint16(y);
                    e.motion.state = Uint8(rnd.range(0, 1));
                    say << " motion " << x << "," << y;
                } else {
                    e.type = kind < 8 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
                    e.button.button = Uint8(rnd.chance(0.7) ? SDL_BUTTON_LEFT : rnd.range(2, 5));
                    e.button.state = e.type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
                    e.button.x = Uint16(x);
                    e.button.y = Uint16(y);
                    say << (kind < 8 ? " click " : " release ") << int(e.button.button) << " " << x << "," << y;
                }
                events.push_back(e);
            }
        }

        // stray events, and now and then a window close
        if (rnd.chance(0.05)) {
            const Uint8 types[] = {SDL_KEYDOWN,       SDL_KEYUP,       SDL_ACTIVEEVENT,
                                   SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP, SDL_USEREVENT};
            SDL_Event e = {};
            e.type = types[rnd.range(0, 5)];
            if (e.type == SDL_JOYBUTTONDOWN || e.type == SDL_JOYBUTTONUP) {
                e.jbutton.button = Uint8(rnd.range(0, 17));
                say << " event " << int(e.type) << "/" << int(e.jbutton.button);
            } else {
                e.key.keysym.sym = SDLKey(rnd.range(0, SDLK_LAST - 1));
                e.key.keysym.mod = SDLMod(rnd.range(0, 0xFFFF));
                say << " event " << int(e.type) << "/" << int(e.key.keysym.sym) << "/" << int(e.key.keysym.mod);
            }
            events.push_back(e);
        }
        if (rnd.chance(0.004)) {
            SDL_Event e = {};
            e.type = SDL_QUIT;
            events.push_back(e);
            say << " quit";
        }

        for (const SDL_Event &e : events)
            quit = apply(e) || quit;

        // Touching "Quit" calls exit(0) on the spot, which
        // the fuzz cannot survive; the end-to-end tests and game_flow cover
        // it. A pass that would end on it gets one more motion away.
        if (model.screen == MENU && in(MENU_ZONES[3], m.x, m.y)) {
            SDL_Event e = {};
            e.type = SDL_MOUSEMOTION;
            e.motion.x = Uint16(m.x + 20);
            e.motion.y = Uint16(m.y);
            events.push_back(e);
            apply(e);
            say << " (off Quit) motion " << m.x << "," << m.y;
        }

        for (SDL_Event &e : events)
            EXPECT_EQ(SDL_PushEvent(&e), 0) << "SDL's queue is full";

        // the pad as the pass samples it
        for (int i = 0; i < 8; i++) {
            Uint8 now = down[variant.pad_source[i]] ? 1 : 0;
            model.pressed[i] = now && !model.held[i];
            model.held[i] = now;
        }
        told = say.str();
        return quit;
    }

    // What the pass must do, from the input and the screen it starts on.
    void predict()
    {
        Model &m = model;
        int x = m.mouse.x, y = m.mouse.y;
        switch (m.screen) {
        case MENU:
            for (int entry = 0; entry < 3; entry++) {
                if (in(MENU_ZONES[entry], x, y))
                    m.screen = entry == 0 ? DRAW_PLAYER1 : entry == 1 ? INFO : CREDITS;
            }
            break;
        case INFO:
        case CREDITS:
            if (in(BACK_ZONE, x, y))
                m.screen = MENU;
            break;
        case VICTORY:
            if (in(BACK_ZONE, x, y)) {
                m.screen = MENU;
                memset(m.grid, 0, sizeof m.grid);
            }
            break;
        case DRAW_PLAYER1:
        case DRAW_PLAYER2: {
            int player = m.screen == DRAW_PLAYER1 ? 0 : 1;
            if (in(PAD_ZONE, x, y)) {
                m.grid[player][(x - 10) / 6][(y - 30) / 6] = true;
                figures.cells++;
            }
            if (player == 0 && m.pressed[PAD_X])
                m.screen = DRAW_PLAYER2;
            if (player == 1 && m.pressed[PAD_Y])
                m.screen = BATTLE;
            break;
        }
        case BATTLE:
            // the drift comes before this pass's controls; the end of the
            // battle depends on the points, checked after the pass
            drift(m.p1_y, m.p1_up);
            drift(m.p2_y, m.p2_up);
            m.battle_seen = true;
            break;
        }
        if (m.pressed[PAD_UP])
            m.p1_up = true;
        if (m.held[PAD_DOWN])
            m.p1_up = false;
        if (m.held[PAD_X])
            m.p2_up = false;
        if (m.held[PAD_Y])
            m.p2_up = true;
    }

    // Everything after the pass; `before` is the state the pass started from.
    void check(const GameState &before, int started_on, bool quit, int result)
    {
        const Model &m = model;
        EXPECT_EQ(result, quit ? 1 : 0) << "the pass's quit request";
        EXPECT_EQ(game.quit, result);
        EXPECT_EQ(delays, 1) << "SDL_Delay calls in the pass";
        EXPECT_EQ(last_delay, variant.sleep_ms);

        // the input layer
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(pad[i], m.held[i]) << "held flag " << i;
            EXPECT_EQ(pad[i + PAD_PRESSED], m.pressed[i]) << "pressed flag " << i;
        }
        for (int i = 8; i < PAD_PRESSED; i++)
            EXPECT_EQ(pad[i], 0) << "unused pad entry " << i;
        EXPECT_EQ(mouse.held, m.mouse.held);
        EXPECT_EQ(mouse.pressed, m.mouse.pressed);
        EXPECT_EQ(mouse.released, m.mouse.released);
        EXPECT_EQ(mouse.x, m.mouse.x);
        EXPECT_EQ(mouse.y, m.mouse.y);

        // the screen flow: one flag, a written transition, no selection left
        std::string shown = screen_of(game);
        int now = screen_index(shown);
        ASSERT_GE(now, 0) << shown;
        if (started_on == BATTLE) {
            bool won = game.points1 > 999 || game.points2 > 999;
            EXPECT_EQ(now, won ? VICTORY : BATTLE) << "points " << game.points1 << " " << game.points2;
            model.screen = now;
        }
        EXPECT_EQ(now, m.screen) << "from " << SCREEN_NAMES[started_on];
        const ScreenFlags &f = game.screenFlags;
        EXPECT_FALSE(f.sel_start || f.sel_info || f.sel_credits || f.sel_quit) << "a selection flag stayed set";

        // the grids
        for (int p = 0; p < 2; p++) {
            CharacterGrid g = p == 0 ? game.p1_grid : game.p2_grid;
            for (int c = 0; c < GRID_COLUMNS; c++) {
                for (int r = 0; r < GRID_ROWS; r++) {
                    if (g[c][r] != m.grid[p][c][r]) {
                        ADD_FAILURE() << "player " << p + 1 << "'s cell " << c << "," << r << " is " << g[c][r];
                        return;
                    }
                }
            }
        }

        // the characters
        EXPECT_EQ(game.p1_x, 0);
        EXPECT_EQ(game.p2_x, 270);
        EXPECT_EQ(game.p1_y, m.p1_y);
        EXPECT_EQ(game.p2_y, m.p2_y);
        EXPECT_EQ(game.p1_up, m.p1_up);
        EXPECT_EQ(game.p2_up, m.p2_up);

        check_points(before, started_on, now);
        check_shots(before, started_on);
        check_blocks(before, started_on);
    }

    void check_points(const GameState &before, int started_on, int now)
    {
        int p1 = game.points1, p2 = game.points2;
        // a hit on a character moves 50 from one player to the other, a hit
        // on a block gains 10; each shot hits once at most per pass
        EXPECT_EQ(p1 % 10, 0);
        EXPECT_EQ(p2 % 10, 0);
        EXPECT_GE(p1 + p2, 0);
        if (started_on == BATTLE) {
            EXPECT_LE(std::abs(p1 - before.points1), SHOTS_PER_PLAYER * 50 * 2);
            EXPECT_LE(std::abs(p2 - before.points2), SHOTS_PER_PLAYER * 50 * 2);
        } else if (started_on == VICTORY && now == MENU) {
            EXPECT_EQ(p1, 0);
            EXPECT_EQ(p2, 0);
        } else {
            EXPECT_EQ(p1, before.points1);
            EXPECT_EQ(p2, before.points2);
        }
        if (now == BATTLE) {
            EXPECT_LE(p1, 999);
            EXPECT_LE(p2, 999);
        } else if (now == VICTORY) {
            EXPECT_GT(std::max(p1, p2), 999);
        } else {
            EXPECT_EQ(p1, 0);
            EXPECT_EQ(p2, 0);
        }
        figures.highest = std::max(figures.highest, std::max(p1, p2));
        figures.lowest = std::min(figures.lowest, std::min(p1, p2));
    }

    void check_shots(const GameState &before, int started_on)
    {
        for (int p = 0; p < 2; p++) {
            const bullet *shots = p == 0 ? game.p1_shots : game.p2_shots;
            const bullet *was = p == 0 ? before.p1_shots : before.p2_shots;
            int first_x = p == 0 ? 50 : 270;
            int active = 0, active_before = 0;
            for (int i = 0; i < SHOTS_PER_PLAYER; i++) {
                active_before += was[i].getActive();
                if (!shots[i].getActive())
                    continue;
                active++;
                const bullet &s = shots[i];
                EXPECT_EQ(s.getSize(), 4);
                EXPECT_EQ(s.getX() % 2, 0);
                EXPECT_GE(s.getY(), 15);
                EXPECT_LE(s.getY(), 225);
                // fired at x 50 (player 1) or 270 (player 2), 2 a pass
                // towards the far side, gone at 316 or 4
                if (p == 0) {
                    EXPECT_GE(s.getX(), 50);
                    EXPECT_LE(s.getX(), 314);
                } else {
                    EXPECT_GE(s.getX(), 6);
                    EXPECT_LE(s.getX(), 270);
                }
                if (started_on != BATTLE && was[i].getActive()) {
                    EXPECT_EQ(s.getX(), was[i].getX()) << "a shot moved outside the battle";
                    EXPECT_EQ(s.getY(), was[i].getY());
                }
            }
            bool fired = model.pressed[p == 0 ? PAD_LEFT : PAD_B];
            if (started_on != BATTLE) {
                // outside the battle nothing retires a shot; a press adds
                // one while fewer than five fly, at the player's muzzle
                int want = active_before + (fired && active_before < SHOTS_PER_PLAYER);
                EXPECT_EQ(active, want) << "player " << p + 1 << "'s shots";
                if (want > active_before) {
                    for (int i = 0; i < SHOTS_PER_PLAYER; i++) {
                        if (shots[i].getActive() && !was[i].getActive()) {
                            EXPECT_EQ(shots[i].getX(), first_x);
                            EXPECT_EQ(shots[i].getY(), (p == 0 ? game.p1_y : game.p2_y) + 15);
                        }
                    }
                }
            }
            figures.fire_presses += fired;
        }
    }

    void check_blocks(const GameState &before, int started_on)
    {
        for (int j = 0; j < BLOCK_COUNT; j++) {
            const steine &k = game.blocks[j];
            const steine &was = before.blocks[j];
            if (started_on != BATTLE) {
                EXPECT_EQ(k.getActive(), was.getActive()) << "block " << j;
                EXPECT_EQ(k.getX(), was.getX()) << "block " << j;
                EXPECT_EQ(k.getY(), was.getY()) << "block " << j;
            }
            if (!model.battle_seen) {
                EXPECT_FALSE(k.getActive());
                continue;
            }
            EXPECT_GE(k.getX(), 71) << "block " << j;
            EXPECT_LE(k.getX(), 250) << "block " << j;
            EXPECT_GE(k.getHeight(), 6) << "block " << j;
            EXPECT_LE(k.getHeight(), 20) << "block " << j;
            EXPECT_GE(k.getWidth(), 6) << "block " << j;
            EXPECT_LE(k.getWidth(), 20) << "block " << j;
            EXPECT_GE(k.getY(), -99) << "block " << j;
            // falls 1 or 2 a pass and retires on reaching 238 - width
            EXPECT_LE(k.getY(), 239 - k.getWidth()) << "block " << j;
            if (k.getActive()) {
                EXPECT_LT(k.getY(), 238 - k.getWidth()) << "block " << j;
            }
        }
    }

    // The whole run; stops at the first pass that fails.
    void run()
    {
        uint64_t seed = 20261222;
        long passes = 20000;
        if (const char *s = getenv("QC_FUZZ_SEED"))
            seed = strtoull(s, nullptr, 0);
        if (const char *s = getenv("QC_FUZZ_PASSES"))
            passes = strtol(s, nullptr, 0);
        Random rnd(seed);
        SCOPED_TRACE(::testing::Message() << variant.name << " fuzz, QC_FUZZ_SEED=" << seed);
        game_thread = pthread_self();
        standing_in = true;
        Uint32 t0 = SDL_GetTicks();
        for (long pass = 1; pass <= passes; pass++) {
            std::string told;
            bool quit = make_input(rnd, told);
            int started_on = model.screen;
            predict();
            GameState before = game;
            delays = 0;
            int result = game_pass(game);
            check(before, started_on, quit, result);
            figures.passes = pass;
            figures.on_screen[model.screen]++;
            figures.quits += quit;
            if (model.screen != started_on)
                figures.transitions[std::string(SCREEN_NAMES[started_on]) + " -> " + SCREEN_NAMES[model.screen]]++;
            if (HasFailure()) {
                standing_in = false;
                ADD_FAILURE() << "pass " << pass << " of seed " << seed << ", on " << SCREEN_NAMES[started_on]
                              << ", input:" << (told.empty() ? " none" : told)
                              << "\nreproduce: QC_FUZZ_SEED=" << seed << " QC_FUZZ_PASSES=" << pass;
                return;
            }
        }
        Uint32 took = SDL_GetTicks() - t0;
        standing_in = false;
        report(seed, took);
        // a run long enough to play through must have been everywhere
        if (passes >= 20000) {
            for (int s = 0; s < SCREENS; s++)
                EXPECT_GT(figures.on_screen[s], 0) << "the fuzz never reached " << SCREEN_NAMES[s];
            EXPECT_GT(figures.transitions["victory -> menu"], 0) << "no game played to its end";
        }
    }

    void report(uint64_t seed, Uint32 took)
    {
        printf("%s fuzz: seed %" PRIu64 ", %ld passes in %.1f s; quit requests %ld, cells drawn %ld, "
               "fire presses %ld, points %d to %d\n",
               variant.name, seed, figures.passes, took / 1000.0, figures.quits, figures.cells, figures.fire_presses,
               figures.lowest, figures.highest);
        printf("  passes ending on:");
        for (int s = 0; s < SCREENS; s++)
            printf(" %s %ld", SCREEN_NAMES[s], figures.on_screen[s]);
        printf("\n  transitions:");
        for (const auto &t : figures.transitions)
            printf(" [%s] %ld", t.first.c_str(), t.second);
        printf("\n");
    }

    Model model;
    Figures figures;
    std::map<int, bool> down;

private:
    static bool in(const Zone &z, int x, int y) { return in_zone(x, y, z.left, z.top, z.right, z.bottom); }

    static void drift(int &y, bool up)
    {
        if (up) {
            if (y > 0)
                y--;
        } else if (y <= 209) {
            y++;
        }
    }

    void aim(Random &rnd, int &x, int &y)
    {
        int how = rnd.range(0, 99);
        if (how < 35) {
            const Zone *zones[6] = {&MENU_ZONES[0], &MENU_ZONES[1], &MENU_ZONES[2], &MENU_ZONES[3], &BACK_ZONE, &PAD_ZONE};
            const Zone &z = *zones[rnd.range(0, 5)];
            // half the time on an edge: the zones are half-open
            x = edge_or_inside(rnd, z.left, z.right);
            y = edge_or_inside(rnd, z.top, z.bottom);
        } else if (how < 75) {
            x = rnd.range(0, 319);
            y = rnd.range(0, 239);
        } else if (how < 90) {
            x = rnd.range(0, 65535);
            y = rnd.range(0, 65535);
        } else {
            x = EDGES[rnd.range(0, int(sizeof EDGES / sizeof EDGES[0]) - 1)];
            y = EDGES[rnd.range(0, int(sizeof EDGES / sizeof EDGES[0]) - 1)];
        }
    }

    static int edge_or_inside(Random &rnd, int low, int high)
    {
        const int edges[4] = {low, low + 1, high, high + 1};
        return rnd.chance(0.5) ? edges[rnd.range(0, 3)] : rnd.range(low - 1, high + 1);
    }

    // One event through the model of wzUpdateInput; true for a quit request.
    bool apply(const SDL_Event &e)
    {
        MouseState &m = model.mouse;
        switch (e.type) {
        case SDL_KEYDOWN:
            return e.key.keysym.sym == SDLK_c && (e.key.keysym.mod & KMOD_CTRL);
        case SDL_MOUSEMOTION:
            m.x = e.motion.x;
            m.y = e.motion.y;
            m.held = 1;
            m.pressed = 0;
            return false;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                m.pressed = m.held ? 0 : 1;
                m.held = 1;
                m.x = e.button.x;
                m.y = e.button.y;
            }
            return false;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) {
                m.x = e.button.x;
                m.y = e.button.y;
                m.released = 1;
                m.held = 0;
            }
            return false;
        case SDL_JOYBUTTONDOWN:
            return variant.menu_button_quits && e.jbutton.button == 8;
        case SDL_QUIT:
            return true;
        default:
            return false;
        }
    }
};

}  // namespace fuzz

#endif
