#!/usr/bin/env bash
# The Windows program shows what the Linux program shows: under the same X
# server and for the same pointer and keys, quarryclash.exe under Wine and
# the Linux build present the same frames, compared in RGB565 (0 pixels may
# differ), on the menu, the information and credits screens and both pads.
# (The battle is not among them: its blocks come from the C library's rand,
# whose sequence differs between msvcrt and glibc.)
source "$(dirname "$0")/../e2e/rig.sh" win_frames
source "$(dirname "$0")/rig.sh"
source "$(dirname "$0")/../e2e/play.sh"

start_x
start_linux_game
play_screens linux
wait_exit 10
expect_status 0

make_prefix
unpack "$rig_out/unpacked"
start_windows_game
play_screens windows
wait_windows_exit
expect_status 0

for name in $SCREEN_FRAMES; do
    same_frames "$rig_out/linux-$name.ppm" "$rig_out/windows-$name.ppm" "frame '$name', Linux and Windows"
done
log "passed"
