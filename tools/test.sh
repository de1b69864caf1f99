#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash tools/deps.sh host e2e arm windows

cmake -S . -B build -DQC_TESTS=ON -DQC_WERROR=ON
cmake --build build -j"$jobs"

# The handheld build for ARM: its tests run under qemu-arm, some against the
# desktop build's frames, before the desktop build's tests.
bash tools/arm-sysroot.sh
cmake -S . -B build-wiz -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armel.cmake -DQC_TARGET=handheld \
      -DQC_TESTS=ON -DQC_WERROR=ON -DQC_HOST_BUILD_DIR="$PWD/build"
cmake --build build-wiz -j"$jobs"
arm_status=0
ctest --test-dir build-wiz --output-on-failure -j"$jobs" || arm_status=$?
[ "$arm_status" -eq 0 ] || echo "test.sh: the handheld (ARM) tests failed; the desktop tests follow" >&2

# The Windows program, cross-built with MinGW against libraries built from
# source, and its tests under Wine, some against the desktop build's frames.
# Each Wine test boots a Wine prefix of its own: at most four at a time.
win_jobs=$((jobs < 4 ? jobs : 4))
bash tools/windows-deps.sh
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw.cmake \
      -DQC_TESTS=ON -DQC_WERROR=ON -DQC_HOST_BUILD_DIR="$PWD/build"
cmake --build build-win -j"$win_jobs"
win_status=0
ctest --test-dir build-win --output-on-failure -j"$win_jobs" || win_status=$?
[ "$win_status" -eq 0 ] || echo "test.sh: the Windows tests (Wine) failed; the desktop tests follow" >&2

ctest --test-dir build --output-on-failure -j"$jobs"
[ "$arm_status" -eq 0 ] || exit "$arm_status"
exit "$win_status"
