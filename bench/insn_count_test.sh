#!/usr/bin/env bash
# The ARM instruction counter against a probe whose counts are known
# (bench/insn_count_probe.c), under qemu-arm as tools/bench.sh runs it:
#
#   bash bench/insn_count_test.sh PLUGIN PROBE SYSROOT
#
# Every check compares two of the probe's windows, so that what the calls
# around a window cost (which the compiler decides) drops out and the
# difference is a number of loop instructions known in advance.
set -uo pipefail
plugin=$1 probe=$2 sysroot=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

[ -f "$plugin" ] || { echo "no plugin at $plugin: build the desktop tree first (target qc_insn_count)"; exit 1; }

# count MODE OPTIONS: the probe under the plugin; its counts in $work/MODE.txt
count() {
    timeout 30 qemu-arm -cpu arm926 -L "$sysroot" -plugin "$plugin,out=$work/$1.txt${2:+,$2}" "$probe" "$1" \
        >"$work/$1.stdout" 2>"$work/$1.stderr" || { fail "$1: qemu-arm: $(cat "$work/$1.stderr")"; return 1; }
}
field() {  # FILE AWK-CONDITION: the last field of the first matching line
    awk "$2 { print \$NF; exit }" "$1"
}

# ---- marks and buckets -----------------------------------------------------------
if count marks; then
    f=$work/marks.txt
    w1=$(field "$f" '$1 == "mark" && $2 == 1') w2=$(field "$f" '$1 == "mark" && $2 == 2')
    [ -n "$w1" ] && [ $((w2 - w1)) = 4000 ] && ok "a mark counts since the one before: $w1 and $w2" ||
        fail "windows of 1,000 and 3,000 rounds: '$w1' and '$w2' instructions, not 4,000 apart"
    b1=$(field "$f" '$1 == "bucket" && $2 == 3 && $3 == 1') b2=$(field "$f" '$1 == "bucket" && $2 == 3 && $3 == 2')
    c1=$(awk '$1 == "bucket" && $2 == 3 && $3 == 1 { print $5 }' "$f")
    c2=$(awk '$1 == "bucket" && $2 == 3 && $3 == 2 { print $5 }' "$f")
    [ "$c1" = 2 ] && [ "$c2" = 1 ] && [ -n "$b1" ] && [ $((b1 - 2 * b2)) = 3000 ] &&
        ok "buckets sum their calls: $b1 in 2 calls, $b2 in 1" ||
        fail "buckets of 500 + 1,500 and 250 rounds: '$b1' in '$c1' calls, '$b2' in '$c2'"
    after=$(awk '$1 == "mark" && $2 == 4 { m = 1; next } m && $1 == "bucket"' "$f")
    [ -z "$after" ] && grep -q '^mark 4 ' "$f" && ok "a mark empties the buckets" ||
        fail "buckets written again after the mark that wrote them: $after"
fi

# ---- one thread's count is its own ---------------------------------------------
if count threads; then
    f=$work/threads.txt
    alone=$(field "$f" '$1 == "mark" && $2 == 1') busy=$(field "$f" '$1 == "mark" && $2 == 2')
    [ -n "$alone" ] && [ "$alone" = "$busy" ] && ok "another thread's work stays out of a window: $alone both" ||
        fail "the same window alone and beside a busy thread: '$alone' and '$busy'"
fi

# ---- a function's entries, up to the limit -----------------------------------------
if count entries "sym=probe_target,limit=5"; then
    f=$work/entries.txt
    n=$(grep -c '^entry ' "$f")
    [ "$n" = 5 ] && ok "limit=5 of 6 entries: 5 written" || fail "limit=5 of 6 entries: $n written"
    deltas=$(awk '$1 == "entry" && $2 >= 2 { print $NF }' "$f" | paste -sd ' ')
    steps=$(awk '$1 == "entry" && $2 >= 2 { if (p) printf "%d ", $NF - p; p = $NF }' "$f")
    [ "$steps" = "2000 2000 2000 " ] && ok "entries count from the previous one: $deltas" ||
        fail "entries after 2,000 more loop instructions each: $deltas (steps $steps)"
fi

# ---- mistakes of use: qemu refuses to start, the plugin says why ------------------
refused() {  # OPTIONS EXPECTED-LINE
    timeout 30 qemu-arm -cpu arm926 -L "$sysroot" -plugin "$plugin$1" "$probe" marks >/dev/null 2>"$work/refused"
    local status=$?
    [ "$status" != 0 ] && grep -qF "$2" "$work/refused" && ok "refused: $2" ||
        fail "-plugin PLUGIN$1: status $status, stderr '$(cat "$work/refused")', expected '$2'"
}
refused ",out=$work/x.txt,bogus=1" 'insn_count: unknown option "bogus=1"'
refused ",out=$work/x.txt,limit=many" 'insn_count: unknown option "limit=many"'
refused "" "insn_count: give out=FILE"
refused ",out=$work/no/such/folder/x.txt" "insn_count: cannot write $work/no/such/folder/x.txt"

[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
echo "passed"
