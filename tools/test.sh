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

desktop_status=0
ctest --test-dir build --output-on-failure -j"$jobs" || desktop_status=$?

# ---- sdl12-compat: the SDL 1.2 of most current distributions ----------------
# The same desktop programs and tests once more, on sdl12-compat 1.2.60 over
# SDL2, unpacked (not installed) and put first with LD_LIBRARY_PATH; the tests
# check that 1.2.60 is what they load. Their output goes to build/sdl12-compat/.
compat_lib=$(bash tools/sdl12-compat.sh | tail -n 1)
compat_status=0
LD_LIBRARY_PATH=$compat_lib QC_EXPECT_SDL=1.2.60 E2E_RESULTS="$PWD/build/sdl12-compat" \
    ctest --test-dir build --output-on-failure -j"$jobs" || compat_status=$?
[ "$compat_status" -eq 0 ] || echo "test.sh: the desktop tests failed on sdl12-compat" >&2
# ------------------------------------------------------------------------------

# ---- the Linux package ------------------------------------------------------
# cmake --install and the Debian package (build/quarryclash_VERSION_amd64.deb):
# lintian, dpkg -i, the installed launcher under Xvfb, dpkg -r.
bash tools/deps.sh package
package_status=0
(cd build && timeout 300 cpack) && bash tests/package/deb.sh build || package_status=$?
[ "$package_status" -eq 0 ] || echo "test.sh: the Linux package failed its tests" >&2
# ------------------------------------------------------------------------------

[ "$desktop_status" -eq 0 ] || echo "test.sh: the desktop tests failed on SDL 1.2.15" >&2
[ "$arm_status" -eq 0 ] && [ "$desktop_status" -eq 0 ] && [ "$compat_status" -eq 0 ] &&
    [ "$package_status" -eq 0 ]
