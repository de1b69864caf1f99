#!/usr/bin/env bash
# The online host's pace alone and with a guest, what its picture stream
# costs, and how soon the guest sees its own input: the real program with
# --host under one Xvfb, a guest with --join under a second, the relay, on
# loopback and through a bad link (tools/badlink.sh: 50 ms each way, 10 ms of
# jitter, 1% loss each way, between two network namespaces; root only):
#
#   bash tools/bench-online.sh
#
# The host's passes a second come from the preloaded counter of
# bench-scale.sh (bench/pass_clock.c); the bytes a second from the kernel's
# count of the sockets (ss) over the same seconds: what the host's socket to
# the relay had acknowledged, and what the guest's socket received. "alone"
# is the host with its room open and nobody in it (it sends nothing then).
# Each on the menu, on player 1's pad and in the battle.
#
# What the guest sends: its socket's segments and bytes to the relay a second
# (ss's data_segs_out and bytes_acked). On loopback each WebSocket message
# the guest writes leaves as one segment of its own, so the segments are its
# messages; on the bad link retransmissions and coalescing blur that. On the
# menu with the guest's pointer at rest nothing but the keep-alives goes.
#
# The latency: on player 2's pad, where only the guest's pointer changes the
# picture, the guest's pointer goes to a new cell now and then; the guest
# (QC_BENCH_LATENCY, online/link.cpp) stamps the frame whose input first
# differs and the first later frame that takes a different picture to show,
# which it presents in that same pass. p50 and p95 of all moves.
#
# The tables go to standard output and to build/bench-report/online.md.
# Rates follow the machine's load.
#
# QC_BENCH_SECONDS (4): seconds a run; QC_BENCH_ROUNDS (3): rounds, the
# median counts; QC_BENCH_MOVES (60): pointer moves a latency round;
# QC_BENCH_LINKS ("loopback bad"); QC_BENCH_BUILD: a build folder of
# another tree (its quarryclash, relay/quarryclash-relay and
# bench/qc_pass_clock.so) to measure instead of this tree's build/, as an
# earlier release for a before and after. LD_LIBRARY_PATH may name
# sdl12-compat.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QC_BENCH_SECONDS:-4}
rounds=${QC_BENCH_ROUNDS:-3}
out=$PWD/build/bench-report/online
say() { echo "bench-online.sh: $*" >&2; }

bash tools/deps.sh host e2e bench >&2
bin=${QC_BENCH_BUILD:-$PWD/build}
if [ -z "${QC_BENCH_BUILD:-}" ]; then
    cmake -S . -B build -DQC_TESTS=ON -DQC_WERROR=ON >/dev/null
    cmake --build build -j4 --target quarryclash quarryclash-relay qc_pass_clock e2e_sdl_version >/dev/null
fi
# nothing of an earlier run counts in this one
rm -rf "$out"
mkdir -p "$out"

moves=${QC_BENCH_MOVES:-60}
links=${QC_BENCH_LINKS:-loopback bad}
source tools/badlink.sh

pids=()
link_dir=
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    badlink_down
    [ -n "$link_dir" ] && rm -rf "$link_dir"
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

# per link: the relay's address, what runs the host's side and the guest's
declare -A relay_url relay_addr relay_port
host_in=()
guest_in=()
# use_link LINK: host_in and guest_in for it
use_link() {
    if [ "$1" = bad ]; then
        host_in=(ip netns exec "$badlink_host_ns")
        guest_in=(ip netns exec "$badlink_guest_ns")
    else
        host_in=()
        guest_in=()
    fi
}

# start_relay LINK
start_relay() {
    local addr=127.0.0.1 log=$out/relay-$1.log
    [ "$1" = bad ] && addr=$BADLINK_HOST_ADDR
    use_link "$1"
    "${host_in[@]}" "$bin/relay/quarryclash-relay" --listen "$addr:0" >"$log" 2>&1 &
    pids+=($!)
    for i in $(seq 100); do grep -q 'listening on' "$log" && break; sleep 0.05; done
    relay_addr[$1]=$addr
    relay_port[$1]=$(sed -n "s/.*listening on ${addr//./\\.}:\\([0-9]*\\).*/\\1/p" "$log")
    relay_url[$1]=ws://$addr:${relay_port[$1]}/relay
}

active_links=
for link in $links; do
    if [ "$link" = bad ]; then
        link_dir=$(mktemp -d /tmp/qc-badlink.XXXXXX)
        if ! badlink_up "$link_dir" 50 10 1; then
            say "no bad link here ($badlink_why): loopback only"
            badlink_down
            continue
        fi
    fi
    start_relay "$link"
    active_links+=" $link"
done

# socket_bytes LINK PID FIELD: the field (bytes_acked, bytes_received) of
# the process's socket to the relay
socket_bytes() {
    use_link "$1"
    local side=("${host_in[@]}")
    [ "$2" = "$guest" ] && side=("${guest_in[@]}")
    "${side[@]}" ss -tinpH dst "${relay_addr[$1]}:${relay_port[$1]}" 2>/dev/null | tr '\n' ' ' |
        sed 's/ESTAB/\nESTAB/g' | grep "pid=$2," | grep -o "$3:[0-9]*" | cut -d: -f2 | head -n 1
}

host=
guest=
# start_pair LINK MODE [GUEST_ENV...]: the host (with the pass counter into
# $clock) and, for MODE guest, a guest in its room, its pointer at rest in its
# window unless $guest_pointer_off; sets host, guest, win, gwin
start_pair() {
    local link=$1 mode=$2 code
    shift 2
    use_link "$link"
    DISPLAY=$host_display xdotool mousemove 639 479
    DISPLAY=$guest_display xdotool mousemove 639 479
    rm -f "$clock"
    (cd "$bin" && DISPLAY=$host_display exec "${host_in[@]}" env LD_PRELOAD="$PWD/bench/qc_pass_clock.so" \
        QC_BENCH_OUT="$clock" ./quarryclash --scale 1 --host "${relay_url[$link]}" \
        >"$out/host.stdout" 2>/dev/null) &
    host=$!
    win=$(DISPLAY=$host_display timeout 10 xdotool search --sync --onlyvisible --class quarryclash | head -n 1)
    code=$(sed -n 's/^room //p' "$out/host.stdout")
    guest=
    if [ "$mode" = guest ]; then
        (cd "$bin" && DISPLAY=$guest_display exec "${guest_in[@]}" env "$@" ./quarryclash --scale 1 \
            --join "${relay_url[$link]}" "$code" >/dev/null 2>&1) &
        guest=$!
        gwin=$(DISPLAY=$guest_display timeout 10 xdotool search --sync --onlyvisible --class quarryclash | head -n 1)
        [ -n "${guest_pointer_off:-}" ] || DISPLAY=$guest_display xdotool mousemove --window "$gwin" 315 235
    fi
}

stop_pair() {
    kill -TERM "$host"
    wait "$host" || true
    if [ -n "$guest" ]; then
        kill -TERM "$guest" 2>/dev/null
        wait "$guest" || true
    fi
}

# run LINK MODE SCREEN ROUND: one run; "passes seconds sleep present
# host_bytes/s guest_bytes/s guest_segments_out/s guest_bytes_out/s" in
# $out/LINK-MODE-SCREEN-ROUND
run() {
    local link=$1 mode=$2 screen=$3 round=$4 h0 h1 g0=0 g1=0 m0=0 m1=0 o0=0 o1=0
    clock=$out/clock-$link-$mode-$screen-$round
    start_pair "$link" "$mode"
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
    h0=$(socket_bytes "$link" "$host" bytes_acked)
    if [ -n "$guest" ]; then
        g0=$(socket_bytes "$link" "$guest" bytes_received)
        m0=$(socket_bytes "$link" "$guest" data_segs_out)
        o0=$(socket_bytes "$link" "$guest" bytes_acked)
    fi
    sleep "$seconds"
    h1=$(socket_bytes "$link" "$host" bytes_acked)
    if [ -n "$guest" ]; then
        g1=$(socket_bytes "$link" "$guest" bytes_received)
        m1=$(socket_bytes "$link" "$guest" data_segs_out)
        o1=$(socket_bytes "$link" "$guest" bytes_acked)
    fi
    stop_pair
    echo "$(cat "$clock") $(( (${h1:-0} - ${h0:-0}) / seconds )) $(( (${g1:-0} - ${g0:-0}) / seconds ))" \
        "$(( (${m1:-0} - ${m0:-0}) / seconds )) $(( (${o1:-0} - ${o0:-0}) / seconds ))" \
        >"$out/$link-$mode-$screen-$round"
}

# latency LINK ROUND: the guest's pointer to $moves new cells of player 2's
# pad, one every GAP s (longer than the slowest answer, mostly: a move made
# while the one before has not shown yet is not counted); the guest's
# microseconds in $out/latency-LINK-ROUND
latency() {
    local link=$1 round=$2 gap=0.25 i c r args=()
    [ "$link" = bad ] && gap=0.7
    clock=$out/clock-latency
    rm -f "$out/latency-$link-$round"
    # the guest's pointer comes in only once player 2's pad is up: the host's
    # changes of screen are no effect of the guest's input
    guest_pointer_off=1 start_pair "$link" guest QC_BENCH_LATENCY="$out/latency-$link-$round"
    sleep 0.5
    # the host's X ends its own pad: player 2's comes
    DISPLAY=$host_display xdotool mousemove --window "$win" 90 85 sleep 0.3 \
        mousemove --window "$win" 315 235 keydown x sleep 0.06 keyup x sleep 0.5
    for ((i = 0; i < moves; i++)); do
        c=$((1 + i % 16 * 3))
        r=$((1 + i / 16 % 14 * 2))
        args+=(mousemove --window "$gwin" $((6 * c + 13)) $((6 * r + 33)) sleep "$gap")
    done
    DISPLAY=$guest_display xdotool "${args[@]}"
    stop_pair
}

for r in $(seq "$rounds"); do
    for link in $active_links; do
        for s in menu pad1 battle; do
            for m in alone guest; do
                say "round $r, $link: $m on $s"
                run "$link" "$m" "$s" "$r"
            done
        done
        say "round $r, $link: latency"
        latency "$link" "$r"
    done
done

# the median round by passes a second: "rate host_bytes/s guest_bytes/s"
summary() {
    local f
    for f in "$out/$1-$2-$3"-[0-9]*; do
        awk '{ printf "%.1f %d %d %d %d\n", $1 / $2, $(NF - 3), $(NF - 2), $(NF - 1), $NF }' "$f"
    done | sort -n | awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }'
}
# percentiles LINK: "p50 p95 max n" in ms over every round's moves
percentiles() {
    cat "$out/latency-$1"-[0-9]* 2>/dev/null | sort -n |
        awk '{ a[NR] = $1 } END { if (NR == 0) { print "- - - 0"; exit }
              i50 = int(NR * 0.50 + 0.999); i95 = int(NR * 0.95 + 0.999)
              printf "%.1f %.1f %.1f %d\n", a[i50] / 1000, a[i95] / 1000, a[NR] / 1000, NR }'
}
link_name() {
    if [ "$1" = bad ]; then echo "bad link"; else echo "loopback"; fi
}
# the SDL the program loads (e2e_sdl_version asks it), "?" if it cannot say
sdl=$(build/e2e_sdl_version 2>/dev/null | cut -d' ' -f1)
[ -n "$sdl" ] || sdl="?"
{
    echo "SDL $sdl, --scale 1, $rounds alternating rounds of $seconds s, the median round; the bad link"
    echo "is 50 ms each way with 10 ms of jitter and 1% loss each way, the relay on the host's side:"
    echo
    echo "| Link | Screen | host passes/s alone | with a guest | ratio | host to relay, bytes/s | relay to guest, bytes/s | guest to relay, segments/s | guest to relay, bytes/s |"
    echo "|---|---|---|---|---|---|---|---|---|"
    for link in $active_links; do
        for s in menu pad1 battle; do
            read -r a _ <<<"$(summary "$link" alone "$s")"
            read -r g hb gb gm go <<<"$(summary "$link" guest "$s")"
            echo "| $(link_name "$link") | $s | $a | $g | $(awk -v a="$a" -v g="$g" 'BEGIN { printf "%.3f", g / a }') | $hb | $gb | $gm | $go |"
        done
    done
    echo
    echo "The guest's input to its picture, player 2's pad, $moves moves a round:"
    echo
    echo "| Link | p50, ms | p95, ms | slowest, ms | moves counted |"
    echo "|---|---|---|---|---|"
    for link in $active_links; do
        read -r p50 p95 top n <<<"$(percentiles "$link")"
        echo "| $(link_name "$link") | $p50 | $p95 | $top | $n |"
    done
} | tee "$out/../online.md"
