#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash tools/deps.sh host e2e arm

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

ctest --test-dir build --output-on-failure -j"$jobs"
exit "$arm_status"
