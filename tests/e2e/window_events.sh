#!/usr/bin/env bash
# The enlarged window (k = 2 on a 1366x768 screen) and what a desktop does to
# it, each a case where the window once went wrong:
#   - its title is "Quarry Clash" (offline, no room names it);
#   - another window mapped over it and taken away, and the window moved off
#     the screen and back: the still Game Info screen is whole again within
#     a moment, although nothing in the game changed;
E2E_X_SCREEN=1366x768x24
E2E_SCALE=2
source "$(dirname "$0")/rig.sh" window_events

[ -n "${E2E_COVER_WINDOW:-}" ] || fail "E2E_COVER_WINDOW is not set (run the test through ctest)"

# geometry: sets win_x, win_y, win_w, win_h from the window's place on the
# screen.
geometry() {
    local WINDOW= X= Y= WIDTH= HEIGHT= SCREEN=
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
    [ -n "$WIDTH" ] || fail "xdotool getwindowgeometry $window"
    win_x=$X win_y=$Y win_w=$WIDTH win_h=$HEIGHT
}

quit_game() {
    park
    xdotool key ctrl+c || fail "xdotool key ctrl+c"
    wait_exit 10
    expect_status 0
}

start_x
start_game
find_window
expect 10 "the menu at $K" menu 0 0

title=$(xdotool getwindowname "$window" 2>/dev/null)
[ "$title" = "Quarry Clash" ] || fail "the window's title is '$title', expected 'Quarry Clash'"
log "the window's title is '$title'"

# ---- what the system took away is drawn again --------------------------------------
move 90 115
expect 5 "Game Info" info
# the pointer stays over the game, away from the covering window
park
geometry
"$E2E_COVER_WINDOW" $((win_x + 40)) $((win_y + 30)) $((win_w - 200)) $((win_h - 150)) 200 ||
    fail "covering the window"
expect 1 "Game Info whole again after a window over it went away" info
xdotool windowmove "$window" -3000 -3000 || fail "xdotool windowmove off the screen"
sleep 0.2
xdotool windowmove "$window" "$win_x" "$win_y" || fail "xdotool windowmove back"
expect 1 "Game Info whole again after the window came back on the screen" info

quit_game
log "passed"
