#!/usr/bin/env bash
# A long run of the online duel's libFuzzer programs under ASan and UBSan
# (see tests/fuzz/): the relay's message handling, the guest's picture
# decoder and the host's input decoder, side by side:
#
#   bash tools/fuzz-online.sh [SECONDS [SEED]]   default: 1200 s each, a fresh seed
#
# Uses the desktop build folder build/ (configured here if missing) and
# builds the three programs in it. Each keeps its corpus in
# build/fuzz/corpus/NAME (so a later run starts where this one stopped) and
# its log in build/fuzz/NAME.log; a crash leaves its input in build/fuzz/ as
# crash-*, which the program takes again as its argument to reproduce it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-1200}
seed=${2:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
fuzzers=(relay_messages picture_decoder input_decoder)

[ -f build/CMakeCache.txt ] || cmake -S . -B build -DQC_TESTS=ON -DQC_WERROR=ON
cmake --build build -j4 --target "${fuzzers[@]/#/fuzz_}"
mkdir -p build/fuzz

echo "fuzz-online.sh: $seconds s a program, seed $seed"
pids=()
for name in "${fuzzers[@]}"; do
    mkdir -p "build/fuzz/corpus/$name"
    (cd build/fuzz && "../fuzzers/$name" -seed="$seed" -max_total_time="$seconds" -max_len=4096 \
        -artifact_prefix="$name-" "corpus/$name" >"$name.log" 2>&1) &
    pids+=($!)
done
status=0
for i in "${!fuzzers[@]}"; do
    name=${fuzzers[$i]}
    if wait "${pids[$i]}"; then
        # libFuzzer's last line: "Done N runs in S second(s)"
        echo "fuzz-online.sh: $name: $(grep -m1 '^Done' "build/fuzz/$name.log"), corpus of $(ls "build/fuzz/corpus/$name" | wc -l)"
    else
        status=1
        echo "fuzz-online.sh: $name FAILED (build/fuzz/$name.log):"
        grep -A12 -m1 'ERROR\|runtime error\|deadly signal' "build/fuzz/$name.log" || tail -n 30 "build/fuzz/$name.log"
    fi
done
exit "$status"
