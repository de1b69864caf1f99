#!/usr/bin/env bash
# The page as the guest of a desktop host: the Linux program hosts under its
# own X server through the real relay on 127.0.0.1 (tests/e2e/online.sh),
# and online.js joins it from Chromium and plays player 2 (online.js WHAT:
# guest, a whole game from a phone; faults, the network cut, a reload, a
# wrong code and a full room). The relay lets in only the origin of the
# test's own page server, on a port picked here.
source "$(dirname "$0")/../e2e/rig.sh" "web_online_$1"
source "$(dirname "$0")/../e2e/online.sh"

web_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])') ||
    fail "picking a port for the page"
start_x
start_relay --allow-origin "http://127.0.0.1:$web_port"
start_host
find_window
wait_title "room $room_code - waiting for player 2"

WEB_PORT=$web_port WEB_RELAY=$relay_url WEB_ROOM=$room_code E2E_WINDOW=$window E2E_OUT=$rig_out \
    node "$(dirname "$0")/online.js" "$1" || fail "the page as the guest ($1)"
log "passed"
