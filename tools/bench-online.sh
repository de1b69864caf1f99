#!/usr/bin/env bash
# The online host's pace alone and with a guest, and what its picture stream
# costs: the real program with --host under one Xvfb, a guest with --join
# under a second, the relay on loopback, on the menu, on player 1's pad and in
# the battle:
#
#   bash tools/bench-online.sh
#
# The host's passes a second come from the preloaded counter of
# bench-scale.sh (bench/pass_clock.c); the bytes a second host to relay from
# the kernel's count of the host's socket (ss, bytes_acked), over the same
# seconds. "alone" is the host with its room open and nobody in it (it sends
# nothing then). The table goes to standard output and to
# build/bench-report/online.md. Rates follow the machine's load.
#
# QC_BENCH_SECONDS (4): seconds a run; QC_BENCH_ROUNDS (3): rounds, the
# median counts. LD_LIBRARY_PATH may name sdl12-compat.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QC_BENCH_SECONDS:-4}
rounds=${QC_BENCH_ROUNDS:-3}
out=$PWD/build/bench-report/online
say() { echo "bench-online.sh: $*" >&2; }

bash tools/deps.sh host e2e bench >&2
cmake -S . -B build -DQC_TESTS=ON -DQC_WERROR=ON >/dev/null
cmake --build build -j4 --target quarryclash quarryclash-relay qc_pass_clock >/dev/null
mkdir -p "$out"

pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    return 0
}
trap cleanup EXIT

# start_xvfb NAME: an X server of its own, its display in $out/display-NAME
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$out/display-$1" 2>"$out/xvfb-$1.log" &
    pids+=($!)
    for i in $(seq 100); do [ -s "$out/display-$1" ] && break; sleep 0.05; done
}
start_xvfb host
start_xvfb guest
host_display=:$(cat "$out/display-host")
guest_display=:$(cat "$out/display-guest")
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy

build/relay/quarryclash-relay --listen 127.0.0.1:0 >"$out/relay.log" 2>&1 &
pids+=($!)
for i in $(seq 100); do grep -q 'listening on' "$out/relay.log" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out/relay.log")
url=ws://127.0.0.1:$port/relay

# sent_bytes PID: what the process's socket to the relay has had acknowledged
sent_bytes() {
    ss -tinpH dst "127.0.0.1:$port" 2>/dev/null | tr '\n' ' ' | sed 's/ESTAB/\nESTAB/g' |
        grep "pid=$1," | grep -o 'bytes_acked:[0-9]*' | cut -d: -f2 | head -n 1
}

# run MODE SCREEN ROUND: one run; "passes seconds sleep present bytes/s" in
# $out/MODE-SCREEN-ROUND
run() {
    local mode=$1 screen=$2 round=$3 host guest= code win gwin b0 b1
    DISPLAY=$host_display xdotool mousemove 639 479
    DISPLAY=$guest_display xdotool mousemove 639 479
    rm -f "$out/clock-$mode-$screen-$round"
    (cd build && DISPLAY=$host_display exec env LD_PRELOAD="$PWD/bench/qc_pass_clock.so" \
        QC_BENCH_OUT="$out/clock-$mode-$screen-$round" ./quarryclash --scale 1 --host "$url" \
        >"$out/host.stdout" 2>/dev/null) &
    host=$!
    win=$(DISPLAY=$host_display timeout 10 xdotool search --sync --onlyvisible --class quarryclash | head -n 1)
    code=$(sed -n 's/^room //p' "$out/host.stdout")
    if [ "$mode" = guest ]; then
        (cd build && DISPLAY=$guest_display exec ./quarryclash --scale 1 --join "$url" "$code" >/dev/null 2>&1) &
        guest=$!
        gwin=$(DISPLAY=$guest_display timeout 10 xdotool search --sync --onlyvisible --class quarryclash | head -n 1)
        DISPLAY=$guest_display xdotool mousemove --window "$gwin" 315 235
    fi
    sleep 0.5
    if [ "$screen" != menu ]; then
        DISPLAY=$host_display xdotool mousemove --window "$win" 90 85 sleep 0.3
    fi
    if [ "$screen" = battle ]; then
        DISPLAY=$host_display xdotool keydown x sleep 0.06 keyup x sleep 0.1
        if [ -n "$guest" ]; then
            DISPLAY=$guest_display xdotool keydown d sleep 0.06 keyup d sleep 0.2
        else
            DISPLAY=$host_display xdotool keydown d sleep 0.06 keyup d sleep 0.2
        fi
    fi
    b0=$(sent_bytes "$host")
    sleep "$seconds"
    b1=$(sent_bytes "$host")
    kill -TERM "$host"
    wait "$host" || true
    if [ -n "$guest" ]; then
        kill -TERM "$guest" 2>/dev/null
        wait "$guest" || true
    fi
    echo "$(cat "$out/clock-$mode-$screen-$round") $(( (${b1:-0} - ${b0:-0}) / seconds ))" >"$out/$mode-$screen-$round"
}

for r in $(seq "$rounds"); do
    for s in menu pad1 battle; do
        for m in alone guest; do
            say "round $r: $m on $s"
            run "$m" "$s" "$r"
        done
    done
done

# the median round by passes a second: "rate bytes_per_second"
summary() {
    local f
    for f in "$out/$1-$2"-[0-9]*; do
        awk '{ printf "%.1f %d\n", $1 / $2, $5 }' "$f"
    done | sort -n | awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }'
}
sdl=$(build/e2e_sdl_version 2>/dev/null | cut -d' ' -f1 || echo "?")
{
    echo "SDL $sdl, --scale 1, the relay on loopback, $rounds alternating rounds of $seconds s, the median round:"
    echo
    echo "| Screen | host passes/s alone | with a guest | ratio | host to relay, bytes/s |"
    echo "|---|---|---|---|---|"
    for s in menu pad1 battle; do
        read -r a _ <<<"$(summary alone "$s")"
        read -r g bytes <<<"$(summary guest "$s")"
        echo "| $s | $a | $g | $(awk -v a="$a" -v g="$g" 'BEGIN { printf "%.3f", g / a }') | $bytes |"
    done
} | tee "$out/../online.md"
