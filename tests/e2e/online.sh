# The online duel's part of the rig, sourced after rig.sh: the relay
# (quarryclash-relay on a loopback port the kernel picks), the host (the game
# started by start_game with --host) and a guest (the same program with
# --join) in an X server of its own, so that the two windows, their pointers
# and their keyboards are apart as on two machines. as_guest runs any of the
# rig's input and look functions against the guest's window.
# Set by ctest besides: E2E_RELAY, the relay program.

[ -n "${E2E_RELAY:-}" ] || { echo "online rig: E2E_RELAY is not set (run the test through ctest)" >&2; exit 2; }

relay_pid=
relay_url=
# where the relay listens, and what runs the relay and the guest (ip netns
# exec NAME, through a bad link: tools/badlink.sh)
relay_addr=127.0.0.1
relay_wrap=()
guest_wrap=()
room_code=
guest_display=
guest_pid=
guest_window=
guest_status=

# start_relay [ARGS]: the relay on $relay_addr, port 0 (the kernel's pick) or
# $relay_port once known, so that a restarted relay is at the same address.
# The relay runs in a session of its own: the stall tests stop it with
# SIGSTOP, and a stopped process in a process group that the kernel finds
# orphaned (a member with a parent outside the group ending meanwhile) gets
# SIGHUP and dies. (A background job of a script is no group leader, so
# setsid execs in place and $! stays the relay's own PID.)
start_relay() {
    local i port
    "${ORPHAN_GUARD[@]}" "${relay_wrap[@]}" setsid "$E2E_RELAY" --listen "$relay_addr:${relay_port:-0}" "$@" \
        >"$rig_out/relay.log" 2>&1 &
    relay_pid=$!
    rig_more_pids+=("$relay_pid")
    for i in $(seq 200); do
        port=$(sed -n "s/.*listening on ${relay_addr//./\\.}:\\([0-9]*\\).*/\\1/p" "$rig_out/relay.log")
        if [ -n "$port" ]; then
            relay_port=$port
            relay_url=ws://$relay_addr:$port/relay
            log "relay at $relay_url (pid $relay_pid)"
            return 0
        fi
        kill -0 "$relay_pid" 2>/dev/null || fail "the relay ended at once: $(cat "$rig_out/relay.log")"
        sleep 0.05
    done
    fail "waiting for the relay to listen (10 s)"
}

# start_host: the game as the host; sets room_code from its "room CODE" line.
# The Windows suite starts it with $start_host_game and reads the line from
# $host_stdout (SDLmain's stdout.txt, with CR LF line ends).
start_host() {
    local i
    game_args=(--host "$relay_url" "$@")
    ${start_host_game:-start_game}
    for i in $(seq 600); do
        room_code=$(tr -d '\r' <"${host_stdout:-$rig_out/game.stdout}" 2>/dev/null |
            sed -n 's/^room \([2-9A-HJ-NP-Z]\{4\}-[2-9A-HJ-NP-Z]\{4\}\)$/\1/p')
        if [ -n "$room_code" ]; then
            log "room $room_code"
            return 0
        fi
        kill -0 "$game_pid" 2>/dev/null || fail "the host ended before its room opened: $(cat "$rig_out/game.stderr")"
        sleep 0.05
    done
    fail "waiting for the host's 'room CODE' line (30 s)"
}

# The guest's X server, started once.
start_guest_x() {
    local host_display=$DISPLAY host_xvfb=$xvfb_pid
    xvfb_pid=
    start_x
    guest_display=$DISPLAY
    rig_more_pids+=("$xvfb_pid")
    xvfb_pid=$host_xvfb
    export DISPLAY=$host_display
}

as_guest() {
    local -x DISPLAY=$guest_display E2E_WINDOW=$guest_window
    local window=$guest_window game_pid=$guest_pid
    "$@"
}

# start_guest [CODE]: the guest in the host's room (or CODE), its window found.
start_guest() {
    local code=${1:-$room_code}
    DISPLAY=$guest_display park_off_window
    (cd "$E2E_BUILD" && DISPLAY=$guest_display exec "${ORPHAN_GUARD[@]}" "${guest_wrap[@]}" env SDL_VIDEODRIVER=x11 "$E2E_GAME" \
        --join "$relay_url" "$code" >>"$rig_out/guest.stdout" 2>"$rig_out/guest.stderr") &
    guest_pid=$!
    guest_status=
    rig_more_pids+=("$guest_pid")
    log "guest started (pid $guest_pid) for room $code"
    local window= game_pid=$guest_pid
    local -x DISPLAY=$guest_display E2E_WINDOW=
    find_window
    guest_window=$window
}

# wait_guest_exit SECONDS: sets $guest_status.
wait_guest_exit() {
    local i
    for i in $(seq $(($1 * 20))); do
        if ! kill -0 "$guest_pid" 2>/dev/null; then
            wait "$guest_pid"
            guest_status=$?
            guest_pid=
            log "guest exited with status $guest_status"
            return 0
        fi
        sleep 0.05
    done
    # where each of its threads waits, for whoever reads the log
    local task
    for task in /proc/"$guest_pid"/task/*; do
        log "guest thread ${task##*/}: $(cut -d' ' -f3 "$task/stat" 2>/dev/null)" \
            "$(cat "$task/wchan" 2>/dev/null) syscall $(cut -d' ' -f1 "$task/syscall" 2>/dev/null)"
    done
    log "the guest's sockets: $("${guest_wrap[@]}" ss -tinpH 2>/dev/null | tr '\n' ' ')"
    log "the relay's sockets: $("${relay_wrap[@]}" ss -tinH 2>/dev/null | tr '\n' ' ')"
    fail "waiting for the guest to exit ($1 s)"
}

# guest_plays_player2: from here on play.sh's battle takes player 2's keys
# from the guest's window.
guest_plays_player2() {
    p2_press() {
        as_guest press "$@"
    }
    p1_up_p2_down() {
        xdotool keydown Up || fail "xdotool keydown Up"
        as_guest key_down x
        sleep 0.1
        xdotool keyup Up || fail "xdotool keyup Up"
        as_guest key_up x
    }
}

# guest_pad2_to_victory: after player 1's figure, the guest's pointer waits
# over player 2's pad to be, the host's X ends player 1's pad (player 2's
# takes the guest's last position), the guest draws player 2's figure, and
# the battle goes to player 1's victory, each screen on both ends.
guest_pad2_to_victory() {
    guest_cell=45,25
    as_guest move $((6 * 45 + 13)) $((6 * 25 + 33))
    sleep 0.2
    press x
    both 10 "player 2's pad with the guest's cell" pad2 "$guest_cell"
    last_cell=$guest_cell
    as_guest pad2_figure2
    both 10 "player 2's figure" pad2 "$grid2"
    guest_plays_player2
    park
    battle_to_victory
    both 10 "the victory screen" victory 1
}

# make_test_ca: in $rig_out, a CA of the test's own (ca.pem) and the relay's
# certificate for 127.0.0.1 that it signed (relay.pem, relay.key).
make_test_ca() {
    (cd "$rig_out" &&
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
            -days 2 -subj '/CN=Quarry Clash test CA' &&
        openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout relay.key -out relay.csr \
            -subj '/CN=127.0.0.1' &&
        printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >ext &&
        openssl x509 -req -in relay.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext -out relay.pem
    ) >"$rig_out/openssl.log" 2>&1 || fail "openssl could not make the certificates: $(cat "$rig_out/openssl.log")"
}

# both SECONDS WHAT SCENE...: the host's window and then the guest's show it.
both() {
    local limit=$1 what=$2
    shift 2
    expect "$limit" "$what (host)" "$@"
    as_guest expect "$limit" "$what (guest)" "$@"
}

# From the menu to Game Info and back, then into player 1's pad, each screen
# on both ends; start_cell is the cell under the pointer that chose Start
# Game.
info_and_pad1() {
    move 90 115
    both 10 "Game Info" info
    move 265 215
    both 10 "the menu after Game Info" menu 265 215
    move 90 85
    start_cell=$(((90 - 10) / 6)),$(((85 - 30) / 6))
    both 10 "player 1's pad with the Start Game cell" pad1 "$start_cell"
}

# holds SECONDS WHAT SCENE...: the window keeps showing the scene for that
# long (what the other player's pointer or keys must not change).
holds() {
    local seconds=$1 what=$2 t_end
    shift 2
    t_end=$(( ${EPOCHREALTIME/./} + seconds * 1000000 ))
    while (( ${EPOCHREALTIME/./} < t_end )); do
        "$E2E_SCREEN" --out "$rig_out" --name "$(file_name "$what")" check "$@" ||
            fail "$what: the window stopped showing '$*'"
        sleep 0.05
    done
    log "held: $what"
}

# wait_title PATTERN: the host's window title matches the extended regular
# expression within 10 s.
wait_title() {
    local i title=
    for i in $(seq 200); do
        title=$(xdotool getwindowname "$window" 2>/dev/null)
        if [[ $title =~ $1 ]]; then
            log "title: $title"
            return 0
        fi
        sleep 0.05
    done
    fail "the host's title is '$title', expected /$1/"
}

# host_quits: the host's Control+C ends it with status 0, and its guest with
# it, status 0 as well.
host_quits() {
    park
    xdotool key ctrl+c || fail "xdotool key ctrl+c (host)"
    wait_exit 10
    expect_status 0
    wait_guest_exit 10
    [ "$guest_status" = 0 ] || fail "the guest's exit status is $guest_status, expected 0"
}
