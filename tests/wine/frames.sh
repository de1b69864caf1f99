#!/usr/bin/env bash
# The Windows program shows what the Linux program shows: under the same X
# server and for the same pointer and keys, quarryclash.exe under Wine and
# the Linux build present the same frames, compared in RGB565 (0 pixels may
# differ), on the menu, the information and credits screens and both pads.
# (The battle is not among them: its blocks come from the C library's rand,
# whose sequence differs between msvcrt and glibc.)
source "$(dirname "$0")/../e2e/rig.sh" win_frames
source "$(dirname "$0")/wine_rig.sh"

# look LABEL NAME SCENE...: waits until the window shows the scene (drawn by
# the game's primitives) and keeps that look as $rig_out/LABEL-NAME.ppm.
look() {
    local label=$1 name=$2
    shift 2
    expect 20 "$name ($label)" --save "$rig_out/$label-$name.ppm" "$@"
}

# play LABEL: one run of the program just started, through the screens.
play() {
    local label=$1 t0=${EPOCHREALTIME/./}
    find_window
    park
    look "$label" menu menu "$PARK_X" "$PARK_Y"
    move 90 115
    look "$label" info info
    move 260 215
    look "$label" menu-again menu 260 215
    move 90 145
    look "$label" credits credits
    move 260 215
    expect 20 "the menu ($label)" menu 260 215
    move 90 85
    look "$label" pad-first pad1 13,9
    move 100 100
    look "$label" pad pad1 "13,9 15,11"
    # player 1's last position marks the same cell on player 2's pad
    press x
    look "$label" pad2 pad2 15,11
    "$E2E_WM_CLOSE" "$window" || fail "closing the window ($label)"
    log "$label run: $(( (${EPOCHREALTIME/./} - t0) / 1000 )) ms"
}

start_x
start_linux_game
play linux
wait_exit 10
expect_status 0

make_prefix
unpack "$rig_out/unpacked"
start_windows_game
play windows
wait_windows_exit
expect_status 0

for name in menu info menu-again credits pad-first pad pad2; do
    same_frames "$rig_out/linux-$name.ppm" "$rig_out/windows-$name.ppm" "frame '$name', Linux and Windows"
done
log "passed"
