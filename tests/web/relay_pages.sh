#!/usr/bin/env bash
# Pages served by the relay: it serves the web release (--web) on 127.0.0.1,
# and a script of tests/web opens pages of it in one headless Chromium (no X
# server; expected frames come from e2e_screen's draw):
#
#   bash relay_pages.sh NAME SCRIPT [ARGUMENTS...]
#
# NAME: the test's name (its output folder), SCRIPT: online_pages.js (a phone
# hosts, a desktop viewport joins) or rooms.js WAY. The script gets
# WEB_BASE (the relay's http:// address), WEB_SITE (the folder it serves,
# which a test may change), RELAY_PID (to pause it) and E2E_OUT.
source "$(dirname "$0")/../e2e/rig.sh" "$1"
source "$(dirname "$0")/../e2e/online.sh"
[ -n "${WEB_ZIP:-}" ] || fail "WEB_ZIP is not set (run the test through ctest)"
script=$2
shift 2

site=$rig_out/site
mkdir -p "$site"
(cd "$site" && cmake -E tar xf "$WEB_ZIP") || fail "unpacking $WEB_ZIP"
start_relay --web "$site/quarryclash"

WEB_BASE=http://127.0.0.1:$relay_port/ WEB_SITE=$site/quarryclash RELAY_PID=$relay_pid E2E_OUT=$rig_out WEB_LIMIT=$((rig_limit - 10)) \
    node "$(dirname "$0")/$script" "$@" || fail "$script $*"
log "passed"
