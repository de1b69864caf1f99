// The whole game in one file: start-up, the pass, every screen and the
// battle. Screen positions are plain numbers at the spot where they are drawn.
#include "game.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include <SDL.h>
#include <SDL_ttf.h>

#include "hostio.h"
#include "rasterops.h"

namespace {

const char *const FONT_PATH = "gfx/Vera.ttf";

struct TextLine {
    const char *text;
    int x;
    int y;
};

// Every stylus zone goes through here: the left and top edges are outside,
// the right and bottom ones inside. Get this wrong and each button shifts by
// a pixel.
bool in_zone(int x, int y, int left, int top, int right, int bottom)
{
    return x > left && x <= right && y > top && y <= bottom;
}

// Each entry's zone is a 9 x 9 square up and to the right of its circle's
// centre: x 86..94 and, for the circle at y 90, y 81..89. The centre itself
// and the entry's text are outside it.
const int MENU_ZONE_LEFT = 85;
const int MENU_ZONE_RIGHT = 94;
const int MENU_ZONE_TOP[4] = {80, 110, 140, 170};

bool in_menu_zone(int entry)
{
    return in_zone(mouse.x, mouse.y, MENU_ZONE_LEFT, MENU_ZONE_TOP[entry], MENU_ZONE_RIGHT,
                   MENU_ZONE_TOP[entry] + 9);
}

// Shared by both pads. Two oddities are kept as they are: a cell is found
// from x - 10 but drawn from x 6 * column + 11, a pixel right of the touch,
// and the zone stops at x 299, so column 49 can never be drawn.
bool on_pad(int x, int y)
{
    return in_zone(x, y, 10, 30, 299, 209);
}

CharacterGrid new_grid()
{
    CharacterGrid grid = new bool *[GRID_COLUMNS];
    for (int c = 0; c < GRID_COLUMNS; c++)
        grid[c] = new bool[GRID_ROWS];
    return grid;
}

void clear_grids(CharacterGrid p1_grid, CharacterGrid p2_grid)
{
    for (int c = 0; c < GRID_COLUMNS; c++) {
        for (int r = 0; r < GRID_ROWS; r++) {
            p1_grid[c][r] = false;
            p2_grid[c][r] = false;
        }
    }
}

TTF_Font *open_font(int points)
{
    TTF_Font *font = TTF_OpenFont(FONT_PATH, points);
    if (!font) {
        // every text on every screen needs it: stop here rather than draw
        // with a null font later
        fprintf(stderr, "Couldn't open font %s: %s\n", FONT_PATH, TTF_GetError());
        exit(3);
    }
    // A damaged file can open and still give a line no height (a negative
    // ascender, say): every text would then render as nothing.
    int height = TTF_FontHeight(font);
    int ascent = TTF_FontAscent(font);
    if (height <= 0 || ascent <= 0) {
        fprintf(stderr, "Couldn't open font %s: unusable metrics (height %d, ascent %d)\n", FONT_PATH,
                height, ascent);
        exit(3);
    }
    return font;
}

void clear_screen(const GameState &game)
{
    putfilledrect(tmp_screen, 0, 0, 240, 320, game.white);
}

void draw_lines(TTF_Font *font, const TextLine *lines, int count)
{
    for (int i = 0; i < count; i++)
        drawtext(tmp_screen, font, lines[i].text, lines[i].x, lines[i].y);
}

// Draws the back button and says whether the stylus is on it. Like every
// zone here it goes by the last position alone: no press is needed.
bool back_button(const GameState &game)
{
    putemptyrect(tmp_screen, 230, 200, 70, 30, game.black);
    drawtext(tmp_screen, game.small_font, "Back to", 242, 202);
    drawtext(tmp_screen, game.small_font, "Menu", 247, 215);
    return in_zone(mouse.x, mouse.y, 230, 200, 299, 229);
}

void draw_pad_frame(const GameState &game)
{
    putemptyrect(tmp_screen, 10, 30, 295, 180, game.black);
}

// Marks first, then draws, so a touched cell shows in the same frame. The
// last position keeps marking on every pass, whether the stylus is down or
// not.
void pad_cells(const GameState &game, CharacterGrid grid)
{
    if (on_pad(mouse.x, mouse.y))
        grid[(mouse.x - 10) / 6][(mouse.y - 30) / 6] = true;
    for (int c = 0; c < GRID_COLUMNS; c++) {
        for (int r = 0; r < GRID_ROWS; r++) {
            if (grid[c][r])
                putfilledrect(tmp_screen, 6 * c + 11, 6 * r + 30, 6, 6, game.black);
        }
    }
}

}  // namespace

void shot_step(GameState &game, int i)
{
    bullet &s1 = game.p1_shots[i];
    bullet &s2 = game.p2_shots[i];
    if (s1.getActive())
        s1.incX();
    if (s2.getActive())
        s2.decX();
    // == and not >=: a fired shot starts at an even x and moves by 2, so it
    // lands on these exactly (one placed at an odd x would fly on for ever).
    // The edge comes before the hit, so a shot at x 316 cannot score.
    if (s1.getX() == 320 - s1.getSize())
        s1.setActive(false);
    if (s2.getX() == s2.getSize())
        s2.setActive(false);
    if (rectcollision(s1.getX(), s1.getY(), 2 * s1.getSize(), 2 * s1.getSize(), game.p2_x,
                      game.p2_y, 50, 30) &&
        s1.getActive()) {
        s1.setActive(false);
        game.points1 += 50;
        game.points2 -= 50;
    }
    if (rectcollision(s2.getX(), s2.getY(), 2 * s2.getSize(), 2 * s2.getSize(), game.p1_x,
                      game.p1_y, 50, 30) &&
        s2.getActive()) {
        s2.setActive(false);
        game.points2 += 50;
        game.points1 -= 50;
    }
    if (s1.getActive())
        putemptycirc(tmp_screen, s1.getX(), s1.getY(), s1.getSize(), game.black);
    if (s2.getActive())
        putemptycirc(tmp_screen, s2.getX(), s2.getY(), s2.getSize(), game.black);
}

void block_step(steine &k)
{
    if (k.getActive()) {
        k.incY();
        // height across, width down; the hit box has them the other way
        if (k.getY() >= 0)
            putemptyrect(tmp_screen, k.getX(), k.getY(), k.getHeight(), k.getWidth(), k.getColor());
    }
    if (!k.getActive()) {
        // keep these five rand() calls and their order: with the generator
        // never seeded, the recorded game in tests/data depends on them
        k.setY(-(rand() % 100));
        k.setX(250 - rand() % 180);
        k.setHeight(20 - rand() % 15);
        k.setWidth(20 - rand() % 15);
        k.setSpeed(2 - rand() % 2);
        k.setActive(true);
    }
    if (k.getY() >= 238 - k.getWidth())
        k.setActive(false);
}

// Two things here look like bugs and are meant: the hit box takes width
// across and height down, crosswise to the outline, and a block is tested
// whether or not it is still active, so one retired moments ago in this pass
// can be scored on again until it respawns next pass.
void shots_versus_blocks(GameState &game)
{
    for (int i = 0; i < SHOTS_PER_PLAYER; i++) {
        bullet &s1 = game.p1_shots[i];
        bullet &s2 = game.p2_shots[i];
        for (int j = 0; j < BLOCK_COUNT; j++) {
            steine &k = game.blocks[j];
            if (s1.getActive() &&
                rectcollision(s1.getX(), s1.getY(), 2 * s1.getSize(), 2 * s1.getSize(), k.getX(),
                              k.getY(), k.getWidth(), k.getHeight())) {
                s1.setActive(false);
                k.setActive(false);
                game.points1 += 10;
            }
            if (s2.getActive() &&
                rectcollision(s2.getX(), s2.getY(), 2 * s2.getSize(), 2 * s2.getSize(), k.getX(),
                              k.getY(), k.getWidth(), k.getHeight())) {
                s2.setActive(false);
                k.setActive(false);
                game.points2 += 10;
            }
        }
    }
}

// Stops at the top (y 0) and where its 30 rows meet the bottom (y 210); it
// only moves again once its player turns it round.
void move_character(int &y, bool up)
{
    if (up) {
        if (y > 0)
            y--;
    } else if (y <= 209) {
        y++;
    }
}

void update_circles(bool start, bool info, bool credits, bool quit, unsigned int colour)
{
    const bool selected[4] = {start, info, credits, quit};
    int filled = -1;
    for (int i = 0; i < 4 && filled < 0; i++) {
        if (selected[i])
            filled = i;
    }
    for (int i = 0; i < 4; i++) {
        int y = 90 + 30 * i;
        if (i == filled)
            putfilledcirc(tmp_screen, 85, y, 5, colour);
        else
            putemptycirc(tmp_screen, 85, y, 5, colour);
    }
}

void menu_first_select(bool *sel_start, bool *sel_info, bool *sel_credits, bool *sel_quit)
{
    bool *flags[4] = {sel_start, sel_info, sel_credits, sel_quit};
    for (int entry = 0; entry < 4; entry++) {
        if (in_menu_zone(entry)) {
            for (int i = 0; i < 4; i++)
                *flags[i] = (i == entry);
            return;
        }
    }
}

void menu_second_select(bool *sel_start, bool *sel_info, bool *sel_credits, bool *sel_quit,
                        bool *draw_player1, bool *menu, bool *info, bool *credits)
{
    if (in_menu_zone(0) && *sel_start) {
        *draw_player1 = true;
        *sel_start = false;
        *menu = false;
    }
    if (in_menu_zone(1) && *sel_info) {
        *info = true;
        *sel_info = false;
        *menu = false;
    }
    if (in_menu_zone(2) && *sel_credits) {
        *credits = true;
        *sel_credits = false;
        *menu = false;
    }
    if (in_menu_zone(3) && *sel_quit)
        exit(0);
}

void write_points(int points1, int points2, TTF_Font *font)
{
    char buffer[100];
    snprintf(buffer, sizeof buffer, "Player 1: %d", points1);
    drawtext(tmp_screen, font, buffer, 0, 0);
    snprintf(buffer, sizeof buffer, "Player 2: %d", points2);
    drawtext(tmp_screen, font, buffer, 220, 0);
}

void fire_shot(bullet *shots, int x, int y)
{
    for (int i = 0; i < SHOTS_PER_PLAYER; i++) {
        if (!shots[i].getActive()) {
            shots[i].setActive(true);
            shots[i].setX(x);
            shots[i].setY(y);
            shots[i].setSize(4);
            return;
        }
    }
}

void menu_screen(GameState &game)
{
    static const TextLine entries[] = {
        {"Start Game", 100, 83},
        {"Game Info", 100, 113},
        {"Credits", 100, 143},
        {"Quit", 100, 173},
    };
    ScreenFlags &f = game.screenFlags;
    clear_screen(game);
    drawtext(tmp_screen, game.big_font, "Quarry Clash!", 70, 20);
    putline(tmp_screen, 70, 40, 235, 40, game.black);
    draw_lines(game.small_font, entries, 4);
    // The circles go on before the two selection stages, and an activated
    // entry is unselected again at once: a filled circle never gets shown.
    update_circles(f.sel_start, f.sel_info, f.sel_credits, f.sel_quit, game.black);
    menu_first_select(&f.sel_start, &f.sel_info, &f.sel_credits, &f.sel_quit);
    menu_second_select(&f.sel_start, &f.sel_info, &f.sel_credits, &f.sel_quit, &f.draw_player1,
                       &f.menu, &f.info, &f.credits);
    // our own one-pixel pointer: wzInit hides SDL's
    putpixel(tmp_screen, mouse.x, mouse.y, game.black);
}

void info_screen(GameState &game)
{
    static const TextLine body[] = {
        {"Hit Start Game twice and draw the Charakters", 15, 60},
        {"for Player one confirm with Button X.", 15, 75},
        {"Do the same for Player two, hit Y to start.", 15, 90},
        {"Use Up and Down to Move Player one,", 15, 120},
        {"X and Y are for Player two.", 15, 135},
        {"Shoot at the Blocks and each other with Left", 15, 165},
        {"and B.", 15, 180},
        {"First one with 1000 Points wins!", 15, 210},
    };
    clear_screen(game);
    drawtext(tmp_screen, game.big_font, "Game Infos", 90, 20);
    putline(tmp_screen, 90, 40, 203, 40, game.black);
    draw_lines(game.small_font, body, 8);
    if (back_button(game)) {
        game.screenFlags.info = false;
        game.screenFlags.menu = true;
    }
}

void credits_screen(GameState &game)
{
    static const TextLine body[] = {
        {"Idea:", 15, 70},
        {"Kaspar Veldt, Anselm Hubner", 45, 90},
        {"Syntax and Functiondesign:", 15, 120},
        {"Kaspar Veldt, Anselm Hubner", 45, 140},
        {"Coreprogramming:", 15, 170},
        {"Kaspar Veldt", 45, 190},
    };
    clear_screen(game);
    drawtext(tmp_screen, game.big_font, "Credits", 107, 20);
    putline(tmp_screen, 107, 40, 177, 40, game.black);
    draw_lines(game.small_font, body, 6);
    if (back_button(game)) {
        game.screenFlags.credits = false;
        game.screenFlags.menu = true;
    }
}

void victory_screen(GameState &game)
{
    static const TextLine body[] = {
        {"You destroyed in a long and intense battle", 15, 50},
        {"your lousy opponent!", 15, 70},
        {"Victory, all bases and all the shiny blocks", 15, 110},
        {"belong to you!", 15, 130},
        {"But be prepaired for the next fight...", 15, 170},
    };
    clear_screen(game);
    drawtext(tmp_screen, game.big_font, "Congratulations", 30, 20);
    // > and not >=: a tie goes to player 2
    drawtext(tmp_screen, game.big_font, game.points1 > game.points2 ? "Player 1!" : "Player 2!",
             200, 20);
    putline(tmp_screen, 30, 40, 287, 40, game.black);
    draw_lines(game.small_font, body, 5);
    if (back_button(game)) {
        game.screenFlags.victory = false;
        game.screenFlags.menu = true;
        // only the drawings and the scores start again: the characters,
        // shots and blocks wait where they are for the next battle
        clear_grids(game.p1_grid, game.p2_grid);
        game.points1 = 0;
        game.points2 = 0;
    }
}

void player1_pad(GameState &game)
{
    clear_screen(game);
    draw_pad_frame(game);
    drawtext(tmp_screen, game.small_font, "Blickrichtung -->", 100, 15);
    pad_cells(game, game.p1_grid);
    if (pad[PAD_X + PAD_PRESSED]) {
        game.screenFlags.draw_player1 = false;
        game.screenFlags.draw_player2 = true;
        // player2_pad never clears, so wipe player 1's drawing here, in the
        // pass that hands over
        clear_screen(game);
        draw_pad_frame(game);
    }
}

void player2_pad(GameState &game)
{
    // No clear on purpose: label and cells go over whatever tmp_screen still
    // holds, the blank frame from the hand-over plus this phase's own passes.
    drawtext(tmp_screen, game.small_font, "<-- Blickrichtung", 100, 15);
    pad_cells(game, game.p2_grid);
    if (pad[PAD_Y + PAD_PRESSED]) {
        game.screenFlags.draw_player2 = false;
        game.screenFlags.battle = true;
    }
}

void battle_pass(GameState &game)
{
    clear_screen(game);
    printarea(tmp_screen, game.p1_x, game.p1_y, GRID_COLUMNS, GRID_ROWS, game.p1_grid, game.black);
    printarea(tmp_screen, game.p2_x, game.p2_y, GRID_COLUMNS, GRID_ROWS, game.p2_grid, game.black);
    for (int i = 0; i < BLOCK_COUNT; i++) {
        if (i < SHOTS_PER_PLAYER)
            shot_step(game, i);
        block_step(game.blocks[i]);
    }
    shots_versus_blocks(game);
    move_character(game.p1_y, game.p1_up);
    move_character(game.p2_y, game.p2_up);
    write_points(game.points1, game.points2, game.small_font);
    if (game.points1 > 999 || game.points2 > 999) {
        game.screenFlags.victory = true;
        game.screenFlags.battle = false;
    }
}

void control_step(GameState &game)
{
    // The order is part of the rules. Up wants a fresh press, Down only
    // holding, so holding Down beats pressing Up; for player 2, X and Y are
    // both held checks and Y, tested last, wins. Runs on every screen, so the
    // X and Y that end the pads steer player 2 as well.
    if (pad[PAD_UP + PAD_PRESSED])
        game.p1_up = true;
    if (pad[PAD_DOWN])
        game.p1_up = false;
    if (pad[PAD_LEFT + PAD_PRESSED])
        fire_shot(game.p1_shots, game.p1_x + 50, game.p1_y + 15);
    if (pad[PAD_X])
        game.p2_up = false;
    if (pad[PAD_Y])
        game.p2_up = true;
    if (pad[PAD_B + PAD_PRESSED])
        fire_shot(game.p2_shots, game.p2_x, game.p2_y + 15);
}

void screen_step(GameState &game)
{
    const ScreenFlags &f = game.screenFlags;
    if (f.menu)
        menu_screen(game);
    else if (f.info)
        info_screen(game);
    else if (f.credits)
        credits_screen(game);
    else if (f.victory)
        victory_screen(game);
    else if (f.draw_player1)
        player1_pad(game);
    else if (f.draw_player2)
        player2_pad(game);
    else if (f.battle)
        battle_pass(game);
}

void game_start(GameState &game)
{
    game.quit = 0;

    ScreenFlags &f = game.screenFlags;
    f.menu = true;
    f.draw_player1 = false;
    f.draw_player2 = false;
    f.battle = false;
    f.credits = false;
    f.info = false;
    f.victory = false;
    f.sel_start = false;
    f.sel_info = false;
    f.sel_credits = false;
    f.sel_quit = false;

    game.small_font = open_font(12);
    game.big_font = open_font(20);

    // run the constructors again, so that shots and blocks start idle even
    // when game_start is called on a used GameState (the tests do that)
    for (int i = 0; i < SHOTS_PER_PLAYER; i++)
        new (&game.p1_shots[i]) bullet();
    for (int i = 0; i < SHOTS_PER_PLAYER; i++)
        new (&game.p2_shots[i]) bullet();
    for (int i = 0; i < BLOCK_COUNT; i++)
        new (&game.blocks[i]) steine();

    game.p1_grid = new_grid();
    game.p2_grid = new_grid();
    clear_grids(game.p1_grid, game.p2_grid);

    game.points1 = 0;
    game.points2 = 0;
    game.p1_x = 0;
    game.p1_y = 50;
    game.p2_x = 270;
    game.p2_y = 50;
    game.p1_up = false;
    game.p2_up = false;

    game.black = SDL_MapRGB(tmp_screen->format, 0, 0, 0);
    game.white = SDL_MapRGB(tmp_screen->format, 255, 255, 255);
}

// The pad screen_step is about to draw, in its order of flags: 0 for none.
int pad_shown(const ScreenFlags &f)
{
    if (f.menu || f.info || f.credits || f.victory)
        return 0;
    if (f.draw_player1)
        return 1;
    return f.draw_player2 ? 2 : 0;
}

int game_pass(GameState &game)
{
    // (the platform layer hands player 2's pad to an online guest)
    wzPlayerPadShown(pad_shown(game.screenFlags));
    // a quit request is left to the caller: this pass still runs to its end
    game.quit = wzUpdateInput();
    screen_step(game);
    control_step(game);
    wzUpdateScreen();
    // the only pacing the game has: speed is counted in passes, not time
#ifdef QC_HANDHELD
    SDL_Delay(1);
#else
    SDL_Delay(5);
#endif
    return game.quit;
}

// On the desktop SDLmain (or platform/sdlmain.cpp) owns the process entry
// and calls SDL_main; the handheld has no such library and starts at main.
#ifdef QC_HANDHELD
int main(int, char **)
#else
extern "C" int SDL_main(int, char **)
#endif
{
    GameState game;
    wzInit();
    game_start(game);
    while (game.quit == 0)
        game_pass(game);
    return 0;
}
