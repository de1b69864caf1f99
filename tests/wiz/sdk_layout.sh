#!/usr/bin/env bash
# ports/wiz/toolchain.cmake with the other toolchain layout, the vendor SDK's:
# SDL, SDL_ttf, SDL_image and the rest inside the compiler's own sysroot
# (usr/include, usr/lib) instead of the toolchain folder's include/ and lib/,
# and no sdl-config, so that CMake's FindSDL finds SDL. The SDK is made of the
# openwiz-like stand-in's pieces (links), its compilers are the stand-in's
# with the SDK's sysroot; the program must build, link the same way and pass
# the same device checks.
#   sdk_layout.sh SOURCE_DIR STANDIN [ICON_TOOL]
set -euo pipefail
src=$1 standin=$2 icon_tool=${3:-}
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sdk=$work/toolchain-wiz
root=$sdk/arm-sdk-linux-gnu/sysroot
mkdir -p "$sdk/bin" "$root/usr/include" "$root/usr/lib"

# the C library as the stand-in's sysroot has it ...
standin_root=$standin/arm-openwiz-linux-gnu/sys-root
ln -s "$standin_root/lib" "$root/lib"
for entry in "$standin_root"/usr/include/* "$standin_root"/usr/lib/*; do
    ln -s "$entry" "$root/usr/${entry#"$standin_root"/usr/}"
done
# ... and the libraries beside it, with no sdl-config anywhere
ln -s "$standin/include/SDL" "$root/usr/include/SDL"
for lib in "$standin"/lib/*; do
    ln -s "$lib" "$root/usr/lib/"
done
for tool in gcc g++; do
    printf '#!/bin/sh\nexec %s --sysroot=%s "$@"\n' "$standin/bin/arm-openwiz-linux-gnu-$tool" "$root" \
        >"$sdk/bin/arm-sdk-linux-gnu-$tool"
    chmod 755 "$sdk/bin/arm-sdk-linux-gnu-$tool"
done
ln -s "$standin/bin/arm-openwiz-linux-gnu-strip" "$sdk/bin/arm-sdk-linux-gnu-strip"

settings=(-DCMAKE_TOOLCHAIN_FILE="$src/ports/wiz/toolchain.cmake" -DQC_WIZ_SDK="$sdk" -DQC_WERROR=ON)
[ -z "$icon_tool" ] || settings+=(-DQC_ICON_TOOL="$icon_tool")
if ! cmake -S "$src" -B "$work/build" "${settings[@]}" >"$work/configure.log" 2>&1; then
    tail -n 30 "$work/configure.log"
    fail "configuring with the SDK layout"
elif ! cmake --build "$work/build" --target wiz-release -j2 >"$work/build.log" 2>&1; then
    tail -n 30 "$work/build.log"
    fail "building with the SDK layout"
else
    grep -q "^-- SDL: .*(FindSDL)" "$work/configure.log" && echo "ok: SDL found by FindSDL in the SDK's sysroot" ||
        fail "SDL not found through FindSDL: $(grep -- '-- SDL:' "$work/configure.log")"
    sysroot=$(sed -n 's/^QC_WIZ_SYSROOT:PATH=//p' "$work/build/CMakeCache.txt")
    [ "$sysroot" = "$(realpath "$root")" ] && echo "ok: the compiler's sysroot: $sysroot" ||
        fail "QC_WIZ_SYSROOT is '$sysroot', expected $root"
    for lib in libSDL_ttf.a libSDL_image.a libfreetype.a libpng.a libz.a; do
        grep -q "/usr/lib/$lib" "$work/build/CMakeFiles/quarryclash-wiz.dir/link.txt" ||
            fail "$lib is not linked from the sysroot"
    done
    bash "$src/tests/wiz/check.sh" device "$work/build/quarryclash-wiz" | sed 's/^/  /' ||
        fail "the device check on the SDK layout's program"
    [ -f "$work/build/quarryclash-wiz.tar.gz" ] && echo "ok: quarryclash-wiz.tar.gz packed" ||
        fail "no quarryclash-wiz.tar.gz"
fi
[ "$failures" -eq 0 ] || exit 1
echo "passed"
