#!/usr/bin/env bash
# Every way out of the program, with its exit status and its message:
#   quit_entry          the menu's "Quit" entry                          0
#   control_c           Control+C in the window                          0
#   window_close        WM_DELETE_WINDOW, as a window manager sends it   0
#   no_display          the x11 driver and no server behind DISPLAY      1
#   video_mode_refused  the display refuses 320x240x16 (a stand-in)      2
#   missing_font        no gfx/Vera.ttf in the working directory         3
#   closed_streams      SIGTERM, started with standard streams closed    0
# Every start that gets past SDL's start-up reports the missing joystick and
# runs on.
way=${1:?which way out}
source "$(dirname "$0")/rig.sh" "way_out_$way"

# The game is up: the joystick message is out and the first menu frame shows
# the cursor pixel at (0, 0), where the stylus position starts.
game_up() {
    find_window
    expect 10 "the menu" menu 0 0
    expect_joystick_message
}

case $way in
quit_entry)
    start_x
    start_game
    game_up
    # the zone of "Quit" is 85 < x <= 94, 170 < y <= 179: the position alone acts
    move 90 175
    wait_exit 10
    expect_status 0
    ;;
control_c)
    start_x
    start_game
    game_up
    park
    # C alone is player 2's fire button, not a way out
    press c
    sleep 0.3
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended on C without Control"
    expect_now "the menu after C alone" menu "$PARK_X" "$PARK_Y"
    xdotool key ctrl+c || fail "xdotool key ctrl+c"
    wait_exit 10
    expect_status 0
    ;;
window_close)
    start_x
    start_game
    game_up
    "$E2E_WM_CLOSE" "$window" || fail "sending WM_DELETE_WINDOW to $window"
    wait_exit 10
    expect_status 0
    ;;
no_display)
    display=$(free_display)
    start_game DISPLAY="$display"
    wait_exit 20
    expect_status 1
    first=$(head -n 1 "$rig_out/game.stderr")
    [[ $first =~ ^Couldn\'t\ initialize\ SDL:\ .+$ ]] ||
        fail "first line on stderr is '$first', expected \"Couldn't initialize SDL: ...\""
    log "stderr: $first"
    ! grep -q "joystick" "$rig_out/game.stderr" || fail "a joystick message although SDL never started"
    ;;
video_mode_refused)
    start_x
    start_game LD_PRELOAD="$E2E_REFUSE_VIDEO_MODE"
    wait_exit 20
    expect_status 2
    # the stand-in's error text names the mode that was asked for
    line="Couldn't set 320x240x16 video mode: refused by the test stand-in for 320x240x16, flags 0x40000000"
    grep -Fxq -- "$line" "$rig_out/game.stderr" || fail "no line on stderr reads \"$line\""
    log "stderr: $line"
    ! grep -q "joystick" "$rig_out/game.stderr" || fail "a joystick message although start-up stopped before it"
    ;;
missing_font)
    start_x
    game_dir=$rig_out/no-font
    mkdir -p "$game_dir"
    start_game
    wait_exit 20
    expect_status 3
    expect_stderr_line '^Couldn'"'"'t open font gfx/Vera\.ttf: .+$' "the missing font"
    expect_joystick_message
    log "stderr: $(grep -m1 '^Couldn.t open font' "$rig_out/game.stderr")"
    ;;
closed_streams)
    # X's connection must not land on a closed stream's number, or the
    # joystick line goes into the X protocol: the game stalls in its first
    # SDL_Flip, or at exit in SDL_Quit with only stderr closed
    start_x
    for fds in "0 1 2" "1 2" "2"; do
        # off the window, so the new window sees no pointer
        xdotool mousemove 600 400 || fail "xdotool mousemove 600 400"
        start_game_closed "$fds"
        find_window
        expect 10 "the menu, streams $fds closed" menu 0 0
        move 90 115
        expect 10 "the info screen, streams $fds closed" info
        kill -TERM "$game_pid"
        wait_exit 10
        expect_status 0
    done
    ;;
*)
    echo "ways_out.sh: unknown way '$way'" >&2
    exit 2
    ;;
esac
log "passed"
