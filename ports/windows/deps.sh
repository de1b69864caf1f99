#!/usr/bin/env bash
# Builds the libraries of the Windows program for i686-w64-mingw32 from
# source into a folder of their own:
#
#   bash ports/windows/deps.sh [FOLDER]
#
# FOLDER defaults to $QC_MINGW_DEPS, else build-deps-mingw/ in the source tree
# (where ports/windows/toolchain.cmake looks). Each library leaves a stamp with
# the number of its recipe there: a second run returns at once, and a changed
# recipe rebuilds that library and the ones built on it.
#
#   zlib, libpng 1.6, FreeType, SDL 1.2 (+ SDLmain)  Debian 12's source packages
#   SDL_ttf 2.0.11, SDL_image 1.2.12                  ../shared/deps/ (upstream
#                                                     releases; Debian's archive
#                                                     does not serve these two)
#
# Everything is static except SDL, which is built as SDL.dll (LGPL: the
# player can replace it) with its import library; the other recipes are
# tools/source-deps.sh's, shared with the Wiz toolchain stand-in. The source packages come
# through a source list of this script's own, made from the machine's apt
# entries as deb-src; apt checks them against the signed archive as usual.
# Packages: ports/windows/packages.txt.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
dest=${1:-${QC_MINGW_DEPS:-$repo/build-deps-mingw}}
host=i686-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib STRIP=$host-strip

# Bump a recipe's number when the way it is built changes.
declare -A recipe=([zlib]=2 [libpng1.6]=2 [freetype]=2 [libsdl1.2]=3 [sdl_ttf]=2 [sdl_image]=2)

for tool in "$CC" "$CXX" dpkg-source make; do
    command -v "$tool" >/dev/null || { echo "ports/windows/deps.sh: $tool is missing (bash tools/deps.sh windows)" >&2; exit 2; }
done

source "$repo/tools/source-deps.sh"
export PKG_CONFIG_LIBDIR=$dest/lib/pkgconfig
cross_setup
# The same bytes in any folder (tools/source-deps.sh: deps_repro_cflags), and
# no link time in a PE header (SDL.dll).
export CFLAGS="-g -O2 $deps_repro_cflags"
export LDFLAGS="$LDFLAGS -Wl,--no-insert-timestamp"

# ---- SDL, the one recipe of its own ----------------------------------------------

build_libsdl() {
    local src=$1
    # SDL itself as a DLL; SDLmain is always static. libtool drops a plain
    # -static-libgcc from the DLL's link, and without it the DLL needs
    # libgcc_s_dw2-1.dll, which no Windows has.
    (cd "$src" && ./configure --host="$host" --prefix="$dest" --enable-shared --disable-static \
        >config.out 2>&1) || { tail -n 30 "$src/config.log" >&2; exit 1; }
    make -C "$src" -j"$jobs" LDFLAGS="$LDFLAGS -XCClinker -static-libgcc" >/dev/null
    make -C "$src" install >/dev/null
    # sdl.pc's private libraries are those of a static libSDL, which is not
    # built here; they would also put SDLmain and the GUI subsystem into every
    # program that asks pkg-config for static flags (the tests among them)
    sed -i 's/^Libs.private:.*/Libs.private:/' "$dest/lib/pkgconfig/sdl.pc"
    cp "$src/COPYING" "$dest/licenses/SDL-LGPL-2.1.txt"
}


build_chain
