#!/usr/bin/env bash
# Pages in rooms: the relay serves the web release (--web) on 127.0.0.1 and
# rooms.js opens pages of it that host and join, in one headless Chromium
# (no X server):
#
#   bash rooms.sh WAY     (WAY: one of rooms.js's, below)
source "$(dirname "$0")/../e2e/rig.sh" "web_rooms_$1"
source "$(dirname "$0")/../e2e/online.sh"
[ -n "${WEB_ZIP:-}" ] || fail "WEB_ZIP is not set (run the test through ctest)"

site=$rig_out/site
mkdir -p "$site"
(cd "$site" && cmake -E tar xf "$WEB_ZIP") || fail "unpacking $WEB_ZIP"
start_relay --web "$site/quarryclash"

WEB_BASE=http://127.0.0.1:$relay_port/ WEB_SITE=$site/quarryclash E2E_OUT=$rig_out WEB_LIMIT=$((rig_limit - 10)) \
    node "$(dirname "$0")/rooms.js" "$1" || fail "pages in rooms: $1"
log "passed"
