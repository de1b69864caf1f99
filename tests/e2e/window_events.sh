#!/usr/bin/env bash
# The enlarged window (k = 4 on a 1920x1080 screen) and what a desktop does
# to it, each a case where the window once went wrong:
#   - its title is "Quarry Clash" (offline, no room names it);
#   - another window mapped over it and taken away, and the window moved off
#     the screen and back: the still Game Info screen is whole again within
#     a moment, although nothing in the game changed;
#   - right after going full screen, and right after coming back, one single
#     jump of the pointer (a tap of a touch screen or a pen) acts on the pad,
#     while what SDL reports of its own moving the pointer draws nothing;
#   - quick taps of F11, then of Alt+Return, four of each key in a row: every
#     one switches, the first after coming back to the window too.
E2E_X_SCREEN=1920x1080x24
E2E_SCALE=4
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

# wait_window W H: until the game's window (sdl12-compat may make a new one)
# is on the screen with that size (10 s: a loaded machine takes its time over
# a switch).
wait_window() {
    local i id
    for i in $(seq 200); do
        id=$(xdotool search --onlyvisible --class quarryclash 2>/dev/null | head -n 1)
        if [ -n "$id" ]; then
            window=$id
            geometry
            [ "${win_w}x$win_h" = "$1x$2" ] && return 0
        fi
        sleep 0.05
    done
    fail "the window stayed ${win_w}x$win_h, expected $1x$2"
}

# raw X Y: the pointer to window pixel (X, Y).
raw() {
    xdotool mousemove --window "$window" "$1" "$2" || fail "xdotool mousemove $1 $2"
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

# ---- the pointer right after a switch --------------------------------------------
move 265 215
expect 5 "the menu from the back button" menu 265 215
# Start Game: the pad marks the cell under the pointer
move 90 85
expect 5 "player 1's pad with cell (13, 9)" pad1 13,9
cells="13,9"
root=$(xwininfo -root 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
screen_w=${X_SCREEN%%x*}
rest=${X_SCREEN#*x}
screen_h=${rest%%x*}
full_k=$((screen_w / 320 < screen_h / 240 ? screen_w / 320 : screen_h / 240))
full_left=$(((screen_w - 320 * full_k) / 2))
full_top=$(((screen_h - 240 * full_k) / 2))
# One jump of the pointer, with no move before it, right after each switch.
xdotool key F11 || fail "xdotool key F11"
wait_window "$screen_w" "$screen_h"
# (sdl12-compat leaves its full-screen window where the window stood: with
# no window manager to do it, the test puts it in the corner)
case ${rig_sdl%% *} in
1.2.[5-9][0-9]) xdotool windowmove "$window" 0 0 || fail "xdotool windowmove" ;;
esac
export E2E_WINDOW=$root E2E_ORIGIN=$full_left,$full_top E2E_SCALE=$full_k
expect 5 "full screen" pad1 "$cells"
# game pixel (200, 100): cell (31, 11)
xdotool mousemove $((full_left + 200 * full_k)) $((full_top + 100 * full_k)) || fail "xdotool mousemove"
cells+=" 31,11"
expect 2 "cell (31, 11) from one jump right after going full screen" pad1 "$cells"
xdotool key F11 || fail "xdotool key F11"
wait_window 1280 960
export E2E_WINDOW=$window E2E_ORIGIN=0,0 E2E_SCALE=$K
# game pixel (40, 130): cell (5, 16)
raw $(px 40) $(px 130)
cells+=" 5,16"
expect 2 "cell (5, 16) from one jump right after leaving full screen" pad1 "$cells"

# ---- quick taps of the switch --------------------------------------------------
# xdotool's key is down some milliseconds, less than a pass: each tap must
# switch, the first one right after coming back to the window too. (Keys go
# to the window under the pointer: the real SDL leaves it at the screen's
# centre, over the window.)
for keys in F11 F11 F11 F11 alt+Return alt+Return alt+Return alt+Return; do
    xdotool key "$keys" || fail "xdotool key $keys"
    wait_window "$screen_w" "$screen_h"
    xdotool key "$keys" || fail "xdotool key $keys"
    wait_window 1280 960
done
log "8 taps each way switched"

quit_game
log "passed"
