#!/usr/bin/env bash
# The relay paused (SIGSTOP: to both programs the same as a network that
# stalls with their connections open) for E2E_STALL seconds in the middle of
# a game. Within 3 s both windows' titles say that the relay is lost; the
# host plays on meanwhile; once the relay goes on, both titles say player 2
# and the host are there again, and both windows show the same frame, pixel
# for pixel. Nobody is refused on the way (before, a pause of 6 s or more
# ended the guest: its input, one message a frame, arrived in one burst over
# the relay's flood limit). A pause over 10 s also makes both give their
# connections up and make new ones, which the relay takes once it goes on.
source "$(dirname "$0")/rig.sh" "online_stall_${E2E_STALL:?E2E_STALL is not set (run the test through ctest)}"
source "$(dirname "$0")/online.sh"

# title_by DEADLINE_US WHO PATTERN: WHO's window title (host, or guest through
# as_guest) matches PATTERN before the time (EPOCHREALTIME in microseconds)
title_by() {
    local deadline=$1 who=$2 pattern=$3 title=
    while :; do
        title=$(xdotool getwindowname "$window" 2>/dev/null)
        if [[ $title =~ $pattern ]]; then
            log "$who's title: $title"
            return 0
        fi
        (( ${EPOCHREALTIME/./} < deadline )) || fail "$who's title is '$title', expected /$pattern/ by now"
        sleep 0.05
    done
}
now_us() {
    echo "${EPOCHREALTIME/./}"
}

start_x
start_relay
start_host
find_window
start_guest_x
start_guest
wait_title "room $room_code - player 2 is here - [0-9]+ ms"
as_guest title_by $(($(now_us) + 5000000)) guest "room $room_code - the host is here - [0-9]+ ms"
both 10 "the menu" menu 0 0

kill -STOP "$relay_pid" || fail "kill -STOP the relay"
stopped=$(now_us)
log "relay paused for $E2E_STALL s"
if [ "$E2E_STALL" -gt 3 ]; then
    # 3 s of silence and the tick that sees it, with a little room for a
    # loaded machine
    title_by $((stopped + 3500000)) host "room $room_code - relay lost, reconnecting"
    as_guest title_by $((stopped + 3500000)) guest "room $room_code - relay lost, reconnecting"
    # the host's game goes on without its relay
    move 90 115
    expect 10 "Game Info on the host while the relay is paused" info
fi
sleep_until=$((stopped + E2E_STALL * 1000000))
while (( $(now_us) < sleep_until )); do sleep 0.1; done
kill -CONT "$relay_pid" || fail "kill -CONT the relay"
log "relay going on"

resumed=$(now_us)
title_by $((resumed + 15000000)) host "room $room_code - player 2 is (here|back)"
as_guest title_by $((resumed + 15000000)) guest "room $room_code - (the host is (here|back)|relay is back)"
move 90 115
both 10 "Game Info after the pause" info
move 265 215
both 10 "the menu after the pause" menu 265 215
for f in guest.stderr game.stderr; do
    ! grep -q "refused" "$rig_out/$f" || fail "refused: $(cat "$rig_out/$f")"
done
kill -0 "$guest_pid" 2>/dev/null || fail "the guest ended: $(cat "$rig_out/guest.stderr")"
[ "$(grep -c '^room ' "$rig_out/game.stdout")" = 1 ] || fail "the host printed a room again: $(cat "$rig_out/game.stdout")"

host_quits
grep -q "the host has left the game" "$rig_out/guest.stderr" || fail "the guest's last line: $(cat "$rig_out/guest.stderr")"
log "passed"
