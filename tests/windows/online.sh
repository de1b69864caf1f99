#!/usr/bin/env bash
# The Windows program online under Wine, with the Linux relay and the Linux
# program of the same tree, all on loopback, each program in an X server of
# its own:
#
#   bash tests/windows/online.sh host|guest|faults|refusals|tls
#
#   host      quarryclash.exe --host, a Linux guest plays player 2
#   guest     the Linux program hosts, quarryclash.exe --join plays player 2
#             (in both: menu, Game Info, both pads, the battle to the victory
#             screen and back to the menu, every static frame 0 pixels off in
#             both windows; then the host quits and its guest ends with one
#             line and status 0)
#   faults    quarryclash.exe --host: its Linux guest killed and back with
#             the same code; the relay restarted at the same address (same
#             key): the room back under its code, the guest back by itself
#   refusals  an unknown code and an unreachable relay: status 4, one line in
#             stderr.txt, no window
#   tls       wss:// with a CA of the test's own: refused while no store
#             holds it, then a game through it in Windows' trusted roots
#             (with a Linux guest), refused again once it is out, and a room
#             through it named in SSL_CERT_FILE
#
# The Windows program is the release unpacked into a fresh folder; SDLmain
# writes its standard output and error into stdout.txt and stderr.txt there,
# and the host's "room CODE" line goes to the standard output it was started
# with as well.
# Set by ctest besides the Windows suite's settings: E2E_RELAY.
mode=${1:-}
source "$(dirname "$0")/../e2e/rig.sh" "win_online_$mode"
source "$(dirname "$0")/rig.sh"
source "$(dirname "$0")/../e2e/play.sh"
source "$(dirname "$0")/../e2e/online.sh"

# linux COMMAND...: the command with the Linux program of the same tree as
# the rig's game, started from its build folder.
linux() {
    local E2E_GAME=$WINE_HOST_GAME game_dir=
    local E2E_BUILD
    E2E_BUILD=$(dirname "$WINE_HOST_GAME")
    "$@"
}

# The Windows program as the host, its line "room CODE" read from the pipe
# that Wine started it with; stdout.txt has it too.
start_windows_host() {
    start_host_game=start_windows_game host_stdout=$rig_out/wine.stdout start_host
    tr -d '\r' <"$game_dir/stdout.txt" | grep -qx "room $room_code" ||
        fail "stdout.txt: '$(cat "$game_dir/stdout.txt")', expected 'room $room_code'"
}

# The Windows program as the guest in the guest's X server (where the prefix
# was made), in the host's room.
start_windows_guest() {
    local -x DISPLAY=$guest_display E2E_WINDOW=
    local game_pid= window=
    game_args=(--join "$relay_url" "$room_code")
    start_windows_game "$@"
    guest_pid=$game_pid
    guest_status=
    rig_more_pids+=("$guest_pid")
    find_window
    guest_window=$window
}

# The messages of the guest, as wait_guest_exit leaves them, from either kind.
guest_lines() {
    local file=$rig_out/guest.stderr
    [ "$mode" = guest ] && file=$game_dir/stderr.txt
    [ -f "$file" ] && tr -d '\r' <"$file" | grep -v "^Couldn't open joystick 0"
}

# A game with the guest playing player 2, from the menu back to the menu.
play_online_game() {
    move 265 215
    both 20 "the menu" menu 265 215
    info_and_pad1
    pad1_edges_and_figure1
    both 10 "player 1's figure" pad1 "$grid1"

    guest_pad2_to_victory
    move 265 215
    both 10 "the menu after the victory screen" menu 265 215
}

# The host quits with Control+C: both end with status 0, the guest with one line.
host_quits() {
    park
    xdotool key ctrl+c || fail "xdotool key ctrl+c (host)"
    if [ "$mode" = guest ]; then wait_exit 10; else wait_windows_exit; fi
    expect_status 0
    wait_guest_exit 20
    [ "$guest_status" = 0 ] || fail "the guest's exit status is $guest_status, expected 0"
    local lines
    lines=$(guest_lines)
    [ "$lines" = "quarryclash: the host has left the game" ] || fail "the guest's last words: '$lines'"
}

# refused WHAT LINE ARGS...: quarryclash.exe with ARGS ends with status 4 and
# LINE alone in stderr.txt, having opened no window.
refused() {
    local what=$1 line=$2
    shift 2
    game_args=("$@")
    rm -f "$game_dir/stdout.txt" "$game_dir/stderr.txt"
    start_windows_game
    wait_windows_exit
    [ "$game_status" = 4 ] || fail "$what: exit status $game_status, expected 4; stderr.txt: $(cat "$rig_out/game.stderr")"
    [ "$(cat "$rig_out/game.stderr")" = "$line" ] ||
        fail "$what: stderr.txt '$(cat "$rig_out/game.stderr")', expected '$line'"
    [ ! -s "$game_dir/stdout.txt" ] || fail "$what: stdout.txt '$(cat "$game_dir/stdout.txt")'"
    [ -z "$(xdotool search --class quarryclash 2>/dev/null)" ] || fail "$what: a window was opened"
    log "refused, $what: $line"
}

# windows_tls_refused WHAT: quarryclash.exe --host at the wss:// relay is
# refused with one line and status 4.
windows_tls_refused() {
    game_args=(--host "$relay_url")
    rm -f "$game_dir/stderr.txt"
    start_windows_game
    wait_windows_exit
    [ "$game_status" = 4 ] || fail "$1: status $game_status, expected 4"
    [ "$(wc -l <"$rig_out/game.stderr")" = 1 ] &&
        grep -q "^quarryclash: the relay at $relay_url has a certificate this system does not trust" \
            "$rig_out/game.stderr" ||
        fail "$1: stderr.txt '$(cat "$rig_out/game.stderr")'"
    log "refused, $1: $(cat "$rig_out/game.stderr")"
}

# windows_root add|delete: the test's CA in or out of the Wine prefix's
# trusted roots, the current user's "ROOT" store in the registry: a value
# Blob under the certificate's SHA-1, its DER as the one property 0x20 (the
# certificate itself: id, encoding 1, length, bytes; all u32 little-endian).
windows_root() {
    local der=$rig_out/ca.der thumb key
    openssl x509 -in "$rig_out/ca.pem" -outform DER -out "$der" || fail "openssl x509 -outform DER"
    thumb=$(openssl x509 -in "$rig_out/ca.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
    key='HKEY_CURRENT_USER\Software\Microsoft\SystemCertificates\Root\Certificates\'$thumb
    if [ "$1" = delete ]; then
        timeout 60 wine reg delete "$key" /f >"$rig_out/reg.log" 2>&1 || fail "wine reg delete: $(cat "$rig_out/reg.log")"
    else
        local size hex
        size=$(stat -c %s "$der")
        hex=20,00,00,00,01,00,00,00,$(printf '%02x,%02x,%02x,%02x' $((size & 255)) $((size >> 8 & 255)) \
            $((size >> 16 & 255)) $((size >> 24 & 255)))$(od -An -v -tx1 "$der" | tr -s ' \n' ',' | sed 's/,$//')
        printf 'REGEDIT4\r\n\r\n[%s]\r\n"Blob"=hex:%s\r\n\r\n' "$key" "$hex" >"$rig_out/ca.reg"
        timeout 60 wine regedit /S "Z:${rig_out//\//\\}\\ca.reg" >"$rig_out/reg.log" 2>&1 ||
            fail "wine regedit: $(cat "$rig_out/reg.log")"
    fi
    timeout 60 wineserver -w || fail "the wineserver did not end within 60 s of the registry change"
    log "the test's CA: $1 in Windows' trusted roots ($thumb)"
}

case $mode in
host)
    start_x
    make_prefix
    unpack "$rig_out/unpacked"
    start_relay
    start_windows_host
    find_window
    wait_title "room $room_code - waiting for player 2"
    start_guest_x
    linux start_guest
    wait_title "room $room_code - player 2 is here"
    play_online_game
    host_quits
    ;;
guest)
    start_x
    start_relay
    linux start_host
    linux find_window
    wait_title "room $room_code - waiting for player 2"
    start_guest_x
    DISPLAY=$guest_display make_prefix
    unpack "$rig_out/unpacked"
    start_windows_guest
    wait_title "room $room_code - player 2 is here"
    play_online_game
    host_quits
    ;;
faults)
    # the relays' shared secret, so that a restarted one knows the tickets
    head -c 32 /dev/urandom >"$rig_out/relay.key" && chmod 600 "$rig_out/relay.key" || fail "making the key file"
    start_x
    make_prefix
    unpack "$rig_out/unpacked"
    start_relay --key-file "$rig_out/relay.key"
    start_windows_host
    find_window
    start_guest_x
    linux start_guest
    wait_title "room $room_code - player 2 is here"
    # a Linux guest killed outright, and back under the same code
    kill -KILL "$guest_pid"
    wait_guest_exit 10
    wait_title "room $room_code - waiting for player 2"
    linux start_guest
    wait_title "room $room_code - player 2 is here"
    move 90 115
    both 20 "Game Info with the guest back" info
    # the relay gone: the Windows host plays on, and has its room back under
    # the same code from a relay at the same address, its guest with it
    stop_pid "$relay_pid"
    wait_title "room $room_code - relay lost, reconnecting"
    move 265 215
    expect 10 "the menu on the host without a relay" menu 265 215
    start_relay --key-file "$rig_out/relay.key"
    wait_title "room $room_code - player 2 is here"
    move 90 145
    both 20 "Credits, the room back under its code" credits
    [ "$(grep -c '^room ' "$rig_out/wine.stdout")" = 1 ] || fail "the host printed a room again: $(cat "$rig_out/wine.stdout")"
    host_quits
    ;;
refusals)
    start_x
    make_prefix
    unpack "$rig_out/unpacked"
    start_relay
    refused "an unknown code" "quarryclash: the relay refused: no room has that code" \
        --join "$relay_url" 2345-6789
    # port 1: nothing listens on loopback there
    refused "an unreachable relay" "quarryclash: cannot reach the relay at ws://127.0.0.1:1/relay" \
        --host ws://127.0.0.1:1/relay
    ;;
tls)
    # only what each program trusts by itself: the machine may name its own
    # certificate file and folder for OpenSSL in the environment
    unset SSL_CERT_FILE SSL_CERT_DIR
    make_test_ca
    start_x
    make_prefix
    unpack "$rig_out/unpacked"
    start_relay --cert "$rig_out/relay.pem" --key "$rig_out/relay.key"
    relay_url=wss://127.0.0.1:$relay_port/relay
    windows_tls_refused "a relay of an unknown CA"

    # the CA in Windows' trusted roots: the host opens its room, a Linux guest
    # (told of the CA through OpenSSL's SSL_CERT_FILE) joins it over TLS
    windows_root add
    start_windows_host
    find_window
    start_guest_x
    SSL_CERT_FILE=$rig_out/ca.pem linux start_guest
    wait_title "room $room_code - player 2 is here"
    move 90 115
    both 20 "Game Info over TLS" info
    host_quits

    # out of Windows' store again, the CA's file named for OpenSSL (the same
    # file through Wine's drive Z:)
    windows_root delete
    windows_tls_refused "a relay whose CA left Windows' store"
    ca_file=$rig_out/ca.pem
    SSL_CERT_FILE=Z:${ca_file//\//\\} start_windows_host
    find_window
    park
    xdotool key ctrl+c || fail "xdotool key ctrl+c"
    wait_windows_exit
    expect_status 0
    ;;
*)
    fail "usage: tests/windows/online.sh host|guest|faults|refusals|tls"
    ;;
esac
log "passed"
