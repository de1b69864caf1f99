#!/usr/bin/env bash
# The web program's benchmark, one command (fresh Debian 12, as root):
#
#   bash tools/bench-web.sh
#
# Builds the desktop tree and the web tree as tools/test.sh does (only what
# the benchmark needs), then, side by side in one run (bench/web_rate.js):
#  - passes per second of the web release in headless Chromium and of the
#    native program under Xvfb, on the menu and on the info screen, in
#    alternating rounds;
#  - where the web program's time goes: Chromium's CPU profile of the same
#    program linked with its functions' names (build-web-names/);
#  - the sizes of the .wasm and the .js, as built and gzipped (as a server
#    would send them).
# The report goes to standard output and to build-web/bench-report.md. Rates
# move with the machine's load: read the two programs' side by side.
#
# BENCH_SECONDS (4): seconds a round; BENCH_ROUNDS (3): rounds a screen.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6

bash tools/deps.sh host e2e web
cmake -S . -B build -DQC_TESTS=ON -DQC_WERROR=ON >/dev/null
cmake --build build -j"$jobs" --target quarryclash e2e_frame_step
bash tools/web-deps.sh
cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-web.cmake \
      -DQC_TESTS=ON -DQC_WERROR=ON -DQC_HOST_BUILD_DIR="$root/build" >/dev/null
cmake --build build-web -j"$jobs" --target web-release
# the same program with its functions' names kept, for the profile
cmake -S . -B build-web-names -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-web.cmake -DQC_TESTS=OFF \
      -DCMAKE_EXE_LINKER_FLAGS=--profiling-funcs >/dev/null
cmake --build build-web-names -j"$jobs" --target quarryclash web-data

report=$root/build-web/bench-report.md
deps=$(sed -n 's/^QC_WEB_DEPS:PATH=//p' build-web/CMakeCache.txt)
{
    echo "# The web program's pace"
    echo
    WEB_ZIP=$root/build-web/quarryclash-web.zip WEB_NODE_MODULES=$deps/npm/node_modules \
        WEB_OUT=$root/build-web/bench WEB_LIMIT=600 \
        BENCH_GAME=$root/build/quarryclash BENCH_FRAME_STEP=$root/build/e2e_frame_step.so \
        BENCH_PROFILE_SITE=$root/build-web-names/web \
        node bench/web_rate.js | grep -v '^\['
    echo
    echo "| File | bytes | gzipped |"
    echo "|---|---|---|"
    for f in quarryclash.wasm quarryclash.js quarryclash.data quarryclash.data.js; do
        echo "| $f | $(stat -c %s "build-web/web/$f") | $(gzip -9n <"build-web/web/$f" | wc -c) |"
    done
} | tee "$report"
