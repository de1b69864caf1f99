#!/usr/bin/env bash
# The handover at exit: every normal way out of the ARM program replaces its
# process with the device's menu program, started in the menu program's
# folder with its own path as its only argument; a start that fails in
# SDL_Init ends without it. The program under test is built with the menu
# folder pointed at a stand-in that records how it was started.
#   menu_button         the Menu button (joystick button 8, via wiz_buttons.so)
#   quit_entry          the menu's "Quit" entry
#   window_close        SDL's quit event, as a window manager's close gives
#   video_mode_refused  the display refuses 320x240x16 (a stand-in)
#   missing_font        no gfx/Vera.ttf in the working directory
#   sdl_init_failed     the x11 driver with no server behind DISPLAY
#   closed_streams      SIGTERM, started with standard streams closed
way=${1:?which way out}
source "$(dirname "$0")/../e2e/rig.sh" "wiz_handover_$way"
source "$(dirname "$0")/rig.sh"

game_up() {
    find_game_window
    expect 60 "the menu" menu 0 0
}

case $way in
menu_button)
    start_x
    start_game QC_MENU_RECORD="$menu_record" "${buttons_env[@]}"
    pid=$game_pid
    game_up
    hold $BTN_MENU
    wait_exit 30
    started_menu "$pid"
    ;;
quit_entry)
    start_x
    start_game QC_MENU_RECORD="$menu_record"
    pid=$game_pid
    game_up
    move 90 175
    wait_exit 30
    started_menu "$pid"
    ;;
window_close)
    start_x
    start_game QC_MENU_RECORD="$menu_record"
    pid=$game_pid
    game_up
    "$E2E_WM_CLOSE" "$window" || fail "sending WM_DELETE_WINDOW to $window"
    wait_exit 30
    started_menu "$pid"
    ;;
video_mode_refused)
    start_x
    start_game QC_MENU_RECORD="$menu_record" QC_ARM_PRELOAD="$E2E_REFUSE_VIDEO_MODE"
    pid=$game_pid
    wait_exit 60
    expect_stderr_line "^Couldn't set 320x240x16 video mode: refused by the test stand-in" "the video mode message"
    started_menu "$pid"
    ;;
missing_font)
    start_x
    game_dir=$rig_out/no-font
    mkdir -p "$game_dir"
    start_game QC_MENU_RECORD="$menu_record"
    pid=$game_pid
    wait_exit 60
    expect_stderr_line "^Couldn't open font gfx/Vera\.ttf: .+$" "the missing font"
    started_menu "$pid"
    ;;
sdl_init_failed)
    start_game QC_MENU_RECORD="$menu_record" DISPLAY="$(free_display)"
    pid=$game_pid
    wait_exit 60
    expect_status 1
    first=$(head -n 1 "$rig_out/game.stderr")
    [[ $first =~ ^Couldn\'t\ initialize\ SDL:\ .+$ ]] ||
        fail "first line on stderr is '$first', expected \"Couldn't initialize SDL: ...\""
    [ ! -e "$menu_record" ] || fail "the menu program was started although SDL never did: $(tr '\n' ' ' < "$menu_record")"
    log "stderr: $first; no menu program"
    ;;
closed_streams)
    # as on the desktop (tests/e2e/ways_out.sh): with 1 and 2 closed the
    # joystick line went into X's connection and the game stalled
    start_x
    for fds in "0 1 2" "1 2" "2"; do
        rm -f "$menu_record"
        xdotool mousemove 600 400 || fail "xdotool mousemove 600 400"
        start_game_closed "$fds" QC_MENU_RECORD="$menu_record"
        pid=$game_pid
        game_up
        move 90 115
        expect 60 "the info screen, streams $fds closed" info
        kill -TERM "$game_pid"
        wait_exit 30
        started_menu "$pid"
    done
    ;;
*)
    echo "handover.sh: unknown way '$way'" >&2
    exit 2
    ;;
esac
log "passed"
