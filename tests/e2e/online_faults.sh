#!/usr/bin/env bash
# What goes wrong on the way, with nothing lost on the host: a guest killed
# outright leaves the host playing, its title waiting, and comes back with the
# same code; the relay going away leaves the host playing, its title saying
# so, and once a relay is back at the same address (with the same key) the
# host has its room again under the same code and the guest is back in it by
# itself, both windows showing the same frames again.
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
wait_title "room $room_code - guest playing"
both 10 "the menu" menu 0 0

# ---- the guest killed -----------------------------------------------------------

kill -KILL "$guest_pid"
wait_guest_exit 10
wait_title "room $room_code - waiting for a guest"
move 90 115
expect 10 "Game Info on the host with its guest gone" info
start_guest
wait_title "room $room_code - guest playing"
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
wait_title "room $room_code - guest playing"
move 90 145
both 10 "Credits, the room back under its code" credits
[ "$(grep -c '^room ' "$rig_out/game.stdout")" = 1 ] || fail "the host printed a room again: $(cat "$rig_out/game.stdout")"

park
xdotool key ctrl+c || fail "xdotool key ctrl+c (host)"
wait_exit 10
expect_status 0
wait_guest_exit 10
[ "$guest_status" = 0 ] || fail "the guest's exit status is $guest_status, expected 0"
log "passed"
