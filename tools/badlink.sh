# A bad link between two network namespaces of the caller's own, sourced by
# tests/e2e/online_game.sh (E2E_BADLINK) and tools/bench-online.sh. The
# "host" side gets 10.228.0.1 on tap qca, the "guest" side 10.228.0.2 on tap
# qcb; nothing else is in either namespace but loopback, so no packet can
# leave them.
#
# The kernel here has no netem: frames written to qca go to a vde_switch hub
# in the host namespace, through wirefilter (the delay and its jitter, each
# way, in order) and out of qcb into the guest namespace, and back the same
# way. Loss is nftables in the guest namespace, on both directions of qcb.
# wirefilter must not run through dpipe, which damages frames; it ends when
# its standard input does, hence the sleep in front of it.
#
# badlink_up DIR DELAY_MS JITTER_MS LOSS_PERCENT: the namespaces (named after
# the caller's PID) and the link; DIR holds the switch's socket and the logs.
# Status 0; 1 when namespaces or tap devices cannot be had here (not root,
# no permission, no /dev/net/tun: $badlink_why says which); 2 with
# $badlink_why when a tool is missing or a step failed. badlink_down removes
# everything (safe to call twice, or after a badlink_up that failed half-way);
# put it in the caller's exit trap.

readonly BADLINK_HOST_ADDR=10.228.0.1 BADLINK_GUEST_ADDR=10.228.0.2
badlink_host_ns=
badlink_guest_ns=
badlink_why=

# badlink_in host|guest COMMAND...: runs it in that side's namespace
badlink_in() {
    local ns=$badlink_host_ns
    [ "$1" = guest ] && ns=$badlink_guest_ns
    shift
    ip netns exec "$ns" "$@"
}

badlink_up() {
    local dir=$1 delay=$2 jitter=$3 loss=$4 tool ns
    if [ "$(id -u)" != 0 ]; then
        badlink_why="network namespaces need root"
        return 1
    fi
    if [ ! -c /dev/net/tun ]; then
        badlink_why="no /dev/net/tun for the link's tap devices"
        return 1
    fi
    for tool in ip nft vde_switch wirefilter; do
        command -v "$tool" >/dev/null || { badlink_why="$tool is missing (bash tools/deps.sh e2e)"; return 2; }
    done
    mkdir -p "$dir" || { badlink_why="cannot make $dir"; return 2; }
    # a vde_switch socket path must fit in sun_path
    (( ${#dir} < 90 )) || { badlink_why="$dir is too long a path for the switch's socket"; return 2; }
    badlink_host_ns=qc-badlink-$$-h
    if ! ip netns add "$badlink_host_ns" 2>"$dir/netns.log"; then
        badlink_host_ns=
        badlink_why="cannot make a network namespace: $(head -n 1 "$dir/netns.log")"
        return 1
    fi
    badlink_guest_ns=qc-badlink-$$-g
    ip netns add "$badlink_guest_ns" 2>>"$dir/netns.log" ||
        { badlink_guest_ns=; badlink_why="cannot make a second namespace: $(tail -n 1 "$dir/netns.log")"; return 2; }
    for ns in "$badlink_host_ns" "$badlink_guest_ns"; do
        ip -n "$ns" link set lo up || { badlink_why="loopback in $ns"; return 2; }
    done

    badlink_in host vde_switch --daemon --hub --tap qca --sock "$dir/switch" --pidfile "$dir/switch.pid" \
        </dev/null >"$dir/switch.log" 2>&1 || { badlink_why="vde_switch: $(cat "$dir/switch.log")"; return 2; }
    badlink_in guest setsid -f sh -c 'sleep infinity | exec wirefilter -v "$1:tap://qcb" -d "$2"' wirefilter \
        "$dir/switch" "$delay+$jitter" </dev/null >"$dir/wirefilter.log" 2>&1
    local i
    for i in $(seq 100); do
        ip -n "$badlink_guest_ns" link show qcb >/dev/null 2>&1 && break
        sleep 0.05
    done
    ip -n "$badlink_guest_ns" link show qcb >/dev/null 2>&1 ||
        { badlink_why="wirefilter made no qcb: $(cat "$dir/wirefilter.log")"; return 2; }
    ip -n "$badlink_host_ns" addr add "$BADLINK_HOST_ADDR/24" dev qca &&
        ip -n "$badlink_host_ns" link set qca up &&
        ip -n "$badlink_guest_ns" addr add "$BADLINK_GUEST_ADDR/24" dev qcb &&
        ip -n "$badlink_guest_ns" link set qcb up || { badlink_why="the taps' addresses"; return 2; }

    # loss, each way, every packet on its own
    if ((loss > 0)); then
        badlink_in guest nft -f - <<EOF 2>"$dir/nft.log" || { badlink_why="nft: $(cat "$dir/nft.log")"; return 2; }
table inet badlink {
    chain in {
        type filter hook input priority 0; policy accept;
        iifname "qcb" numgen random mod 100 < $loss counter drop
    }
    chain out {
        type filter hook output priority 0; policy accept;
        oifname "qcb" numgen random mod 100 < $loss counter drop
    }
}
EOF
    fi
    return 0
}

# badlink_dropped: "IN OUT", the packets that the loss has dropped so far
# coming into the guest's side and going out of it
badlink_dropped() {
    badlink_in guest nft list table inet badlink 2>/dev/null |
        sed -n 's/.*counter packets \([0-9]*\).*/\1/p' | tr '\n' ' ' | sed 's/ $//'
}

badlink_down() {
    local ns pids i
    for ns in "$badlink_host_ns" "$badlink_guest_ns"; do
        [ -n "$ns" ] || continue
        # what still runs in there is ours: the switch, wirefilter and its
        # sleep, and whatever the caller has not stopped yet
        pids=$(ip netns pids "$ns" 2>/dev/null)
        [ -n "$pids" ] && kill $pids 2>/dev/null
    done
    for i in $(seq 40); do
        pids=
        for ns in "$badlink_host_ns" "$badlink_guest_ns"; do
            [ -n "$ns" ] && pids+=$(ip netns pids "$ns" 2>/dev/null)
        done
        [ -z "$pids" ] && break
        sleep 0.05
    done
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    for ns in "$badlink_host_ns" "$badlink_guest_ns"; do
        [ -n "$ns" ] && ip netns del "$ns" 2>/dev/null
    done
    badlink_host_ns=
    badlink_guest_ns=
    return 0
}
