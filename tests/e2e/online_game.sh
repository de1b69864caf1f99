#!/usr/bin/env bash
# A whole game played online on loopback: the host plays player 1 in its
# window, a guest in an X server of its own plays player 2 through the relay,
# and every static frame is checked 0 pixels off in both windows. On the way,
# the rules of who moves what while a guest is in: the guest's pointer moves
# nothing on the menu, on player 1's pad or on the victory screen; the host's
# pointer and its D move nothing on player 2's pad, which takes the guest's
# last position where a game on one machine takes player 1's. Then the guest
# leaves (Control+C, status 0) and the host plays on, waiting; the guest comes
# back with the same code; and the host quits, which ends the guest with one
# line and status 0.
#
# With E2E_BADLINK="DELAY JITTER LOSS" (ms, ms, percent) the same game goes
# through a bad link between two network namespaces of the test's own
# (tools/badlink.sh): the relay and the host in one, the guest in the other.
# Without root or namespaces that one is skipped (status 77).
source "$(dirname "$0")/rig.sh" "online_game${E2E_BADLINK:+_badlink}"
source "$(dirname "$0")/play.sh"
source "$(dirname "$0")/online.sh"

if [ -n "${E2E_BADLINK:-}" ]; then
    source "$(dirname "$0")/../../tools/badlink.sh"
    read -r link_delay link_jitter link_loss <<<"$E2E_BADLINK"
    # the switch's socket needs a short path
    link_dir=$(mktemp -d /tmp/qc-badlink.XXXXXX) || fail "mktemp"
    rig_at_exit() {
        [ -n "$badlink_guest_ns" ] && log "the link's loss dropped $(badlink_dropped) packets (to the guest, from it)"
        badlink_down
        cp "$link_dir"/*.log "$rig_out/" 2>/dev/null
        rm -rf "$link_dir"
    }
    badlink_up "$link_dir" "$link_delay" "$link_jitter" "$link_loss"
    case $? in
    0) log "bad link: ${link_delay} ms +-${link_jitter} ms each way, ${link_loss}% loss each way" \
           "($badlink_host_ns: the relay and the host; $badlink_guest_ns: the guest)" ;;
    1) log "SKIPPED: $badlink_why"; exit 77 ;;
    *) fail "setting up the bad link: $badlink_why" ;;
    esac
    relay_addr=$BADLINK_HOST_ADDR
    relay_wrap=(ip netns exec "$badlink_host_ns")
    game_wrap=(ip netns exec "$badlink_host_ns")
    guest_wrap=(ip netns exec "$badlink_guest_ns")

    # The host takes the guest's newest position at each pass, so a position
    # that arrives in the same burst as the next one (behind a lost segment)
    # draws nothing: the figure is drawn again until the guest's window
    # shows all of it. A cell twice is the same cell.
    pad2_figure2() {
        local pass
        read -ra figure2_cells <<<"$figure2"
        grid2=$(union $last_cell $figure2)
        for pass in 1 2 3 4 5 6; do
            draw 0.1 "${figure2_cells[@]}"
            park
            "$E2E_SCREEN" --quiet --timeout 3 wait pad2 "$grid2" && return 0
            log "player 2's figure is not complete yet after $pass times: drawing it again"
        done
    }
fi

start_x
start_relay
start_host
find_window
wait_title "room $room_code - waiting for player 2"
expect_joystick_message
start_guest_x
start_guest
wait_title "room $room_code - player 2 is here"
grep -q "^room $room_code\$" "$rig_out/game.stdout" || fail "the host's stdout: $(cat "$rig_out/game.stdout")"

# ---- the menu and a text screen: the guest's pointer counts for nothing -------

both 10 "the menu" menu 0 0
as_guest move 90 85  # "Start Game", were it the host's
holds 1 "the host's menu under the guest's pointer" menu 0 0

# ---- player 1's pad: the host draws, the guest's pointer draws nothing --------

info_and_pad1
guest_cell=45,25
as_guest move $((6 * 45 + 13)) $((6 * 25 + 33))
holds 1 "player 1's pad under the guest's pointer" pad1 "$start_cell"
pad1_edges_and_figure1
both 10 "player 1's figure" pad1 "$grid1"

# ---- player 2's pad: the guest's alone ----------------------------------------

# the host's X ends its own pad; player 2's pad then takes the guest's last
# position (on one machine it would take player 1's last cell)
press x
both 10 "player 2's pad with the guest's cell" pad2 "$guest_cell"
move 100 100
press d
holds 1 "player 2's pad under the host's pointer and its D" pad2 "$guest_cell"
last_cell=$guest_cell
as_guest pad2_figure2
both 10 "player 2's figure" pad2 "$grid2"

# ---- the battle: player 2's keys from the guest's window ----------------------

guest_plays_player2
park
battle_to_victory
both 10 "the victory screen" victory 1

# ---- victory: the guest's pointer does not press its back button ---------------

as_guest move 265 215
holds 1 "the victory screen under the guest's pointer" victory 1
move 265 215
both 10 "the menu after the victory screen" menu 265 215

# ---- the guest leaves, the host plays on, the guest comes back ----------------

as_guest park
as_guest xdotool key ctrl+c || fail "xdotool key ctrl+c (guest)"
wait_guest_exit 10
[ "$guest_status" = 0 ] || fail "the guest's exit status is $guest_status, expected 0"
wait_title "room $room_code - waiting for player 2"
move 90 145
expect 10 "Credits on the host alone" credits
start_guest
wait_title "room $room_code - player 2 is here"
both 10 "Credits after the guest came back" credits
move 265 215
both 10 "the menu with the guest back" menu 265 215

# ---- the host quits: the guest ends with one line and status 0 ----------------

host_quits
lines=$(grep -v "^Couldn't open joystick 0" "$rig_out/guest.stderr")
[ "$lines" = "quarryclash: the host has left the game" ] || fail "the guest's last words: '$lines'"
log "passed"
