#!/usr/bin/env bash
# A long fuzz of the real loop under ASan and UBSan, the desktop and the
# handheld variant side by side (see tests/game_fuzz_cases.h):
#
#   bash tools/fuzz.sh [PASSES [SEED]]     default: 1000000 passes, a fresh seed
#
# Uses the desktop build folder build/ (made by tools/test.sh, configured here
# if missing) and builds the two fuzz programs in it. Each variant's log goes
# to build/fuzz/; the figures are printed at the end. A failure names the seed
# and the pass that reproduce it.
set -euo pipefail
cd "$(dirname "$0")/.."
passes=${1:-1000000}
seed=${2:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}

[ -f build/CMakeCache.txt ] || cmake -S . -B build -DQC_TESTS=ON -DQC_WERROR=ON
cmake --build build -j4 --target game_fuzz_san game_wiz_fuzz_san
mkdir -p build/fuzz

echo "fuzz.sh: $passes passes a variant, seed $seed"
pids=()
for program in game_fuzz_san game_wiz_fuzz_san; do
    # from the build folder: the game opens gfx/Vera.ttf there
    (cd build && QC_FUZZ_SEED=$seed QC_FUZZ_PASSES=$passes ./tests/$program >fuzz/$program.log 2>&1) &
    pids+=($!)
done
status=0
for i in 0 1; do
    wait "${pids[$i]}" || status=1
done
for program in game_fuzz_san game_wiz_fuzz_san; do
    if grep -q '^\[  PASSED  \]' build/fuzz/$program.log; then
        grep -A2 ' fuzz: seed' build/fuzz/$program.log
    else
        echo "fuzz.sh: $program FAILED (build/fuzz/$program.log):"
        grep -B3 -A6 -m1 'Failure\|ERROR' build/fuzz/$program.log || tail -n 30 build/fuzz/$program.log
    fi
done
exit "$status"
