// Shared fixture of the game's test programs: the platform layer started
// once per process under the dummy driver, a fresh GameState per test, and
// helpers to set the input as wzUpdateInput would and to read frames.
#ifndef QUARRYCLASH_GAME_TEST_H
#define QUARRYCLASH_GAME_TEST_H

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "game.h"
#include "hostio.h"
#include "rasterops.h"

namespace game_test {

const Uint16 BLACK = 0x0000;
const Uint16 WHITE = 0xFFFF;

inline Uint16 pixel_at(SDL_Surface *surface, int x, int y)
{
    return static_cast<Uint16>(getpixel(surface, x, y));
}

// The seven screen flags by name, in the main loop's branch order.
inline std::vector<std::string> shown_flags(const GameState &game)
{
    const ScreenFlags &f = game.screenFlags;
    std::vector<std::string> on;
    if (f.menu) on.push_back("menu");
    if (f.info) on.push_back("info");
    if (f.credits) on.push_back("credits");
    if (f.victory) on.push_back("victory");
    if (f.draw_player1) on.push_back("draw_player1");
    if (f.draw_player2) on.push_back("draw_player2");
    if (f.battle) on.push_back("battle");
    return on;
}

// The one screen flag that is true, or a description of what is wrong.
inline std::string screen_of(const GameState &game)
{
    std::vector<std::string> on = shown_flags(game);
    if (on.size() == 1)
        return on[0];
    std::string all = "flags:";
    for (const std::string &name : on)
        all += " " + name;
    return all;
}

inline void show_only(GameState &game, const std::string &name)
{
    ScreenFlags &f = game.screenFlags;
    f.menu = name == "menu";
    f.info = name == "info";
    f.credits = name == "credits";
    f.victory = name == "victory";
    f.draw_player1 = name == "draw_player1";
    f.draw_player2 = name == "draw_player2";
    f.battle = name == "battle";
}

// Whether every black pixel of the text, drawn alone on white at (x, y),
// is black in the frame as well.
inline bool has_text(SDL_Surface *frame, TTF_Font *font, const char *text, int x, int y)
{
    SDL_Surface *alone =
        SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    putfilledrect(alone, 0, 0, 240, 320, 0xFFFF);
    drawtext(alone, font, text, x, y);
    int black = 0;
    bool all = true;
    for (int py = 0; py < 240 && all; py++) {
        for (int px = 0; px < 320 && all; px++) {
            if (pixel_at(alone, px, py) == BLACK) {
                black++;
                all = pixel_at(frame, px, py) == BLACK;
            }
        }
    }
    SDL_FreeSurface(alone);
    return all && black > 0;
}

// Whether the whole rectangle x0..x1, y0..y1 (inclusive) has the colour.
inline bool all_of(SDL_Surface *frame, int x0, int y0, int x1, int y1, Uint16 colour)
{
    for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++) {
            if (pixel_at(frame, x, y) != colour)
                return false;
        }
    }
    return true;
}

// Black pixels in x0..x1, y0..y1 (inclusive), counting only those on the
// surface.
inline int count_black(SDL_Surface *frame, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++) {
            if (x >= 0 && y >= 0 && x < frame->w && y < frame->h)
                n += pixel_at(frame, x, y) == BLACK;
        }
    }
    return n;
}

// The desktop keys of the eight pad entries, in pad order.
const SDLKey PAD_KEYS[8] = {SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN,
                            SDLK_s,    SDLK_c,     SDLK_x,  SDLK_d};

// Under the dummy driver the keyboard state array keeps what is written into
// it, so the real wzUpdateInput samples these as held keys.
inline void hold_keys(const bool held[8])
{
    Uint8 *state = SDL_GetKeyState(NULL);
    for (int i = 0; i < 8; i++)
        state[PAD_KEYS[i]] = held[i] ? 1 : 0;
}

inline void release_keys()
{
    const bool none[8] = {};
    hold_keys(none);
}

inline void push_motion(int x, int y)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = static_cast<Uint16>(x);
    event.motion.y = static_cast<Uint16>(y);
    SDL_PushEvent(&event);
}

class GameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // the platform layer is started once per process, as the game does
        if (!tmp_screen)
            wzInit();
    }

    void SetUp() override
    {
        SDL_Event drained;
        while (SDL_PollEvent(&drained)) {
        }
        release_keys();
        memset(pad, 0, sizeof pad);
        mouse = MouseState();
        // the unseeded generator's sequence, from its start
        srand(1);
        game_start(game);
    }

    // The pad as wzUpdateInput leaves it: held flags, plus the pressed flag of
    // each button that was not held before.
    void set_pad(std::initializer_list<int> held)
    {
        Uint8 before[8];
        memcpy(before, pad, sizeof before);
        memset(pad, 0, sizeof pad);
        for (int b : held) {
            pad[b] = 1;
            pad[b + PAD_PRESSED] = before[b] ? 0 : 1;
        }
    }

    void clear_pad() { memset(pad, 0, sizeof pad); }

    // One real pass with these pad entries held on the keyboard.
    int pass(std::initializer_list<int> held = {})
    {
        bool keys_down[8] = {};
        for (int b : held)
            keys_down[b] = true;
        hold_keys(keys_down);
        return game_pass(game);
    }

    // From the menu into the battle as the players get there: "Start Game",
    // X on player 1's pad, Y on player 2's. The stylus leaves the pad before
    // player 1's first pass, so both grids stay empty. The battle's first
    // pass is the caller's next.
    void reach_battle()
    {
        push_motion(90, 85);
        pass();
        push_motion(0, 0);
        pass({PAD_X});
        pass({PAD_Y});
        ASSERT_EQ(screen_of(game), "battle");
    }

    void set_stylus(int x, int y)
    {
        mouse.x = x;
        mouse.y = y;
    }

    // Every block parked, still, where no shot of a test flies.
    void park_blocks()
    {
        for (steine &k : game.blocks) {
            k.setActive(true);
            k.setX(150);
            k.setY(200);
            k.setHeight(6);
            k.setWidth(6);
            k.setSpeed(0);
        }
    }

    GameState game;
};

}  // namespace game_test

#endif
