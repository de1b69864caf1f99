#!/usr/bin/env bash
# What the enlarged window costs: the real desktop program under an Xvfb of
# 1920x1080, at --scale 1 (the original 320x240 window), at its own scale
# (4 there: 1280x960) and in full screen (1920x1080, the picture at 4), and
# on sdl12-compat also the original window enlarged by sdl12-compat itself
# (SDL12COMPAT_WINDOW_SCALING=4, nearest sampling), in alternating rounds of
# one run, on the menu, on player 1's pad and in the battle:
#
#   bash tools/bench-scale.sh
#
# A preloaded counter (bench/pass_clock.c) gives the passes a second, the
# frames sent to the display a second, and where a pass's time goes: the 5 ms
# sleep, the present (SDL_Flip, or the scaled window's SDL_UpdateRects and,
# on sdl12-compat, the SDL_Delay(0) that has it drawn; where the program
# leaves that drawing to the game's own SDL_Delay, it is in the sleep) and
# the rest (the game's drawing and input). The game counts everything in
# passes, so the rate is its pace: the
# ratio to --scale 1 says how much slower the game plays. The table goes to
# standard output and to build/bench-report/scale.md. Rates follow the
# machine's load; read them beside each other.
#
# QC_BENCH_SECONDS (4): seconds a run; QC_BENCH_ROUNDS (3): rounds; the median
# round counts. LD_LIBRARY_PATH may name sdl12-compat (ports/linux/sdl12-compat.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QC_BENCH_SECONDS:-4}
rounds=${QC_BENCH_ROUNDS:-3}
out=$PWD/build/bench-report
say() { echo "bench-scale.sh: $*" >&2; }

bash tools/deps.sh host e2e bench >&2
cmake -S . -B build -DQC_TESTS=ON -DQC_WERROR=ON >/dev/null
cmake --build build -j4 --target quarryclash qc_pass_clock e2e_sdl_version >/dev/null
mkdir -p "$out/scale"

xvfb_pid=
game_pid=
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    return 0
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$out/scale/display" 2>"$out/scale/xvfb.log" &
xvfb_pid=$!
for i in $(seq 100); do [ -s "$out/scale/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$out/scale/display") SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy

# mode: name, arguments, where game pixel (90, 85) (Start Game) is in the
# window (sdl12-compat centres its window on the screen), environment
modes=("scale1|--scale 1|90 85|" "default||362 342|" "fullscreen|--fullscreen|682 402|")
screens="menu pad1 battle"
# the SDL the program loads (e2e_sdl_version asks it), "?" if it cannot say
sdl=$(build/e2e_sdl_version 2>/dev/null | cut -d' ' -f1)
[ -n "$sdl" ] || sdl="?"
# sdl12-compat enlarges the original window itself when a player sets it
# up so: measured beside the game's own enlargement
case $sdl in
1.2.[5-9][0-9]) modes+=("compat||362 342|SDL12COMPAT_WINDOW_SCALING=4 SDL12COMPAT_SCALE_METHOD=nearest") ;;
esac

# run MODE SCREEN ROUND: one run; its line in $out/scale/MODE-SCREEN-ROUND
run() {
    local name args at environment win
    IFS='|' read -r name args at environment <<<"$1"
    xdotool mousemove 1919 1079
    rm -f "$out/scale/$name-$2-$3"
    (cd build && exec env LD_PRELOAD="$PWD/bench/qc_pass_clock.so" QC_BENCH_OUT="$out/scale/$name-$2-$3" \
        $environment ./quarryclash $args >/dev/null 2>&1) &
    game_pid=$!
    win=$(timeout 10 xdotool search --sync --onlyvisible --class quarryclash | head -n 1)
    [ -n "$win" ] || { say "no window for $name"; exit 1; }
    sleep 0.5
    # on the pad the pointer rests on the Start Game cell, which stays drawn;
    # X and D then take both one-cell characters into the battle, where
    # they drift and the blocks fall
    if [ "$2" != menu ]; then
        xdotool mousemove --window "$win" $at && sleep 0.3
    fi
    if [ "$2" = battle ]; then
        xdotool keydown x sleep 0.06 keyup x sleep 0.1 keydown d sleep 0.06 keyup d sleep 0.2
    fi
    sleep "$seconds"
    kill -TERM "$game_pid"
    wait "$game_pid" || true
    game_pid=
}

load_before=$(cut -d' ' -f1 /proc/loadavg)
for r in $(seq "$rounds"); do
    for s in $screens; do
        for m in "${modes[@]}"; do
            say "round $r: ${m%%|*} on $s"
            run "$m" "$s" "$r"
        done
    done
done

# median of the rounds by passes a second:
# "rate shown_a_second sleep_ms present_ms rest_ms"
summary() {
    local f
    for f in "$out/scale/$1-$2"-[0-9]*; do
        awk '{ printf "%.1f %.1f %.2f %.2f %.2f\n", $1 / $2, $5 / $2, 1000 * $3 / $1, 1000 * $4 / $1,
               1000 * ($2 - $3 - $4) / $1 }' "$f"
    done | sort -n | awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }'
}
{
    echo "Xvfb 1920x1080x24, SDL $sdl, $rounds alternating rounds of $seconds s, the median round;" \
         "$(nproc) cores, load $load_before before and $(cut -d' ' -f1 /proc/loadavg) after:"
    echo
    echo "| Screen | Window | passes/s | against --scale 1 | frames sent/s | ms a pass: sleep / present / rest |"
    echo "|---|---|---|---|---|---|"
    for s in $screens; do
        base=$(summary scale1 "$s" | cut -d' ' -f1)
        for m in "${modes[@]}"; do
            name=${m%%|*}
            read -r rate shown sl pr re <<<"$(summary "$name" "$s")"
            case $name in
            scale1) label="--scale 1 (320x240)" ;;
            default) label="default, k = 4 (1280x960)" ;;
            fullscreen) label="--fullscreen (1920x1080, k = 4)" ;;
            compat) label="sdl12-compat's own, x4 (1280x960)" ;;
            esac
            echo "| $s | $label | $rate | $(awk -v a="$rate" -v b="$base" 'BEGIN { printf "%.3f", a / b }') | $shown | $sl / $pr / $re |"
        done
    done
} | tee "$out/scale.md"
