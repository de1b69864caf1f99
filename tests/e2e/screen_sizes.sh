#!/usr/bin/env bash
# The program on a large screen (E2E_X_SCREEN, run at 1920x1080 and at
# 1366x768), where its window takes the largest whole scale k that fits nine
# tenths of the screen (E2E_SCALE, 4 and 2):
#   - the window is 320k x 240k and shows the menu at k: every k x k block one
#     colour, the picture scaled down equal to the frame, 0 pixels off;
#   - the first and the last window pixel of a game pixel's block act at that
#     game pixel, the next block's at the next one: the menu's cursor, a
#     menu zone's edge and two pad cells;
#   - resized to 1000x740 (k 3, borders 20 and 10) and to 1001x761 (k 3,
#     borders of 20.5 rounded down to 20), the picture stands at the largest
#     k, centred, black around it, and the pointer over the border reaches
#     the game as nothing;
#   - F11 and Alt+Return take it to full screen at the screen's size and
#     back to the window it was, each switch drawing nothing on the pad
#     although SDL moves the pointer; the next real move draws again;
#   - --scale 1 gives the original 320x240 window, --scale 3 one of 960x720,
#     --fullscreen starts in full screen; --help prints the usage; a bad or
#     unknown argument (or --host, --join without their values, or both
#     together) gives one line naming it and the usage, and status
#     64, with no window and without SDL started.
source "$(dirname "$0")/rig.sh" "screen_sizes_${E2E_X_SCREEN%x*}"

screen_w=${X_SCREEN%%x*}
rest=${X_SCREEN#*x}
screen_h=${rest%%x*}

# expect_size W H: the window's size on the screen.
expect_size() {
    local WINDOW= X= Y= WIDTH= HEIGHT= SCREEN=
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
    [ -n "$WIDTH" ] || fail "xdotool getwindowgeometry $window"
    [ "${WIDTH}x$HEIGHT" = "$1x$2" ] || fail "the window is ${WIDTH}x$HEIGHT, expected $1x$2"
    log "the window is ${WIDTH}x$HEIGHT"
}

# wait_size W H: until the window has that size (a switch takes a moment;
# sdl12-compat may make a new window for it).
wait_size() {
    local i id WINDOW= X= Y= WIDTH= HEIGHT= SCREEN=
    for i in $(seq 100); do
        id=$(xdotool search --onlyvisible --class quarryclash 2>/dev/null | head -n 1)
        [ -n "$id" ] && window=$id && export E2E_WINDOW=$id
        eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
        [ "${WIDTH}x$HEIGHT" = "$1x$2" ] && { log "the window is ${WIDTH}x$HEIGHT"; return 0; }
        sleep 0.05
    done
    fail "the window stayed ${WIDTH}x$HEIGHT, expected $1x$2"
}

# at K LEFT TOP: the looks that follow expect the picture at K from (LEFT, TOP).
at() {
    export E2E_SCALE=$1 E2E_ORIGIN=$2,$3
}

# In full screen the real SDL 1.2 shows the picture in a window of its own,
# not in the one it made first: full-screen looks read the whole screen.
# sdl12-compat (SDL2) keeps its one window and sizes it to the screen, but
# leaves it where it stood: with no window manager to do it, the test puts
# it in the screen's corner.
root=
root_window() {
    root=$(xwininfo -root 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
    [ -n "$root" ] || fail "xwininfo -root gave no window id"
}
look_at_screen() {
    case ${rig_sdl%% *} in
    1.2.[5-9][0-9]) xdotool windowmove "$window" 0 0 || fail "xdotool windowmove" ;;
    esac
    export E2E_WINDOW=$root
}
look_at_window() {
    export E2E_WINDOW=$window
}

# raw X Y: the pointer to window pixel (X, Y).
raw() {
    xdotool mousemove --window "$window" "$1" "$2" || fail "xdotool mousemove $1 $2"
}

quit_game() {
    raw 0 0
    xdotool key ctrl+c || fail "xdotool key ctrl+c"
    wait_exit 10
    expect_status 0
}

start_x
root_window

# ---- the default window ---------------------------------------------------------
start_game
find_window
expect_size $((320 * K)) $((240 * K))
expect 10 "the menu at $K" menu 0 0
expect_joystick_message

# the first and the last window pixel of game pixel (20, 30), then the next
raw $((20 * K)) $((30 * K))
expect 5 "the cursor at (20, 30) from the block's first pixel" menu 20 30
raw $((20 * K + K - 1)) $((30 * K + K - 1))
expect 5 "the cursor at (20, 30) from the block's last pixel" menu 20 30
raw $((21 * K)) $((31 * K))
expect 5 "the cursor at (21, 31) from the next block" menu 21 31
# "Game Info" counts for 85 < x <= 94: game pixel 85 is just outside
raw $((85 * K + K - 1)) $((115 * K))
expect 5 "the cursor at (85, 115), just left of Game Info" menu 85 115
raw $((86 * K)) $((115 * K))
expect 5 "Game Info from game pixel 86" info
move 265 215
expect 5 "the menu from the back button" menu 265 215

# "Start Game" at (90, 85) marks cell (13, 9); game pixel 15 is cell 0, 16 cell 1
move 90 85
expect 5 "player 1's pad with cell (13, 9)" pad1 13,9
raw $((15 * K + K - 1)) $((31 * K))
expect 5 "cell (0, 0) from the last pixel of game pixel 15" pad1 "13,9 0,0"
raw $((16 * K)) $((31 * K))
expect 5 "cell (1, 0) from the first pixel of game pixel 16" pad1 "13,9 0,0 1,0"
cells="13,9 0,0 1,0"

# ---- resized ---------------------------------------------------------------------
resize_to() {
    # where a window manager would keep it: on the screen (sdl12-compat
    # centres the first window, and a larger one would reach past the edge)
    xdotool windowmove "$window" 0 0 || fail "xdotool windowmove"
    xdotool windowsize "$window" "$1" "$2" || fail "xdotool windowsize $1 $2"
    wait_size "$1" "$2"
}

resize_to 1000 740
at 3 20 10
expect 5 "the pad at 3 in 1000x740, borders 20 and 10" pad1 "$cells"
# the border: nothing, even where the picture's own pixels would be a cell
raw 10 400
raw 500 20
raw 995 735
sleep 0.2
expect_now "the pad unchanged with the pointer over the border" pad1 "$cells"
# game pixel (100, 100) is window pixel (20 + 300, 10 + 300): cell (15, 11)
raw 320 310
cells+=" 15,11"
expect 5 "cell (15, 11) from window pixel (320, 310)" pad1 "$cells"

resize_to 1001 761
at 3 20 20
expect 5 "the pad at 3 in 1001x761, borders rounded down to 20" pad1 "$cells"
raw 19 400
sleep 0.2
expect_now "the pad unchanged from the border's last column" pad1 "$cells"
# game pixel (40, 130): window (140, 410), cell (5, 16)
raw 140 410
cells+=" 5,16"
expect 5 "cell (5, 16) from window pixel (140, 410)" pad1 "$cells"

# ---- full screen and back ---------------------------------------------------------
full_k=$((screen_w / 320 < screen_h / 240 ? screen_w / 320 : screen_h / 240))
full_left=$(((screen_w - 320 * full_k) / 2))
full_top=$(((screen_h - 240 * full_k) / 2))
for keys in F11 alt+Return; do
    # keys go where the pointer is: over the border, which takes it as nothing
    raw 0 0
    xdotool key "$keys" || fail "xdotool key $keys"
    wait_size "$screen_w" "$screen_h"
    at "$full_k" "$full_left" "$full_top"
    look_at_screen
    expect 5 "full screen by $keys: the pad at $full_k, centred" pad1 "$cells"
    sleep 0.3
    expect_now "nothing drawn by going full screen with $keys" pad1 "$cells"
    if [ "$keys" = F11 ]; then
        # the pointer in full screen: game pixel (200, 100), cell (31, 11)
        xdotool mousemove $((full_left + 200 * full_k)) $((full_top + 100 * full_k)) ||
            fail "xdotool mousemove"
        cells+=" 31,11"
        expect 5 "cell (31, 11) from the pointer in full screen" pad1 "$cells"
    fi
    look_at_window
    xdotool key "$keys" || fail "xdotool key $keys"
    wait_size 1001 761
    at 3 20 20
    expect 5 "the window again after $keys" pad1 "$cells"
    sleep 0.3
    expect_now "nothing drawn by leaving full screen with $keys" pad1 "$cells"
done
# the pointer, wherever SDL left it, counts again once it moves
raw 140 410
raw 200 410
cells+=" 8,16"
expect 5 "cell (8, 16) from a move after the switches" pad1 "$cells"
quit_game
unset E2E_ORIGIN
export E2E_SCALE=$K

# ---- the command line -------------------------------------------------------------
game_args=(--scale 1)
start_game
find_window
expect_size 320 240
expect 10 "the menu in the original window" --scale 1 menu 0 0
quit_game

game_args=(--scale=3)
start_game
find_window
expect_size 960 720
expect 10 "the menu at --scale=3" --scale 3 menu 0 0
quit_game

game_args=(--fullscreen)
start_game
starts_full_screen=yes find_window
expect_size "$screen_w" "$screen_h"
at "$full_k" "$full_left" "$full_top"
look_at_screen
expect 10 "the menu starting in full screen" menu 0 0
look_at_window
xdotool key F11 || fail "xdotool key F11"
wait_size $((320 * K)) $((240 * K))
at "$K" 0 0
expect 10 "the window of k after --fullscreen" menu 0 0
quit_game
unset E2E_ORIGIN
export E2E_SCALE=$K

game_args=(--help)
start_game
wait_exit 10
expect_status 0
grep -q '^usage: quarryclash \[--scale K\] \[--fullscreen\] \[--host URL \[--open\] | --join URL CODE|any\] \[--help\]$' \
    "$rig_out/game.stdout" ||
    fail "--help printed no usage line"
[ ! -s "$rig_out/game.stderr" ] || fail "--help wrote to stderr"

# ARGUMENTS|WORD: the line must name WORD
for bad in "--scale 0|'0'" "--scale x|'x'" "--scale 2.5|'2.5'" "--scale 33|'33'" "--scale -2|'-2'" \
           "--scale|'--scale'" "--scale=|''" "--full|'--full'" "-h|'-h'" "extra|'extra'" \
           "--fullscreen --bogus|'--bogus'" "--host|'--host'" "--join ws://127.0.0.1:1/relay|'--join'" \
           "--host ws://127.0.0.1:1/relay --join ws://127.0.0.1:1/relay 2345-6789|'--host'" \
           "--open --join ws://127.0.0.1:1/relay any|'--open'"; do
    read -ra game_args <<<"${bad%|*}"
    start_game
    wait_exit 10
    expect_status 64
    lines=$(wc -l <"$rig_out/game.stderr")
    [ "$lines" = 1 ] || fail "${bad%|*}: $lines lines on stderr, expected one"
    grep -qF -- "${bad#*|}" "$rig_out/game.stderr" || fail "${bad%|*}: the line does not name ${bad#*|}"
    grep -qF -- "usage: quarryclash [--scale K] [--fullscreen] [--host URL [--open] | --join URL CODE|any] [--help]" \
        "$rig_out/game.stderr" ||
        fail "${bad%|*}: the line has no usage"
    [ -z "$(xdotool search --class quarryclash 2>/dev/null)" ] || fail "${bad%|*}: a window opened"
    log "${bad%|*}: status 64, $(cat "$rig_out/game.stderr")"
done
log "passed"
