#!/usr/bin/env bash
# The web program shows what the Linux program shows: the Linux build under
# its own X server first, through the menu, both text screens and their back
# button, both pads and player 1's X (tests/e2e/play.sh, play_screens), each
# frame kept; then the web program in headless Chromium through the same
# pointer positions and keys (frames.js), whose canvas must equal each kept
# frame in RGB565, 0 pixels off. (No battle frame: the blocks come from the C
# library's rand, whose sequence differs between musl and glibc.)
source "$(dirname "$0")/../e2e/rig.sh" web_frames
source "$(dirname "$0")/../e2e/play.sh"

start_x
start_game
play_screens linux
wait_exit 10
expect_status 0

WEB_LINUX_FRAMES=$rig_out SCREEN_FRAMES=$SCREEN_FRAMES node "$(dirname "$0")/frames.js" ||
    fail "the web program's frames"
log "passed"
