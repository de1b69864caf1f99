// The game as the handheld program compiles it: what its pass does
// differently from the desktop's, which is only how long it sleeps.
#include "game_test.h"
#include "pass_standins.h"

using namespace game_test;

namespace {

class WizPassTest : public GameTest {};

TEST_F(WizPassTest, EveryPassSleepsOneMillisecondOnceAfterItsPresent)
{
    // the stylus alone leads through the screens: no joystick here
    struct Step {
        int stylus_x, stylus_y;  // reported before the pass, or -1
        const char *after;
    };
    const Step steps[] = {
        {-1, -1, "menu"},
        {90, 115, "info"},
        {-1, -1, "info"},
        {260, 215, "menu"},
        {90, 145, "credits"},
        {260, 215, "menu"},
        {90, 85, "draw_player1"},
        {-1, -1, "draw_player1"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.after);
        if (step.stylus_x >= 0)
            push_motion(step.stylus_x, step.stylus_y);
        EXPECT_EQ(pass_standins::sleeps_of([&] { pass(); }), "1 ms after 1 present");
        EXPECT_EQ(screen_of(game), step.after);
    }
}

}  // namespace
