#!/usr/bin/env bash
# The relay's scale benchmark: quarryclash-relay on one core of its own,
# and rooms of hosts and guests on loopback (bench/relay_load.cpp, on other
# cores) passing battle pictures at 60 a second, each guest confirming each
# picture. For each count of rooms it prints the message's time from host to
# guest through the relay (p50, p99), the relay's CPU (share of its core)
# and its memory, whole and per room:
#
#   bash tools/bench-relay.sh [ROOMS...]      default: 1 100 250 500 750
#
# QC_BENCH_SECONDS (10): measured seconds per count (after one to warm up).
# QC_BENCH_SHARED=1: a busy loop at the relay's own priority shares its core
# all the while, as another program on a loaded machine would; the kernel
# then gives the relay about half of it.
# QC_BENCH_RELAY: another build of the relay to measure (say, an older one).
# QC_BENCH_CORE (0): the relay's core; the load takes the next ones.
# QC_BENCH_NICE (0): the relay's niceness (negative, as root: the share a
# service would be given with Nice= in its unit).
# Every room comes from 127.0.0.1: the relay's caps per client are lifted.
# QC_BENCH_RELAYS="1 2 4 8": instead, that many relays behind HAProxy
# (relay/haproxy.cfg, its servers made N), each relay on a core of its own,
# HAProxy on QC_BENCH_PROXY_CORES (2) cores after them, the load on the next
# three; ROOMS is then the rooms of each relay (default 100), their hosts
# reclaiming codes of their own through the proxy (the relays share a key).
# First comes the floor: one room through the proxy and one relay.
# QC_BENCH_ATTACK=descriptors|guesses|pings|slow: an attacker from 127.0.0.9
# beside the rooms all the while (tools/relay-attack.py).
# The time with 1 room is the floor of loopback and the clients themselves;
# what more rooms add to it is the relay's part. A benchmark, not a test:
# the figures follow the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QC_BENCH_SECONDS:-10}
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 100 250 500 750)
cores=$(nproc)
[ "$cores" -ge 3 ] || { echo "bench-relay.sh: needs 3 cores or more (the relay on one, the load on the others)" >&2; exit 2; }
load_threads=$((cores - 1 < 8 ? cores - 1 : 8))
core=${QC_BENCH_CORE:-0}
[ "$core" -ge 0 ] && [ "$core" -lt "$cores" ] || { echo "bench-relay.sh: QC_BENCH_CORE must be from 0 to $((cores - 1))" >&2; exit 2; }
load_cores=$(for i in $(seq 1 "$load_threads"); do printf '%s,' $(((core + i) % cores)); done)
load_cores=${load_cores%,}
relay_bin=${QC_BENCH_RELAY:-build/relay/quarryclash-relay}
# every room comes from 127.0.0.1: the caps per client lifted (an older
# relay, without them, is run without the option)
caps=()
"$relay_bin" --help | grep -q -- --connections-per-client && caps=(--connections-per-client 1000000)
busy=
stop_busy() { [ -z "$busy" ] || { kill "$busy" 2>/dev/null; wait "$busy" 2>/dev/null || true; busy=; }; }
trap stop_busy EXIT

bash tools/deps.sh host
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DQC_TESTS=ON -DQC_WERROR=ON >/dev/null
cmake --build build -j4 --target quarryclash-relay qc_relay_load >/dev/null
out=build/bench-relay
mkdir -p "$out"
tick=$(getconf CLK_TCK)

# ---- several relays behind HAProxy --------------------------------------------------
# COUNT cores from FIRST on, round the machine: "5,6,7"
core_list() {
    local list= i
    for i in $(seq 0 $(($2 - 1))); do list+="$((($1 + i) % cores)),"; done
    printf '%s' "${list%,}"
}

cpu_ticks() {
    for r in "$@"; do awk '{print $14 + $15}' "/proc/$r/stat"; done | awk '{s += $1} END {print s}'
}

fleet() {
    local per_room=${counts[0]:-100} proxy_cores=${QC_BENCH_PROXY_CORES:-2}
    local key=$out/fleet-key
    cfg=$out/fleet-haproxy.cfg pidfile=$out/fleet-haproxy.pid
    head -c 48 /dev/urandom >"$key"
    local front=$((30000 + RANDOM % 20000))
    relays=() attacker=
    stop_fleet() {
        [ -z "$attacker" ] || { kill "$attacker" 2>/dev/null || true; wait "$attacker" 2>/dev/null || true; }
        attacker=
        for r in ${relays[@]+"${relays[@]}"}; do kill "$r" 2>/dev/null || true; wait "$r" 2>/dev/null || true; done
        relays=()
        [ ! -f "$pidfile" ] || { kill "$(cat "$pidfile")" 2>/dev/null || true; rm -f "$pidfile"; }
    }
    trap 'stop_fleet; stop_busy' EXIT
    printf '| relays | rooms | HAProxy cores | host to guest p50 / p99, ms | p99 over the floor, ms | relays CPU, each | dropped |\n'
    printf '|---|---|---|---|---|---|---|\n'
    local floor=
    for n in 1 ${QC_BENCH_RELAYS}; do
        local rooms=$((n * per_room)) ports=() cpus=()
        [ -n "$floor" ] || rooms=1
        for i in $(seq 0 $((n - 1))); do
            local c=$(((core + i) % cores))
            taskset -c "$c" nice -n "${QC_BENCH_NICE:-0}" "$relay_bin" --listen 127.0.0.1:0 --max-rooms 100000 \
                --hellos-per-minute 1000000 --connections-per-client 1000000 --key-file "$key" --trusted-proxy 127.0.0.1 >"$out/fleet-relay-$n-$i.log" 2>&1 &
            relays+=($!)
            for _ in $(seq 100); do grep -q 'listening on' "$out/fleet-relay-$n-$i.log" && break; sleep 0.1; done
            ports+=("$(grep -o 'listening on 127.0.0.1:[0-9]*' "$out/fleet-relay-$n-$i.log" | cut -d: -f2)")
        done
        local pcores lcores
        pcores=$(core_list $((core + n)) "$proxy_cores")
        lcores=$(core_list $((core + n + proxy_cores)) 3)
        # relay/haproxy.cfg with this run's port, its threads and N servers
        {
            sed -e "s/127.0.0.1:7420/127.0.0.1:$front/" -e "/^global/a\\    nbthread $proxy_cores" \
                -e '/^    server relay/d' relay/haproxy.cfg
            for i in $(seq 0 $((n - 1))); do printf '    server relay%d 127.0.0.1:%s\n' "$i" "${ports[$i]}"; done
        } >"$cfg"
        # a port of its own each run: the last run's proxy may not be gone yet
        local tries=0
        until taskset -c "$pcores" haproxy -D -q -p "$pidfile" -f "$cfg" 2>/dev/null; do
            tries=$((tries + 1))
            [ "$tries" -lt 10 ] || { echo "bench-relay.sh: haproxy does not start" >&2; exit 1; }
            local old=$front
            front=$((30000 + RANDOM % 20000))
            sed -i "s/127.0.0.1:$old\$/127.0.0.1:$front/" "$cfg"
        done
        if [ -n "${QC_BENCH_ATTACK:-}" ] && [ -n "$floor" ]; then
            taskset -c "$lcores" python3 tools/relay-attack.py "$QC_BENCH_ATTACK" "$front" "${ports[0]}" \
                $((seconds + 5)) >"$out/fleet-attack-$n.log" 2>&1 &
            attacker=$!
        fi
        local t0 t1
        t0=$(cpu_ticks "${relays[@]}")
        local start
        start=$(date +%s.%N)
        taskset -c "$lcores" build/bench/qc_relay_load "$front" "$rooms" 60 "$seconds" 3 "$key" \
            >"$out/fleet-load-$n.txt" || true
        t1=$(cpu_ticks "${relays[@]}")
        local took
        took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {print b - a}')
        stop_fleet
        local line
        line=$(cat "$out/fleet-load-$n.txt")
        field() { awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' <<<"$line"; }
        local p50 p99
        p50=$(field p50_ms)
        p99=$(field p99_ms)
        [ -n "$floor" ] || floor=$p99
        awk -v n="$n" -v r="$rooms" -v pc="$proxy_cores" -v p50="$p50" -v p99="$p99" -v floor="$floor" \
            -v cpu="$(awk -v a="$t0" -v b="$t1" -v t="$tick" -v s="$took" -v n="$n" 'BEGIN {print (b - a) / t / s / n}')" -v dropped="$(field dropped)" 'BEGIN {
            printf "| %d | %d | %d | %s / %s | %.2f | %.1f %% | %s |\n", n, r, pc, p50, p99, p99 - floor, cpu * 100, dropped
        }'
    done
}
if [ -n "${QC_BENCH_RELAYS:-}" ]; then
    fleet
    exit 0
fi

printf '| rooms | picture band, bytes | host to guest p50 / p99, ms | relay CPU, share of its core | relay waiting for its core | relay RSS, MiB | CPU per room, %% | RSS per room, KiB |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for rooms in "${counts[@]}"; do
    if [ "${QC_BENCH_SHARED:-0}" = 1 ]; then
        taskset -c "$core" nice -n 0 bash -c 'while :; do :; done' &
        busy=$!
    fi
    taskset -c "$core" nice -n "${QC_BENCH_NICE:-0}" "$relay_bin" --listen 127.0.0.1:0 --max-rooms 100000 \
        --hellos-per-minute 1000000 ${caps[@]+"${caps[@]}"} >"$out/relay-$rooms.log" 2>&1 &
    relay=$!
    for i in $(seq 100); do
        grep -q 'listening on' "$out/relay-$rooms.log" && break
        sleep 0.1
    done
    port=$(grep -o 'listening on 127.0.0.1:[0-9]*' "$out/relay-$rooms.log" | cut -d: -f2)
    rss_idle=$(awk '/VmRSS/ {print $2}' /proc/$relay/status)
    taskset -c "$load_cores" build/bench/qc_relay_load "$port" "$rooms" 60 "$seconds" "$load_threads" \
        >"$out/load-$rooms.txt" &
    load=$!
    # the relay's CPU over the measured seconds: the load's first second is
    # for opening rooms and warming up
    sleep 2
    read -r u1 s1 < <(awk '{print $14, $15}' /proc/$relay/stat)
    read -r _ wait1 _ </proc/$relay/schedstat
    t1=$(date +%s.%N)
    sleep $((seconds - 2))
    read -r u2 s2 < <(awk '{print $14, $15}' /proc/$relay/stat)
    read -r _ wait2 _ </proc/$relay/schedstat
    t2=$(date +%s.%N)
    rss=$(awk '/VmRSS/ {print $2}' /proc/$relay/status)
    wait "$load"
    kill "$relay"
    wait "$relay" || true
    stop_busy
    line=$(cat "$out/load-$rooms.txt")
    field() { awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' <<<"$line"; }
    cpu=$(awk -v a="$u1" -v b="$s1" -v c="$u2" -v d="$s2" -v t="$tick" -v w1="$t1" -v w2="$t2" \
        'BEGIN {printf "%.3f", ((c + d) - (a + b)) / t / (w2 - w1)}')
    # the time the relay was ready to run but its core ran something else
    waited=$(awk -v a="$wait1" -v b="$wait2" -v w1="$t1" -v w2="$t2" 'BEGIN {printf "%.3f", (b - a) / 1e9 / (w2 - w1)}')
    awk -v r="$rooms" -v band="$(field band_bytes)" -v p50="$(field p50_ms)" -v p99="$(field p99_ms)" \
        -v cpu="$cpu" -v waited="$waited" -v rss="$rss" -v idle="$rss_idle" -v dropped="$(field dropped)" 'BEGIN {
        printf "| %d | %s | %s / %s | %.1f %% | %.1f %% | %.1f | %.3f | %.1f |%s\n", r, band, p50, p99, cpu * 100,
               waited * 100, rss / 1024, cpu * 100 / r, (rss - idle) / r,
               (dropped > 0 ? " (" dropped " connections dropped)" : "")
    }'
done
