# Additions to the end-to-end rig (tests/e2e/rig.sh) for the Windows program
# under Wine, sourced by the tests of tests/windows after it:
#   source "$(dirname "$0")/../e2e/rig.sh" NAME
#   source "$(dirname "$0")/rig.sh"
#
# The program runs as a player runs it: quarryclash-windows.zip unpacked into
# a fresh folder, quarryclash.exe started from there (SDLmain writes
# stdout.txt and stderr.txt beside the .exe). Each test has a Wine prefix of
# its own, made with wineboot -i: runs that share one disturb each other's
# screens. The prefix's wineserver is stopped when the test ends, however it
# ends, and the prefix is removed (about 600 MB).
#
# Set by ctest (ports/windows/port.cmake): WINE_ZIP (the release), WINE_HOST_GAME
# (the Linux program of the same tree), WINE_RGB565_CMP (tests/windows/rgb565_cmp.c).
for var in WINE_ZIP WINE_HOST_GAME WINE_RGB565_CMP; do
    if [ -z "${!var:-}" ]; then
        echo "tests/windows/rig.sh: $var is not set (run the test through ctest)" >&2
        exit 2
    fi
done
for tool in wine wineboot wineserver xwininfo timeout; do
    command -v "$tool" >/dev/null || { echo "tests/windows/rig.sh: $tool is missing (bash tools/deps.sh windows)" >&2; exit 2; }
done

export WINEPREFIX=$rig_out/prefix WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=${WINEDEBUG:--all}
# Without a window manager Wine waits on the X connection at every exit:
# about 2 s.
readonly WINE_EXIT_LIMIT=15
# Where the pointer waits while the program starts: off its window (which
# Wine puts at +3+22), so that no motion reaches it. SDL's Windows code still
# reports one pointer position while it sets up the window (the Linux program
# gets none); with the pointer here it has been (317, 218) in every run, on no
# zone of the menu. Tests move the pointer to a known place before they look.
readonly AWAY_X=0 AWAY_Y=0

wine_prefix_made=
# Replaces the rig's cleanup: the wineserver of this test's prefix goes too.
cleanup() {
    local status=$?
    local pid
    stop_pid "$game_pid"
    for pid in "${rig_more_pids[@]}"; do stop_pid "$pid"; done
    if [ -n "$wine_prefix_made" ]; then
        timeout 10 wineserver -k >/dev/null 2>&1
        timeout 10 wineserver -w >/dev/null 2>&1
    fi
    stop_pid "$xvfb_pid"
    [ -n "$watchdog_pid" ] && kill "$watchdog_pid" 2>/dev/null && wait "$watchdog_pid" 2>/dev/null
    rm -rf "$WINEPREFIX"
    exit "$status"
}

# A fresh prefix (once per test; about 12 s).
make_prefix() {
    local t0=$SECONDS
    wine_prefix_made=yes
    timeout 180 wineboot -i >"$rig_out/wineboot.log" 2>&1 ||
        fail "wineboot -i in $WINEPREFIX failed or took over 180 s (see $rig_out/wineboot.log)"
    timeout 60 wineserver -w || fail "the wineserver of the new prefix did not end within 60 s"
    log "Wine prefix $WINEPREFIX made in $((SECONDS - t0)) s"
}

# unpack FOLDER: the release unpacked into FOLDER; sets game_dir to the
# program's folder in it.
unpack() {
    rm -rf "$1"
    mkdir -p "$1"
    (cd "$1" && cmake -E tar xf "$WINE_ZIP") || fail "unpacking $WINE_ZIP"
    game_dir=$1/quarryclash
    [ -f "$game_dir/quarryclash.exe" ] || fail "no quarryclash/quarryclash.exe in $WINE_ZIP"
}

# start_windows_game [VAR=value...]: quarryclash.exe from $game_dir, with the
# pointer parked off the window first (Wine reports the pointer's position to
# a window that appears under it).
start_windows_game() {
    xdotool mousemove "$AWAY_X" "$AWAY_Y" || fail "xdotool mousemove $AWAY_X $AWAY_Y"
    (cd "$game_dir" &&
        exec "${ORPHAN_GUARD[@]}" env SDL_VIDEODRIVER=windib "$@" wine quarryclash.exe "${game_args[@]}" \
            >"$rig_out/wine.stdout" 2>"$rig_out/wine.stderr") &
    game_pid=$!
    game_status=
    : >"$rig_out/game.stderr"
    log "quarryclash.exe started under Wine (pid $game_pid) in $game_dir${*:+ with $*}"
}

# The Linux program of the same tree, on the same X server; its window sits
# at +0+0, so the pointer waits at the screen's other corner.
start_linux_game() {
    xdotool mousemove 639 479 || fail "xdotool mousemove 639 479"
    game_dir=$(dirname "$WINE_HOST_GAME") E2E_GAME=$WINE_HOST_GAME start_game "$@"
}

# Wine also makes an unmapped 1x1 "Default IME" window with the program's
# WM_CLASS: the game's window is the visible one, once it is 320x240 (or
# win_size, WxH).
find_window() {
    local i id info size=${win_size:-320x240}
    for i in $(seq 600); do
        id=$(xdotool search --onlyvisible --class quarryclash 2>/dev/null | head -n 1)
        if [ -n "$id" ]; then
            info=$(xwininfo -id "$id" 2>/dev/null) || info=
            if [[ $info == *"Map State: IsViewable"* && $info == *"Width: ${size%x*}"$'\n'* &&
                  $info == *"Height: ${size#*x}"$'\n'* ]]; then
                window=$id
                export E2E_WINDOW=$window
                log "window $window"
                return 0
            fi
        fi
        if ! kill -0 "$game_pid" 2>/dev/null; then
            wait "$game_pid"
            game_status=$?
            game_pid=
            read_messages
            fail "waiting for the game's window: the game exited with status $game_status first"
        fi
        sleep 0.05
    done
    fail "waiting for the game's visible $size window (WM_CLASS quarryclash, 30 s)"
}

# The program's messages as the rig's checks read them ($rig_out/game.stderr):
# stderr.txt beside the program, without its CR line ends.
read_messages() {
    if [ -f "$game_dir/stderr.txt" ]; then
        tr -d '\r' <"$game_dir/stderr.txt" >"$rig_out/game.stderr"
    else
        : >"$rig_out/game.stderr"
    fi
}

# wait_windows_exit: the program has ended (wait_exit), its messages are
# read, and the prefix's wineserver is idle again.
wait_windows_exit() {
    wait_exit "$WINE_EXIT_LIMIT"
    read_messages
    timeout 30 wineserver -w || fail "the wineserver did not end within 30 s of the program"
}

# same_frames A.ppm B.ppm WHAT: 0 pixels differ in RGB565.
same_frames() {
    local out
    out=$("$WINE_RGB565_CMP" "$1" "$2") || fail "$3: $out"
    log "$3: $out"
}
