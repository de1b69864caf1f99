#!/usr/bin/env bash
# One whole game as two players play it, and the start of the next one:
# menu, "Game Info" and back, "Credits" and back, "Start Game", a drawing
# from player 1 ended by X, the hand-over frame, one from player 2 ended by D
# (the desktop's Y), the battle with both characters where they stand,
# steering and shooting until player 1 passes 999 points, the victory screen,
# its back button, and a new game whose pads are blank and whose scores
# read 0. Control+C ends it. Every screen is kept as a picture in the build
# folder's screens/.
# E2E_SCALE other than 1: the same game in a window of that scale.
source "$(dirname "$0")/rig.sh" "whole_game${E2E_SCALE:+_at_$E2E_SCALE}"
source "$(dirname "$0")/play.sh"

# ---- the menu and the two text screens ----------------------------------------

start_x
start_game LD_PRELOAD="$E2E_FRAME_STEP" E2E_FLIP_FILE="$(flips_file)"
find_window
# no stylus report yet: the cursor pixel is at (0, 0)
picture menu menu 0 0
expect_joystick_message

move 90 115  # "Game Info": 85 < x <= 94, 110 < y <= 119
picture info info
move 265 215  # the back button: 230 < x <= 299, 200 < y <= 229
expect 10 "the menu after Game Info" menu 265 215

move 90 145  # "Credits"
picture credits credits
move 231 201  # the back button's corner that still counts
expect 10 "the menu after Credits" menu 231 201

# ---- the drawing pads --------------------------------------------------------

move 90 85  # "Start Game"
# the position that started the game lies on the pad: its cell is drawn at once
start_cell=$(((90 - 10) / 6)),$(((85 - 30) / 6))
expect 10 "player 1's pad with the Start Game cell" pad1 "$start_cell"

pad1_edges_and_figure1
picture pad1 pad1 "$grid1"

# The pointer stays on the figure's last cell while X goes down. The pass that
# takes the press presents the bare framed pad; the game stops itself after
# every frame from here, so that single frame can be seen.
last_cell=${figure1_cells[-1]}
step_on
key_down x
sleep 0.05
handed_over=
for i in $(seq 20); do
    step
    if "$E2E_SCREEN" --quiet check pad1 "$grid1"; then
        continue
    fi
    expect_now "the hand-over frame: the framed pad, no label, no cells" --save "$rig_out/handover.ppm" blank
    handed_over=yes
    break
done
[ -n "$handed_over" ] || fail "X held for 20 passes and player 1's pad still shows"
keep_picture handover
# player 1's last position marks the same cell on player 2's pad
step
expect_now "player 2's pad in the pass after the hand-over" pad2 "$last_cell"
key_up x
step_off
expect 10 "player 2's pad with player 1's last cell" pad2 "$last_cell"

pad2_figure2
picture pad2 pad2 "$grid2"

# ---- the battle --------------------------------------------------------------

# the battle; the second burst's reading is kept as the battle's picture
burst_scores() {
    if ((bursts == 2)); then
        scores --save "$rig_out/battle.ppm"
        keep_picture battle
    else
        scores
    fi
}
battle_to_victory

# ---- victory, and the next game ----------------------------------------------

picture victory victory 1
move 265 215
expect 10 "the menu after the victory screen" menu 265 215

move 90 85
expect 10 "player 1's empty pad in the next game" pad1 "$start_cell"
# the pointer stays on the Start Game cell, which player 2's pad takes over
press x
expect 10 "player 2's empty pad in the next game" pad2 "$start_cell"
park
# The characters start where they stood, both at the bottom, and the points at
# 0: the first frame of the next battle shows it. Then D sends player 2 up.
step_on
key_down d
sleep 0.05
for i in $(seq 20); do
    step
    "$E2E_SCREEN" --quiet check pad2 "$start_cell" || break
done
expect_now "the first frame of the next battle" battle 210 210 "$start_cell" "$start_cell" 0 0
key_up d
step_off
expect 10 "the next battle with player 2 at the top" battle 210 0 "$start_cell" "$start_cell" 0 0

park
xdotool key ctrl+c || fail "xdotool key ctrl+c"
wait_exit 10
expect_status 0
log "passed"
