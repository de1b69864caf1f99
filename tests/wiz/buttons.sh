#!/usr/bin/env bash
# The device's buttons, in the ARM program under qemu-arm: X ends player 1's
# pad, Y player 2's; in the battle Up and Down steer player 1, X and Y player
# 2, Left and B fire; the Menu button quits and hands over to the menu
# program. This machine has no joystick: wiz_buttons.so stands in for the
# device's SDL, which reports the controls as buttons of joystick 0, and the
# test presses them through its control file. The stylus is the X pointer.
source "$(dirname "$0")/../e2e/rig.sh" wiz_buttons
source "$(dirname "$0")/rig.sh"

# scores WHAT P1 P2: waits until the points lines read other than P1 and P2,
# and sets $points to what they read.
scores() {
    "$E2E_SCREEN" --timeout 30 --out "$rig_out" --name "scores-$1" --differ "$2" "$3" scores \
        > "$rig_out/scores" || fail "waiting for the points to change from $2 and $3 after $1"
    points=$(cat "$rig_out/scores")
}

p1_cells="13,9 15,11"
p2_cells="15,11 31,20"

start_x
start_game "${buttons_env[@]}" QC_MENU_RECORD="$menu_record"
pid=$game_pid
find_game_window
expect 60 "the menu" menu 0 0
! grep -q "Couldn't open joystick 0" "$rig_out/game.stderr" || fail "joystick 0 did not open: $(cat "$rig_out/game.stderr")"

move 90 85
expect 20 "player 1's pad" pad1 13,9
move 100 100
expect 20 "player 1's drawing" pad1 "$p1_cells"
tap $BTN_X
expect 20 "player 2's pad after X" pad2 15,11
move 200 150
expect 20 "player 2's drawing" pad2 "$p2_cells"
tap $BTN_Y
# the Y press also set player 2 moving up; player 1 moves down
expect 60 "the battle, player 1 at the bottom, player 2 at the top" battle 210 0 "$p1_cells" "$p2_cells" 0 0

tap $BTN_UP
expect 60 "player 1 steered up" battle 0 0 "$p1_cells" "$p2_cells" 0 0
tap $BTN_DOWN
expect 60 "player 1 steered down" battle 210 0 "$p1_cells" "$p2_cells" 0 0
tap $BTN_X
expect 60 "player 2 steered down with X" battle 210 210 "$p1_cells" "$p2_cells" 0 0

# Level with each other at the bottom, a shot hits the other character unless
# a falling block takes it first: either way the shooter scores.
tap $BTN_LEFT
scores Left 0 0
read -r p1 p2 <<< "$points"
log "points after Left: $p1 $p2"
{ [ "$p1" = 50 ] && [ "$p2" = -50 ]; } || { [ "$p1" = 10 ] && [ "$p2" = 0 ]; } ||
    fail "player 1 fired with Left: points $p1 and $p2, expected 50 and -50 or 10 and 0"
tap $BTN_B
scores B "$p1" "$p2"
read -r q1 q2 <<< "$points"
log "points after B: $q1 $q2"
{ [ "$q2" = $((p2 + 50)) ] && [ "$q1" = $((p1 - 50)) ]; } || { [ "$q2" = $((p2 + 10)) ] && [ "$q1" = "$p1" ]; } ||
    fail "player 2 fired with B: points went from $p1 $p2 to $q1 $q2"

hold $BTN_MENU
wait_exit 30
started_menu "$pid"
log "passed"
