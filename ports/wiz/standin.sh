#!/usr/bin/env bash
# Makes a stand-in for a GP2X Wiz toolchain out of Debian's armel compilers,
# laid out as the community's openwiz toolchain is (/opt/arm-openwiz-linux-gnu),
# so that ports/wiz/toolchain.cmake can be run and tested on this machine:
#
#   bash ports/wiz/standin.sh [FOLDER]
#
# FOLDER defaults to $QC_WIZ_STANDIN, else build-wiz-standin/ in the source
# tree. It needs the armel sysroot of ports/wiz/deps.sh ($QC_ARM_SYSROOT,
# else build-sysroot-armel/), which has Debian's armel libSDL and the
# libraries it loads. A second run returns at once. What it makes:
#
#   bin/arm-openwiz-linux-gnu-gcc, -g++   Debian's arm-linux-gnueabi-gcc/-g++
#       behind a front that makes them as strict as the gcc 4.x of the Wiz
#       toolchains: no -std= past GNU C++98 (C99 for C), none of the flags that
#       came later (-static-libstdc++, -Wpedantic, -fdiagnostics-color,
#       sanitizers, LTO, the folder maps, the linker's build ID), GNU C++98
#       when no -std= is given, no PIE; the
#       compiler's own sysroot is set, so -print-sysroot answers
#   bin/arm-openwiz-linux-gnu-ar, -ranlib, -strip, ...   Debian's armel binutils
#   bin/sdl-config
#   arm-openwiz-linux-gnu/sys-root/   the C library (Debian's armel libc6,
#       libc6-dev, linux-libc-dev) and nothing else: no SDL
#   include/, lib/   SDL 1.2's headers and Debian's armel libSDL, shared, as the
#       firmware has it, with the shared libraries it loads (the linker follows
#       them); static zlib, libpng, FreeType, SDL_ttf and SDL_image, built here
#       from source with the compilers above and the recipes of the Windows
#       build (tools/source-deps.sh)
#
# No .pc file anywhere: the Wiz toolchains have none either. Programs built
# with it are Debian's armel EABI, not the firmware's old ARM ABI, and need
# the C library of Debian 12, not the firmware's glibc 2.3.6 (neither older
# can be had here): they prove the dialect, the libraries' layouts and the
# link, and run under qemu-arm, but the device cannot load them.
# ports/wiz/toolchain.cmake warns so, and ports/wiz/check.sh says as much. Packages:
# ports/wiz/packages.txt and ports/windows/packages.txt (dpkg-source, make).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
dest=${1:-${QC_WIZ_STANDIN:-$repo/build-wiz-standin}}
armel=${QC_ARM_SYSROOT:-$repo/build-sysroot-armel}
host=arm-openwiz-linux-gnu
debian=arm-linux-gnueabi

# Bump a recipe's number when the way it is built changes; "base" is the
# sysroot, SDL and the tools around the compilers.
declare -A recipe=([base]=3 [zlib]=1 [libpng1.6]=1 [freetype]=1 [sdl_ttf]=2 [sdl_image]=1)

source "$repo/tools/source-deps.sh"
for tool in "$debian-gcc" "$debian-g++" readelf dpkg-source make; do
    command -v "$tool" >/dev/null || die "$tool is missing (bash tools/deps.sh wiz windows)" 2
done
[ -f "$armel/usr/lib/$debian/libSDL-1.2.so.0" ] || die "no armel sysroot in $armel (bash ports/wiz/deps.sh)" 2
bin=$dest/bin
sysroot=$dest/$host/sys-root

# ---- the compilers' front ------------------------------------------------------

# front LANGUAGE DEBIAN_DRIVER: the script of bin/$host-<driver>.
front() {
    local lang=$1 driver=$2 default_std="" dialects
    if [ "$lang" = c++ ]; then
        default_std=-std=gnu++98
        dialects='c++98 gnu++98'
    else
        dialects='c89 c90 gnu89 gnu90 c99 c9x gnu99 gnu9x iso9899:1990 iso9899:199409 iso9899:1999 iso9899:199x'
    fi
    # as a case pattern: -std=c89|-std=c90|...
    dialects=-std=${dialects// /|-std=}
    cat <<EOF
#!/bin/sh
# $host-${driver#$debian-} of the Wiz toolchain stand-in (ports/wiz/standin.sh):
# Debian's $driver, refusing what the Wiz toolchains' gcc 4.x
# does not know, with the stand-in's sysroot and without PIE, as gcc 4.x.
refuse() {
    echo "$host-${driver#$debian-}: \$1 (this toolchain is gcc 4.x)" >&2
    exit 1
}
for arg in "\$@"; do
    case \$arg in
    $dialects) ;;
    -std=*) refuse "\$arg is newer than it knows" ;;
    -static-libstdc++) refuse "-static-libstdc++ came with gcc 4.5: link libstdc++.a by name" ;;
    -Wpedantic) refuse "-Wpedantic came with gcc 4.8: -pedantic" ;;
    -fdiagnostics-color*) refuse "\$arg came with gcc 4.9" ;;
    -fsanitize*) refuse "sanitizers came with gcc 4.8" ;;
    -flto*) refuse "LTO came with gcc 4.5" ;;
    -ffile-prefix-map* | -fmacro-prefix-map* | -fdebug-prefix-map*) refuse "\$arg came with gcc 4.3 or later" ;;
    -Wl,--build-id*) refuse "\$arg came with binutils 2.18" ;;
    esac
done
exec $driver --sysroot="\$(dirname "\$0")/../$host/sys-root" -fno-pie -no-pie $default_std "\$@"
EOF
}

# The tools that gcc 4.x would have had beside it. Written on every run: they
# are quick to make and hold the folder's path.
write_tools() {
    mkdir -p "$bin"
    front c "$debian-gcc" >"$bin/$host-gcc"
    front c++ "$debian-g++" >"$bin/$host-g++"
    chmod 755 "$bin/$host-gcc" "$bin/$host-g++"
    local tool
    for tool in ar as ld nm objcopy objdump ranlib readelf size strip; do
        ln -sfn "$(command -v "$debian-$tool")" "$bin/$host-$tool"
    done
    # As SDL's own sdl-config, for this folder wherever it is; without
    # SDL's -rpath, which a device program must not carry.
    cat >"$bin/sdl-config" <<'EOF'
#!/bin/sh
# sdl-config of the Wiz toolchain stand-in (ports/wiz/standin.sh)
prefix=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || { echo "Usage: sdl-config [--prefix] [--exec-prefix] [--version] [--cflags] [--libs] [--static-libs]" >&2; exit 1; }
for arg in "$@"; do
    case $arg in
    --prefix=* | --exec-prefix=*) prefix=${arg#*=} ;;
    --prefix | --exec-prefix) echo "$prefix" ;;
    --version) echo 1.2.15 ;;
    --cflags) echo "-I$prefix/include/SDL -D_GNU_SOURCE=1 -D_REENTRANT" ;;
    --libs | --static-libs) echo "-L$prefix/lib -lSDL -lpthread" ;;
    *) echo "sdl-config: unknown option $arg" >&2; exit 1 ;;
    esac
done
EOF
    chmod 755 "$bin/sdl-config"
}

# ---- the C library, SDL and what SDL loads --------------------------------------

# needed_closure LIBRARY: the shared libraries that LIBRARY needs, directly
# or not, that the armel sysroot has and the C library does not bring, one
# path a line. Looked for where the loader would: the library folders and
# each library's own run path (PulseAudio keeps a private one).
needed_closure() {
    local todo=("$1") seen=" " lib soname dir dirs
    while [ ${#todo[@]} -gt 0 ]; do
        lib=${todo[0]}
        todo=("${todo[@]:1}")
        dirs=("$armel/lib/$debian" "$armel/usr/lib/$debian")
        for dir in $(readelf -d "$lib" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p' | tr ':' ' '); do
            dirs+=("$armel$dir")
        done
        for soname in $(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            [[ $seen == *" $soname "* ]] && continue
            seen+="$soname "
            [ -e "$sysroot/lib/$debian/$soname" ] && continue
            for dir in "${dirs[@]}"; do
                if [ -e "$dir/$soname" ]; then
                    echo "$dir/$soname"
                    todo+=("$dir/$soname")
                    break
                fi
            done
        done
    done
}

build_base() {
    local debs=$work/debs root=$work/sys-root
    mkdir -p "$debs" "$root"
    chmod 777 "$debs"  # apt fetches as its own user _apt
    log "downloading Debian's armel C library"
    (cd "$debs" && apt-get download -qq libc6:armel libc6-dev:armel linux-libc-dev:armel) ||
        die "cannot download the armel C library (armel's package lists: bash ports/wiz/deps.sh)"
    local deb
    for deb in "$debs"/*.deb; do
        dpkg -x "$deb" "$root"
    done
    # libc6-dev's absolute links (libm.so and others) would point into this
    # machine's /lib: within the sysroot instead
    local link
    while IFS= read -r -d '' link; do
        ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$(readlink "$link")")" "$link"
    done < <(find "$root" -type l -lname '/*' -print0)
    rm -rf "$sysroot"
    mkdir -p "$(dirname "$sysroot")"
    mv "$root" "$sysroot"

    # SDL's headers and libSDL as libsdl1.2-dev has them, with the libraries
    # libSDL loads under their own names only (so that no -l finds them)
    rm -rf "$dest/include" "$dest/lib"
    mkdir -p "$dest/include/SDL" "$dest/lib"
    find "$armel/usr/include/SDL" -maxdepth 1 -name '*.h' ! -name SDL_ttf.h ! -name SDL_image.h \
        -exec cp {} "$dest/include/SDL/" \;
    local so=$armel/usr/lib/$debian/libSDL-1.2.so.0 real
    real=$(basename "$(readlink -f "$so")")
    cp "$(readlink -f "$so")" "$dest/lib/$real"
    ln -s "$real" "$dest/lib/libSDL-1.2.so.0"
    ln -s "$real" "$dest/lib/libSDL.so"
    local path
    for path in $(needed_closure "$so"); do
        cp -L "$path" "$dest/lib/"
    done
}

# ---- the static libraries ---------------------------------------------------------

export CC=$bin/$host-gcc CXX=$bin/$host-g++ AR=$bin/$host-ar RANLIB=$bin/$host-ranlib STRIP=$bin/$host-strip
# The libraries' .pc files are needed while building the next ones only:
# they are kept beside the stamps, out of the toolchain's folders.
pc_keep=$dest/.stamps/pkgconfig
export PKG_CONFIG_LIBDIR=$dest/lib/pkgconfig:$pc_keep
cross_setup

after_build() {
    mkdir -p "$pc_keep"
    if [ -d "$dest/lib/pkgconfig" ]; then
        mv "$dest"/lib/pkgconfig/*.pc "$pc_keep/" 2>/dev/null || true
        rmdir "$dest/lib/pkgconfig"
    fi
}

write_tools
if ! up_to_date base "recipe ${recipe[base]}"; then
    # everything else is built on the base
    rm -rf "$dest/.stamps"
    build_base
    mark_done base "recipe ${recipe[base]}"
fi
build_chain "zlib libpng1.6 freetype $sdl_addons"

left=$(find "$dest" \( -path "$dest/.stamps" -o -path "$dest/.work" \) -prune -o -name '*.pc' -print)
[ -z "$left" ] || die ".pc files left in the toolchain: $left"
log "the stand-in toolchain is in $dest ($host-gcc, sdl-config, lib/, include/)"
