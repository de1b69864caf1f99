#!/usr/bin/env bash
# A phone hosts from the page and another page joins it, both served by the
# relay (--web), while things stall (online_stall.js WHAT): the relay paused
# (relay-SECONDS), the hosting page frozen as a phone freezes a tab whose
# screen locks (frozen), or reloaded (reload).
source "$(dirname "$0")/../e2e/rig.sh" "web_online_stall_$1"
source "$(dirname "$0")/../e2e/online.sh"
serve_release

WEB_BASE=http://127.0.0.1:$relay_port/ E2E_OUT=$rig_out RELAY_PID=$relay_pid WEB_LIMIT=$((rig_limit - 10)) \
    node "$(dirname "$0")/online_stall.js" "$1" || fail "the pages through a stall ($1)"
log "passed"
