#!/usr/bin/env bash
# The handheld program's three objects in the Wiz's own ABI, as far as this
# machine can show it. Debian's armel g++ still compiles for the old ARM ABI
# (-mabi=apcs-gnu -mfloat-abi=soft: EABI version 0, soft-float with VFP word
# order), though nothing here can link such objects into a program: its C
# library and runtime are EABI. So the objects are checked, not linked:
#
#   - main, rasterops and hostio (handheld variant) compile that way as GNU
#     C++98 with every warning an error, and the device check
#     (ports/wiz/check.sh) passes each on the ABI and the CPU;
#   - every C library function they call was in glibc 2.3.6, the firmware's.
#     Debian's i386 C library (package libc6-i386) still exports each symbol
#     at the oldest version it ever had, so a function is there when its
#     oldest version is GLIBC_2.3.4 or older (the last before 2.4; 2.3.5 and
#     2.3.6 added no version node). The package is downloaded and unpacked
#     into OUT, never installed.
#
# The C++ runtime symbols they need are listed, not checked: a Wiz toolchain
# links its own runtime in. gcc 12 also keeps ARM's EABI unwind tables in this
# mode (hostio names __aeabi_unwind_cpp_pr0), one more reason these objects
# are for checking the sources and their calls, not for the device.
#
#   device_abi.sh ARMEL_G++ SOURCE_DIR SYSROOT OUT [COMPILE_FLAGS...]
#
# COMPILE_FLAGS: what the handheld build adds (SDL's include folders, its
# warnings). Needs apt-get, dpkg and readelf (ports/wiz/packages.txt).
set -uo pipefail
cxx=$1 src=$2 sysroot=$3 out=$4
shift 4
extra=("$@")
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
newest_allowed=2.3.4

mkdir -p "$out"
flags=(-mabi=apcs-gnu -mfloat-abi=soft -std=gnu++98 -march=armv5te -mtune=arm926ej-s -Wall -Wextra -Werror
       --sysroot="$sysroot" -I"$src/game" -I"$src/draw" -I"$src/platform"
       -DQC_HANDHELD=1 '-DQC_MENU_DIR="/usr/gp2x"' -DQC_OWN_TERMINATE_HANDLER=1)
objects=()
for source in game/main.cpp draw/rasterops.cpp platform/hostio.cpp; do
    name=$(basename "$source" .cpp)
    object=$out/$name.o
    rm -f "$object"
    if "$cxx" "${flags[@]}" "${extra[@]}" -c "$src/$source" -o "$object"; then
        objects+=("$object")
    else
        fail "$source does not compile in the old ARM ABI"
        continue
    fi
    report=$(bash "$src/ports/wiz/check.sh" --report "$object")
    abi=$(grep -F 'the old ARM ABI (EABI version 0), soft-float with VFP word order' <<<"$report")
    cpu=$(grep -F 'ok: ARM code v5TE' <<<"$report")
    if [[ $abi == *"ok: "* && -n $cpu ]]; then
        echo "ok: $name.o:${abi#*ok:}; ${cpu#*ok: }"
    else
        fail "$name.o is not an old-ABI soft VFP ARMv5TE object:"
        sed -n '2,3p' <<<"$report"
    fi
done
[ ${#objects[@]} -gt 0 ] || exit 1

# ---- the firmware's C library, as i386's keeps its symbols' first versions ----
glibc=$out/libc6-i386
if [ ! -f "$glibc/lib32/libc.so.6" ]; then
    debs=$out/debs
    rm -rf "$debs" "$glibc"
    mkdir -p "$debs"
    chmod 777 "$debs"  # apt fetches as its own user _apt
    (cd "$debs" && apt-get download -qq libc6-i386) ||
        { echo "FAILED: cannot download libc6-i386 (package lists older than the archive? apt-get update)"; exit 1; }
    dpkg -x "$debs"/libc6-i386_*.deb "$glibc" || { echo "FAILED: cannot unpack libc6-i386"; exit 1; }
fi
# "NAME OLDEST_VERSION" for every function and object the C and maths
# libraries define, GLIBC_PRIVATE ones left out
first_versions=$(for lib in libc.so.6 libm.so.6; do
        readelf --dyn-syms -W "$glibc/lib32/$lib"
    done | awk '$7 != "UND" && $8 ~ /@GLIBC_[0-9]/ {
        n = split($8, s, "@"); v = s[n]; sub(/^GLIBC_/, "", v); print s[1], v }' |
    sort -k1,1 -k2,2V | awk '!seen[$1]++')

# What each side defines, to tell the objects' outside names apart
defined() {  # FILE...: the global names the files define
    readelf -s -W "$@" 2>/dev/null | awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") { sub(/@.*/, "", $8); print $8 }' |
        sort -u
}
sdl_libs=()
for lib in libSDL-1.2.so.0 libSDL_ttf-2.0.so.0 libSDL_image-1.2.so.0; do
    sdl_libs+=("$(find "$sysroot" -name "$lib" | head -n 1)")
done
sdl_names=$(readelf --dyn-syms -W "${sdl_libs[@]}" | awk '$7 != "UND" { sub(/@.*/, "", $8); print $8 }' | sort -u)
runtime_files=()
for file in libstdc++.a libsupc++.a libgcc.a libgcc_eh.a crtbegin.o; do
    runtime_files+=("$("$cxx" -print-file-name="$file")")
done
runtime_names=$(defined "${runtime_files[@]}")

# what the objects take from outside: not from each other, and not the
# linker's own table
own_names=$(defined "${objects[@]}")
needed=$(readelf -s -W "${objects[@]}" | awk '$7 == "UND" && $8 != "" && $8 != "_GLOBAL_OFFSET_TABLE_" { print $8 }' |
    sort -u | grep -vxF -f <(echo "$own_names"))
libc_lines="" runtime="" sdl=""
for name in $needed; do
    version=$(awk -v n="$name" '$1 == n { print $2; exit }' <<<"$first_versions")
    if [ -n "$version" ]; then
        if [ "$(printf '%s\n%s\n' "$version" "$newest_allowed" | sort -V | tail -n 1)" = "$newest_allowed" ]; then
            libc_lines+="    $name GLIBC_$version"$'\n'
        else
            fail "$name is a C library function newer than glibc 2.3.6: GLIBC_$version at the earliest"
        fi
    elif grep -qxF -- "$name" <<<"$sdl_names"; then
        sdl+=" $name"
    elif grep -qxF -- "$name" <<<"$runtime_names"; then
        runtime+=" $name"
    else
        fail "$name is neither in glibc, nor in SDL, SDL_ttf and SDL_image, nor in the C++ runtime"
    fi
done
echo "the C library, each name with its oldest version (all in glibc 2.3.6, which has up to GLIBC_2.3.4):"
printf '%s' "$libc_lines"
echo "SDL, SDL_ttf and SDL_image:$sdl"
echo "the C++ runtime (a Wiz toolchain links its own in; not checked):$runtime"
[ "$failures" -eq 0 ] || exit 1
echo "passed"
