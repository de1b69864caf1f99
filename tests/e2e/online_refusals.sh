#!/usr/bin/env bash
# Every way the start of an online game is refused: one line on stderr that
# names the reason, exit status 4, nothing on stdout and no window (each run
# has no display at all: a program that got as far as SDL would end with 1).
# The relays are real: one of this version, for an unknown code and a full
# room, and one built as a later protocol version would be.
source "$(dirname "$0")/rig.sh" online_refusals
source "$(dirname "$0")/online.sh"

[ -n "${E2E_RELAY_OTHER_VERSION:-}" ] || fail "E2E_RELAY_OTHER_VERSION is not set (run the test through ctest)"

# refused WHAT PATTERN ARGS...: the program with ARGS is refused for the
# reason the extended regular expression PATTERN names.
refused() {
    local what=$1 pattern=$2 status lines
    shift 2
    (cd "$E2E_BUILD" && exec env -u DISPLAY SDL_VIDEODRIVER=x11 timeout 60 "$E2E_GAME" "$@" \
        >"$rig_out/refused.stdout" 2>"$rig_out/refused.stderr")
    status=$?
    lines=$(wc -l <"$rig_out/refused.stderr")
    [ "$status" = 4 ] || fail "$what: exit status $status, expected 4; stderr: $(cat "$rig_out/refused.stderr")"
    [ "$lines" = 1 ] || fail "$what: $lines lines on stderr, expected one: $(cat "$rig_out/refused.stderr")"
    grep -Eq "^quarryclash: $pattern" "$rig_out/refused.stderr" ||
        fail "$what: stderr '$(cat "$rig_out/refused.stderr")' does not match /$pattern/"
    [ ! -s "$rig_out/refused.stdout" ] || fail "$what: stdout '$(cat "$rig_out/refused.stdout")'"
    log "refused, $what: $(cat "$rig_out/refused.stderr")"
}

start_x
start_relay
this_relay=$relay_url

refused "a URL of another scheme" "bad URL 'http://127.0.0.1/relay'" --host http://127.0.0.1/relay
refused "a port out of range" "bad URL .*port" --join ws://127.0.0.1:70000/relay 2345-6789
refused "a URL with no host" "bad URL .*no host" --host ws:///relay
refused "a URL with a query of its own" "bad URL .*'\\?'" --host "ws://127.0.0.1:$relay_port/relay?room=x"
refused "not a room code" "'0OI1-XXXX' is not a room code" --join "$this_relay" 0OI1-XXXX
# port 1: nothing listens on loopback there
refused "an unreachable relay (host)" "cannot reach the relay at ws://127.0.0.1:1/relay" --host ws://127.0.0.1:1/relay
refused "an unreachable relay (guest)" "cannot reach the relay" --join ws://127.0.0.1:1/relay 2345-6789
refused "an unknown code" "the relay refused: no room has that code" --join "$this_relay" 2345-6789

start_host
find_window
start_guest_x
start_guest
wait_title "player 2 is here"
refused "a full room" "the relay refused: the room is full" --join "$this_relay" "$room_code"
# the lower-case code without its dash is the same room
refused "a full room, the code typed loosely" "the relay refused: the room is full" --join "$this_relay" \
    "$(echo "${room_code/-/}" | tr 'A-Z' 'a-z')"
# the host and its guest play on
both 10 "the menu after the refusals" menu 0 0

# a relay of a later protocol version refuses this one's hellos
E2E_RELAY=$E2E_RELAY_OTHER_VERSION relay_port= start_relay
refused "another protocol version (host)" "the relay refused: the relay speaks another protocol version" \
    --host "$relay_url"
refused "another protocol version (guest)" "the relay refused: the relay speaks another protocol version" \
    --join "$relay_url" "$room_code"
log "passed"
