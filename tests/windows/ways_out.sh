#!/usr/bin/env bash
# Every way out of the Windows program under Wine, with its exit status and
# its messages in stderr.txt beside the program:
#   quit_entry     the menu's "Quit" entry                          0
#   control_c      Control+C in the window                          0
#   window_close   WM_DELETE_WINDOW, as a window manager sends it   0
#   missing_font   no gfx/Vera.ttf beside the program               3
# Every start reports the missing joystick in stderr.txt and plays on; the
# empty stdout.txt is gone after every exit. (The refused video mode needs a
# stand-in for SDL_SetVideoMode, which only the Linux suite has.)
way=${1:?which way out}
source "$(dirname "$0")/../e2e/rig.sh" "win_way_out_$way"
source "$(dirname "$0")/rig.sh"

# The game is up: its window shows the menu (with the cursor pixel where the
# pointer was moved) and stderr.txt has the joystick message.
game_up() {
    find_window
    park
    expect 20 "the menu" menu "$PARK_X" "$PARK_Y"
    read_messages
    expect_joystick_message
    # SDLmain makes both files at start; the empty one goes at exit
    [ -f "$game_dir/stdout.txt" ] || fail "no stdout.txt beside the program while it runs"
}

# After the exit: stderr.txt stays with the joystick message, and stdout.txt,
# empty, has been removed.
messages_after_exit() {
    [ -f "$game_dir/stderr.txt" ] || fail "no stderr.txt beside the program after the exit"
    expect_joystick_message
    [ ! -e "$game_dir/stdout.txt" ] || fail "stdout.txt is still there after the exit ($(wc -c <"$game_dir/stdout.txt") bytes)"
    log "after the exit: stderr.txt kept, the empty stdout.txt removed"
}

start_x
make_prefix
unpack "$rig_out/unpacked"

case $way in
quit_entry)
    start_windows_game
    game_up
    # the zone of "Quit" is 85 < x <= 94, 170 < y <= 179: the position alone acts
    move 90 175
    wait_windows_exit
    expect_status 0
    messages_after_exit
    ;;
control_c)
    start_windows_game
    game_up
    park
    # C alone is player 2's fire button, not a way out
    press c
    sleep 0.3
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended on C without Control"
    expect_now "the menu after C alone" menu "$PARK_X" "$PARK_Y"
    xdotool key ctrl+c || fail "xdotool key ctrl+c"
    wait_windows_exit
    expect_status 0
    messages_after_exit
    ;;
window_close)
    start_windows_game
    game_up
    "$E2E_WM_CLOSE" "$window" || fail "sending WM_DELETE_WINDOW to $window"
    wait_windows_exit
    expect_status 0
    messages_after_exit
    ;;
missing_font)
    rm -f "$game_dir/gfx/Vera.ttf"
    start_windows_game
    wait_windows_exit
    expect_status 3
    expect_stderr_line '^Couldn'"'"'t open font gfx/Vera\.ttf: .+$' "the missing font"
    log "stderr.txt: $(grep -m1 '^Couldn.t open font' "$rig_out/game.stderr")"
    messages_after_exit
    ;;
*)
    echo "ways_out.sh: unknown way '$way'" >&2
    exit 2
    ;;
esac
log "passed"
