#!/usr/bin/env bash
# A 320x240 window is tiny on a large screen. sdl12-compat enlarges it when
# SDL12COMPAT_WINDOW_SCALING=N is set, and with SDL12COMPAT_SCALE_METHOD=nearest
# every game pixel becomes a sharp N x N block; the pointer is mapped back to
# the game's own 320x240. The game reads neither setting. This test plays the
# enlarged window:
#   - at 2 the window is 640x480, and scaled down by 2 it shows exactly the
#     frame of the unscaled window (the same look, pixel for pixel);
#   - window pixels (2x, 2y) and (2x + 1, 2y + 1) both act at game pixel
#     (x, y): the menu's cursor, a menu zone's edge, and a pad cell;
#   - at 3 the window is 960x720 and shows the menu the same way.
# The game's own scale yields to the setting: with it set, the game asks for
# the original window. The real SDL 1.2 knows no such setting: there the test
# is skipped.
E2E_X_SCREEN=1600x1200x24
source "$(dirname "$0")/rig.sh" window_scaling

case ${rig_sdl%% *} in
1.2.[5-9][0-9]) ;;
*)
    log "skipped: SDL ${rig_sdl%% *} is not sdl12-compat, which alone reads SDL12COMPAT_WINDOW_SCALING"
    exit 77
    ;;
esac

# expect_size W H: the window's size on the screen.
expect_size() {
    local WINDOW= X= Y= WIDTH= HEIGHT= SCREEN=
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
    [ -n "$WIDTH" ] || fail "xdotool getwindowgeometry $window"
    [ "${WIDTH}x$HEIGHT" = "$1x$2" ] || fail "the window is ${WIDTH}x$HEIGHT, expected $1x$2"
    log "the window is ${WIDTH}x$HEIGHT"
}

start_x

# ---- unscaled: the look to compare with ---------------------------------------
# (the game's own scale would take 4 on this screen)
game_args=(--scale 1)
start_game
find_window
expect_size 320 240
expect 10 "the unscaled menu" --save "$rig_out/menu-1x.ppm" menu 0 0
quit_game

# ---- at 2 ----------------------------------------------------------------------
# the setting alone: the game's own scale then stays 1
game_args=()
start_game SDL12COMPAT_WINDOW_SCALING=2 SDL12COMPAT_SCALE_METHOD=nearest
find_window
expect_size 640 480
expect 10 "the menu at 2, scaled down" --scale 2 --save "$rig_out/menu-2x-down.ppm" menu 0 0
cmp -s "$rig_out/menu-1x.ppm" "$rig_out/menu-2x-down.ppm" ||
    fail "the menu at 2, scaled down by 2, differs from the unscaled window's"
log "the menu at 2, scaled down by 2, equals the unscaled window's"
xdotool getwindowgeometry "$window" >/dev/null && import -window "$window" "$rig_out/menu-2x.png" ||
    fail "keeping the picture of the window at 2"

# both window pixels of a game pixel, on each axis
move 40 60
expect 5 "the cursor at game pixel (20, 30) from (40, 60)" --scale 2 menu 20 30
move 41 61
expect 5 "the cursor at game pixel (20, 30) from (41, 61)" --scale 2 menu 20 30
move 43 63
expect 5 "the cursor at game pixel (21, 31) from (43, 63)" --scale 2 menu 21 31

# "Game Info" counts for 85 < x <= 94: game pixel 85 is just outside, 86 inside
move 171 230
expect 5 "the menu with the cursor at (85, 115), just left of Game Info" --scale 2 menu 85 115
move 172 230
expect 5 "Game Info from window pixel (172, 230)" --scale 2 info
# its back button: 230 < x <= 299, 200 < y <= 229
move 531 430
expect 5 "the menu from the back button at (265, 215)" --scale 2 menu 265 215

# "Start Game" at game pixel (90, 85): the pad marks the cell under it
move 181 171
expect 5 "player 1's pad with cell (13, 9)" --scale 2 pad1 13,9
# the cell is (x - 10) / 6: game pixel 15 is cell 0, 16 is cell 1 (window
# pixels 31 and 32, on game row 31 of the pads' top row)
move 31 63
expect 5 "cell (0, 0) from window pixel (31, 63)" --scale 2 pad1 "13,9 0,0"
move 32 63
expect 5 "cell (1, 0) from window pixel (32, 63)" --scale 2 pad1 "13,9 0,0 1,0"
quit_game

# ---- at 3 ----------------------------------------------------------------------
start_game SDL12COMPAT_WINDOW_SCALING=3 SDL12COMPAT_SCALE_METHOD=nearest
find_window
expect_size 960 720
expect 10 "the menu at 3, scaled down" --scale 3 menu 0 0
move 272 347
expect 5 "the cursor at game pixel (90, 115) from (272, 347): Game Info" --scale 3 info
quit_game

log "passed"
