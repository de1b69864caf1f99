#!/usr/bin/env bash
# One whole game of the Windows program under Wine, as two players play it:
# menu, "Game Info" and back, "Credits" and back, "Start Game", a drawing
# from player 1 ended by X, one from player 2 ended by D, the battle until
# player 1 passes 999 points, the victory screen, its back button, and a new
# game whose pads are blank and whose scores read 0. Control+C ends it.
# Each screen is compared in RGB565 with the frame drawn by the game's own
# primitives, as the Linux suite (tests/e2e/whole_game.sh) checks the Linux program; in the battle the
# blocks' lane is left out, since msvcrt's rand drops the blocks elsewhere
# than glibc's. The single hand-over frame is left to the Linux suite: seeing
# it needs the frame stepper, a library preloaded into a Linux program.
source "$(dirname "$0")/../e2e/rig.sh" win_whole_game
source "$(dirname "$0")/rig.sh"
source "$(dirname "$0")/../e2e/play.sh"

# ---- the menu and the two text screens ----------------------------------------

start_x
make_prefix
unpack "$rig_out/unpacked"
start_windows_game
find_window
park
expect 20 "the menu" menu "$PARK_X" "$PARK_Y"
read_messages
expect_joystick_message

move 90 115  # "Game Info": 85 < x <= 94, 110 < y <= 119
expect 10 "the information screen" info
move 265 215  # the back button: 230 < x <= 299, 200 < y <= 229
expect 10 "the menu after Game Info" menu 265 215

move 90 145  # "Credits"
expect 10 "the credits" credits
move 231 201  # the back button's corner that still counts
expect 10 "the menu after Credits" menu 231 201

# ---- the drawing pads --------------------------------------------------------

move 90 85  # "Start Game"
# the position that started the game lies on the pad: its cell is drawn at once
start_cell=$(((90 - 10) / 6)),$(((85 - 30) / 6))
expect 10 "player 1's pad with the Start Game cell" pad1 "$start_cell"

pad1_edges_and_figure1
expect 10 "player 1's figure" pad1 "$grid1"

# X hands over; player 1's last position marks the same cell on player 2's pad
last_cell=${figure1_cells[-1]}
press x
expect 10 "player 2's pad with player 1's last cell" pad2 "$last_cell"

pad2_figure2
expect 10 "player 2's figure" pad2 "$grid2"

# ---- the battle --------------------------------------------------------------

battle_to_victory

# ---- victory, and the next game ----------------------------------------------

expect 10 "the victory screen" victory 1
move 265 215
expect 10 "the menu after the victory screen" menu 265 215

move 90 85
expect 10 "player 1's empty pad in the next game" pad1 "$start_cell"
# the pointer stays on the Start Game cell, which player 2's pad takes over
press x
expect 10 "player 2's empty pad in the next game" pad2 "$start_cell"
park
# The characters start where they stood, both at the bottom, and the points
# at 0; D sends player 2 up.
press d
expect 10 "the next battle with player 2 at the top" battle 210 0 "$start_cell" "$start_cell" 0 0

park
xdotool key ctrl+c || fail "xdotool key ctrl+c"
wait_windows_exit
expect_status 0
log "passed"
