#!/usr/bin/env bash
# An installed launcher, started from a folder that has no gfx/ of its own,
# brings the game up in its data folder: the menu shows, the game's working
# directory is that folder, and Control+C ends it with status 0.
#
#   installed_menu.sh NAME LAUNCHER DATA_FOLDER
#
# Run by tests/linux/deb.sh with the E2E_* variables of the build folder.
name=$1 launcher=$2 data=$3
E2E_GAME=$launcher
source "$(dirname "$0")/../e2e/rig.sh" "$name"

[ -x "$E2E_GAME" ] || fail "no launcher $E2E_GAME"
start_x
game_dir=$rig_out/elsewhere
mkdir -p "$game_dir"
start_game
find_window
expect 10 "the menu of the installed game" menu 0 0
expect_joystick_message
cwd=$(readlink "/proc/$game_pid/cwd") || fail "reading the game's working directory"
[ "$cwd" = "$(readlink -f "$data")" ] || fail "the game runs in $cwd, expected $data"
log "the game runs in $cwd"
park
xdotool key ctrl+c || fail "xdotool key ctrl+c"
wait_exit 10
expect_status 0
log "passed"
