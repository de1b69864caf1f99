#!/usr/bin/env bash
# The page as an online host: its passes a second alone (its room open,
# nobody in it) and with the Linux program as its guest, on the menu, on
# player 1's pad and in the battle, the page in headless Chromium, served with
# its relay by quarryclash-relay --web, the guest under Xvfb:
#
#   bash ports/web/bench-online-web.sh
#
# Builds what it needs as tools/test.sh does (build/ and build-web/), then
# drives the page as the test web_online_host does (tests/web/online_page.sh).
# A pass presents one frame: the rate is Module.framesPresented over the
# seconds. The table goes to standard output and to
# build-web/bench-report/online-web.md. Rates follow the machine's load.
#
# QC_BENCH_SECONDS (4): seconds a run; QC_BENCH_ROUNDS (3): rounds, the
# median counts.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${QC_BENCH_SECONDS:-4}
rounds=${QC_BENCH_ROUNDS:-3}
out=$root/build-web/bench-report
say() { echo "bench-online-web.sh: $*" >&2; }

if [ "${1:-}" != --round ]; then
    bash tools/deps.sh host e2e web >&2
    cmake -S . -B build -DQC_TESTS=ON -DQC_WERROR=ON >/dev/null
    cmake --build build -j4 --target quarryclash quarryclash-relay e2e_screen e2e_wm_close >/dev/null
    bash ports/web/deps.sh >&2
    cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=ports/web/toolchain.cmake -DQC_TESTS=ON -DQC_WERROR=ON \
          -DQC_HOST_BUILD_DIR="$root/build" >/dev/null
    cmake --build build-web -j4 --target web-release >/dev/null
    mkdir -p "$out"
    for mode in alone guest; do
        for round in $(seq "$rounds"); do
            say "$mode, round $round"
            bash "$0" --round "$mode" "$round" >"$out/online-web-$mode-$round.txt" 2>"$out/online-web-$mode-$round.log" ||
                { cat "$out/online-web-$mode-$round.log" >&2; exit 1; }
        done
    done
    median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
    {
        echo "| Screen | page passes/s alone | with a guest | ratio |"
        echo "|---|---|---|---|"
        for screen in menu pad1 battle; do
            a=$(cat "$out"/online-web-alone-*.txt | awk -v s=$screen '$1 == s {print $2}' | median)
            g=$(cat "$out"/online-web-guest-*.txt | awk -v s=$screen '$1 == s {print $2}' | median)
            echo "| $screen | $a | $g | $(awk -v a="$a" -v g="$g" 'BEGIN {printf "%.3f", g / a}') |"
        done
        echo
        echo "($rounds rounds of $seconds s, the median; Chromium $(chromium --version 2>/dev/null | awk '{print $2}'))"
    } | tee "$out/online-web.md"
    exit 0
fi

# ---- one round: MODE (alone or guest) ------------------------------------------

# (the rig stops on its own failures, not on every status)
set +e
mode=$2
export E2E_GAME=$root/build/quarryclash E2E_SCREEN=$root/build/e2e_screen E2E_WM_CLOSE=$root/build/e2e_wm_close
export E2E_REFUSE_VIDEO_MODE=- E2E_FRAME_STEP=- E2E_BUILD=$root/build E2E_RESULTS=$out E2E_LIMIT=200
export E2E_RELAY=$root/build/relay/quarryclash-relay
export WEB_NODE_MODULES=$(sed -n 's/^QC_WEB_NODE_MODULES:PATH=//p' "$root/build-web/CMakeCache.txt")
export WEB_ZIP=$root/build-web/quarryclash-web.zip WEB_OUT=$out/web
source tests/e2e/rig.sh "online-web-$mode"
source tests/e2e/online.sh
site=$rig_out/site
mkdir -p "$site"
(cd "$site" && cmake -E tar xf "$WEB_ZIP")
start_x
guest_display=$DISPLAY
start_relay --web "$site/quarryclash"
source tests/web/online_page.sh
start_page "http://127.0.0.1:$relay_port/index.html#host"
if [ "$mode" = guest ]; then
    guest_start
    export E2E_WINDOW=$guest_window
    as_guest move 315 235
    sleep 1
fi
rate() {
    page rate "$seconds" >/dev/null
    echo "$1 ${page_reply#ok }"
}
page move 315 235
rate menu
page move 90 85
sleep 0.5
page move 315 235
rate pad1
press x
# player 2's Y starts the battle: the guest's, or the page's own D alone
if [ "$mode" = guest ]; then as_guest press d; else press d; fi
sleep 1
rate battle
