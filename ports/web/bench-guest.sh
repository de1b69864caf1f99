#!/usr/bin/env bash
# The page as the guest of an online duel, measured (not a test): the Linux
# program hosts under Xvfb through the relay on 127.0.0.1 and a phone page in
# headless Chromium joins it (tests/web/online.sh bench): the time from a
# finger's move on player 2's pad to the host's answer drawn on the page, and
# the page's main-thread time and pictures a second in the battle, with the
# CPU as it is and slowed down 4 times.
#
#   bash ports/web/bench-guest.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6

bash tools/deps.sh host e2e web
cmake -S . -B build -DQC_TESTS=ON -DQC_WERROR=ON >/dev/null
cmake --build build -j"$jobs" --target quarryclash e2e_screen e2e_wm_close quarryclash-relay
bash ports/web/deps.sh
cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=ports/web/toolchain.cmake \
      -DQC_TESTS=ON -DQC_WERROR=ON -DQC_HOST_BUILD_DIR="$root/build" >/dev/null
cmake --build build-web -j"$jobs" --target web-release
deps=$(sed -n 's/^QC_WEB_DEPS:PATH=//p' build-web/CMakeCache.txt)

E2E_BUILD=$root/build E2E_GAME=$root/build/quarryclash E2E_SCREEN=$root/build/e2e_screen \
    E2E_WM_CLOSE=$root/build/e2e_wm_close E2E_REFUSE_VIDEO_MODE=- E2E_FRAME_STEP=- \
    E2E_RELAY=$root/build/relay/quarryclash-relay E2E_RESULTS=$root/build-web/bench E2E_LIMIT=200 \
    WEB_ZIP=$root/build-web/quarryclash-web.zip WEB_NODE_MODULES=$deps/npm/node_modules \
    WEB_OUT=$root/build-web/bench WEB_LIMIT=180 \
    bash tests/web/online.sh bench | grep -v '^\['
