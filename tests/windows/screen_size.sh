#!/usr/bin/env bash
# The Windows program on a large screen (Wine on a 1920x1080 X screen): its
# window at the largest whole scale that fits nine tenths of the screen, 4
# (1280x960), shows the menu with every game pixel a uniform 4x4 block and 0
# pixels off the frame; F11 takes it to full screen at the screen's size, the
# picture at 4 centred at (320, 60) with black around it, and F11 again
# back to the 1280x960 window; the pointer acts at game pixels throughout.
# The window's title is "Quarry Clash", and a white game pixel is the same
# colour on the screen in the window and in full screen (compared as they
# are, not in RGB565: Wine's 16-bit display mode widened white to F8FCF8
# where the window shows FFFFFF).
E2E_X_SCREEN=1920x1080x24
source "$(dirname "$0")/../e2e/rig.sh" win_screen_size
source "$(dirname "$0")/rig.sh"

start_x
root=$(xwininfo -root 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
[ -n "$root" ] || fail "xwininfo -root gave no window id"
make_prefix
unpack "$rig_out/unpacked"
start_windows_game
win_size=1280x960 find_window
export E2E_SCALE=4
title=$(xdotool getwindowname "$window" 2>/dev/null)
[ "$title" = "Quarry Clash" ] || fail "the window's title is '$title', expected 'Quarry Clash'"
log "the window's title is '$title'"

# colour_at WINDOW X Y: the pixel's colour as the screen shows it, #RRGGBB.
colour_at() {
    import -window "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n 1
}
# game pixel (265, 215) is the last pixel of its block, (1063, 863)
xdotool mousemove --window "$window" 1063 863 || fail "xdotool mousemove"
expect 20 "the menu at 4" menu 265 215
# game pixel (160, 5), white in the menu
window_white=$(colour_at "$window" 640 20)
[ -n "$window_white" ] || fail "reading a pixel of the window"
log "white in the window: $window_white"
xdotool mousemove --window "$window" 362 462 || fail "xdotool mousemove"
expect 10 "Game Info from window pixel (362, 462), game pixel (90, 115)" info
xdotool mousemove --window "$window" 1060 860 || fail "xdotool mousemove"
expect 10 "the menu again" menu 265 215

# full screen: Wine's window takes the whole screen; the screen is read
xdotool key F11 || fail "xdotool key F11"
export E2E_WINDOW=$root E2E_ORIGIN=320,60
expect 20 "full screen: the menu at 4, centred" menu 265 215
full_white=$(colour_at "$root" $((320 + 4 * 160)) $((60 + 4 * 5)))
[ "$full_white" = "$window_white" ] ||
    fail "white is $full_white in full screen, $window_white in the window"
log "white in full screen: $full_white"
# (the game lets the switch's own pointer reports pass first: a fifth of a
# second of passes)
sleep 0.5
xdotool mousemove $((320 + 4 * 90 + 3)) $((60 + 4 * 145 + 3)) || fail "xdotool mousemove"
expect 10 "Credits from the pointer in full screen" credits

xdotool key F11 || fail "xdotool key F11"
unset E2E_ORIGIN
win_size=1280x960 find_window
sleep 0.5
xdotool mousemove --window "$window" 1060 860 || fail "xdotool mousemove"
expect 20 "the window again: the menu at 4" menu 265 215
xdotool key ctrl+c || fail "xdotool key ctrl+c"
wait_windows_exit
expect_status 0
log "passed"
