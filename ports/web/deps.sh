#!/usr/bin/env bash
# Builds the libraries of the web program (WebAssembly, Debian's emcc 3.1.6)
# from source into a folder of their own:
#
#   bash ports/web/deps.sh [FOLDER]
#
# FOLDER defaults to $QC_WEB_DEPS, else build-deps-web/ in the source tree
# (where ports/web/toolchain.cmake looks). Stamped and reused as
# ports/windows/deps.sh does (tools/source-deps.sh):
#
#   zlib, libpng 1.6, FreeType, SDL 1.2,  Debian 12's source packages
#   SDL_ttf 2.0.11, SDL_image 1.2.12      (SDL_image: the upstream release
#                                         alone, tools/source-deps.sh says why)
#
# All static. SDL 1.2 has no driver for a web page: ports/web/sdl/ holds the
# project's own (the canvas video driver, a timer whose SDL_Delay yields to
# the browser, the configuration) and the patch that registers them; SDL's
# configure knows no such host, so SDL, SDL_ttf and SDL_image are
# compiled from their file lists here. Emscripten gets a configuration and a
# cache of its own under FOLDER/emscripten (Debian's cache is read-only, and
# its ports would download): emcc-env.sh there sets EM_CONFIG and NODE_PATH
# for every later emcc, and bin/ there has emcc, em++, emar and emranlib
# that set it themselves. FOLDER/npm gets puppeteer-core for the browser
# tests (tests/web/package-lock.json). QC_WEB_EMSCRIPTEN: an emscripten/
# folder made before, to reuse; QC_WEB_NPM=no: no puppeteer-core.
# Packages: ports/web/packages.txt.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
dest=${1:-${QC_WEB_DEPS:-$repo/build-deps-web}}
host=wasm32-unknown-emscripten

# Bump a recipe's number when the way it is built changes (emcache: the
# private Emscripten configuration and its prebuilt system libraries).
# SDL's also changes with the page's driver and timer (ports/web/sdl), which are
# ours and change with the game's commits: their hash is part of it.
sdl_own=$(cd "$repo/ports/web/sdl" && find . -type f | LC_ALL=C sort | xargs cat | sha256sum | cut -c1-16)
declare -A recipe=([emcache]=3 [zlib]=6 [libpng1.6]=6 [freetype]=7 [libsdl1.2]=8-$sdl_own [sdl_ttf]=6 [sdl_image]=6)

for tool in emcc emar emranlib node dpkg-source make; do
    command -v "$tool" >/dev/null || { echo "ports/web/deps.sh: $tool is missing (bash tools/deps.sh web)" >&2; exit 2; }
done

source "$repo/tools/source-deps.sh"

# ---- Emscripten of our own -----------------------------------------------------

# QC_WEB_EMSCRIPTEN names one made before (another deps folder's
# emscripten/): it is linked in and left as it is
em=$dest/emscripten
if [ -n "${QC_WEB_EMSCRIPTEN:-}" ]; then
    [ -x "$QC_WEB_EMSCRIPTEN/bin/emcc" ] && [ -f "$QC_WEB_EMSCRIPTEN/emcc-env.sh" ] ||
        die "QC_WEB_EMSCRIPTEN=$QC_WEB_EMSCRIPTEN is no emscripten/ folder of ports/web/deps.sh" 2
    if [ "$(readlink -f "$QC_WEB_EMSCRIPTEN")" != "$(readlink -f "$em" 2>/dev/null)" ]; then
        rm -rf "$em"
        ln -s "$(readlink -f "$QC_WEB_EMSCRIPTEN")" "$em"
    fi
    mark_done emcache "recipe ${recipe[emcache]}"
fi
debian_config=$(dirname "$(readlink -f "$(command -v emcc)")")/.emscripten
[ -f "$debian_config" ] || debian_config=/usr/share/emscripten/.emscripten
if ! up_to_date emcache "recipe ${recipe[emcache]}" || [ ! -x "$em/bin/emcc" ]; then
    [ ! -L "$em" ] || rm -f "$em"
    log "a private Emscripten configuration and cache in $em"
    rm -rf "$em"
    mkdir -p "$em/cache"
    # Debian's, with a cache that may be written to
    { grep -v -E '^[[:space:]]*(FROZEN_CACHE|CACHE)[[:space:]]*=' "$debian_config"
      printf '\nFROZEN_CACHE = False\nCACHE = %s\n' "'$em/cache'"; } >"$em/config"
    # The machine's node is not Debian's: emcc's JavaScript tools find their
    # modules (acorn) only through NODE_PATH.
    cat >"$em/emcc-env.sh" <<EOF
export EM_CONFIG='$em/config'
export NODE_PATH=/usr/share/nodejs\${NODE_PATH:+:\$NODE_PATH}
EOF
    source "$em/emcc-env.sh"
    # the tools with that environment, for builds that do not source it
    # (ports/web/toolchain.cmake)
    mkdir -p "$em/bin"
    for tool in emcc em++ emar emranlib; do
        printf '#!/bin/sh\n. %s\nexec %s "$@"\n' "'$em/emcc-env.sh'" "$(command -v "$tool")" >"$em/bin/$tool"
        chmod +x "$em/bin/$tool"
    done
    # Emscripten builds its C and C++ libraries on first use (minutes on two
    # cores); Debian's package ships them prebuilt in its own cache: copies
    # of the headers and of the libraries that a program like the game links
    # start ours. Whatever else a build asks for is built here on demand.
    debian_cache=$(dirname "$debian_config")/cache
    if [ -f "$debian_cache/sysroot_install.stamp" ]; then
        mkdir -p "$em/cache/sysroot/lib/wasm32-emscripten"
        cp -r "$debian_cache/sysroot/include" "$debian_cache/sysroot/bin" "$em/cache/sysroot/"
        cp "$debian_cache/sysroot_install.stamp" "$em/cache/"
        # (the -mt ones: FreeType's configure tries -pthread)
        for f in crt1.o crtbegin.o struct_info.json libc.a libc++-noexcept.a libc++abi-noexcept.a \
                 libcompiler_rt.a libdlmalloc.a libGL.a libal.a libhtml5.a libnoexit.a libsockets.a libstubs.a \
                 libc-mt.a libc++-mt-noexcept.a libc++abi-mt-noexcept.a libcompiler_rt-mt.a libdlmalloc-mt.a \
                 libGL-mt.a libsockets-mt.a; do
            [ ! -f "$debian_cache/sysroot/lib/wasm32-emscripten/$f" ] ||
                cp "$debian_cache/sysroot/lib/wasm32-emscripten/$f" "$em/cache/sysroot/lib/wasm32-emscripten/"
        done
    fi
    # a program that needs what the game needs, so that nothing is left to
    # build later
    printf '#include <cstdio>\n#include <string>\nint main() { std::string s("x"); std::printf("%%s", s.c_str()); return 0; }\n' \
        >"$work/warm.cpp"
    (cd "$work" && emcc -O2 -sASYNCIFY warm.cpp -o warm.js >"$work/warm.log" 2>&1) ||
        { cat "$work/warm.log" >&2; exit 1; }
    mark_done emcache "recipe ${recipe[emcache]}"
fi
source "$em/emcc-env.sh"

# zlib, libpng and FreeType take emcc as any cross compiler: the shared
# recipes (tools/source-deps.sh); SDL, SDL_ttf and SDL_image are
# compiled from their file lists below
export CC=emcc AR=emar RANLIB=emranlib STRIP=true
export PKG_CONFIG_LIBDIR=$dest/lib/pkgconfig
cross_setup
# The same bytes in any folder (tools/source-deps.sh: deps_repro_cflags).
# Link-time optimisation (-flto) for SDL alone (build_libsdl): its archive
# holds LLVM bitcode, optimised at the program's link together with the
# game (ports/web/port.cmake), so that the drawing primitives' one
# SDL_UpdateRect a pixel is inlined into their fill loop. The other
# libraries gain nothing by it that a pass runs, and with them the program
# came out 29 kB larger.
export CFLAGS="-O2 $deps_repro_cflags"

# write_pc NAME VERSION CFLAGS LIBS [REQUIRES]: a pkg-config file for a
# library built without its own configure.
write_pc() {
    mkdir -p "$dest/lib/pkgconfig"
    cat >"$dest/lib/pkgconfig/$1.pc" <<EOF
prefix=$dest
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 for WebAssembly
Version: $2
Requires.private: ${5:-}
Cflags: $3
Libs: $4
EOF
}

# compile_lib LIBRARY FLAGS... -- SOURCES...: the objects into LIBRARY.a.
compile_lib() {
    local lib=$1 flags=() objects=() f o
    shift
    while [ "$1" != "--" ]; do flags+=("$1"); shift; done
    shift
    mkdir -p "$work/obj/$lib"
    for f in "$@"; do
        o=$work/obj/$lib/$(echo "${f#./}" | tr / _).o
        objects+=("$o")
        # four at a time
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
        emcc $CFLAGS "${flags[@]}" -c "$f" -o "$o" &
    done
    while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n; done
    for o in "${objects[@]}"; do [ -f "$o" ] || { echo "ports/web/deps.sh: no $o" >&2; exit 1; }; done
    mkdir -p "$dest/lib"
    rm -f "$dest/lib/$lib.a"
    # D: no time stamps, owners or modes in the archive
    emar rcsD "$dest/lib/$lib.a" "${objects[@]}"
}

# ---- the recipes ---------------------------------------------------------------

# What a first visit loads is mostly the .wasm: the libraries that no pass
# of the game runs are tuned for size (zlib and libpng, which only the image
# table's loading reaches, and SDL_image itself), and FreeType gets only the
# modules a TrueType font needs: the TrueType driver with its sfnt tables
# (and the gzip stream they read WOFF fonts with), the glyph names (psnames)
# and the two rasterisers (smooth; raster, the
# monochrome one that SDL_ttf's Solid text uses). The other font formats,
# the autohinter (FreeType runs a font's own instructions, and Vera has
# them), the validators, the SDF renderers and the other compressed-font
# streams go. The web tests hold the text to the Linux program's, pixel for pixel.
# The base extensions stay: what of them nothing calls, the link leaves out.
size_tuned_cflags="-Os $deps_repro_cflags"
eval "shared_$(declare -f build_zlib)"
eval "shared_$(declare -f build_libpng)"
eval "shared_$(declare -f build_freetype)"
build_zlib() { CFLAGS=$size_tuned_cflags shared_build_zlib "$@"; }
build_libpng() { CFLAGS=$size_tuned_cflags shared_build_libpng "$@"; }
build_freetype() {
    cat >"$1/modules.cfg" <<'EOF_MODULES'
FONT_MODULES += truetype
FONT_MODULES += sfnt
RASTER_MODULES += smooth
RASTER_MODULES += raster
AUX_MODULES += psnames
AUX_MODULES += gzip
BASE_EXTENSIONS += ftbbox.c ftbdf.c ftbitmap.c ftcid.c ftfstype.c ftgasp.c ftglyph.c ftgxval.c ftmm.c \
                   ftotval.c ftpatent.c ftpfr.c ftstroke.c ftsynth.c fttype1.c ftwinfnt.c
EOF_MODULES
    shared_build_freetype "$@"
}

# SDL's own portable code with the dummy sound driver and the stubs, as its
# Makefile.minimal takes it, plus the page's video driver and timer.
build_libsdl() {
    local src=$1
    cp -r "$repo/ports/web/sdl/include" "$repo/ports/web/sdl/src" "$src/"
    patch -d "$src" -p1 <"$repo/ports/web/sdl/canvas-driver.patch"
    # the drawing primitives' one SDL_UpdateRect a pixel, on the game's
    # off-screen surface, cheap (the patch says why)
    patch -d "$src" -p1 <"$repo/ports/web/sdl/update-rect.patch"
    (cd "$src" && CFLAGS="$CFLAGS -flto" compile_lib libSDL -Iinclude -D_GNU_SOURCE=1 -- \
        src/*.c src/audio/*.c src/cdrom/*.c src/cpuinfo/*.c src/events/*.c src/file/*.c \
        src/joystick/*.c src/stdlib/*.c src/thread/*.c src/timer/*.c src/video/*.c \
        src/audio/dummy/*.c src/video/dummy/*.c src/video/canvas/*.c src/joystick/dummy/*.c \
        src/cdrom/dummy/*.c src/thread/generic/*.c src/timer/emscripten/*.c src/loadso/dummy/*.c)
    mkdir -p "$dest/include/SDL"
    cp "$src"/include/*.h "$dest/include/SDL/"
    write_pc sdl 1.2.15 "-I\${includedir}/SDL -D_GNU_SOURCE=1" "-L\${libdir} -lSDL"
    cp "$src/COPYING" "$dest/licenses/SDL-LGPL-2.1.txt"
}

build_sdl_ttf() {
    local src=$1
    (cd "$src" && compile_lib libSDL_ttf $(pkg-config --cflags sdl freetype2) -- SDL_ttf.c)
    cp "$src/SDL_ttf.h" "$dest/include/SDL/"
    write_pc SDL_ttf 2.0.11 "-I\${includedir}/SDL" "-L\${libdir} -lSDL_ttf" "sdl freetype2"
    cp "$src/COPYING" "$dest/licenses/SDL_ttf.txt"
}

# The formats of the Windows build: everything but JPEG, TIFF and WebP.
build_sdl_image() {
    local src=$1 formats=(BMP GIF LBM PCX PNG PNM TGA XCF XPM XV) defines=() f
    for f in "${formats[@]}"; do defines+=("-DLOAD_$f"); done
    (cd "$src" && CFLAGS=$size_tuned_cflags compile_lib libSDL_image $(pkg-config --cflags sdl libpng16) "${defines[@]}" -- IMG*.c)
    cp "$src/SDL_image.h" "$dest/include/SDL/"
    write_pc SDL_image 1.2.12 "-I\${includedir}/SDL" "-L\${libdir} -lSDL_image" "sdl libpng16 zlib"
    cp "$src/COPYING" "$dest/licenses/SDL_image.txt"
}

build_chain

# ---- the browser tests' driver -------------------------------------------------

# puppeteer-core at the versions of tests/web/package-lock.json, from the
# registry that npm is configured with, without the browser download it
# would make (the tests use Debian's chromium). Stamped with the lock's hash.
# QC_WEB_NPM=no leaves it out (a build of the release alone).
[ "${QC_WEB_NPM:-}" != no ] || exit 0
npm_dir=$dest/npm
lock_hash=$(cat "$repo/tests/web/package.json" "$repo/tests/web/package-lock.json" | sha256sum | cut -c1-16)
if ! up_to_date npm "lock $lock_hash" || [ ! -d "$npm_dir/node_modules/puppeteer-core" ]; then
    command -v npm >/dev/null || die "npm is missing (it comes with node)" 2
    log "installing puppeteer-core into $npm_dir"
    rm -rf "$npm_dir"
    mkdir -p "$npm_dir"
    cp "$repo/tests/web/package.json" "$repo/tests/web/package-lock.json" "$npm_dir/"
    (cd "$npm_dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund >"$work/npm.log" 2>&1) ||
        { cat "$work/npm.log" >&2; exit 1; }
    mark_done npm "lock $lock_hash"
fi
