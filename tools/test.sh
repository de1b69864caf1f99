#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test.
# Each stage runs even when an earlier one failed; the exit status is nonzero
# when any did.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash tools/deps.sh host e2e wiz windows linux repro web

cmake -S . -B build -DQC_TESTS=ON -DQC_WERROR=ON
cmake --build build -j"$jobs"

failed=()

# The handheld build for ARM: its tests run under qemu-arm, some against the
# desktop build's frames; the release's icon is drawn by the desktop build's
# make_icon. Its tests of the device's old ARM ABI compile with the same armel
# compiler and unpack libc6-i386 (apt-get download) into build-wiz/device-abi/.
bash ports/wiz/deps.sh
cmake -S . -B build-wiz -DCMAKE_TOOLCHAIN_FILE=ports/wiz/toolchain-armel.cmake -DQC_TARGET=handheld \
      -DQC_TESTS=ON -DQC_WERROR=ON -DQC_HOST_BUILD_DIR="$PWD/build" -DQC_ICON_TOOL="$PWD/build/qc_make_icon"
cmake --build build-wiz -j"$jobs"
ctest --test-dir build-wiz --output-on-failure -j"$jobs" || failed+=("the handheld (ARM) tests")

# The handheld program for the device itself, built through
# ports/wiz/toolchain.cmake with a stand-in Wiz toolchain (Debian's armel
# compilers as strict as the Wiz's gcc 4.x, static libraries of its own, no
# .pc files: ports/wiz/standin.sh), then run under qemu-arm as above.
{ bash ports/wiz/standin.sh &&
    cmake -S . -B build-device -DCMAKE_TOOLCHAIN_FILE=ports/wiz/toolchain.cmake \
          -DQC_WIZ_SDK="$PWD/build-wiz-standin" -DQC_TESTS=ON -DQC_WERROR=ON -DQC_HOST_BUILD_DIR="$PWD/build" \
          -DQC_ICON_TOOL="$PWD/build/qc_make_icon" &&
    cmake --build build-device -j"$jobs" &&
    ctest --test-dir build-device --output-on-failure -j"$jobs"; } ||
    failed+=("the handheld program for the device (stand-in Wiz toolchain)")

# The Windows program, cross-built with MinGW against libraries built from
# source, and its tests under Wine, some against the desktop build's frames.
# Each Wine test boots a Wine prefix of its own: at most four at a time.
win_jobs=$((jobs < 4 ? jobs : 4))
bash ports/windows/deps.sh
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=ports/windows/toolchain.cmake \
      -DQC_TESTS=ON -DQC_WERROR=ON -DQC_HOST_BUILD_DIR="$PWD/build"
cmake --build build-win -j"$win_jobs"
ctest --test-dir build-win --output-on-failure -j"$win_jobs" || failed+=("the Windows tests (Wine)")

# The web program: the libraries compiled with Emscripten from source and
# puppeteer-core (both stamped and reused), the program and
# quarryclash-web.zip, and its tests in headless Chromium, some against the
# desktop build's frames.
{ bash ports/web/deps.sh &&
    cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=ports/web/toolchain.cmake \
          -DQC_TESTS=ON -DQC_WERROR=ON -DQC_HOST_BUILD_DIR="$PWD/build" &&
    cmake --build build-web -j"$jobs" &&
    ctest --test-dir build-web --output-on-failure -j"$win_jobs"; } ||
    failed+=("the web program (Chromium)")

# The Linux package (build/quarryclash_VERSION_amd64.deb): cmake --install,
# lintian, dpkg -i, the installed launcher under Xvfb, dpkg -r.
# cpack under umask 022, as dpkg-buildpackage runs: the .deb's own members
# take their modes from it.
{ (cd build && umask 022 && timeout 300 cpack) && bash tests/linux/deb.sh build; } || failed+=("the Linux package")

# Reproducible releases: the release files above built once more from a copy
# of the tree in another folder (the Windows libraries too), compared byte for
# byte; diffoscope shows what differs.
QC_JOBS=$jobs bash tools/repro-check.sh || failed+=("the reproducibility check")

# The desktop tests on the real SDL 1.2.15 ...
ctest --test-dir build --output-on-failure -j"$jobs" || failed+=("the desktop tests on SDL 1.2.15")

# ... and once more on sdl12-compat 1.2.60 over SDL2, the SDL 1.2 of most
# current distributions, unpacked (not installed) and put first with
# LD_LIBRARY_PATH; the tests check that 1.2.60 is what they load. Their
# output goes to build/sdl12-compat/.
compat_lib=$(bash ports/linux/sdl12-compat.sh | tail -n 1)
LD_LIBRARY_PATH=$compat_lib QC_EXPECT_SDL=1.2.60 E2E_RESULTS="$PWD/build/sdl12-compat" \
    ctest --test-dir build --output-on-failure -j"$jobs" || failed+=("the desktop tests on sdl12-compat")

if [ ${#failed[@]} -gt 0 ]; then
    printf 'test.sh: failed: %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "test.sh: every stage passed"
