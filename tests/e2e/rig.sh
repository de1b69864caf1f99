# The end-to-end rig, sourced by the test scripts: an X server of the test's
# own, the real program started from the build folder, input through xdotool
# and looks at the window through e2e_screen. Every wait has a timeout and says
# what it was waiting for; everything started here is stopped by its PID when
# the script ends, however it ends.
#
# Set by ctest (cmake/e2e.cmake): E2E_GAME, E2E_SCREEN, E2E_WM_CLOSE,
# E2E_REFUSE_VIDEO_MODE, E2E_FRAME_STEP, E2E_BUILD, and for the desktop program
# E2E_SDL_VERSION. From the caller: QC_EXPECT_SDL, the SDL 1.2 version that
# the game must load (1.2.60 when LD_LIBRARY_PATH names sdl12-compat);
# E2E_RESULTS, the folder for the tests' output (default: E2E_BUILD);
# E2E_X_SCREEN, the X screen's size (default 640x480x24); E2E_SCALE, the
# scale k at which the game is to show its picture (default 1): the tests'
# positions are game pixels, each moved to as the last window pixel of its
# k x k block, and every look scales the window down by k.

set -u
set -o pipefail

for var in E2E_GAME E2E_SCREEN E2E_WM_CLOSE E2E_REFUSE_VIDEO_MODE E2E_FRAME_STEP E2E_BUILD; do
    if [ -z "${!var:-}" ]; then
        echo "rig: $var is not set (run the test through ctest)" >&2
        exit 2
    fi
done
for tool in Xvfb xdotool xdpyinfo convert; do
    command -v "$tool" >/dev/null || { echo "rig: $tool is missing (bash tools/deps.sh e2e)" >&2; exit 2; }
done

export SDL_AUDIODRIVER=dummy
# larger than the window, so that the pointer can leave it wherever the window
# sits (the real SDL puts it at +0+0, sdl12-compat in the middle)
readonly X_SCREEN=${E2E_X_SCREEN:-640x480x24}
# inside the window, outside every zone of every screen: keys reach the game
# (focus follows the pointer) and nothing is touched
readonly PARK_X=315 PARK_Y=235
readonly K=${E2E_SCALE:-1}
export E2E_SCALE=$K

rig_name=$1
rig_results=${E2E_RESULTS:-$E2E_BUILD}
rig_out=$rig_results/e2e/$rig_name
rm -rf "$rig_out"
mkdir -p "$rig_out"
rig_t0=${EPOCHREALTIME/./}

xvfb_pid=
game_pid=
watchdog_pid=
game_status=
window=

log() {
    local us=$(( ${EPOCHREALTIME/./} - rig_t0 ))
    printf "[%s %3d.%02ds] %s\n" "$rig_name" $((us / 1000000)) $((us / 10000 % 100)) "$*"
}

game_stderr_tail() {
    if [ -s "$rig_out/game.stderr" ]; then
        echo "--- the game's stderr ($rig_out/game.stderr):"
        tail -n 20 "$rig_out/game.stderr"
    fi
}

fail() {
    log "FAILED: $*"
    game_stderr_tail
    # the mismatch pictures, as PNG for any viewer
    for f in "$rig_out"/*.ppm; do
        [ -e "$f" ] && convert "$f" "${f%.ppm}.png" 2>/dev/null && rm -f "$f"
    done
    ls "$rig_out"/*.png >/dev/null 2>&1 && echo "--- pictures in $rig_out"
    exit 1
}

stop_pid() {
    local pid=$1 i
    [ -n "$pid" ] || return 0
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
    kill -CONT "$pid" 2>/dev/null
    kill -TERM "$pid" 2>/dev/null
    for i in $(seq 40); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

# what the online suite starts besides (guests, their X server, the relay)
rig_more_pids=()

cleanup() {
    local status=$?
    local pid
    stop_pid "$game_pid"
    for pid in "${rig_more_pids[@]}"; do stop_pid "$pid"; done
    stop_pid "$xvfb_pid"
    # what a suite set up besides processes (network namespaces)
    if declare -F rig_at_exit >/dev/null; then rig_at_exit; fi
    [ -n "$watchdog_pid" ] && kill "$watchdog_pid" 2>/dev/null && wait "$watchdog_pid" 2>/dev/null
    exit "$status"
}
trap cleanup EXIT
trap 'fail "interrupted"' INT
trap 'fail "over the time limit of $rig_limit s"' TERM

# A limit of the test's own, below ctest's, so that the traps still stop
# everything; and should the script be killed outright, the X server and the
# game get SIGKILL when it dies (started through setpriv --pdeathsig).
rig_limit=${E2E_LIMIT:-300}
readonly ORPHAN_GUARD=(setpriv --pdeathsig KILL)
"${ORPHAN_GUARD[@]}" bash -c 'setpriv --pdeathsig KILL sleep "$1" && kill -TERM "$2"' watchdog "$rig_limit" $$ &
watchdog_pid=$!

# An X server on a display number nobody else uses: from a number that
# depends on the PID, the first without a lock file that really starts.
start_x() {
    local n tries
    n=$((200 + $$ % 600))
    for tries in $(seq 40); do
        n=$((n + 1))
        if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
            continue
        fi
        "${ORPHAN_GUARD[@]}" Xvfb ":$n" -screen 0 "$X_SCREEN" -nolisten tcp -noreset >"$rig_out/xvfb.log" 2>&1 &
        xvfb_pid=$!
        local i
        for i in $(seq 100); do
            if ! kill -0 "$xvfb_pid" 2>/dev/null; then
                wait "$xvfb_pid" 2>/dev/null
                xvfb_pid=
                break
            fi
            if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
                # Two tests that picked the same number at once: both see
                # the one server that won the lock answer. The loser's own
                # Xvfb is on its way out; it tries the next number.
                if [ "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" != "$xvfb_pid" ]; then
                    stop_pid "$xvfb_pid"
                    xvfb_pid=
                    break
                fi
                export DISPLAY=":$n"
                log "X server :$n (pid $xvfb_pid)"
                return 0
            fi
            sleep 0.05
        done
        if [ -n "$xvfb_pid" ]; then
            stop_pid "$xvfb_pid"
            xvfb_pid=
            fail "waiting for Xvfb :$n to accept connections (5 s)"
        fi
    done
    fail "no free display number found for Xvfb (tried 40)"
}

# The pointer where no window of the game can be when it starts: the screen's
# bottom right corner. Xvfb starts it in the middle, where sdl12-compat puts
# the window, and a pointer inside moves the menu's cursor pixel.
park_off_window() {
    local size=${X_SCREEN%x*}
    xdotool mousemove "$((${size%x*} - 1))" "$((${size#*x} - 1))" || fail "xdotool parking the pointer"
}

# Fails unless the pointer is off the window (checked once it is up).
expect_pointer_off_window() {
    local X= Y= WIDTH= HEIGHT= SCREEN= WINDOW= px py
    eval "$(xdotool getmouselocation --shell 2>/dev/null)"
    [ -n "$X" ] && [ -n "$Y" ] || fail "xdotool getmouselocation"
    px=$X py=$Y
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
    [ -n "$WIDTH" ] && [ -n "$HEIGHT" ] || fail "xdotool getwindowgeometry $window"
    log "window at +$X+$Y, ${WIDTH}x$HEIGHT; pointer at $px,$py"
    if [ "$px" -ge "$X" ] && [ "$px" -lt $((X + WIDTH)) ] && [ "$py" -ge "$Y" ] && [ "$py" -lt $((Y + HEIGHT)) ]; then
        fail "the pointer started inside the window: the X screen ($X_SCREEN) is too small"
    fi
}

# The SDL 1.2 that the game loads: its version and the file it comes from,
# as a program linked like the game finds them with the same environment.
rig_sdl=
if [ -n "${E2E_SDL_VERSION:-}" ]; then
    rig_sdl=$("$E2E_SDL_VERSION") || fail "running $E2E_SDL_VERSION"
    log "SDL ${rig_sdl%% *} from ${rig_sdl#* }"
fi
if [ -n "${QC_EXPECT_SDL:-}" ]; then
    [ -n "$rig_sdl" ] || fail "QC_EXPECT_SDL is set, but not E2E_SDL_VERSION to check it with"
    [ "${rig_sdl%% *}" = "$QC_EXPECT_SDL" ] || fail "SDL ${rig_sdl%% *} is linked, expected $QC_EXPECT_SDL"
fi

# The running game has that very file mapped.
expect_game_sdl() {
    [ -n "$rig_sdl" ] || return 0
    grep -qF -- "${rig_sdl#* }" "/proc/$game_pid/maps" 2>/dev/null ||
        fail "the game has not loaded ${rig_sdl#* }"
}

# A display number with no server behind it.
free_display() {
    local n=$((6000 + $$ % 900))
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    echo ":$n"
}

# start_game [VAR=value...]: the program in the background, from the build
# folder (or $game_dir), its output in the test's folder, with the arguments
# in the array game_args, run through the command in game_wrap if any (ip
# netns exec NAME: the program keeps its PID).
game_args=()
game_wrap=()
start_game() {
    local dir=${game_dir:-$E2E_BUILD}
    if [ -n "$xvfb_pid" ]; then park_off_window; fi
    (cd "$dir" && exec "${ORPHAN_GUARD[@]}" "${game_wrap[@]}" env SDL_VIDEODRIVER=x11 "$@" "$E2E_GAME" "${game_args[@]}" \
        >"$rig_out/game.stdout" 2>"$rig_out/game.stderr") &
    game_pid=$!
    game_status=
    log "game started (pid $game_pid) in $dir${*:+ with $*}${game_args[*]:+, arguments ${game_args[*]}}"
}

# Waits until the game's window is on the screen; sets $window and E2E_WINDOW.
# Only a mapped one counts: SDL2 (under sdl12-compat) makes a short-lived
# window of the same class first.
find_window() {
    local i ids
    for i in $(seq 200); do
        ids=$(xdotool search --onlyvisible --class quarryclash 2>/dev/null | head -n 1)
        if [ -n "$ids" ]; then
            window=$ids
            export E2E_WINDOW=$window
            log "window $window"
            expect_game_sdl
            # a game started in full screen covers the pointer wherever it is
            [ -n "${starts_full_screen:-}" ] || expect_pointer_off_window
            return 0
        fi
        if ! kill -0 "$game_pid" 2>/dev/null; then
            wait "$game_pid"
            game_status=$?
            fail "waiting for the game's window: the game exited with status $game_status first"
        fi
        sleep 0.05
    done
    fail "waiting for the game's window (WM_CLASS quarryclash, 10 s)"
}

# wait_exit SECONDS: sets $game_status once the game has ended.
wait_exit() {
    local limit=$1 i
    for i in $(seq $((limit * 20))); do
        if ! kill -0 "$game_pid" 2>/dev/null; then
            wait "$game_pid"
            game_status=$?
            game_pid=
            log "game exited with status $game_status"
            return 0
        fi
        sleep 0.05
    done
    fail "waiting for the game to exit ($limit s)"
}

expect_status() {
    [ "$game_status" = "$1" ] || fail "exit status $game_status, expected $1"
}

# start_game_closed "FDS" [VAR=value...]: start_game with the game's standard
# streams FDS ("0 1 2", "1 2", ...) closed, as a launcher may start it.
start_game_closed() {
    local fds=$1 fd closes=
    shift
    for fd in $fds; do closes+=" $fd>&-"; done
    local wrapper=$rig_out/closed-${fds// /}.sh
    printf '#!/bin/sh\nexec "%s"%s\n' "$E2E_GAME" "$closes" >"$wrapper" && chmod +x "$wrapper" ||
        fail "writing $wrapper"
    E2E_GAME=$wrapper start_game "$@"
}

# expect_stderr_line PATTERN WHAT: one line of the game's stderr matches the
# extended regular expression (anchored by the caller).
expect_stderr_line() {
    grep -Eq -- "$1" "$rig_out/game.stderr" || fail "no line on stderr matches /$1/ ($2)"
}

# The message of every desktop start without a joystick.
expect_joystick_message() {
    expect_stderr_line '^Couldn'"'"'t open joystick 0: .+$' "the joystick message"
    log "stderr: $(grep -m1 '^Couldn.t open joystick 0' "$rig_out/game.stderr")"
}

# ---- input ------------------------------------------------------------------

# px N: the window pixel for game pixel N, the last of its block at k.
px() {
    echo $(($1 * K + K - 1))
}

move() {
    xdotool mousemove --window "$window" "$(px "$1")" "$(px "$2")" || fail "xdotool mousemove $1 $2"
}

park() {
    move "$PARK_X" "$PARK_Y"
}

# The pointer parked, Control+C, and the game's exit with status 0.
quit_game() {
    park
    xdotool key ctrl+c || fail "xdotool key ctrl+c"
    wait_exit 10
    expect_status 0
}

# press KEY: held long enough for the once-per-pass sampling to see it.
press() {
    xdotool keydown "$1" sleep 0.06 keyup "$1" || fail "xdotool press $1"
}

key_down() {
    xdotool keydown "$1" || fail "xdotool keydown $1"
}

key_up() {
    xdotool keyup "$1" || fail "xdotool keyup $1"
}

# ---- looking at the window --------------------------------------------------

# file_name TEXT: TEXT with only letters, digits and dashes.
file_name() {
    local t=${1//[^A-Za-z0-9]/-}
    echo "${t,,}"
}

# expect SECONDS WHAT SCENE...: waits until the window shows the scene.
expect() {
    local limit=$1 what=$2
    shift 2
    "$E2E_SCREEN" --timeout "$limit" --out "$rig_out" --name "$(file_name "$what")" wait "$@" ||
        fail "waiting for $what ($limit s): the window never showed '$*'"
    log "seen: $what"
}

# expect_now WHAT SCENE...: one look only.
expect_now() {
    local what=$1
    shift
    "$E2E_SCREEN" --out "$rig_out" --name "$(file_name "$what")" check "$@" ||
        fail "$what: the window does not show '$*'"
    log "seen: $what"
}

# picture NAME SCENE...: waits for the scene and keeps that look as
# $rig_results/screens/NAME.png.
# (At a scale other than 1, in the test's own folder: the pictures of the
# README come from the original window.)
screens_dir=$rig_results/screens
[ "$K" = 1 ] || screens_dir=$rig_out/screens
picture() {
    local name=$1
    shift
    mkdir -p "$screens_dir"
    expect 10 "$name" --save "$rig_out/$name.ppm" "$@"
    keep_picture "$name"
}

keep_picture() {
    convert "$rig_out/$1.ppm" "$screens_dir/$1.png" || fail "converting the picture $1"
    rm -f "$rig_out/$1.ppm"
}

# ---- stopping the game after a frame (frame_step.so must be preloaded) ------

flips_file() { echo "$rig_out/flips"; }

flips() {
    local n
    n=$(cat "$(flips_file)" 2>/dev/null)
    echo "${n:-0}"
}

stopped() {
    local pid_ comm state rest
    read -r pid_ comm state rest 2>/dev/null <"/proc/$game_pid/stat" || return 1
    [ "$state" = T ] || [ "$state" = t ]
}

# Waits until the game has stopped itself after a frame later than $1.
wait_stop_after() {
    local before=$1 i
    for i in $(seq 200); do
        if [ "$(flips)" -gt "$before" ] && stopped; then
            return 0
        fi
        kill -0 "$game_pid" 2>/dev/null || fail "the game ended while being stepped"
        sleep 0.01
    done
    fail "waiting for the game to stop after its next pass (SDL_Delay, 2 s)"
}

step_on() {
    local before
    before=$(flips)
    kill -USR1 "$game_pid"
    wait_stop_after "$before"
}

# One more pass: the game runs until it has presented its next frame.
step() {
    local before
    before=$(flips)
    kill -CONT "$game_pid"
    wait_stop_after "$before"
}

step_off() {
    kill -USR2 "$game_pid"
    kill -CONT "$game_pid"
}
