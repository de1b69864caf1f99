#!/usr/bin/env bash
# What goes wrong on the way, with nothing lost on the host: a guest killed
# outright leaves the host playing, its title waiting, and comes back with the
# same code; the relay going away leaves the host playing, its title saying
# so, and once a relay is back at the same address (with the same key) the
# host has its room again under the same code and the guest is back in it by
# itself, both windows showing the same frames again. A host held up still
# counts a press of the guest's whose release reached it in the same burst.
source "$(dirname "$0")/rig.sh" online_faults
source "$(dirname "$0")/online.sh"

# the relays' shared secret, so that the second one knows the first one's
# tickets
head -c 32 /dev/urandom >"$rig_out/relay.key" && chmod 600 "$rig_out/relay.key" || fail "making the key file"

start_x
E2E_RELAY_ARGS=(--key-file "$rig_out/relay.key")
start_relay "${E2E_RELAY_ARGS[@]}"
start_host
find_window
start_guest_x
start_guest
wait_title "room $room_code - player 2 is here"
both 10 "the menu" menu 0 0

# ---- the guest killed -----------------------------------------------------------

kill -KILL "$guest_pid"
wait_guest_exit 10
wait_title "room $room_code - waiting for player 2"
move 90 115
expect 10 "Game Info on the host with its guest gone" info
start_guest
wait_title "room $room_code - player 2 is here"
both 10 "Game Info with the guest back" info

# ---- the relay restarted ----------------------------------------------------------

stop_pid "$relay_pid"
log "relay stopped"
wait_title "room $room_code - relay lost, reconnecting"
move 265 215
expect 10 "the menu on the host without a relay" menu 265 215
# a few of both ends' attempts fail before the relay is back
holds 3 "the host's menu while the relay is away" menu 265 215
kill -0 "$guest_pid" 2>/dev/null || fail "the guest ended when the relay went away: $(cat "$rig_out/guest.stderr")"
start_relay "${E2E_RELAY_ARGS[@]}"
# both try again every second
wait_title "room $room_code - player 2 is here"
move 90 145
both 10 "Credits, the room back under its code" credits
[ "$(grep -c '^room ' "$rig_out/game.stdout")" = 1 ] || fail "the host printed a room again: $(cat "$rig_out/game.stdout")"

# ---- the host held up: a press and its release of the guest's in one burst -------

# As behind a retransmission on a lossy link: the host stopped while the
# guest presses and lets go of D, so that both messages wait in its socket
# and reach it together. The press must still count: D on player 2's pad
# starts the battle.
move 265 215
both 10 "the menu before the pads" menu 265 215
move 90 85
both 10 "player 1's pad" pad1 $(((90 - 10) / 6)),$(((85 - 30) / 6))
guest_cell=45,25
as_guest move $((6 * 45 + 13)) $((6 * 25 + 33))
press x
both 10 "player 2's pad with the guest's cell" pad2 "$guest_cell"
park
kill -STOP "$game_pid"
as_guest press d
sleep 0.1
kill -CONT "$game_pid"
for i in $(seq 100); do
    "$E2E_SCREEN" --quiet check pad2 "$guest_cell" || break
    sleep 0.05
done
"$E2E_SCREEN" --quiet check pad2 "$guest_cell" && fail "the guest's D that reached the host in one burst with its release was lost"
log "the guest's D counted after the host was held up"

host_quits
log "passed"
