#!/usr/bin/env bash
# The ARM program shows what the desktop program shows: under the same X
# server and for the same stylus input, the handheld build (under qemu-arm)
# and the desktop build present the same frames, pixel for pixel, on the
# menu, the information and credits screens and both players' pads. Player 1
# ends the pad with X: the key on the desktop, the button (joystick 0 through
# the buttons stand-in) on the ARM program.
source "$(dirname "$0")/../e2e/rig.sh" wiz_frames
source "$(dirname "$0")/rig.sh"

# look LABEL NAME LIMIT SCENE...: waits until the window shows the scene and
# keeps that look as $rig_out/LABEL-NAME.ppm.
look() {
    local label=$1 name=$2 limit=$3
    shift 3
    expect "$limit" "$name ($label)" --save "$rig_out/$label-$name.ppm" "$@"
}

confirm_desktop() { press x; }
confirm_wiz() { tap $BTN_X; }

# play LABEL [VARIABLE=VALUE...]: one run of the program in $E2E_GAME through
# the five screens, started with that environment; confirm_LABEL ends player
# 1's pad.
play() {
    local label=$1 t0=${EPOCHREALTIME/./}
    shift
    # off the window: the first frame has the stylus position of a fresh start
    xdotool mousemove 600 400 || fail "xdotool mousemove 600 400"
    start_game "$@"
    find_game_window
    look "$label" menu 60 menu 0 0
    move 90 115
    look "$label" info 20 info
    move 260 215
    look "$label" menu-again 20 menu 260 215
    move 90 145
    look "$label" credits 20 credits
    move 260 215
    expect 20 "the menu ($label)" menu 260 215
    move 90 85
    look "$label" pad-first 20 pad1 13,9
    move 100 100
    look "$label" pad 20 pad1 "13,9 15,11"
    "confirm_$label"
    look "$label" pad2-first 20 pad2 15,11
    move 200 150
    look "$label" pad2 20 pad2 "15,11 31,20"
    "$E2E_WM_CLOSE" "$window" || fail "closing the window"
    wait_exit 30
    expect_status 0
    log "$label run: $(( (${EPOCHREALTIME/./} - t0) / 1000 )) ms"
}

start_x
E2E_GAME=$WIZ_HOST_GAME play desktop
E2E_GAME=$WIZ_PROGRAM play wiz "${buttons_env[@]}"

for name in menu info menu-again credits pad-first pad pad2-first pad2; do
    if ! cmp -s "$rig_out/desktop-$name.ppm" "$rig_out/wiz-$name.ppm"; then
        differing=$(compare -metric AE "$rig_out/desktop-$name.ppm" "$rig_out/wiz-$name.ppm" \
                    "$rig_out/$name-diff.png" 2>&1 || true)
        fail "frame '$name': $differing pixels differ between the desktop and the ARM program"
    fi
    log "frame '$name': identical"
done
log "passed"
