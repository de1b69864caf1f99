#!/usr/bin/env bash
# A page hosts, the desktop program joins: the relay serves the web release
# itself (--web), a page on a desktop viewport opens index.html#host there
# (online_host.js drives it), and the Linux program joins its room under an
# X server of its own with --join. Player 1 plays on the page, player 2 in
# the desktop program, through the menu, both pads and the battle to player
# 1's victory; at every static screen the guest's window must show the
# expected frame (e2e_screen) and the page's canvas that same frame, 0 pixels
# off in RGB565. Then the relay is stopped and started again (with the same
# key file): the page plays on, and once the relay is back the page has its
# room again under the same code and the guest is back in it by itself, both
# showing the same frame again. Then the page's Control+C ends the game with
# status 0 and the guest with its one line. Before all that, a page whose relay is not
# there and one whose relay URL is no WebSocket's end with status 4 and the
# reason, and a page served over https by a relay with --cert refuses a ws:
# relay and opens its room at its own wss: one (online_host.js). (The battle itself goes as the page's C
# library falls its blocks; the scores are read from the guest's window.)
source "$(dirname "$0")/../e2e/rig.sh" web_online_host
source "$(dirname "$0")/../e2e/play.sh"
source "$(dirname "$0")/../e2e/online.sh"
[ -n "${WEB_ZIP:-}" ] || fail "WEB_ZIP is not set (run the test through ctest)"

site=$rig_out/site
mkdir -p "$site"
(cd "$site" && cmake -E tar xf "$WEB_ZIP") || fail "unpacking $WEB_ZIP"
start_x
guest_display=$DISPLAY
# the relay's secret in a file, so that a restarted relay knows the room's
# ticket
head -c 32 /dev/urandom >"$rig_out/relay.key" && chmod 600 "$rig_out/relay.key" || fail "making the key file"
relay_args=(--web "$site/quarryclash" --key-file "$rig_out/relay.key")
start_relay "${relay_args[@]}"
page_url=http://127.0.0.1:$relay_port/index.html#host

# a second relay that serves the page over TLS, with a certificate of the
# test's own for 127.0.0.1
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$rig_out/tls.key" -out "$rig_out/tls.pem" >/dev/null 2>&1 || fail "openssl making the test's certificate"
"${ORPHAN_GUARD[@]}" "$E2E_RELAY" --listen 127.0.0.1:0 --web "$site/quarryclash" --cert "$rig_out/tls.pem" \
    --key "$rig_out/tls.key" >"$rig_out/tls-relay.log" 2>&1 &
rig_more_pids+=($!)
for i in $(seq 200); do
    tls_port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\) (TLS).*/\1/p' "$rig_out/tls-relay.log")
    [ -n "$tls_port" ] && break
    sleep 0.05
done
[ -n "$tls_port" ] || fail "the TLS relay did not start: $(cat "$rig_out/tls-relay.log")"
export WEB_TLS_URL=https://127.0.0.1:$tls_port/

# ---- the page, through online_host.js (online_page.sh) ------------------------

source "$(dirname "$0")/online_page.sh"
start_page "$page_url"
log "the page hosts room $room_code"

# Every look is at the guest's window, which shows the page's picture;
# both() then holds the page's canvas against what the guest showed.
export E2E_WINDOW=
looks=0
both() {
    local limit=$1 what=$2
    shift 2
    looks=$((looks + 1))
    local file=$rig_out/guest-$looks.ppm
    as_guest expect "$limit" "$what (guest)" --save "$file" "$@"
    page same "$file" 10
    log "seen: $what (page, 0 pixels off)"
}

guest_start
export E2E_WINDOW=$guest_window
window=$guest_window

# ---- the menu and the pads -----------------------------------------------------

both 10 "the menu" menu 0 0
info_and_pad1
# the guest's pointer waits over player 2's pad to be
guest_cell=45,25
as_guest move $((6 * 45 + 13)) $((6 * 25 + 33))
pad1_edges_and_figure1
both 10 "player 1's figure" pad1 "$grid1"
press x
both 10 "player 2's pad with the guest's cell" pad2 "$guest_cell"
last_cell=$guest_cell
as_guest pad2_figure2
both 10 "player 2's figure" pad2 "$grid2"

# ---- the battle: player 2 from the guest's window ------------------------------

p2_press() {
    as_guest press "$@"
}
p1_up_p2_down() {
    page down Up
    as_guest key_down x
    sleep 0.1
    page up Up
    as_guest key_up x
}
park
battle_to_victory
both 10 "the victory screen" victory 1
move 265 215
both 10 "the menu after the victory screen" menu 265 215

# ---- the relay restarted: the page plays on and has its room back -------------

stop_pid "$relay_pid"
log "relay stopped"
sleep 1
move 90 145
# a few of both ends' attempts fail before the relay is back
sleep 2
kill -0 "$guest_pid" 2>/dev/null || fail "the guest ended when the relay went away: $(cat "$rig_out/guest.stderr")"
start_relay "${relay_args[@]}"
both 20 "Credits, the page's room back under its code" credits
page rooms
[ "$page_reply" = "ok 1" ] || fail "the page printed its room again: $page_reply lines"
move 265 215
both 10 "the menu after Credits" menu 265 215

# ---- the page's Control+C: the game ends, the guest with it --------------------

xdotool key ctrl+c
page ended 10
[ "$page_reply" = "ok The game has ended with exit status 0." ] || fail "the page's end: $page_reply"
wait_guest_exit 10
[ "$guest_status" = 0 ] || fail "the guest's exit status is $guest_status, expected 0"
lines=$(grep -v "^Couldn't open joystick 0" "$rig_out/guest.stderr")
[ "$lines" = "quarryclash: the host has left the game" ] || fail "the guest's last words: '$lines'"
echo quit >&"$page_in"
log "passed"
