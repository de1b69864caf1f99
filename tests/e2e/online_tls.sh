#!/usr/bin/env bash
# wss://: the relay serves TLS with a certificate of a CA made here. A host
# that trusts only the system's store is refused (status 4, one line); with
# the CA in the store (OpenSSL's SSL_CERT_FILE names the store's file) the
# host opens its room and a guest joins it, both over TLS, and both windows
# show the same menu.
source "$(dirname "$0")/rig.sh" online_tls
source "$(dirname "$0")/online.sh"

make_test_ca
start_x
start_relay --cert "$rig_out/relay.pem" --key "$rig_out/relay.key"
relay_url=wss://127.0.0.1:$relay_port/relay

(cd "$E2E_BUILD" && exec env -u DISPLAY timeout 60 "$E2E_GAME" --host "$relay_url" \
    >"$rig_out/untrusted.stdout" 2>"$rig_out/untrusted.stderr")
status=$?
[ "$status" = 4 ] || fail "a relay of an unknown CA: status $status, expected 4"
[ "$(wc -l <"$rig_out/untrusted.stderr")" = 1 ] && grep -q "^quarryclash: cannot reach the relay at $relay_url" \
    "$rig_out/untrusted.stderr" || fail "a relay of an unknown CA: stderr '$(cat "$rig_out/untrusted.stderr")'"
log "refused, a relay of an unknown CA: $(cat "$rig_out/untrusted.stderr")"

export SSL_CERT_FILE=$rig_out/ca.pem
start_host
find_window
start_guest_x
start_guest
wait_title "room $room_code - guest playing"
move 90 115
both 10 "Game Info over TLS" info
park
xdotool key ctrl+c || fail "xdotool key ctrl+c (host)"
wait_exit 10
expect_status 0
wait_guest_exit 10
[ "$guest_status" = 0 ] || fail "the guest's exit status is $guest_status, expected 0"
log "passed"
