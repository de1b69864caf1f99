#!/usr/bin/env bash
# "Play anyone" on a phone's page and the desktop program, both through the
# relay that serves the page (--web): online_anyone.js drives the page.
#  - The phone presses it with nobody waiting: its program opens a room of
#    its own and says so; "Stop looking" takes the page back to playing
#    alone.
#  - The desktop program hosts an open room (--host URL --open); the phone
#    presses "Play anyone" and is given that room (not the one it left), and
#    shows the host's picture, 0 pixels off.
#  - The phone presses it first again and waits; the desktop program's quick
#    match (--join URL any) is given the phone's room and shows its picture;
#    when it leaves, the phone waits again.
source "$(dirname "$0")/../e2e/rig.sh" web_online_anyone
source "$(dirname "$0")/../e2e/play.sh"
source "$(dirname "$0")/../e2e/online.sh"
[ -n "${WEB_ZIP:-}" ] || fail "WEB_ZIP is not set (run the test through ctest)"

site=$rig_out/site
mkdir -p "$site"
(cd "$site" && cmake -E tar xf "$WEB_ZIP") || fail "unpacking $WEB_ZIP"
start_x
guest_display=$DISPLAY
start_relay --web "$site/quarryclash"

source "$(dirname "$0")/page_commands.sh"
expect_button() {
    page button
    [ "$page_reply" = "ok $1" ] || fail "the page's quick match button: '${page_reply#ok }', expected '$1'"
}

coproc PAGE { WEB_PAGE_URL=http://127.0.0.1:$relay_port/index.html WEB_LIMIT=$((rig_limit - 10)) \
    exec "${ORPHAN_GUARD[@]}" node "$(dirname "$0")/online_anyone.js" 2>&1; }
rig_more_pids+=("$PAGE_PID")
page_in=${PAGE[1]}
page_out=${PAGE[0]}
page_answer
[ "$page_reply" = ready ] || fail "the page: $page_reply"

# ---- nobody waits: the phone opens a room, then stops looking -----------------

expect_button "Play anyone"
page tap Play anyone
page line 20 "Waiting for a player (open room)."
expect_button "Stop looking"
page tap Stop looking
expect_button "Play anyone"
log "the phone waited in an open room and stopped"

# ---- the desktop program hosts an open room; the phone is given it -----------

start_host --open
find_window
wait_title "room $room_code - waiting for a player \\(open room\\)$"
page tap Play anyone
page line 20 "The host is here."
expect_button hidden
wait_title "room $room_code - player 2 is here( - [0-9]+ ms)?$"
expect 10 "the menu on the host" --save "$rig_out/host-menu.ppm" menu 0 0
page same "$rig_out/host-menu.ppm" 10
log "the phone is player 2 in the desktop program's open room"
park
xdotool key ctrl+c || fail "xdotool key ctrl+c (host)"
wait_exit 10
expect_status 0
page line 10 "The game has ended with exit status 0."

# ---- the phone waits first; the desktop program's quick match is given it ----

page reopen
page tap Play anyone
page line 20 "Waiting for a player (open room)."
start_guest any
page line 20 "Player 2 is here."
as_guest expect 10 "the phone's menu on the desktop guest" --save "$rig_out/guest-menu.ppm" menu 0 0
page same "$rig_out/guest-menu.ppm" 10
grep -qx "the host is here" "$rig_out/guest.stdout" || fail "the guest's lines: $(cat "$rig_out/guest.stdout")"
as_guest park
as_guest xdotool key ctrl+c || fail "xdotool key ctrl+c (guest)"
wait_guest_exit 10
[ "$guest_status" = 0 ] || fail "the guest's exit status is $guest_status, expected 0"
page line 10 "Waiting for a player (open room)."
expect_button "Stop looking"
echo quit >&"$page_in"
log "passed"
