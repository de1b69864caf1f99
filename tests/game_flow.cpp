// The game flow: start-up, the pass and its screen state machine, the menu,
// the text screens, the ways out of the program.
#include "game_test.h"
#include "pass_standins.h"
#include "qc_test.h"

#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <thread>

using namespace game_test;

namespace {

using pass_standins::frames_presented;

void report_frames_at_exit()
{
    fprintf(stderr, "frames presented: %d\n", frames_presented);
}

// The real entry function with a quit request already queued: a start-up
// that succeeds gives exactly one pass, and the child's status says whether
// SDL_main returned 0. Only for the inside of a death test.
[[noreturn]] void run_main_to_quit()
{
    atexit(report_frames_at_exit);
    frames_presented = 0;
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    int result = SDL_main(0, nullptr);
    fprintf(stderr, "SDL_main returned %d\n", result);
    exit(result == 0 ? 0 : 1);
}

// One pass of a walk through the game by its real transitions.
struct Step {
    int stylus_x, stylus_y;  // reported before the pass, or -1
    int key;                 // held in the pass, or -1
    const char *after;       // the screen it leads to
    const char *shots = nullptr;  // where the shots are after it, when it matters
};

class FlowTest : public GameTest {
protected:
    void take(const Step &step)
    {
        if (step.stylus_x >= 0)
            push_motion(step.stylus_x, step.stylus_y);
        if (step.key >= 0)
            pass({step.key});
        else
            pass();
    }

    // Which screens the frame shows, by their own marks.
    std::string shows(SDL_Surface *frame)
    {
        std::string seen;
        auto add = [&seen](const char *name) { seen += seen.empty() ? name : std::string("+") + name; };
        if (has_text(frame, game.big_font, "Quarry Clash!", 70, 20))
            add("menu");
        if (has_text(frame, game.big_font, "Game Infos", 90, 20))
            add("info");
        if (has_text(frame, game.big_font, "Credits", 107, 20))
            add("credits");
        if (has_text(frame, game.big_font, "Congratulations", 30, 20))
            add("victory");
        if (has_text(frame, game.small_font, "Blickrichtung -->", 100, 15))
            add("draw_player1");
        if (has_text(frame, game.small_font, "<-- Blickrichtung", 100, 15))
            add("draw_player2");
        if (has_text(frame, game.small_font, "Player 1:", 0, 0) &&
            has_text(frame, game.small_font, "Player 2:", 220, 0))
            add("battle");
        if (seen.empty() && pixel_at(frame, 10, 30) == BLACK && pixel_at(frame, 305, 210) == BLACK &&
            all_of(frame, 0, 0, 319, 29, WHITE))
            add("blank pad");
        return seen;
    }
};

TEST_F(FlowTest, StartUpStateAndTheFirstMenuFrame)
{
    const ScreenFlags &f = game.screenFlags;
    EXPECT_EQ(game.quit, 0);
    EXPECT_EQ(screen_of(game), "menu");
    EXPECT_FALSE(f.sel_start || f.sel_info || f.sel_credits || f.sel_quit);
    EXPECT_NE(game.small_font, nullptr);
    EXPECT_NE(game.big_font, nullptr);
    EXPECT_EQ(game.points1, 0);
    EXPECT_EQ(game.points2, 0);
    EXPECT_EQ(game.p1_x, 0);
    EXPECT_EQ(game.p1_y, 50);
    EXPECT_EQ(game.p2_x, 270);
    EXPECT_EQ(game.p2_y, 50);
    EXPECT_FALSE(game.p1_up);
    EXPECT_FALSE(game.p2_up);
    EXPECT_EQ(game.black, 0x0000u);
    EXPECT_EQ(game.white, 0xFFFFu);
    for (int i = 0; i < SHOTS_PER_PLAYER; i++) {
        EXPECT_FALSE(game.p1_shots[i].getActive());
        EXPECT_FALSE(game.p2_shots[i].getActive());
        EXPECT_EQ(game.p1_shots[i].getSize(), 0);
    }
    for (const steine &k : game.blocks) {
        EXPECT_FALSE(k.getActive());
        EXPECT_EQ(k.getColor(), 0u);
    }
    int cells = 0;
    for (int c = 0; c < GRID_COLUMNS; c++) {
        for (int r = 0; r < GRID_ROWS; r++)
            cells += game.p1_grid[c][r] + game.p2_grid[c][r];
    }
    EXPECT_EQ(cells, 0);

    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(shows(screen), "menu");
    for (int y : {90, 120, 150, 180}) {
        // an empty ring: its top is drawn, the pixel just above the centre,
        // which the filled mark covers, is not
        EXPECT_EQ(pixel_at(screen, 85, y - 5), BLACK) << y;
        EXPECT_EQ(pixel_at(screen, 85, y - 1), WHITE) << y;
    }
    // the stylus cursor, before any stylus report
    EXPECT_EQ(pixel_at(screen, 0, 0), BLACK);
    EXPECT_EQ(pixel_at(screen, 1, 0), WHITE);
}

struct FlowCase {
    const char *from;
    int stylus_x, stylus_y;
    int key;  // pad entry held (and so pressed) in the pass, or -1
    int points1, points2;
    const char *to;
    const char *presented;  // what the pass of the trigger presents
    const char *next;       // what the pass after it presents
};

TEST_F(FlowTest, EachTransitionIsFirstDrawnInTheNextPass)
{
    const FlowCase cases[] = {
        {"menu", 90, 85, -1, 0, 0, "draw_player1", "menu", "draw_player1"},
        {"menu", 90, 115, -1, 0, 0, "info", "menu", "info"},
        {"menu", 90, 145, -1, 0, 0, "credits", "menu", "credits"},
        {"menu", 0, 0, -1, 0, 0, "menu", "menu", "menu"},
        {"menu", 240, 210, -1, 0, 0, "menu", "menu", "menu"},
        {"info", 231, 201, -1, 0, 0, "menu", "info", "menu"},
        {"info", 90, 115, -1, 0, 0, "info", "info", "info"},
        {"credits", 299, 229, -1, 0, 0, "menu", "credits", "menu"},
        {"credits", 90, 145, -1, 0, 0, "credits", "credits", "credits"},
        {"victory", 231, 201, -1, 1000, 0, "menu", "victory", "menu"},
        {"victory", 0, 0, -1, 1000, 0, "victory", "victory", "victory"},
        {"draw_player1", 0, 0, PAD_X, 0, 0, "draw_player2", "blank pad", "draw_player2"},
        {"draw_player1", 0, 0, PAD_Y, 0, 0, "draw_player1", "draw_player1", "draw_player1"},
        {"draw_player2", 0, 0, PAD_Y, 0, 0, "battle", "draw_player2", "battle"},
        {"draw_player2", 0, 0, PAD_X, 0, 0, "draw_player2", "draw_player2", "draw_player2"},
        {"battle", 0, 0, -1, 999, 0, "battle", "battle", "battle"},
        {"battle", 0, 0, -1, 1000, 0, "victory", "battle", "victory"},
        {"battle", 0, 0, -1, -50, 1000, "victory", "battle", "victory"},
    };
    for (const FlowCase &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        SetUp();
        // player 2's pad draws over what is left: start each case on white
        putfilledrect(tmp_screen, 0, 0, 240, 320, WHITE);
        show_only(game, c.from);
        park_blocks();
        game.points1 = c.points1;
        game.points2 = c.points2;
        set_stylus(c.stylus_x, c.stylus_y);
        if (c.key >= 0)
            pass({c.key});
        else
            pass();
        EXPECT_EQ(screen_of(game), c.to);
        EXPECT_EQ(shows(screen), c.presented);
        pass();
        EXPECT_EQ(screen_of(game), c.to);
        EXPECT_EQ(shows(screen), c.next);
    }
}

TEST_F(FlowTest, AQuitRequestStillDrawsSteersAndPresentsItsPass)
{
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    putfilledrect(tmp_screen, 0, 0, 240, 320, BLACK);
    int before = frames_presented;
    EXPECT_EQ(pass({PAD_UP}), 1);
    EXPECT_EQ(game.quit, 1);
    EXPECT_EQ(frames_presented, before + 1);
    EXPECT_EQ(shows(screen), "menu");
    EXPECT_TRUE(game.p1_up);
    // the request is not sticky: the next poll reports none
    EXPECT_EQ(pass(), 0);
}

TEST_F(FlowTest, TheLoopEndsAfterThePassThatSawTheQuitRequest)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        run_main_to_quit(),
        ::testing::ExitedWithCode(0), "SDL_main returned 0\nframes presented: 1\n");
}

TEST_F(FlowTest, TheControlsActOnEveryScreenAndShotsWaitForTheBattle)
{
    for (const char *name : {"menu", "info", "credits", "victory", "draw_player1", "draw_player2"}) {
        SCOPED_TRACE(name);
        SetUp();
        show_only(game, name);
        game.points1 = 1000;  // the victory screen's own state
        pass({PAD_UP, PAD_LEFT, PAD_B});
        EXPECT_TRUE(game.p1_up);
        EXPECT_TRUE(game.p1_shots[0].getActive());
        EXPECT_TRUE(game.p2_shots[0].getActive());
        pass({PAD_DOWN});
        EXPECT_FALSE(game.p1_up);
        pass();
        pass();
        EXPECT_EQ(screen_of(game), name);
        EXPECT_EQ(game.p1_shots[0].getX(), 50);
        EXPECT_EQ(game.p1_shots[0].getY(), 65);
        EXPECT_EQ(game.p2_shots[0].getX(), 270);
        EXPECT_EQ(game.p2_shots[0].getY(), 65);

        show_only(game, "battle");
        game.points1 = 0;
        park_blocks();
        game.p2_y = 150;  // out of the way of player 1's shot
        pass();
        EXPECT_EQ(game.p1_shots[0].getX(), 52);
        EXPECT_EQ(game.p2_shots[0].getX(), 268);
        EXPECT_EQ(pixel_at(screen, 56, 65), BLACK);
        EXPECT_EQ(pixel_at(screen, 264, 65), BLACK);
    }
}

TEST_F(FlowTest, EveryPassSleepsFiveMillisecondsOnceAfterItsPresent)
{
    // from the menu through both text screens and the pads into the battle
    const Step steps[] = {
        {-1, -1, -1, "menu"},         {90, 115, -1, "info"},        {-1, -1, -1, "info"},
        {260, 215, -1, "menu"},       {90, 145, -1, "credits"},     {260, 215, -1, "menu"},
        {90, 85, -1, "draw_player1"}, {0, 0, PAD_X, "draw_player2"}, {-1, -1, PAD_Y, "battle"},
        {-1, -1, -1, "battle"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.after);
        std::string slept = pass_standins::sleeps_of([&] { take(step); });
        EXPECT_EQ(slept, "5 ms after 1 present");
        EXPECT_EQ(screen_of(game), step.after);
    }
}

// Every shot of the two players, as "x,y" of each active one, "-" for each
// idle one.
std::string shots_of(const GameState &game)
{
    std::string all;
    for (const bullet *shots : {game.p1_shots, game.p2_shots}) {
        all += shots == game.p1_shots ? "p1:" : " p2:";
        for (int i = 0; i < SHOTS_PER_PLAYER; i++) {
            const bullet &s = shots[i];
            all += s.getActive() ? " " + std::to_string(s.getX()) + "," + std::to_string(s.getY()) : " -";
        }
    }
    return all;
}

TEST_F(FlowTest, ShotsFiredBeforeTheBattleWaitUnmovedAndFlyWhenItStarts)
{
    const char *const none = "p1: - - - - - p2: - - - - -";
    const Step steps[] = {
        {-1, -1, PAD_LEFT, "menu", "p1: 50,65 - - - - p2: - - - - -"},
        {90, 115, -1, "info", "p1: 50,65 - - - - p2: - - - - -"},
        {-1, -1, PAD_B, "info", "p1: 50,65 - - - - p2: 270,65 - - - -"},
        {260, 215, -1, "menu", "p1: 50,65 - - - - p2: 270,65 - - - -"},
        {90, 145, -1, "credits", "p1: 50,65 - - - - p2: 270,65 - - - -"},
        {-1, -1, PAD_LEFT, "credits", "p1: 50,65 50,65 - - - p2: 270,65 - - - -"},
        {260, 215, -1, "menu", "p1: 50,65 50,65 - - - p2: 270,65 - - - -"},
        {90, 85, -1, "draw_player1", "p1: 50,65 50,65 - - - p2: 270,65 - - - -"},
        {0, 0, PAD_B, "draw_player1", "p1: 50,65 50,65 - - - p2: 270,65 270,65 - - -"},
        {-1, -1, PAD_X, "draw_player2", "p1: 50,65 50,65 - - - p2: 270,65 270,65 - - -"},
        {-1, -1, PAD_LEFT, "draw_player2", "p1: 50,65 50,65 50,65 - - p2: 270,65 270,65 - - -"},
        {-1, -1, PAD_Y, "battle", "p1: 50,65 50,65 50,65 - - p2: 270,65 270,65 - - -"},
        {-1, -1, -1, "battle", "p1: 52,65 52,65 52,65 - - p2: 268,65 268,65 - - -"},
        {-1, -1, -1, "battle", "p1: 54,65 54,65 54,65 - - p2: 266,65 266,65 - - -"},
    };
    EXPECT_EQ(shots_of(game), none);
    int n = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(::testing::Message() << "pass " << ++n << " (" << step.after << ")");
        take(step);
        EXPECT_EQ(screen_of(game), step.after);
        EXPECT_EQ(shots_of(game), step.shots);
    }
    // and they are seen where they fly
    EXPECT_EQ(pixel_at(screen, 54 + 4, 65), BLACK);
    EXPECT_EQ(pixel_at(screen, 266 - 4, 65), BLACK);
}

// Every block as "x,y HxW; ", "idle " before an inactive one.
std::string blocks_of(const GameState &game)
{
    std::string all;
    for (const steine &k : game.blocks) {
        all += k.getActive() ? "" : "idle ";
        all += std::to_string(k.getX()) + "," + std::to_string(k.getY()) + " " +
               std::to_string(k.getHeight()) + "x" + std::to_string(k.getWidth()) + "; ";
    }
    return all;
}

// Whether each block that was falling in `before` has fallen by its speed
// (1 or 2) in one battle pass, keeping its place across and its sides.
void expect_blocks_fell(const GameState &before, const GameState &after)
{
    for (int j = 0; j < BLOCK_COUNT; j++) {
        SCOPED_TRACE(::testing::Message() << "block " << j);
        const steine &k = after.blocks[j], &was = before.blocks[j];
        if (!was.getActive())
            continue;
        EXPECT_EQ(k.getX(), was.getX());
        EXPECT_EQ(k.getHeight(), was.getHeight());
        EXPECT_EQ(k.getWidth(), was.getWidth());
        EXPECT_GE(k.getY() - was.getY(), 1);
        EXPECT_LE(k.getY() - was.getY(), 2);
        // none reaches the bottom or a shot in the passes of this test
        EXPECT_TRUE(k.getActive());
    }
}

TEST_F(FlowTest, ShotsAndBlocksOfOneBattleCarryIntoTheNextGame)
{
    reach_battle();
    for (int n = 0; n < 40; n++)
        pass();  // the blocks fall into sight
    pass({PAD_LEFT});
    pass({PAD_B});
    pass();
    const GameState last = game;
    int in_sight = 0;
    for (const steine &k : last.blocks)
        in_sight += k.getActive() && k.getY() >= 0;
    ASSERT_GT(in_sight, 0) << "no block in sight to carry over";

    // the battle's end without twenty passes' worth of hits; player 1 fires
    // once more in the pass that ends it
    game.points1 = 1000;
    pass({PAD_LEFT});
    ASSERT_EQ(screen_of(game), "victory");
    const GameState end = game;
    // each fired from where its character had drifted to by then
    EXPECT_EQ(shots_of(end), "p1: 56,106 50,109 - - - p2: 266,23 - - - -");
    expect_blocks_fell(last, end);

    const Step steps[] = {
        {-1, -1, -1, "victory"},
        {260, 215, -1, "menu"},
        {90, 85, -1, "draw_player1"},
        {0, 0, PAD_X, "draw_player2"},
        {-1, -1, PAD_Y, "battle"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.after);
        take(step);
        EXPECT_EQ(screen_of(game), step.after);
        EXPECT_EQ(shots_of(game), shots_of(end));
        EXPECT_EQ(blocks_of(game), blocks_of(end));
        EXPECT_EQ(game.p1_y, end.p1_y);
        EXPECT_EQ(game.p2_y, end.p2_y);
    }
    EXPECT_EQ(game.points1, 0);

    // the next battle's first pass takes each of them on from there
    pass();
    EXPECT_EQ(shots_of(game), "p1: 58,106 52,109 - - - p2: 264,23 - - - -");
    expect_blocks_fell(end, game);
}

struct ZonePoint {
    int x, y;
    bool hit;
};

TEST_F(FlowTest, MenuZonesAreHalfOpenAndActInTheSamePass)
{
    struct Entry {
        int top;
        bool ScreenFlags::*target;
    };
    const Entry entries[] = {
        {80, &ScreenFlags::draw_player1},
        {110, &ScreenFlags::info},
        {140, &ScreenFlags::credits},
    };
    for (const Entry &e : entries) {
        const ZonePoint points[] = {
            {86, e.top + 1, true},  {94, e.top + 9, true},   {90, e.top + 5, true},
            {85, e.top + 5, false}, {95, e.top + 5, false},  {90, e.top, false},
            {90, e.top + 10, false}, {85, e.top + 10, false}, {100, e.top + 3, false},
        };
        for (const ZonePoint &p : points) {
            SCOPED_TRACE(::testing::Message() << "(" << p.x << ", " << p.y << ")");
            SetUp();
            set_stylus(p.x, p.y);
            menu_screen(game);
            EXPECT_EQ(game.screenFlags.*e.target, p.hit);
            EXPECT_EQ(game.screenFlags.menu, !p.hit);
            EXPECT_EQ(shown_flags(game).size(), 1u);
            EXPECT_FALSE(game.screenFlags.sel_start || game.screenFlags.sel_info ||
                         game.screenFlags.sel_credits || game.screenFlags.sel_quit);
            // the circles were drawn before the selection: all empty
            for (int y : {90, 120, 150, 180})
                EXPECT_EQ(pixel_at(tmp_screen, 85, y - 1), WHITE);
            EXPECT_EQ(pixel_at(tmp_screen, p.x, p.y), BLACK);
        }
    }
}

TEST_F(FlowTest, FirstSelectMarksOneEntryAndTheCirclesShowTheFirstMarked)
{
    const ZonePoint quit_zone[] = {{86, 171, true}, {94, 179, true}, {90, 170, false}, {90, 180, false}};
    for (const ZonePoint &p : quit_zone) {
        bool flags[4] = {true, true, true, false};
        set_stylus(p.x, p.y);
        menu_first_select(&flags[0], &flags[1], &flags[2], &flags[3]);
        EXPECT_EQ(flags[3], p.hit) << p.y;
        EXPECT_EQ(flags[0], !p.hit) << p.y;
    }
    putfilledrect(tmp_screen, 0, 0, 240, 320, WHITE);
    update_circles(false, true, false, true, BLACK);
    EXPECT_EQ(pixel_at(tmp_screen, 85, 89), WHITE);
    EXPECT_EQ(pixel_at(tmp_screen, 85, 119), BLACK);  // entry 2 filled
    EXPECT_EQ(pixel_at(tmp_screen, 85, 149), WHITE);
    EXPECT_EQ(pixel_at(tmp_screen, 85, 179), WHITE);  // entry 4 marked too, but drawn empty
    EXPECT_EQ(pixel_at(tmp_screen, 85, 175), BLACK);
}

TEST_F(FlowTest, MenuQuitExitsWithStatusZeroWithoutPresenting)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            atexit(report_frames_at_exit);
            pass();
            frames_presented = 0;
            set_stylus(94, 179);
            pass();
            fprintf(stderr, "still running\n");
        },
        ::testing::ExitedWithCode(0), "frames presented: 0\n");
    // the edge of the zone is outside it
    set_stylus(94, 170);
    pass();
    EXPECT_EQ(screen_of(game), "menu");
}

TEST_F(FlowTest, BackButtonZoneIsHalfOpenOnAllThreeScreens)
{
    const ZonePoint points[] = {
        {231, 201, true},  {299, 229, true},  {265, 215, true},  {230, 215, false},
        {300, 215, false}, {260, 200, false}, {260, 230, false}, {300, 230, false},
    };
    for (const char *name : {"info", "credits", "victory"}) {
        for (const ZonePoint &p : points) {
            SCOPED_TRACE(::testing::Message() << name << " (" << p.x << ", " << p.y << ")");
            SetUp();
            show_only(game, name);
            set_stylus(p.x, p.y);
            screen_step(game);
            EXPECT_EQ(screen_of(game), p.hit ? "menu" : name);
        }
    }
}

struct TextCase {
    const char *screen;
    bool big;
    const char *text;
    int x, y;
};

TEST_F(FlowTest, TextScreensDrawTheirTextsUnderlinesAndBackButton)
{
    const TextCase texts[] = {
        {"menu", true, "Quarry Clash!", 70, 20},
        {"menu", false, "Start Game", 100, 83},
        {"menu", false, "Game Info", 100, 113},
        {"menu", false, "Credits", 100, 143},
        {"menu", false, "Quit", 100, 173},
        {"info", true, "Game Infos", 90, 20},
        {"info", false, "Hit Start Game twice and draw the Charakters", 15, 60},
        {"info", false, "for Player one confirm with Button X.", 15, 75},
        {"info", false, "Do the same for Player two, hit Y to start.", 15, 90},
        {"info", false, "Use Up and Down to Move Player one,", 15, 120},
        {"info", false, "X and Y are for Player two.", 15, 135},
        {"info", false, "Shoot at the Blocks and each other with Left", 15, 165},
        {"info", false, "and B.", 15, 180},
        {"info", false, "First one with 1000 Points wins!", 15, 210},
        {"credits", true, "Credits", 107, 20},
        {"credits", false, "Idea:", 15, 70},
        {"credits", false, "Kaspar Veldt, Anselm Hubner", 45, 90},
        {"credits", false, "Syntax and Functiondesign:", 15, 120},
        {"credits", false, "Kaspar Veldt, Anselm Hubner", 45, 140},
        {"credits", false, "Coreprogramming:", 15, 170},
        {"credits", false, "Kaspar Veldt", 45, 190},
        {"victory", true, "Congratulations", 30, 20},
        {"victory", true, "Player 2!", 200, 20},
        {"victory", false, "You destroyed in a long and intense battle", 15, 50},
        {"victory", false, "your lousy opponent!", 15, 70},
        {"victory", false, "Victory, all bases and all the shiny blocks", 15, 110},
        {"victory", false, "belong to you!", 15, 130},
        {"victory", false, "But be prepaired for the next fight...", 15, 170},
    };
    struct Underline {
        const char *screen;
        int x1, x2;
    };
    const Underline underlines[] = {{"menu", 70, 235}, {"info", 90, 203}, {"credits", 107, 177}, {"victory", 30, 287}};
    for (const Underline &u : underlines) {
        SCOPED_TRACE(u.screen);
        SetUp();
        show_only(game, u.screen);
        set_stylus(0, 0);
        screen_step(game);
        EXPECT_TRUE(all_of(tmp_screen, u.x1, 40, u.x2, 40, BLACK));
        EXPECT_EQ(pixel_at(tmp_screen, u.x1 - 1, 40), WHITE);
        EXPECT_EQ(pixel_at(tmp_screen, u.x2 + 1, 40), WHITE);
        for (const TextCase &t : texts) {
            if (std::string(t.screen) == u.screen) {
                EXPECT_TRUE(has_text(tmp_screen, t.big ? game.big_font : game.small_font, t.text, t.x, t.y))
                    << t.text;
            }
        }
        bool text_screen = std::string(u.screen) != "menu";
        EXPECT_EQ(has_text(tmp_screen, game.small_font, "Back to", 242, 202), text_screen);
        EXPECT_EQ(has_text(tmp_screen, game.small_font, "Menu", 247, 215), text_screen);
        if (text_screen) {
            // the frame spans x 230..300 and y 200..230
            EXPECT_TRUE(all_of(tmp_screen, 230, 200, 300, 200, BLACK));
            EXPECT_TRUE(all_of(tmp_screen, 230, 230, 300, 230, BLACK));
            EXPECT_TRUE(all_of(tmp_screen, 230, 200, 230, 230, BLACK));
            EXPECT_TRUE(all_of(tmp_screen, 300, 200, 300, 230, BLACK));
            EXPECT_EQ(pixel_at(tmp_screen, 301, 215), WHITE);
            EXPECT_EQ(pixel_at(tmp_screen, 265, 231), WHITE);
        }
        // the cursor pixel belongs to the menu alone
        EXPECT_EQ(pixel_at(tmp_screen, 0, 0), text_screen ? WHITE : BLACK);
    }
}

TEST_F(FlowTest, VictoryNamesTheStrictlyHigherScoreElsePlayerTwo)
{
    struct Scores {
        int points1, points2;
        const char *winner;
        const char *other;
    };
    const Scores cases[] = {
        {1000, 990, "Player 1!", "Player 2!"},
        {990, 1000, "Player 2!", "Player 1!"},
        {1000, 1000, "Player 2!", "Player 1!"},
        {1050, -1050, "Player 1!", "Player 2!"},
    };
    for (const Scores &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.points1 << " : " << c.points2);
        show_only(game, "victory");
        game.points1 = c.points1;
        game.points2 = c.points2;
        victory_screen(game);
        EXPECT_TRUE(has_text(tmp_screen, game.big_font, c.winner, 200, 20));
        EXPECT_FALSE(has_text(tmp_screen, game.big_font, c.other, 200, 20));
    }
}

TEST_F(FlowTest, VictoryBackButtonResetsPadsAndScoresOnly)
{
    show_only(game, "victory");
    for (int c = 0; c < GRID_COLUMNS; c += 7) {
        game.p1_grid[c][c % GRID_ROWS] = true;
        game.p2_grid[c][29] = true;
    }
    game.p2_grid[49][0] = true;
    game.points1 = 1020;
    game.points2 = -370;
    game.p1_y = 0;
    game.p2_y = 210;
    game.p1_up = true;
    game.p2_up = false;
    fire_shot(game.p1_shots, 50, 15);
    game.p1_shots[0].setX(120);
    fire_shot(game.p2_shots, 270, 225);
    game.blocks[3].setActive(true);
    game.blocks[3].setX(99);
    game.blocks[3].setY(-20);
    game.blocks[3].setWidth(7);
    game.blocks[3].setHeight(13);
    game.screenFlags.sel_credits = true;

    set_stylus(231, 201);
    victory_screen(game);

    EXPECT_EQ(screen_of(game), "menu");
    int cells = 0;
    for (int c = 0; c < GRID_COLUMNS; c++) {
        for (int r = 0; r < GRID_ROWS; r++)
            cells += game.p1_grid[c][r] + game.p2_grid[c][r];
    }
    EXPECT_EQ(cells, 0);
    EXPECT_EQ(game.points1, 0);
    EXPECT_EQ(game.points2, 0);
    EXPECT_EQ(game.p1_x, 0);
    EXPECT_EQ(game.p1_y, 0);
    EXPECT_EQ(game.p2_x, 270);
    EXPECT_EQ(game.p2_y, 210);
    EXPECT_TRUE(game.p1_up);
    EXPECT_FALSE(game.p2_up);
    EXPECT_TRUE(game.p1_shots[0].getActive());
    EXPECT_EQ(game.p1_shots[0].getX(), 120);
    EXPECT_EQ(game.p1_shots[0].getY(), 15);
    EXPECT_TRUE(game.p2_shots[0].getActive());
    EXPECT_EQ(game.p2_shots[0].getY(), 225);
    EXPECT_TRUE(game.blocks[3].getActive());
    EXPECT_EQ(game.blocks[3].getX(), 99);
    EXPECT_EQ(game.blocks[3].getY(), -20);
    EXPECT_EQ(game.blocks[3].getWidth(), 7);
    EXPECT_EQ(game.blocks[3].getHeight(), 13);
    EXPECT_TRUE(game.screenFlags.sel_credits);
    // the frame of the pass is still the victory screen, named from the old scores
    EXPECT_TRUE(has_text(tmp_screen, game.big_font, "Player 1!", 200, 20));
}

// A folder whose gfx/Vera.ttf is the real font with the line metrics of its
// hhea table replaced (in font units, 2048 to the em). No font anyone ships
// has a line of height 0 or 1 at 12 and 20 points, so the test makes one:
// FreeType takes the ascender and descender from hhea (OS/2's only when both
// are zero), and SDL_ttf's height at a size is the ascent minus the descent
// plus one, each rounded up from the scaled value. FreeType does not check
// the tables' checksums.
std::string vera_with_line_metrics(const char *tag, int ascender, int descender)
{
    std::string dir = qc_test::make_temp_dir(tag);
    EXPECT_EQ(mkdir((dir + "/gfx").c_str(), 0755), 0);
    FILE *in = fopen(QC_SOURCE_DIR "/gfx/Vera.ttf", "rb");
    EXPECT_NE(in, nullptr);
    if (!in)
        return dir;
    std::vector<unsigned char> bytes;
    for (int c; (c = fgetc(in)) != EOF;)
        bytes.push_back(static_cast<unsigned char>(c));
    fclose(in);
    auto be = [&bytes](size_t at, int size) {
        unsigned long v = 0;
        for (int i = 0; i < size; i++)
            v = v << 8 | bytes.at(at + i);
        return v;
    };
    // the table directory: a count at 4, then 16-byte records (tag, checksum,
    // offset, length) from 12
    size_t hhea = 0;
    for (unsigned long i = 0, tables = be(4, 2); i < tables; i++) {
        size_t record = 12 + 16 * i;
        if (memcmp(&bytes.at(record), "hhea", 4) == 0)
            hhea = be(record + 8, 4);
    }
    EXPECT_NE(hhea, 0u) << "no hhea table in Vera.ttf";
    const int metrics[] = {ascender, descender};  // at 4 and 6, big-endian
    for (int m = 0; m < 2; m++) {
        bytes.at(hhea + 4 + 2 * m) = static_cast<unsigned char>((metrics[m] >> 8) & 0xFF);
        bytes.at(hhea + 5 + 2 * m) = static_cast<unsigned char>(metrics[m] & 0xFF);
    }
    FILE *out = fopen((dir + "/gfx/Vera.ttf").c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out) {
        EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        fclose(out);
    }
    return dir;
}

// The start-up in DIR: SDL_main with a quit request waiting, so that a font
// it takes gives one pass and status 0.
void start_in(const std::string &dir)
{
    // should the quit go astray, a taken font would run the game for good
    // (SDL's start-up leaves SIGALRM no use for this)
    std::thread([] {
        sleep(10);
        _exit(98);
    }).detach();
    if (chdir(dir.c_str()) != 0)
        exit(99);
    run_main_to_quit();
}

TEST_F(FlowTest, MissingOrUnreadableFontExitsWithStatusThree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string no_font = qc_test::make_temp_dir("no-font");
    std::string empty_font = qc_test::make_temp_dir("empty-font");
    ASSERT_EQ(mkdir((empty_font + "/gfx").c_str(), 0755), 0);
    FILE *empty = fopen((empty_font + "/gfx/Vera.ttf").c_str(), "w");
    ASSERT_NE(empty, nullptr);
    fclose(empty);
    // the hhea ascender made negative: FreeType opens it, yet every text
    // would render as nothing
    std::string damaged_font = vera_with_line_metrics("damaged-font", -5267, -483);
    for (const std::string &dir : {no_font, empty_font, damaged_font}) {
        SCOPED_TRACE(dir);
        EXPECT_EXIT(start_in(dir), ::testing::ExitedWithCode(3), "Couldn't open font gfx/Vera\\.ttf: [^\n]+\n");
    }
}

// Where the refusal of a font without a usable line begins, at 12 points
// (the first size opened): a line of height 0 is refused and one of height 1
// taken, both with an ascent of 1; an ascent of 0 is refused however tall
// the line.
TEST_F(FlowTest, FontLineHeightBoundary)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct FontCase {
        const char *name;
        int ascender, descender;  // hhea, font units
        int status;
        const char *stderr_pattern;
    };
    const FontCase cases[] = {
        {"height-0", 50, 200, 3,
         "(^|\n)Couldn't open font gfx/Vera\\.ttf: unusable metrics \\(height 0, ascent 1\\)\nframes presented: 0\n$"},
        {"height-1", 50, 50, 0, "(^|\n)SDL_main returned 0\nframes presented: 1\n$"},
        {"ascent-0", 0, -400, 3,
         "(^|\n)Couldn't open font gfx/Vera\\.ttf: unusable metrics \\(height 3, ascent 0\\)\nframes presented: 0\n$"},
    };
    for (const FontCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = vera_with_line_metrics(c.name, c.ascender, c.descender);
        EXPECT_EXIT(start_in(dir), ::testing::ExitedWithCode(c.status), c.stderr_pattern);
    }
}

}  // namespace
