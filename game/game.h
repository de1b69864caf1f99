// The game's interface. The entry function keeps one GameState for the whole
// run; the steps of a pass are split out so that tests can call them one by
// one. Nothing here keeps state of its own: the only globals used are the
// platform layer's (tmp_screen, pad, mouse).
#ifndef QUARRYCLASH_GAME_H
#define QUARRYCLASH_GAME_H

#include <SDL_ttf.h>

#include "bullet.h"
#include "steine.h"

enum {
    SHOTS_PER_PLAYER = 5,
    BLOCK_COUNT = 10,
    GRID_COLUMNS = 50,
    GRID_ROWS = 30
};

// grid[column][row], column first as printarea wants it: swap the indices
// and you read past the end of a 30-cell column. Made once by game_start and
// kept for the run.
typedef bool **CharacterGrid;

// The first seven say which screen is up; a transition must clear the old
// one as it sets the new, or screen_step's first match hides a screen. The
// sel_ flags are the menu's own.
struct ScreenFlags {
    bool menu;
    bool draw_player1;
    bool draw_player2;
    bool battle;
    bool credits;
    bool info;
    bool victory;
    bool sel_start;
    bool sel_info;
    bool sel_credits;
    bool sel_quit;
};

struct GameState {
    int quit;
    ScreenFlags screenFlags;
    TTF_Font *small_font;
    TTF_Font *big_font;
    bullet p1_shots[SHOTS_PER_PLAYER];
    bullet p2_shots[SHOTS_PER_PLAYER];
    steine blocks[BLOCK_COUNT];
    CharacterGrid p1_grid;
    CharacterGrid p2_grid;
    int points1;
    int points2;
    int p1_x;
    int p1_y;
    int p2_x;
    int p2_y;
    bool p1_up;
    bool p2_up;
    unsigned int black;
    unsigned int white;
};

// The entry function's set-up between wzInit and the loop. wzInit must come
// first: the fonts need TTF_Init and the colours tmp_screen's format. Stops
// the process if the font will not open.
void game_start(GameState &game);

// One frame from input to sleep. A quit request never cuts it short; it is
// returned (and kept in game.quit) for the caller to stop on.
int game_pass(GameState &game);

// Draws the screen whose flag comes first; a flag changed here shows from
// the next pass on.
void screen_step(GameState &game);

// Which pad screen_step draws for these flags: 1 or 2, 0 for any other
// screen. game_pass tells the platform layer before its input.
int pad_shown(const ScreenFlags &f);

// Steering and firing. It runs whatever the screen, so a shot fired on the
// menu waits, unmoved, for the battle.
void control_step(GameState &game);

void menu_screen(GameState &game);
void info_screen(GameState &game);
void credits_screen(GameState &game);
void victory_screen(GameState &game);
void player1_pad(GameState &game);
void player2_pad(GameState &game);
void battle_pass(GameState &game);

// battle_pass in pieces. Their order inside it matters: shots are drawn
// before the hits on blocks are settled, so a shot that hits a block still
// shows for that one frame.
void shot_step(GameState &game, int i);
void block_step(steine &k);
void shots_versus_blocks(GameState &game);
void move_character(int &y, bool up);

// Takes the lowest idle slot; with all five in flight the press is lost.
void fire_shot(bullet *shots, int x, int y);

void update_circles(bool start, bool info, bool credits, bool quit, unsigned int colour);
void menu_first_select(bool *sel_start, bool *sel_info, bool *sel_credits, bool *sel_quit);
void menu_second_select(bool *sel_start, bool *sel_info, bool *sel_credits, bool *sel_quit,
                        bool *draw_player1, bool *menu, bool *info, bool *credits);
void write_points(int points1, int points2, TTF_Font *font);

#ifndef QC_HANDHELD
// Desktop entry, called by SDLmain or by platform/sdlmain.cpp.
extern "C" int SDL_main(int argc, char *argv[]);
#endif

#endif
