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
#   OpenSSL 3.0, libwebsockets 4.1 (online play)     Debian 12's source packages
#   SDL_ttf 2.0.11, SDL_image 1.2.12                  Debian 12's source packages
#                                                     (SDL_image: the upstream
#                                                     release alone)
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
declare -A recipe=([zlib]=2 [libpng1.6]=2 [freetype]=2 [libsdl1.2]=3 [sdl_ttf]=3 [sdl_image]=2
                   [openssl]=1 [libwebsockets]=3)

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

# ---- the online link's: OpenSSL and libwebsockets --------------------------------

# A prefix of no folder here: OpenSSL compiles its prefix into the library
# (where it would look for modules and engines, neither of which is built),
# so it is configured with a fixed one and installed through DESTDIR. Its
# own store of trusted certificates, OPENSSLDIR, is the folder that OpenSSL's
# Windows builds use, which only an administrator can write to; the program
# adds Windows' own root store to it (online/link.cpp). No assembler: the
# perl-made 32-bit assembler of this version does not assemble for PE.
openssl_prefix=/qc-openssl
build_openssl() {
    local src=$1 flags stage=$work/openssl-stage
    (cd "$src" && env -u CC -u CXX -u AR -u RANLIB -u CPPFLAGS -u LDFLAGS -u CFLAGS \
        ./Configure mingw --cross-compile-prefix="$host-" CC=gcc-posix CXX=g++-posix \
        --prefix="$openssl_prefix" --libdir=lib --openssldir="C:/Program Files (x86)/Common Files/SSL" \
        no-asm no-shared no-module no-engine no-dso no-tests no-legacy $CFLAGS >config.out 2>&1) ||
        { cat "$src/config.out" >&2; exit 1; }
    # The library's version text holds its compiler flags, and with them the
    # folder of -ffile-prefix-map: that one file is made without it.
    flags=$(sed -n 's/^CFLAGS=//p' "$src/Makefile" | sed 's/ -ffile-prefix-map=[^ ]*//')
    make -C "$src" crypto/buildinf.h CFLAGS="$flags" >/dev/null
    make -C "$src" -j"$jobs" build_libs >/dev/null
    make -C "$src" install_dev DESTDIR="$stage" >/dev/null
    cp -a "$stage$openssl_prefix/include/openssl" "$dest/include/"
    cp "$stage$openssl_prefix"/lib/lib{ssl,crypto}.a "$dest/lib/"
    local pc
    for pc in libssl libcrypto openssl; do
        sed "s|^prefix=.*|prefix=$dest|" "$stage$openssl_prefix/lib/pkgconfig/$pc.pc" >"$dest/lib/pkgconfig/$pc.pc"
    done
    cp "$src/LICENSE.txt" "$dest/licenses/OpenSSL-Apache-2.0.txt"
}

# The client alone, static, on OpenSSL, again with a fixed prefix (its data
# folder is compiled in). Three settings matter beyond that. No git hash: the
# source folder lies inside the game's own git tree, whose commit would land
# in the library. NDEBUG, as in its own release builds: the Windows service
# loop can hand a slot whose socket it closed in the same pass to a function
# that asserts the socket is open and then handles it as the no-op it is;
# with assertions on, a refused wss:// start aborted now and then. And the
# folder of extra trusted certificates, which this version puts in the
# current folder on Windows: any file there of the right name would be
# trusted, so it is OpenSSL's own certificate folder instead.
lws_prefix=/qc-lws
build_libwebsockets() {
    local src=$1 build=$1/qc-build stage=$work/lws-stage
    # Windows reports a peer's close apart from its last bytes, which this
    # version then never read: a guest missed the host's goodbye now and
    # then (ports/windows/patches/, ports/windows/README.md)
    patch -d "$src" -p1 --quiet <"$repo/ports/windows/patches/libwebsockets-windows-close.patch"
    cmake -S "$src" -B "$build" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86 \
        -DCMAKE_C_COMPILER="$CC" -DCMAKE_RC_COMPILER="$host-windres" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_INSTALL_PREFIX="$lws_prefix" \
        -DCMAKE_FIND_ROOT_PATH="$dest;/usr/$host" -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
        -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
        -DCMAKE_DISABLE_FIND_PACKAGE_Git=ON -DLWS_REPRODUCIBLE=ON \
        -DLWS_WITH_SHARED=OFF -DLWS_WITH_STATIC=ON -DLWS_WITHOUT_SERVER=ON -DLWS_WITHOUT_TESTAPPS=ON \
        -DLWS_WITH_MINIMAL_EXAMPLES=OFF -DLWS_WITH_SSL=ON \
        -DLWS_OPENSSL_INCLUDE_DIRS="$dest/include" \
        -DLWS_OPENSSL_LIBRARIES="$dest/lib/libssl.a;$dest/lib/libcrypto.a" >"$src/config.out" 2>&1 ||
        { tail -n 30 "$src/config.out" >&2; exit 1; }
    sed -i 's|^#define LWS_OPENSSL_CLIENT_CERTS .*|#define LWS_OPENSSL_CLIENT_CERTS "C:/Program Files (x86)/Common Files/SSL/certs"|' \
        "$build/lws_config.h"
    grep -q '^#define LWS_OPENSSL_CLIENT_CERTS "C:/' "$build/lws_config.h" ||
        die "libwebsockets: no LWS_OPENSSL_CLIENT_CERTS in lws_config.h to set"
    cmake --build "$build" -j"$jobs" >/dev/null
    DESTDIR=$stage cmake --install "$build" >/dev/null
    cp -a "$stage$lws_prefix/include/." "$dest/include/"
    cp "$stage$lws_prefix/lib/libwebsockets_static.a" "$dest/lib/libwebsockets.a"
    # no .pc file comes with the static library alone; the system libraries
    # are the ones its CMakeLists.txt links on Windows
    cat >"$dest/lib/pkgconfig/libwebsockets.pc" <<EOF
prefix=$dest
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libwebsockets
Description: Websockets server and client library (static, client only)
Version: 4.1.6
Requires.private: libssl libcrypto
Libs: -L\${libdir} -lwebsockets
Libs.private: -lws2_32 -luserenv -lpsapi -liphlpapi -lcrypt32
Cflags: -I\${includedir}
EOF
    cp "$src/LICENSE" "$dest/licenses/libwebsockets.txt"
}

build_chain
# after the others, so that a change here rebuilds only these two
build_chain "openssl libwebsockets"
