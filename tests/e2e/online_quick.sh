#!/usr/bin/env bash
# Two players who know nothing of each other meet by quick match and play a
# whole game: the first program asks for a quick match, finds no room
# waiting, opens one of its own and hosts it (its line and title say so);
# the second asks a second later and is given that room as its guest. On
# the way, the time from the second one's start to the host's "player 2 is
# here" and to the guest's first picture (logged, not checked). Then the
# guest leaves (Control+C), the host's room waits again, and the host stops
# waiting (Control+C): a third quick match then waits in a room of its own.
source "$(dirname "$0")/rig.sh" online_quick
source "$(dirname "$0")/play.sh"
source "$(dirname "$0")/online.sh"

# wait_line FILE LINE: the program printed the line (10 s at most).
wait_line() {
    local i
    for i in $(seq 200); do
        grep -qxF "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "no line '$2' in $1: $(cat "$1")"
}

start_x
start_relay

game_args=(--join "$relay_url" any)
start_game
find_window
wait_line "$rig_out/game.stdout" "waiting for a player (open room)"
room_code=$(sed -n 's/^room \([2-9A-HJ-NP-Z]\{4\}-[2-9A-HJ-NP-Z]\{4\}\)$/\1/p' "$rig_out/game.stdout")
[ -n "$room_code" ] || fail "the first program printed no room: $(cat "$rig_out/game.stdout")"
[ "$(head -n 1 "$rig_out/game.stdout")" = "looking for a player" ] ||
    fail "the first line is not 'looking for a player': $(cat "$rig_out/game.stdout")"
wait_title "room $room_code - waiting for a player \\(open room\\)$"

sleep 1
start_guest_x
pressed_us=${EPOCHREALTIME/./}
start_guest any
wait_title "room $room_code - player 2 is here( - [0-9]+ ms)?$"
met_ms=$(( (${EPOCHREALTIME/./} - pressed_us) / 1000 ))
as_guest expect 10 "the menu on the guest" menu 0 0
shown_ms=$(( (${EPOCHREALTIME/./} - pressed_us) / 1000 ))
log "from the second quick match's start: ${met_ms} ms to 'player 2 is here', ${shown_ms} ms to the menu in its window"
# the guest's side has a guest's words, as in a room joined by its code
wait_line "$rig_out/guest.stdout" "the host is here"
[ "$(head -n 1 "$rig_out/guest.stdout")" = "looking for a player" ] ||
    fail "the guest's first line: $(cat "$rig_out/guest.stdout")"
wait_line "$rig_out/game.stdout" "player 2 is here"
# and the round trip, as in any room
wait_title "room $room_code - player 2 is here - [0-9]+ ms$"

# ---- the whole game, player 2 from the guest's window -------------------------

both 10 "the menu" menu 0 0
info_and_pad1
pad1_edges_and_figure1
both 10 "player 1's figure" pad1 "$grid1"
guest_pad2_to_victory

# ---- the guest stops, the room waits again; the host stops ---------------------

as_guest park
as_guest xdotool key ctrl+c || fail "xdotool key ctrl+c (guest)"
wait_guest_exit 10
[ "$guest_status" = 0 ] || fail "the guest's exit status is $guest_status, expected 0"
wait_title "room $room_code - waiting for a player \\(open room\\)$"
park
xdotool key ctrl+c || fail "xdotool key ctrl+c (host)"
wait_exit 10
expect_status 0

# the room it stopped waiting in is given to nobody: the next quick match
# waits in a room of its own
start_game
find_window
wait_title "waiting for a player \\(open room\\)$"
park
xdotool key ctrl+c || fail "xdotool key ctrl+c (the third program)"
wait_exit 10
expect_status 0
log "passed"
