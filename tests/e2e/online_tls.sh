#!/usr/bin/env bash
# wss://: the relay serves TLS with a certificate of a CA made here. Each way
# a TLS start goes wrong has its own line, status 4: a CA the system does not
# trust, a certificate for another name, an expired one, and a relay that
# speaks no TLS at all (before, the first and the last gave the same line of
# OpenSSL's error numbers). With the CA in the store (OpenSSL's SSL_CERT_FILE
# names the store's file) the host opens its room and a guest joins it, both
# over TLS, and both windows show the same menu.
source "$(dirname "$0")/rig.sh" online_tls
source "$(dirname "$0")/online.sh"

make_test_ca
# cert NAME SAN DAYS: relay certificate NAME.pem (key relay.key) of the test CA
cert() {
    (cd "$rig_out" &&
        printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" >"$1.ext" &&
        openssl x509 -req -in relay.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days "$3" -extfile "$1.ext" \
            -out "$1.pem") >>"$rig_out/openssl.log" 2>&1 || fail "openssl: $(cat "$rig_out/openssl.log")"
}
cert other-name DNS:relay.example,IP:127.0.0.2 2
cert expired IP:127.0.0.1 -1

# refused WHAT PATTERN: the host at $relay_url ends at once with status 4
# and one line matching PATTERN
refused() {
    (cd "$E2E_BUILD" && exec env -u DISPLAY timeout 60 "$E2E_GAME" --host "$relay_url" \
        >"$rig_out/refused.stdout" 2>"$rig_out/refused.stderr")
    local status=$?
    [ "$status" = 4 ] || fail "$1: status $status, expected 4"
    [ "$(wc -l <"$rig_out/refused.stderr")" = 1 ] && grep -q "^quarryclash: the relay at $relay_url $2" \
        "$rig_out/refused.stderr" || fail "$1: stderr '$(cat "$rig_out/refused.stderr")', expected /$2/"
    log "refused, $1: $(cat "$rig_out/refused.stderr")"
}

start_x
start_relay --cert "$rig_out/relay.pem" --key "$rig_out/relay.key"
relay_url=wss://127.0.0.1:$relay_port/relay
refused "a relay of an unknown CA" "has a certificate this system does not trust"
trusted_port=$relay_port

export SSL_CERT_FILE=$rig_out/ca.pem
relay_port=
start_relay --cert "$rig_out/other-name.pem" --key "$rig_out/relay.key"
relay_url=wss://127.0.0.1:$relay_port/relay
refused "a certificate for another name" "has a certificate for another name"
relay_port=
start_relay --cert "$rig_out/expired.pem" --key "$rig_out/relay.key"
relay_url=wss://127.0.0.1:$relay_port/relay
refused "an expired certificate" "has an expired certificate"
relay_port=
start_relay
relay_url=wss://127.0.0.1:$relay_port/relay
refused "a relay without TLS" "does not answer in TLS"

relay_port=$trusted_port
relay_url=wss://127.0.0.1:$relay_port/relay
start_host
find_window
start_guest_x
start_guest
wait_title "room $room_code - player 2 is here"
move 90 115
both 10 "Game Info over TLS" info
host_quits
log "passed"
