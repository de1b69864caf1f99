#!/usr/bin/env bash
# Page with page: the relay serves the web release (--web) on 127.0.0.1 and
# online_pages.js opens two pages of it in one headless Chromium, a phone
# that hosts (index.html#host) and a desktop viewport that joins its room
# from the link. No X server: the expected frames come from e2e_screen's
# draw.
source "$(dirname "$0")/../e2e/rig.sh" web_online_pages
source "$(dirname "$0")/../e2e/online.sh"
serve_release

WEB_BASE=http://127.0.0.1:$relay_port/ E2E_OUT=$rig_out WEB_LIMIT=$((rig_limit - 10)) \
    node "$(dirname "$0")/online_pages.js" || fail "two pages playing through the relay"
log "passed"
