// The duel: the two drawing pads, and the battle's shots, blocks, hits,
// points and controls.
#include "game_test.h"

#include <climits>
#include <set>

using namespace game_test;

namespace {

// Fixture for every test here: GameTest's setup runs first, then the drawing surface is painted
// white, so black pixels found later come from the calls under test. Loops that call SetUp()
// between cases rely on it to clear grids, points and shots as well, because their exact counts
// would otherwise add up from case to case.
class DuelTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // The size goes in as 240 then 320, vertical before horizontal; swapped, the fill would
        // not cover the 320 by 240 surface.
        putfilledrect(tmp_screen, 0, 0, 240, 320, WHITE);
    }

    // Sums the whole grid, including cells the stylus cannot reach, so an expected total also
    // catches a cell set in the wrong place.
    int grid_cells(CharacterGrid grid)
    {
        int n = 0;
        for (int c = 0; c < GRID_COLUMNS; c++) {
            for (int r = 0; r < GRID_ROWS; r++)
                n += grid[c][r];
        }
        return n;
    }

    // A battle pass with only this one shot in play and the blocks parked.
    // player 1's shot flies right, player 2's left; x is before its step.
    void one_shot_pass(int player, int x, int y)
    {
        // Both players' shots are retired first, including the one an earlier call may have left
        // flying, so a change in points can only come from the shot placed below.
        for (int i = 0; i < SHOTS_PER_PLAYER; i++) {
            game.p1_shots[i].setActive(false);
            game.p2_shots[i].setActive(false);
        }
        bullet &s = player == 1 ? game.p1_shots[0] : game.p2_shots[0];
        s.setActive(true);
        s.setX(x);
        s.setY(y);
        s.setSize(4);
        park_blocks();
        // The shot moves two pixels before it is tested. To have it tested at x, callers pass x -
        // 2 for player 1 and x + 2 for player 2.
        battle_pass(game);
    }

    // Height is the block's extent across and width its extent down as drawn; the hit box uses
    // them the other way round. Speed 0 keeps the block where it is put while a battle pass runs.
    void place_block(int j, int x, int y, int height, int width, int speed)
    {
        steine &k = game.blocks[j];
        k.setActive(true);
        k.setX(x);
        k.setY(y);
        k.setHeight(height);
        k.setWidth(width);
        k.setSpeed(speed);
    }

    // Unlike one_shot_pass, this neither retires other shots nor runs a pass, so a test can
    // combine several shots and blocks before calling battle_pass itself.
    void place_shot(bullet &s, int x, int y)
    {
        s.setActive(true);
        s.setX(x);
        s.setY(y);
        s.setSize(4);
    }
};

// ---- drawing pads

TEST_F(DuelTest, PadZoneMapsTheStylusToCellsDrawnAtOffsetEleven)
{
    struct Case {
        int x, y;
        int column, row;  // -1: no cell
    };
    // The pairs fit column (x - 10) / 6 and row (y - 30) / 6 for x 11 to 299 and y 31 to 209. For
    // example x 15 gives 5 / 6 = 0 and x 16 gives 6 / 6 = 1; the points just outside, such as x 10
    // or y 210, set nothing.
    const Case cases[] = {
        {11, 31, 0, 0},    {15, 35, 0, 0},    {16, 36, 1, 1},   {90, 85, 13, 9},
        {298, 204, 48, 29}, {299, 209, 48, 29}, {297, 203, 47, 28},
        {10, 100, -1, -1}, {300, 100, -1, -1}, {100, 30, -1, -1}, {100, 210, -1, -1},
        {0, 0, -1, -1},    {319, 239, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
        // A fresh grid and surface for each point; without it the count of one cell would fail
        // from the second hit on.
        SetUp();
        show_only(game, "draw_player1");
        set_stylus(c.x, c.y);
        player1_pad(game);
        if (c.column < 0) {
            EXPECT_EQ(grid_cells(game.p1_grid), 0);
            continue;
        }
        EXPECT_EQ(grid_cells(game.p1_grid), 1);
        EXPECT_TRUE(game.p1_grid[c.column][c.row]);
        // Cells are drawn one pixel further right than the stylus zone that sets them: x 16 sets
        // column 1, which is painted at x 17 to 22.
        int left = 6 * c.column + 11, top = 6 * c.row + 30;
        EXPECT_TRUE(all_of(tmp_screen, left, top, left + 5, top + 5, BLACK));
        // A neighbouring pixel is only expected white where it is not part of the frame: left of
        // column 0 is x 10, right of column 48 is x 305 and below row 29 is y 210, all frame
        // lines.
        if (c.column > 0) {
            EXPECT_EQ(pixel_at(tmp_screen, left - 1, top + 3), WHITE);
        }
        if (c.column < 48) {
            EXPECT_EQ(pixel_at(tmp_screen, left + 6, top + 3), WHITE);
        }
        if (c.row < 29) {
            EXPECT_EQ(pixel_at(tmp_screen, left + 3, top + 6), WHITE);
        }
        if (c.row > 0) {
            EXPECT_EQ(pixel_at(tmp_screen, left + 3, top - 1), WHITE);
        }
        // A cell is 6 by 6, or 36 pixels. Row 0 starts at y 30, on the frame's top line and just
        // outside the counted area, so six of its pixels are not counted.
        EXPECT_EQ(count_black(tmp_screen, 11, 31, 304, 209), 36 - (c.row == 0 ? 6 : 0));
    }
}

TEST_F(DuelTest, StylusReachesColumnsZeroTo48AndRowsZeroTo29)
{
    show_only(game, "draw_player2");
    std::set<int> columns, rows;
    // The grid keeps its cells from pass to pass, so the two sweeps build a cross: the first fills
    // row 11 ((100 - 30) / 6), the second column 15 ((100 - 10) / 6).
    for (int x = 0; x < 320; x++) {
        set_stylus(x, 100);
        player2_pad(game);
    }
    for (int y = 0; y < 240; y++) {
        set_stylus(100, y);
        player2_pad(game);
    }
    for (int c = 0; c < GRID_COLUMNS; c++) {
        for (int r = 0; r < GRID_ROWS; r++) {
            if (game.p2_grid[c][r]) {
                // Only row 11 counts towards the columns and only column 15 towards the rows; each
                // arm of the cross is measured on its own.
                if (r == 11)
                    columns.insert(c);
                if (c == 15)
                    rows.insert(r);
            }
        }
    }
    EXPECT_EQ(columns.size(), 49u);
    EXPECT_EQ(*columns.begin(), 0);
    EXPECT_EQ(*columns.rbegin(), 48);
    EXPECT_EQ(rows.size(), 30u);
    EXPECT_EQ(*rows.begin(), 0);
    EXPECT_EQ(*rows.rbegin(), 29);
    // Cell (15, 11) lies on both arms and is counted once: 49 + 30 - 1 = 78 cells.
    EXPECT_EQ(grid_cells(game.p2_grid), 49 + 30 - 1);
    EXPECT_EQ(grid_cells(game.p1_grid), 0);
}

TEST_F(DuelTest, PlayerOnePhaseDrawsFrameAndLabelAndHandsOverOnX)
{
    show_only(game, "draw_player1");
    set_stylus(100, 100);
    // Y starts the battle from player 2's pad but must do nothing on player 1's, so it is held
    // here to show that the screen stays.
    set_pad({PAD_Y});
    player1_pad(game);
    EXPECT_EQ(screen_of(game), "draw_player1");
    // the frame's corners (10, 30) and (305, 210)
    EXPECT_TRUE(all_of(tmp_screen, 10, 30, 305, 30, BLACK));
    EXPECT_TRUE(all_of(tmp_screen, 10, 210, 305, 210, BLACK));
    EXPECT_TRUE(all_of(tmp_screen, 10, 30, 10, 210, BLACK));
    EXPECT_TRUE(all_of(tmp_screen, 305, 30, 305, 210, BLACK));
    EXPECT_EQ(pixel_at(tmp_screen, 306, 100), WHITE);
    EXPECT_EQ(pixel_at(tmp_screen, 100, 211), WHITE);
    EXPECT_TRUE(has_text(tmp_screen, game.small_font, "Blickrichtung -->", 100, 15));
    EXPECT_TRUE(game.p1_grid[15][11]);

    set_pad({PAD_Y, PAD_X});
    player1_pad(game);
    EXPECT_EQ(screen_of(game), "draw_player2");
    // a blank framed pad without a label
    EXPECT_TRUE(all_of(tmp_screen, 0, 0, 319, 29, WHITE));
    EXPECT_TRUE(all_of(tmp_screen, 11, 31, 304, 209, WHITE));
    // The frame alone: two lines of 296 pixels (x 10 to 305) and two sides of 179 (y 31 to 209,
    // the corners already counted), 950 in all. A leftover cell or label would raise the number.
    EXPECT_EQ(count_black(tmp_screen, 0, 0, 319, 239), 2 * 296 + 2 * 179);

    // player 1's last position marks player 2's pad at once
    set_pad({PAD_X});
    player2_pad(game);
    EXPECT_TRUE(game.p2_grid[15][11]);
    EXPECT_EQ(grid_cells(game.p2_grid), 1);
    EXPECT_EQ(screen_of(game), "draw_player2");
}

TEST_F(DuelTest, PlayerTwoPhaseDrawsOverWhatIsLeftAndStartsTheBattleOnY)
{
    show_only(game, "draw_player2");
    // Two stray marks, one below the frame and one inside it. Their survival shows that this phase
    // does not clear the surface before drawing.
    putpixel(tmp_screen, 200, 225, BLACK);
    putpixel(tmp_screen, 50, 100, BLACK);
    // Cell (3, 3) would be painted from (6 * 3 + 11, 6 * 3 + 30) = (29, 48) to (34, 53), the area
    // checked for white further down.
    game.p1_grid[3][3] = true;
    set_stylus(299, 209);
    player2_pad(game);
    EXPECT_EQ(pixel_at(tmp_screen, 200, 225), BLACK);
    EXPECT_EQ(pixel_at(tmp_screen, 50, 100), BLACK);
    EXPECT_TRUE(has_text(tmp_screen, game.small_font, "<-- Blickrichtung", 100, 15));
    EXPECT_TRUE(game.p2_grid[48][29]);
    EXPECT_TRUE(all_of(tmp_screen, 299, 204, 304, 209, BLACK));
    // player 1's cells are not shown here
    EXPECT_TRUE(all_of(tmp_screen, 29, 48, 34, 53, WHITE));

    set_pad({PAD_Y});
    player2_pad(game);
    EXPECT_EQ(screen_of(game), "battle");
    EXPECT_EQ(pixel_at(tmp_screen, 50, 100), BLACK);
}

// ---- battle: shots

TEST_F(DuelTest, ShotsStepTwoPixelsAndRetireAtTheEdges)
{
    struct Case {
        int player;
        int x_before;
        int x_after;
        bool active;
    };
    // Player 1's shot retires on reaching 316 and player 2's on reaching 4. Shots are fired from
    // 50 and 270, so with steps of two each meets its edge exactly after 133 steps.
    const Case cases[] = {
        {1, 50, 52, true},  {1, 312, 314, true}, {1, 314, 316, false},
        {2, 270, 268, true}, {2, 8, 6, true},     {2, 6, 4, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "player " << c.player << " x " << c.x_before);
        putfilledrect(tmp_screen, 0, 0, 240, 320, WHITE);
        // the characters stand where the shot does not fly
        game.p1_y = 150;
        game.p2_y = 150;
        game.points1 = game.points2 = 0;
        one_shot_pass(c.player, c.x_before, 20);
        const bullet &s = c.player == 1 ? game.p1_shots[0] : game.p2_shots[0];
        EXPECT_EQ(s.getX(), c.x_after);
        EXPECT_EQ(s.getActive(), c.active);
        EXPECT_EQ(game.points1 + game.points2, 0);
        // a retired shot is not drawn in that pass
        int ring = count_black(tmp_screen, c.x_after - 4, 16, c.x_after + 4, 24);
        EXPECT_EQ(ring, c.active ? 24 : 0);  // a radius-4 ring has 24 pixels
        EXPECT_EQ(pixel_at(tmp_screen, c.x_after, 24), c.active ? BLACK : WHITE);
    }
}

TEST_F(DuelTest, ShotStepsAreTwoPixelsWithNoBoundOfTheirOwn)
{
    // only the battle's edge tests keep shots on the screen; a shot that
    // misses them (an odd x) flies on past either edge
    struct Case {
        int x, after_inc, after_dec;
    };
    const Case cases[] = {
        {0, 2, -2},         {1, 3, -1},   {316, 318, 314}, {319, 321, 317},
        {320, 322, 318},    {-3, -1, -5}, {5000, 5002, 4998},
        {-5000, -4998, -5002},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        bullet s;
        s.setSize(4);
        s.setX(c.x);
        s.incX();
        EXPECT_EQ(s.getX(), c.after_inc);
        s.setX(c.x);
        s.decX();
        EXPECT_EQ(s.getX(), c.after_dec);
    }
    game.p2_y = 150;
    // The shot ends at 321, beyond the 316 where an even one retires, and is still active: the
    // edge is recognised by its exact position and not by being passed.
    one_shot_pass(1, 319, 20);
    EXPECT_EQ(game.p1_shots[0].getX(), 321);
    EXPECT_TRUE(game.p1_shots[0].getActive());
}

TEST_F(DuelTest, ShotsHitTheOtherCharacterOnlyInTheirReachableRange)
{
    // player 1's shot against player 2 at x 270..319
    for (int x = 250; x <= 316; x += 2) {
        SCOPED_TRACE(::testing::Message() << "player 1's shot at x " << x);
        // Points carry over between passes, so they are cleared to show the result of this one
        // pass.
        game.points1 = game.points2 = 0;
        game.p2_y = 100;
        one_shot_pass(1, x - 2, 110);
        // At 316 the shot would still overlap the character, but it has retired at the edge and
        // scores nothing.
        bool hit = x >= 264 && x <= 314;
        EXPECT_EQ(game.points1, hit ? 50 : 0);
        EXPECT_EQ(game.points2, hit ? -50 : 0);
        if (hit) {
            EXPECT_FALSE(game.p1_shots[0].getActive());
            // retired by the hit, so not drawn in this pass
            EXPECT_EQ(count_black(tmp_screen, x - 4, 106, x + 4, 114), 0);
        }
    }
    // player 2's shot against player 1 at x 0..49
    for (int x = 4; x <= 60; x += 2) {
        SCOPED_TRACE(::testing::Message() << "player 2's shot at x " << x);
        game.points1 = game.points2 = 0;
        game.p1_y = 100;
        one_shot_pass(2, x + 2, 110);
        // The shot box starts at x, so 48 is the last even position left of the character's end at
        // 50. At 4 the edge has already retired the shot.
        bool hit = x >= 6 && x <= 48;
        EXPECT_EQ(game.points2, hit ? 50 : 0);
        EXPECT_EQ(game.points1, hit ? -50 : 0);
        if (hit) {
            EXPECT_FALSE(game.p2_shots[0].getActive());
            EXPECT_EQ(count_black(tmp_screen, x - 4, 106, x + 4, 114), 0);
        }
    }
    // vertically from the character's y - 7 to y + 29, tested before it moves
    for (int y = 100 - 10; y <= 100 + 32; y++) {
        SCOPED_TRACE(::testing::Message() << "shot at y " << y);
        bool hit = y >= 100 - 7 && y <= 100 + 29;
        game.points1 = game.points2 = 0;
        game.p2_y = 100;
        // The direction alternates so that testing after the move would show at the limits. At y
        // 93 player 2 moves down; from 101 the range would start at 94 and this hit would be lost.
        // Player 1 gets the opposite direction, which covers the other limits.
        game.p2_up = (y % 2) == 0;
        one_shot_pass(1, 278, y);
        EXPECT_EQ(game.points1, hit ? 50 : 0);
        game.points1 = game.points2 = 0;
        game.p1_y = 100;
        game.p1_up = (y % 2) != 0;
        one_shot_pass(2, 22, y);
        EXPECT_EQ(game.points2, hit ? 50 : 0);
    }
}

TEST_F(DuelTest, FiringTakesTheFirstFreeShotOncePerPressAtMostFive)
{
    game.p1_y = 33;
    game.p2_y = 170;
    clear_pad();
    // Writes the held entry alone and leaves the pressed one at zero, which separates holding from
    // pressing.
    pad[PAD_LEFT] = 1;  // held without a press: no shot
    control_step(game);
    EXPECT_FALSE(game.p1_shots[0].getActive());
    // Six presses against five shots: the last finds none free and must leave the five in flight
    // as they are.
    for (int n = 1; n <= 6; n++) {
        // The button has to be released in between, or the next set_pad would count as still
        // holding it and fire nothing.
        set_pad({});
        set_pad({PAD_LEFT, PAD_B});
        control_step(game);
        set_pad({PAD_LEFT, PAD_B});  // still held: fires nothing more
        control_step(game);
        for (int i = 0; i < SHOTS_PER_PLAYER; i++) {
            SCOPED_TRACE(::testing::Message() << "press " << n << ", shot " << i);
            EXPECT_EQ(game.p1_shots[i].getActive(), i < n);
            EXPECT_EQ(game.p2_shots[i].getActive(), i < n);
        }
    }
    // A shot starts 15 pixels below the character's top: 33 + 15 = 48 and 170 + 15 = 185. None has
    // moved, since control_step fires but does not fly the shots.
    for (int i = 0; i < SHOTS_PER_PLAYER; i++) {
        EXPECT_EQ(game.p1_shots[i].getX(), 50);
        EXPECT_EQ(game.p1_shots[i].getY(), 48);
        EXPECT_EQ(game.p1_shots[i].getSize(), 4);
        EXPECT_EQ(game.p2_shots[i].getX(), 270);
        EXPECT_EQ(game.p2_shots[i].getY(), 185);
        EXPECT_EQ(game.p2_shots[i].getSize(), 4);
    }
    // Opens a gap in the middle of the array and leaves a stale x in it. The next shot must fill
    // this slot, overwrite x with 50 and take y 7 + 15 = 22, while slot 3 keeps its old height.
    game.p1_shots[2].setActive(false);
    game.p1_shots[2].setX(200);
    game.p1_y = 7;
    set_pad({});
    set_pad({PAD_LEFT});
    control_step(game);
    EXPECT_TRUE(game.p1_shots[2].getActive());
    EXPECT_EQ(game.p1_shots[2].getX(), 50);
    EXPECT_EQ(game.p1_shots[2].getY(), 22);
    EXPECT_EQ(game.p1_shots[3].getY(), 48);
}

TEST_F(DuelTest, AShotFiredInAPassIsFirstDrawnInTheNextAtX52And268)
{
    show_only(game, "battle");
    park_blocks();
    game.p2_y = 150;
    game.p1_y = 150;
    game.p1_up = game.p2_up = true;
    set_pad({PAD_LEFT, PAD_B});
    // The battle pass draws before the controls fire, so the new shots exist at 50 and 270 but are
    // not on the surface yet. The next pass steps them first and then draws them at 52 and 268.
    battle_pass(game);
    control_step(game);
    EXPECT_EQ(count_black(tmp_screen, 45, 155, 275, 175), 0);
    // fired from where the characters stood after this pass's drift
    EXPECT_EQ(game.p1_y, 149);
    // Worked out from the height at firing; the second pass moves the characters again but not the
    // shots' y.
    const int y = 149 + 15;
    battle_pass(game);
    for (int cx : {52, 268}) {
        SCOPED_TRACE(cx);
        EXPECT_EQ(pixel_at(tmp_screen, cx + 4, y), BLACK);
        EXPECT_EQ(pixel_at(tmp_screen, cx - 4, y), BLACK);
        EXPECT_EQ(pixel_at(tmp_screen, cx, y + 4), BLACK);
        EXPECT_EQ(pixel_at(tmp_screen, cx, y - 4), BLACK);
        EXPECT_EQ(pixel_at(tmp_screen, cx, y), WHITE);
    }
}

TEST_F(DuelTest, PointsGoNegativeAndShowWithAMinusSign)
{
    for (int hit = 0; hit < 3; hit++) {
        // Set back before each hit because every pass also drifts the character.
        game.p1_y = 100;
        one_shot_pass(2, 30, 110);
    }
    EXPECT_EQ(game.points1, -150);
    EXPECT_EQ(game.points2, 150);
    EXPECT_TRUE(has_text(tmp_screen, game.small_font, "Player 1: -150", 0, 0));
    EXPECT_TRUE(has_text(tmp_screen, game.small_font, "Player 2: 150", 220, 0));

    putfilledrect(tmp_screen, 0, 0, 240, 320, WHITE);
    // The extremes of int give the longest numbers the points lines can have to hold, a sign and
    // ten digits on the left.
    write_points(INT_MIN, INT_MAX, game.small_font);
    EXPECT_TRUE(has_text(tmp_screen, game.small_font, "Player 1: -2147483648", 0, 0));
    EXPECT_TRUE(has_text(tmp_screen, game.small_font, "Player 2: 2147483647", 220, 0));
}

TEST_F(DuelTest, TheBattleEndsAfterTheScoringOfThePassThatPasses999)
{
    struct Case {
        int points1, points2;
        bool hit_by_player1;
        bool ends;
    };
    // A hit adds 50 before the limit is tested: 949 + 50 = 999 plays on, 950 + 50 = 1000 ends the
    // battle in the same pass. Either player's points are enough, and no hit is needed in that
    // pass.
    const Case cases[] = {
        {949, 0, true, false},   // 999
        {950, 0, true, true},    // 1000
        {999, 0, false, false},
        {1000, 1000, false, true},
        {0, 1000, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.points1 << " : " << c.points2);
        // An earlier case may have moved on to the victory screen, so each one starts from the
        // battle again.
        show_only(game, "battle");
        game.points1 = c.points1;
        game.points2 = c.points2;
        game.p2_y = 100;
        one_shot_pass(1, c.hit_by_player1 ? 280 : 100, c.hit_by_player1 ? 110 : 20);
        EXPECT_EQ(screen_of(game), c.ends ? "victory" : "battle");
    }
}

// ---- battle: characters and controls

TEST_F(DuelTest, CharactersDriftOnePixelAndRestAtTopAndBottom)
{
    struct Case {
        int y;
        bool up;
        int after;
    };
    // The character's y stays within 0 to 210; with 30 rows its last one is then at 239, the
    // bottom of the screen. At either end it rests until the direction points back inwards.
    const Case cases[] = {{50, true, 49}, {1, true, 0}, {0, true, 0},     {0, false, 1},
                          {50, false, 51}, {209, false, 210}, {210, false, 210}, {210, true, 209}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.y << (c.up ? " up" : " down"));
        game.p1_y = c.y;
        game.p2_y = c.y;
        game.p1_up = c.up;
        game.p2_up = c.up;
        park_blocks();
        battle_pass(game);
        EXPECT_EQ(game.p1_y, c.after);
        EXPECT_EQ(game.p2_y, c.after);
    }
}

TEST_F(DuelTest, CharactersAreDrawnFromTheirGridsBeforeTheyMove)
{
    // Each cell becomes one pixel, offset by the character's position: cell (0, 29) at y 20 lands
    // on (0, 49), and player 2's cells start at x 270. Moving before drawing would put the first
    // at y 48 instead.
    game.p1_grid[0][29] = true;
    game.p1_grid[48][0] = true;
    game.p2_grid[0][0] = true;
    game.p2_grid[49][29] = true;  // never drawable on a pad, but shown if set
    game.p1_y = 20;
    game.p2_y = 200;
    game.p1_up = true;
    game.p2_up = false;
    park_blocks();
    battle_pass(game);
    EXPECT_EQ(pixel_at(tmp_screen, 0, 49), BLACK);
    EXPECT_EQ(pixel_at(tmp_screen, 48, 20), BLACK);
    EXPECT_EQ(pixel_at(tmp_screen, 270, 200), BLACK);
    EXPECT_EQ(pixel_at(tmp_screen, 319, 229), BLACK);
    // The count starts at y 16 to leave out the points line above.
    EXPECT_EQ(count_black(tmp_screen, 0, 16, 49, 80), 2);
    EXPECT_EQ(game.p1_y, 19);
    EXPECT_EQ(game.p2_y, 201);
}

TEST_F(DuelTest, ControlStepOrderLetsHeldDownAndHeldYWin)
{
    struct Case {
        const char *what;
        Uint8 up_pressed, up_held, down_held, x_held, y_held;
        bool p1_before, p2_before;
        bool p1_after, p2_after;
    };
    // Up acts on the press, Down, X and Y while held. Up and Down steer player 1, Y and X player
    // 2; where both of a pair apply, Down and Y decide because their effect comes last. With
    // nothing pressed the directions stay.
    const Case cases[] = {
        {"Up pressed", 1, 1, 0, 0, 0, false, false, true, false},
        {"Up held only", 0, 1, 0, 0, 0, false, false, false, false},
        {"Up pressed, Down held", 1, 1, 1, 0, 0, false, false, false, false},
        {"Down held", 0, 0, 1, 0, 0, true, true, false, true},
        {"X held", 0, 0, 0, 1, 0, true, true, true, false},
        {"Y held", 0, 0, 0, 0, 1, false, false, false, true},
        {"X and Y held", 0, 0, 0, 1, 1, false, false, false, true},
        {"nothing", 0, 0, 0, 0, 0, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_pad();
        // Pressed and held are separate entries, written directly here so that a case can have one
        // without the other.
        pad[PAD_UP + PAD_PRESSED] = c.up_pressed;
        pad[PAD_UP] = c.up_held;
        pad[PAD_DOWN] = c.down_held;
        pad[PAD_X] = c.x_held;
        pad[PAD_Y] = c.y_held;
        game.p1_up = c.p1_before;
        game.p2_up = c.p2_before;
        control_step(game);
        EXPECT_EQ(game.p1_up, c.p1_after);
        EXPECT_EQ(game.p2_up, c.p2_after);
    }
}

TEST_F(DuelTest, ADirectionChangeFirstMovesTheCharacterInTheNextPass)
{
    show_only(game, "battle");
    park_blocks();
    SDL_GetKeyState(NULL)[SDLK_UP] = 1;
    game_pass(game);
    // The battle moves the character before the controls are read, so it still goes down one pixel
    // although p1_up is already set. The new direction outlasts the released key and brings it
    // back to 50.
    EXPECT_EQ(game.p1_y, 51);
    EXPECT_TRUE(game.p1_up);
    release_keys();
    game_pass(game);
    EXPECT_EQ(game.p1_y, 50);
}

// ---- battle: blocks

TEST_F(DuelTest, RespawnDrawsFiveRandomNumbersInOrderAndDoesNotDraw)
{
    // Seeding twice with the same value replays the sequence, so r holds the numbers the respawn
    // will draw. This only works if nothing else calls rand() in between, and it fixes the order:
    // y, x, height, width, speed.
    srand(1);
    int r[5];
    for (int &v : r)
        v = rand();
    srand(1);
    steine k;
    block_step(k);
    EXPECT_TRUE(k.getActive());
    EXPECT_EQ(k.getY(), -(r[0] % 100));
    EXPECT_EQ(k.getX(), 250 - r[1] % 180);
    EXPECT_EQ(k.getHeight(), 20 - r[2] % 15);
    EXPECT_EQ(k.getWidth(), 20 - r[3] % 15);
    EXPECT_EQ(count_black(tmp_screen, 0, 0, 319, 239), 0);
    int y = k.getY();
    block_step(k);
    // The fifth number is the speed, 2 - r[4] % 2, and shows only as the distance of the next
    // step.
    EXPECT_EQ(k.getY(), y + 2 - r[4] % 2);
}

TEST_F(DuelTest, RespawnsStayInTheirRanges)
{
    std::set<int> ys, xs, heights, widths, speeds;
    // The least likely values are the 180 x positions, each drawn about 17 times on average in
    // 3000 respawns, enough to expect every one to turn up.
    for (int n = 0; n < 3000; n++) {
        steine k;
        block_step(k);
        ASSERT_TRUE(k.getActive());
        ys.insert(k.getY());
        xs.insert(k.getX());
        heights.insert(k.getHeight());
        widths.insert(k.getWidth());
        int y = k.getY();
        // One step taken by hand reveals the speed as a change in y.
        k.incY();
        speeds.insert(k.getY() - y);
    }
    EXPECT_EQ(*ys.begin(), -99);
    EXPECT_EQ(*ys.rbegin(), 0);
    EXPECT_EQ(ys.size(), 100u);
    EXPECT_EQ(*xs.begin(), 71);
    EXPECT_EQ(*xs.rbegin(), 250);
    EXPECT_EQ(xs.size(), 180u);
    EXPECT_EQ(heights, (std::set<int>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(widths, heights);
    EXPECT_EQ(speeds, (std::set<int>{1, 2}));
}

TEST_F(DuelTest, BlockOutlineIsHeightAcrossAndWidthDownAndHiddenAboveTheScreen)
{
    steine k;
    k.setActive(true);
    k.setX(100);
    k.setY(48);
    k.setHeight(20);
    k.setWidth(6);
    k.setSpeed(2);
    block_step(k);
    EXPECT_EQ(k.getY(), 50);
    EXPECT_TRUE(all_of(tmp_screen, 100, 50, 120, 50, BLACK));
    EXPECT_TRUE(all_of(tmp_screen, 100, 56, 120, 56, BLACK));
    EXPECT_TRUE(all_of(tmp_screen, 120, 50, 120, 56, BLACK));
    EXPECT_EQ(pixel_at(tmp_screen, 100, 57), WHITE);
    EXPECT_EQ(pixel_at(tmp_screen, 121, 50), WHITE);
    // Both ends of each side are drawn, so a height of 20 gives lines of 21 pixels. The two sides
    // add the 5 rows between them: 42 + 10 = 52.
    EXPECT_EQ(count_black(tmp_screen, 0, 0, 319, 239), 2 * 21 + 2 * 5);

    putfilledrect(tmp_screen, 0, 0, 240, 320, WHITE);
    // After the step the block is at y -1 and its lower line would be at y 5, yet none of it is
    // drawn: a negative top hides the whole block.
    k.setY(-3);
    block_step(k);
    EXPECT_EQ(k.getY(), -1);
    EXPECT_EQ(count_black(tmp_screen, 0, 0, 319, 239), 0);
    block_step(k);
    EXPECT_EQ(pixel_at(tmp_screen, 100, 1), BLACK);
}

TEST_F(DuelTest, BlocksRetireWhenTheirBottomReachesY238AndRespawnNextPass)
{
    struct Case {
        int y_before;
        int width;
        bool active;
    };
    // The bottom is y after the step plus width, since width is the extent down: 226 + 1 + 10 =
    // 237 stays, 227 + 1 + 10 = 238 retires. The height of 8 plays no part.
    const Case cases[] = {{226, 10, true}, {227, 10, false}, {230, 6, true}, {231, 6, false}, {300, 20, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "y " << c.y_before << " width " << c.width);
        putfilledrect(tmp_screen, 0, 0, 240, 320, WHITE);
        steine k;
        k.setActive(true);
        k.setX(100);
        k.setY(c.y_before);
        k.setHeight(8);
        k.setWidth(c.width);
        k.setSpeed(1);
        block_step(k);
        EXPECT_EQ(k.getActive(), c.active);
        // drawn in the pass that retires it
        if (c.y_before + 1 < 240) {
            // The guard above keeps the case at y 301 from reading a pixel below the surface.
            EXPECT_EQ(pixel_at(tmp_screen, 100, c.y_before + 1), BLACK);
        }
        if (!c.active) {
            block_step(k);
            EXPECT_TRUE(k.getActive());
            EXPECT_LE(k.getY(), 0);
        }
    }
}

TEST_F(DuelTest, ShotsHitBlocksByTheSwappedHitBox)
{
    struct Case {
        const char *what;
        int player;
        int x_after, y;
        int height, width;
        bool hit;
    };
    // the block stands at (150, 100)
    const Case cases[] = {
        {"on the outline only", 1, 160, 98, 20, 6, false},
        {"in the hit box, below the outline", 1, 148, 112, 20, 6, true},
        {"touching the hit box's right side", 1, 156, 100, 20, 6, false},
        {"touching the hit box's left side", 1, 142, 112, 20, 6, false},
        {"touching the hit box's bottom", 1, 150, 120, 20, 6, false},
        {"just in the hit box's bottom row", 1, 150, 119, 20, 6, true},
        {"square block, where drawn", 1, 156, 105, 10, 10, true},
        {"player 2, outline only", 2, 162, 100, 20, 6, false},
        {"player 2, in the hit box", 2, 154, 118, 20, 6, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        park_blocks();
        place_block(0, 150, 100, c.height, c.width, 0);
        bullet &s = c.player == 1 ? game.p1_shots[0] : game.p2_shots[0];
        place_shot(s, c.player == 1 ? c.x_after - 2 : c.x_after + 2, c.y);
        battle_pass(game);
        EXPECT_EQ(s.getActive(), !c.hit);
        EXPECT_EQ(game.blocks[0].getActive(), !c.hit);
        // A block gives its shooter 10 points and takes none from the other player, unlike a hit
        // on a character.
        EXPECT_EQ(c.player == 1 ? game.points1 : game.points2, c.hit ? 10 : 0);
        EXPECT_EQ(c.player == 1 ? game.points2 : game.points1, 0);
    }
}

TEST_F(DuelTest, BlocksRetiredEarlierInThePassStillTakeHits)
{
    // retired at the bottom in its block step, then hit by both players
    park_blocks();
    // With speed 0 the bottom is at 230 + 10 = 240, past 238, so the block step retires it before
    // the shots are compared with it.
    place_block(0, 150, 230, 10, 10, 0);
    place_shot(game.p1_shots[0], 146, 228);
    place_shot(game.p2_shots[0], 156, 232);
    battle_pass(game);
    EXPECT_FALSE(game.blocks[0].getActive());
    EXPECT_FALSE(game.p1_shots[0].getActive());
    EXPECT_FALSE(game.p2_shots[0].getActive());
    EXPECT_EQ(game.points1, 10);
    EXPECT_EQ(game.points2, 10);
    // both shots were drawn before the shot-versus-block pass retired them
    EXPECT_EQ(pixel_at(tmp_screen, 148 + 4, 228), BLACK);
    EXPECT_EQ(pixel_at(tmp_screen, 154, 232 + 4), BLACK);

    // retired by one shot, then hit by the next of the same player
    SetUp();
    park_blocks();
    place_block(0, 150, 100, 10, 10, 0);
    place_shot(game.p1_shots[0], 146, 102);
    // The second shot uses slot 3, so the hit does not depend on neighbouring slots. After its
    // step it is at (150, 104), inside the same block, and scores its own 10 points.
    place_shot(game.p1_shots[3], 148, 104);
    battle_pass(game);
    EXPECT_FALSE(game.p1_shots[0].getActive());
    EXPECT_FALSE(game.p1_shots[3].getActive());
    EXPECT_EQ(game.points1, 20);

    // a shot that has hit hits nothing more
    SetUp();
    park_blocks();
    place_block(0, 150, 100, 10, 10, 0);
    // The shot steps to (150, 104) and overlaps both blocks. The lower index is tested first and
    // uses the shot up, so block 1 stays.
    place_block(1, 152, 102, 10, 10, 0);
    place_shot(game.p1_shots[0], 148, 104);
    battle_pass(game);
    EXPECT_EQ(game.points1, 10);
    EXPECT_FALSE(game.blocks[0].getActive());
    EXPECT_TRUE(game.blocks[1].getActive());
}

TEST_F(DuelTest, ABlockHitByAShotIsStillSeenInThatFrameAndGoneFromTheNext)
{
    reach_battle();
    park_blocks();
    // outlined from (150, 100) to (170, 106); the shot, after its step at
    // (148, 104), overlaps the hit box near the outline's left end
    place_block(0, 150, 100, 20, 6, 0);
    // The ring around (148, 104) reaches x 152, which is why the checks of the outline begin at
    // 153.
    place_shot(game.p1_shots[0], 146, 104);
    pass();
    ASSERT_FALSE(game.blocks[0].getActive());
    EXPECT_EQ(game.points1, 10);
    // the part of the outline clear of the shot's ring
    EXPECT_TRUE(all_of(screen, 153, 100, 170, 100, BLACK));
    EXPECT_TRUE(all_of(screen, 153, 106, 170, 106, BLACK));
    EXPECT_TRUE(all_of(screen, 170, 100, 170, 106, BLACK));
    pass();
    EXPECT_TRUE(all_of(screen, 153, 100, 170, 106, WHITE));
}

TEST_F(DuelTest, FirstBattleRespawnsEveryBlockInOrderAboveTheScreen)
{
    srand(1);
    // Five numbers per block in block order, so block j begins at r[5 * j]: block 2 takes its y
    // from r[10] and its x from r[11].
    int r[50];
    for (int &v : r)
        v = rand();
    srand(1);
    battle_pass(game);
    for (int j = 0; j < BLOCK_COUNT; j++) {
        SCOPED_TRACE(j);
        const steine &k = game.blocks[j];
        EXPECT_TRUE(k.getActive());
        EXPECT_EQ(k.getY(), -(r[5 * j] % 100));
        EXPECT_EQ(k.getX(), 250 - r[5 * j + 1] % 180);
    }
    // nothing but the points lines is drawn
    EXPECT_EQ(count_black(tmp_screen, 0, 20, 319, 239), 0);
}

}  // namespace
