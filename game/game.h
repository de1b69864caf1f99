// The game: its state, one pass of the main loop and the screens that make it
// up. The entry function (SDL_main on the desktop, main on the handheld) owns
// one GameState for the whole run; everything here works on that state and on
// the platform layer's globals (tmp_screen, pad, mouse).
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

// A player's drawing: GRID_COLUMNS column pointers, each to GRID_ROWS cells,
// indexed [column][row]. Allocated once at start-up and never freed.
typedef bool **CharacterGrid;

// Seven screen flags, exactly one of them true, then the menu's four
// selection flags.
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

// Everything the entry function does after wzInit and before its loop. Exits
// with status 3 when the font cannot be opened.
void game_start(GameState &game);

// One whole pass: input, one screen, the controls, present, sleep. Returns the
// quit request of this pass's input poll (also left in game.quit).
int game_pass(GameState &game);

// The screen branch of a pass, chosen by the first true screen flag.
void screen_step(GameState &game);

// The players' directions and fire buttons; runs on every screen.
void control_step(GameState &game);

void menu_screen(GameState &game);
void info_screen(GameState &game);
void credits_screen(GameState &game);
void victory_screen(GameState &game);
void player1_pad(GameState &game);
void player2_pad(GameState &game);
void battle_pass(GameState &game);

// The parts of a battle pass: shot i of each player, one block, the shots
// against every block, one character's drift.
void shot_step(GameState &game, int i);
void block_step(steine &k);
void shots_versus_blocks(GameState &game);
void move_character(int &y, bool up);

// Activates the first inactive shot of the five at (x, y); none when all fly.
void fire_shot(bullet *shots, int x, int y);

void update_circles(bool start, bool info, bool credits, bool quit, unsigned int colour);
void menu_first_select(bool *sel_start, bool *sel_info, bool *sel_credits, bool *sel_quit);
void menu_second_select(bool *sel_start, bool *sel_info, bool *sel_credits, bool *sel_quit,
                        bool *draw_player1, bool *menu, bool *info, bool *credits);
void write_points(int points1, int points2, TTF_Font *font);

#ifndef QC_HANDHELD
// The desktop entry function, called by SDL's start-up code.
extern "C" int SDL_main(int argc, char *argv[]);
#endif

#endif
