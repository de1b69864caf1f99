#!/usr/bin/env bash
# The web program's benchmark, one command (fresh Debian 12, as root):
#
#   bash ports/web/bench.sh
#
# Builds the desktop tree and the web tree as tools/test.sh does (only what
# the benchmark needs), then, side by side in one run (ports/web/bench.js):
#  - passes per second of the web release in headless Chromium, also with
#    Chromium's CPU slowed down 4 and 6 times, and of the native program under
#    Xvfb, on the menu and on the info screen, in alternating rounds;
#  - the time from a navigation to the page's first frame: cold, warm (from
#    the service worker's cache) and offline;
#  - where the web program's time goes: Chromium's CPU profile of the same
#    program linked with its functions' names (build-web-names/);
#  - the sizes of every file of the release, as built and gzipped (as a
#    server would send them), and of the zip;
#  - Lighthouse's figures for a first visit on a phone, the release served
#    plain and compressed (ports/web/lighthouse.js), where Lighthouse is at
#    hand: it is installed into build-web/lighthouse/ at the versions of
#    ports/web/lighthouse/package-lock.json (the tests never use it).
# The report goes to standard output and to build-web/bench-report.md. Rates
# move with the machine's load: read the two programs' side by side.
#
# BENCH_SECONDS (4): seconds a round; BENCH_ROUNDS (3): rounds a screen;
# BENCH_LIGHTHOUSE_ROUNDS (3): Lighthouse's rounds (0: none); BENCH_PACE=no:
# Lighthouse alone; BENCH_BASELINE_ZIP: another release's zip (an older
# one), whose pace (in the same alternating rounds) and first visit
# (Lighthouse) are measured beside this one's.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6

bash tools/deps.sh host e2e web
cmake -S . -B build -DQC_TESTS=ON -DQC_WERROR=ON >/dev/null
cmake --build build -j"$jobs" --target quarryclash e2e_frame_step
bash ports/web/deps.sh
cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=ports/web/toolchain.cmake \
      -DQC_TESTS=ON -DQC_WERROR=ON -DQC_HOST_BUILD_DIR="$root/build" >/dev/null
cmake --build build-web -j"$jobs" --target web-release
# the same program with its functions' names kept, for the profile
cmake -S . -B build-web-names -DCMAKE_TOOLCHAIN_FILE=ports/web/toolchain.cmake -DQC_TESTS=OFF \
      -DCMAKE_EXE_LINKER_FLAGS=--profiling-funcs >/dev/null
# (web-app: the page itself, index.html and its scripts, beside the program)
cmake --build build-web-names -j"$jobs" --target web-app

report=$root/build-web/bench-report.md
deps=$(sed -n 's/^QC_WEB_DEPS:PATH=//p' build-web/CMakeCache.txt)

# Lighthouse from the lock file, stamped with the lock's hash; without npm or
# the registry the report says so and goes on without it
lh_rounds=${BENCH_LIGHTHOUSE_ROUNDS:-3}
lh_dir=$root/build-web/lighthouse
lh_lock=$(cat ports/web/lighthouse/package.json ports/web/lighthouse/package-lock.json | sha256sum | cut -c1-16)
lh_note=""
if [ "$lh_rounds" -gt 0 ] && [ "$(cat "$lh_dir/stamp" 2>/dev/null)" != "$lh_lock" ]; then
    rm -rf "$lh_dir"
    mkdir -p "$lh_dir"
    cp ports/web/lighthouse/package.json ports/web/lighthouse/package-lock.json "$lh_dir/"
    if command -v npm >/dev/null &&
        (cd "$lh_dir" && npm ci --ignore-scripts --no-audit --no-fund >"$lh_dir/npm.log" 2>&1); then
        echo "$lh_lock" >"$lh_dir/stamp"
    else
        lh_note="Lighthouse is not at hand (npm ci in $lh_dir failed: see npm.log there); no figures of it."
    fi
fi
lighthouse_report() {
    [ "$lh_rounds" -gt 0 ] || return 0
    echo
    echo "## A first visit on a phone"
    echo
    if [ -n "$lh_note" ]; then
        echo "$lh_note"
        return 0
    fi
    local site=$root/build-web/bench/lighthouse-site
    rm -rf "$site"
    mkdir -p "$site"
    (cd "$site" && cmake -E tar xf "$root/build-web/quarryclash-web.zip")
    local baseline=
    if [ -n "${BENCH_BASELINE_ZIP:-}" ]; then
        local zip
        zip=$(realpath "$BENCH_BASELINE_ZIP")
        baseline=$root/build-web/bench/lighthouse-baseline
        rm -rf "$baseline"
        mkdir -p "$baseline"
        (cd "$baseline" && cmake -E tar xf "$zip")
        baseline=$baseline/quarryclash
    fi
    LH_SITE=$site/quarryclash LH_BASELINE=$baseline LH_MODULES=$lh_dir/node_modules \
        LH_OUT=$root/build-web/bench/lighthouse LH_ROUNDS=$lh_rounds node ports/web/lighthouse.js
}

if [ "${BENCH_PACE:-}" = no ]; then
    lighthouse_report | tee "$report"
    exit 0
fi
{
    echo "# The web program's pace"
    echo
    base_site=
    if [ -n "${BENCH_BASELINE_ZIP:-}" ]; then
        base_site=$root/build-web/bench/pace-baseline
        rm -rf "$base_site"
        mkdir -p "$base_site"
        (cd "$base_site" && cmake -E tar xf "$(realpath "$BENCH_BASELINE_ZIP")")
        base_site=$base_site/quarryclash
    fi
    # bench.js's progress lines ("[bench   12.3s] ...") go to a log, the
    # report to the table; a failure is one of those lines, so it is told
    # from the log, not dropped with them
    mkdir -p build-web/bench
    pace_log=$root/build-web/bench/pace.log
    if ! BENCH_BASELINE_SITE=$base_site WEB_ZIP=$root/build-web/quarryclash-web.zip \
        WEB_NODE_MODULES=$deps/npm/node_modules WEB_OUT=$root/build-web/bench WEB_LIMIT=600 \
        BENCH_GAME=$root/build/quarryclash BENCH_FRAME_STEP=$root/build/e2e_frame_step.so \
        BENCH_PROFILE_SITE=$root/build-web-names/web \
        node ports/web/bench.js >"$pace_log" 2>&1; then
        {
            echo "bench.sh: the pace could not be measured; the end of $pace_log:"
            tail -n 15 "$pace_log"
        } >&2
        exit 1
    fi
    grep -v '^\[' "$pace_log"
    echo
    echo "The release, file by file (what a first visit loads and the service worker keeps):"
    echo
    echo "| File | bytes | gzipped |"
    echo "|---|---|---|"
    total=0 total_gz=0
    release=build-web/web-release/quarryclash
    while IFS= read -r f; do
        bytes=$(stat -c %s "$release/$f") gz=$(gzip -9n <"$release/$f" | wc -c)
        total=$((total + bytes)) total_gz=$((total_gz + gz))
        echo "| $f | $bytes | $gz |"
    done < <(cd "$release" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    echo "| all $(find "$release" -type f | wc -l) files | $total | $total_gz |"
    echo "| quarryclash-web.zip | $(stat -c %s build-web/quarryclash-web.zip) | |"
    lighthouse_report
} | tee "$report"
