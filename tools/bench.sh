#!/usr/bin/env bash
# The pass-cost benchmark, one command (fresh Debian 12, as root):
#
#   bash tools/bench.sh
#
# Builds both trees as tools/test.sh does (only what the benchmark needs),
# then for each screen of the real game code (bench/pass_cost.cpp):
#  - exact instructions a pass on x86-64, under callgrind;
#  - exact instructions a pass on ARM, the handheld build under
#    qemu-arm -cpu arm926 with the project's counting plugin
#    (bench/insn_count.c, build/bench/qc_insn_count.so);
#  - the share of the clear, the texts and the present in those counts;
#  - passes per second on the desktop under Xvfb, against a bare
#    clear-blit-flip-sleep loop, in alternating rounds of the same run.
# Also the clear's cost a pixel, a whole menu pass of quarryclash-wiz itself,
# and the handheld program's size. The table goes to standard output and to
# build/bench-report/report.md. The counts do not depend on the machine or its load;
# the rates do, so read them beside the bare loop's.
#
# QC_BENCH_PASSES (10): measured passes per screen for the counts.
# QC_BENCH_SECONDS (4): seconds per screen for the rates.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4
passes=${QC_BENCH_PASSES:-10}
seconds=${QC_BENCH_SECONDS:-4}
out=$root/build/bench-report
screens="menu info credits pad1 pad2 battle victory"

say() { echo "bench.sh: $*" >&2; }

bash tools/deps.sh host wiz bench

# the same configuration as the test command, so the trees are shared
cmake -S . -B build -DQC_TESTS=ON -DQC_WERROR=ON >/dev/null
cmake --build build -j"$jobs" --target qc_bench qc_bench_split qc_insn_count
bash ports/wiz/deps.sh
cmake -S . -B build-wiz -DCMAKE_TOOLCHAIN_FILE=ports/wiz/toolchain-armel.cmake -DQC_TARGET=handheld \
      -DQC_TESTS=ON -DQC_WERROR=ON -DQC_HOST_BUILD_DIR="$root/build" >/dev/null
cmake --build build-wiz -j"$jobs" --target qc_bench qc_bench_split quarryclash-wiz wiz-release
sysroot=$(sed -n 's/^QC_ARM_SYSROOT:PATH=//p' build-wiz/CMakeCache.txt)

rm -rf "$out"
mkdir -p "$out/x86" "$out/arm"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# ---- x86-64: callgrind dumps one file per measured stretch -----------------
say "x86-64: callgrind, $passes passes a screen"
(cd build && valgrind --tool=callgrind --callgrind-out-file="$out/x86/whole" \
     ./bench/qc_bench count "$passes" >/dev/null 2>"$out/x86/whole.log")
(cd build && valgrind --tool=callgrind --callgrind-out-file="$out/x86/split" \
     ./bench/qc_bench_split count "$passes" >/dev/null 2>"$out/x86/split.log")

# "NAME TOTAL" for each dump of a run
x86_totals() {
    local f
    for f in "$out/x86/$1".[0-9]*; do
        awk '/^desc: Trigger: Client Request: /{name=$5} /^totals:/{print name, $2; exit}' "$f"
    done
}
# "NAME CLEAR TEXT PRESENT": inclusive counts of the split run's brackets
x86_split() {
    local f name
    for f in "$out/x86/split".[0-9]*; do
        name=$(awk '/^desc: Trigger: Client Request: /{print $5; exit}' "$f")
        callgrind_annotate --inclusive=yes --threshold=100 "$f" 2>/dev/null | awk -v name="$name" '
            function n(s) { gsub(",", "", s); return s + 0 }
            /bench_clear\(/ { c = n($1) } /bench_text\(/ { t = n($1) } /bench_present\(/ { p = n($1) }
            END { print name, c + 0, t + 0, p + 0 }'
    done
}
x86_totals whole >"$out/x86/totals.txt"
x86_split >"$out/x86/shares.txt"

# ---- ARM: qemu-arm with the counting plugin ---------------------------------
# a plugin of the machine's qemu, built in the desktop tree
plugin=$root/build/bench/qc_insn_count.so

arm_run() {  # OUTPUT PROGRAM ARGS...
    local counts=$1
    shift
    (cd build-wiz && qemu-arm -cpu arm926 -L "$sysroot" -plugin "$plugin,out=$counts" "$@" >/dev/null 2>&1)
}

say "ARM: qemu-arm -cpu arm926 with the counting plugin, $passes passes a screen"
arm_run "$out/arm/whole.txt" ./bench/qc_bench count "$passes"
arm_run "$out/arm/split.txt" ./bench/qc_bench_split count "$passes"
# codes: 1.. the screens in order, 100 the clear, 101 the bare updates
awk -v screens="$screens" 'BEGIN { n = split(screens, s, " "); s[100] = "clear"; s[101] = "updates" }
    $1 == "mark" && ($2 in s) { print s[$2], $4 }' "$out/arm/whole.txt" >"$out/arm/totals.txt"
# a mark's buckets follow its line: "bucket CODE BUCKET calls N insns M"
awk -v screens="$screens" 'BEGIN { n = split(screens, s, " ") }
    $1 == "bucket" { part[$2, $3] = $7 }
    END { for (i = 1; i <= n; i++) print s[i], part[i, 1] + 0, part[i, 2] + 0, part[i, 3] + 0 }' \
    "$out/arm/split.txt" >"$out/arm/shares.txt"

# The handheld program itself on its menu: one line per entry into
# wzUpdateScreen, i.e. per pass. It runs until stopped.
# program_menu TREE NAME: quarryclash-wiz of TREE, its mean to NAME-menu.txt
program_menu() {
    local tree=$1 name=$2 limit=$((passes + 3)) program_pid
    (cd "$tree" && exec qemu-arm -cpu arm926 -L "$sysroot" \
        -plugin "$plugin,sym=_Z14wzUpdateScreenv,limit=$limit,out=$out/arm/$name.txt" \
        ./quarryclash-wiz >/dev/null 2>&1) &
    program_pid=$!
    local entries
    for _ in $(seq 600); do
        # none yet until the plugin has made the file
        entries=$(grep -c '^entry' "$out/arm/$name.txt" 2>/dev/null || true)
        [ "${entries:-0}" -ge "$limit" ] && break
        sleep 0.1
    done
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    # the first three entries include start-up and the warm-up of the caches
    awk '$1 == "entry" && $2 > 3 { sum += $6; n++ } END { if (n) printf "%.0f\n", sum / n }' \
        "$out/arm/$name.txt" >"$out/arm/$name-menu.txt"
}
say "ARM: quarryclash-wiz's own menu passes"
program_menu build-wiz program
# the device route's program, where the test command has built it
# (build-device/, with the stand-in Wiz toolchain)
if [ -x build-device/quarryclash-wiz ]; then
    say "ARM: the device route's quarryclash-wiz, menu passes"
    program_menu build-device device
else
    say "no build-device/quarryclash-wiz (the test command builds it): no figure for the device route"
fi

# ---- desktop rates under an X server of our own ------------------------------
rates=$out/rates.txt
: >"$rates"
if command -v Xvfb >/dev/null; then
    say "desktop: passes per second under Xvfb, $seconds s a screen"
    # -displayfd: the server picks a free display number and reports it
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$out/display" 2>"$out/xvfb.log" &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
        [ -s "$out/display" ] && break
        sleep 0.05
    done
    display=:$(tr -d '\n' <"$out/display")
    (cd build && DISPLAY=$display SDL_VIDEODRIVER=x11 ./bench/qc_bench rate "$seconds" 2>/dev/null) | sed "s/^rate //" >"$rates"
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    trap - EXIT
    rate_where="Xvfb, x11 driver"
else
    (cd build && ./bench/qc_bench rate "$seconds" 2>/dev/null) | sed "s/^rate //" >"$rates"
    rate_where="dummy video driver"
fi

# ---- the table -----------------------------------------------------------------
lookup() {  # FILE NAME FIELD
    awk -v name="$2" -v f="$3" '$1 == name { print $f; found = 1 } END { if (!found) print "" }' "$1" 2>/dev/null
}
per_pass() {  # TOTAL -> millions a pass
    [ -n "$1" ] && awk -v t="$1" -v p="$passes" 'BEGIN { printf "%.2f M", t / p / 1e6 }' || echo "-"
}
shares() {  # SHARES_FILE TOTALS_FILE NAME -> "c / t / p %"
    local c t p total
    c=$(lookup "$1" "$3" 2) t=$(lookup "$1" "$3" 3) p=$(lookup "$1" "$3" 4)
    total=$(lookup "$2" "$3" 2)
    [ -n "$c" ] && [ -n "$total" ] || { echo "-"; return; }
    awk -v c="$c" -v t="$t" -v p="$p" -v a="$total" -v n="$passes" \
        'BEGIN { a /= n; printf "%.0f / %.0f / %.0f %%", 100 * c / n / a, 100 * t / n / a, 100 * p / n / a }'
}
per_pixel() {  # TOTAL
    [ -n "$1" ] && awk -v t="$1" 'BEGIN { printf "%.1f", t / 76800 }' || echo "-"
}

{
    echo "| Screen | x86-64 instructions a pass | ARM instructions a pass | clear / text / present, x86-64 | clear / text / present, ARM | desktop passes/s: game / bare loop |"
    echo "|---|---|---|---|---|---|"
    for s in $screens; do
        g=$(lookup "$rates" "$s" 3) b=$(lookup "$rates" "$s" 5) r=$(lookup "$rates" "$s" 7)
        rate="-"
        [ -n "$g" ] && rate="$g / $b ($r)"
        echo "| $s | $(per_pass "$(lookup "$out/x86/totals.txt" "$s" 2)") |" \
             "$(per_pass "$(lookup "$out/arm/totals.txt" "$s" 2 2>/dev/null)") |" \
             "$(shares "$out/x86/shares.txt" "$out/x86/totals.txt" "$s") |" \
             "$(shares "$out/arm/shares.txt" "$out/arm/totals.txt" "$s") | $rate |"
    done
    echo
    echo "- The clear (76,800 plots): $(per_pixel "$(lookup "$out/x86/totals.txt" clear 2)") instructions a pixel" \
         "on x86-64, $(per_pixel "$(lookup "$out/arm/totals.txt" clear 2)") on ARM; 76,800 bare" \
         "SDL_UpdateRect calls in a loop: $(per_pixel "$(lookup "$out/x86/totals.txt" updates 2)")" \
         "and $(per_pixel "$(lookup "$out/arm/totals.txt" updates 2)")."
    if [ -s "$out/arm/program-menu.txt" ]; then
        echo "- quarryclash-wiz itself on its menu: $(awk '{ printf "%.2f M", $1 / 1e6 }' "$out/arm/program-menu.txt")" \
             "instructions a pass (from one entry of wzUpdateScreen to the next)."
    fi
    if [ -s "$out/arm/device-menu.txt" ]; then
        echo "- The same for the device route's quarryclash-wiz (build-device/, built by the Wiz toolchain stand-in):" \
             "$(awk '{ printf "%.2f M", $1 / 1e6 }' "$out/arm/device-menu.txt") instructions a pass."
    fi
    size=$(arm-linux-gnueabi-size build-wiz/quarryclash-wiz | awk 'NR == 2 { print $1 " text, " $2 " data, " $3 " bss" }')
    echo "- quarryclash-wiz: $size bytes; $(stat -c %s build-wiz/wiz-release/quarryclash/quarryclash.gpe) bytes stripped."
    echo "- Rates: $rate_where, $seconds s a screen in 5 alternating rounds, medians; they move with the machine's load."
} | tee "$out/report.md"
