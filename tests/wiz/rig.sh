# Additions to the end-to-end rig (tests/e2e/rig.sh) for the ARM program under
# qemu-arm, sourced by the tests of tests/wiz after it:
#   source "$(dirname "$0")/../e2e/rig.sh" NAME
#   source "$(dirname "$0")/rig.sh"
#
# Set by ctest (ports/wiz/port.cmake): WIZ_PROGRAM (quarryclash-wiz under
# qemu-arm), WIZ_HOST_GAME (the desktop program), WIZ_BUTTONS (the buttons
# stand-in, an ARM library), WIZ_MENU_DIR (the stand-in menu program's folder,
# the menu folder of the program in E2E_GAME).
for var in WIZ_PROGRAM WIZ_HOST_GAME WIZ_BUTTONS WIZ_MENU_DIR; do
    if [ -z "${!var:-}" ]; then
        echo "tests/wiz/rig.sh: $var is not set (run the test through ctest)" >&2
        exit 2
    fi
done
command -v xwininfo >/dev/null || { echo "tests/wiz/rig.sh: xwininfo is missing (bash tools/deps.sh wiz)" >&2; exit 2; }

# The window exists before SDL has sized and mapped it, and under qemu-arm
# that moment lasts long enough to be seen: find_window, then wait until it is
# shown at 320x240.
find_game_window() {
    find_window
    local i info
    for i in $(seq 600); do
        info=$(xwininfo -id "$window" 2>/dev/null) || info=
        if [[ $info == *"Map State: IsViewable"* && $info == *"Width: 320"* && $info == *"Height: 240"* ]]; then
            return 0
        fi
        kill -0 "$game_pid" 2>/dev/null || fail "the game ended before its window was shown"
        sleep 0.05
    done
    fail "waiting for window $window to be shown at 320x240 (30 s)"
}

# ---- the device's buttons (wiz_buttons.so must be preloaded) ----------------

readonly BTN_UP=0 BTN_LEFT=2 BTN_DOWN=4 BTN_MENU=8 BTN_B=13 BTN_X=14 BTN_Y=15
buttons_file=$rig_out/buttons
: > "$buttons_file"

# Arguments of start_game that give the game joystick 0 with the buttons of
# $buttons_file.
buttons_env=(QC_ARM_PRELOAD="$WIZ_BUTTONS" WIZ_BUTTONS_FILE="$buttons_file")

# hold [BUTTON...]: exactly these buttons are down from now on.
hold() {
    printf '%s\n' "$*" > "$buttons_file.new" && mv "$buttons_file.new" "$buttons_file" ||
        fail "writing $buttons_file"
    log "buttons down: ${*:-none}"
}

# tap BUTTON: down long enough for the once-per-pass sampling to see it.
tap() {
    hold "$1"
    sleep 0.3
    hold
}

# ---- the handover to the menu program ---------------------------------------

menu_record=$rig_out/menu-record

# started_menu PID: the stand-in menu program took over process PID, in the
# menu folder, with its own path as the only argument.
started_menu() {
    [ -f "$menu_record" ] || fail "the game ended without starting the menu program"
    local want
    want=$(printf 'pid=%s\ncwd=%s\nargc=1\nargv[0]=%s' "$1" "$WIZ_MENU_DIR" "$WIZ_MENU_DIR/gp2xmenu")
    [ "$(cat "$menu_record")" = "$want" ] ||
        fail "the menu program was started as: $(tr '\n' ' ' < "$menu_record")"
    # the stand-in's own status: the menu program has the process now
    expect_status 0
    log "menu program started in $WIZ_MENU_DIR as $WIZ_MENU_DIR/gp2xmenu, in the game's process"
}
