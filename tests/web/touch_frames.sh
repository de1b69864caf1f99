#!/usr/bin/env bash
# Strokes by a finger draw what strokes by the mouse draw: the Linux program
# under its own X server first, the menu's "Start Game" clicked, three
# strokes of the mouse with button 1 down over player 1's pad, X, one stroke
# over player 2's pad, each frame kept; then the web program on an emulated
# phone (touch.js strokes) by touch alone: a tap, the same strokes by a
# finger (with a second finger on the picture meanwhile, which must change
# nothing), the on-screen X, the stroke, the on-screen Y and Menu. Each
# canvas must equal the Linux frame, 0 pixels off in RGB565.
source "$(dirname "$0")/../e2e/rig.sh" web_touch_frames
source "$(dirname "$0")/../e2e/play.sh"

# The strokes, as pad cells (c, r) visited in order; a cell's stylus square
# has its middle at (6c + 13, 6r + 33). touch.js reads the same lists.
export TOUCH_STROKES="$(seq -s ' ' 5 34 | sed 's/[0-9]\+/&,8/g')
$(for i in $(seq 0 14); do printf '%d,%d ' $((8 + i)) $((12 + i)); done)
$(seq -s ' ' 2 28 | sed 's/[0-9]\+/40,&/g')"
export TOUCH_STROKE2="$(for i in $(seq 0 20); do printf '%d,%d ' $((30 - i)) $((5 + i / 2)); done)"

# stroke SECONDS CELLS...: button 1 down on the first cell, over the others
# with the button held, up on the last; each long enough for a pass
stroke() {
    local dwell=$1 cell args=() first=yes
    shift
    for cell in "$@"; do
        args+=(mousemove --window "$window" $((6 * ${cell%,*} + 13)) $((6 * ${cell#*,} + 33)) sleep "$dwell")
        if [ -n "$first" ]; then
            args+=(mousedown 1 sleep "$dwell")
            first=
        fi
    done
    xdotool "${args[@]}" mouseup 1 || fail "xdotool while stroking"
}

# strokes_on PAD GRID STROKES: the strokes (one a line), again slower if a
# pass missed a cell
strokes_on() {
    local pad=$1 grid=$2 line cells
    for dwell in 0.03 0.1; do
        while read -r line; do
            read -ra cells <<<"$line"
            stroke "$dwell" "${cells[@]}"
        done <<<"$3"
        "$E2E_SCREEN" --quiet check "$pad" "$grid" && return 0
        log "not every cell of the strokes is drawn yet: again, slower"
    done
}

start_x
start_game
find_window
park
expect 20 "the menu" menu "$PARK_X" "$PARK_Y"
move 90 85
xdotool click 1 || fail "xdotool click"
look linux tap pad1 13,9
grid1=$(union 13,9 $TOUCH_STROKES)
strokes_on pad1 "$grid1" "$TOUCH_STROKES"
look linux strokes pad1 "$grid1"
press x
look linux pad2 pad2 40,28
grid2=$(union 40,28 $TOUCH_STROKE2)
strokes_on pad2 "$grid2" "$TOUCH_STROKE2"
look linux pad2-strokes pad2 "$grid2"
"$E2E_WM_CLOSE" "$window" || fail "closing the window"
wait_exit 10
expect_status 0

WEB_LINUX_FRAMES=$rig_out node "$(dirname "$0")/touch.js" strokes || fail "the web program's frames by touch"
log "passed"
