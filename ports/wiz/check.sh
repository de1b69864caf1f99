#!/usr/bin/env bash
# The device check: reads a program built for the GP2X Wiz and says whether
# the Wiz's firmware can load it, and if not, why.
#
#   bash ports/wiz/check.sh [--report] PROGRAM
#
# Exit status 0 when every check passes, 1 when one fails, 2 when PROGRAM
# cannot be read as an ELF file. With --report it says the same and exits 0
# (the release targets print it on packing).
#
# What the firmware has (its glibc 2.3.6, its SDL build with the device's
# drivers), from the public notes of projects that run Wiz programs; no
# device was at hand to read it off:
#   - an ARM926EJ-S: ARM code up to ARMv5TEJ, no floating-point unit;
#   - the old ARM ABI (OABI: EABI version 0 in the ELF header), as on the
#     GP2X before it: its glibc predates glibc's EABI port. Soft-float, with
#     doubles in VFP word order (header flags 0x200 and 0x400); a program
#     whose doubles are in the older FPA order passes them word-swapped to
#     the firmware's libraries;
#   - the loader /lib/ld-linux.so.2 (EABI's is ld-linux.so.3);
#   - glibc 2.3.6: no symbol version past GLIBC_2.3.6;
#   - these shared libraries and no others that a program may count on:
firmware_libs="libSDL-1.2.so.0 libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 librt.so.1 ld-linux.so.2"
#   - a C++ runtime that is older than any toolchain's, so a program carries
#     its own (no libstdc++.so, no libgcc_s.so).
firmware_glibc=2.3.6
firmware_loader=/lib/ld-linux.so.2
set -uo pipefail

report=0
if [ "${1:-}" = "--report" ]; then
    report=1
    shift
fi
[ $# -eq 1 ] || { echo "usage: ports/wiz/check.sh [--report] PROGRAM" >&2; exit 2; }
program=$1
command -v readelf >/dev/null || { echo "ports/wiz/check.sh: readelf is missing (binutils)" >&2; exit 2; }
header=$(readelf -h "$program" 2>/dev/null) || { echo "ports/wiz/check.sh: $program is not an ELF file" >&2; exit 2; }

failed=()
ok() { echo "  ok: $*"; }
no() {  # WHAT TEXT
    echo "  NO: $2"
    failed+=("$1")
}
field() { sed -n "s/^ *$1: *//p" <<<"$header"; }

echo "ports/wiz/check.sh: $program"

# ---- the machine and the ABI --------------------------------------------------
class=$(field Class) machine=$(field Machine) flags=$(field Flags)
attributes=$(readelf -A "$program" 2>/dev/null)
arch=$(sed -n 's/^ *Tag_CPU_arch: *//p' <<<"$attributes")
eabi=0
if [ "$class" != ELF32 ] || [ "$machine" != ARM ]; then
    no "machine" "$class $machine: the Wiz runs 32-bit ARM code"
else
    # The number in front of readelf's words: the EABI version is its top
    # byte, 0 for the old ABI, whose float bits are 0x200 (software FP) and
    # 0x400 (VFP). An EABI object has no float bit at all until it is linked.
    bits=$((${flags%%,*}))
    eabi=$((bits >> 24))
    if [ "$eabi" -ne 0 ]; then
        no "ABI" "ARM EABI version $eabi ($flags): the firmware is the old ARM ABI (EABI version 0) and cannot load an EABI program"
    elif [ $((bits & 0x200)) -eq 0 ]; then
        no "ABI" "old ARM ABI, hard float ($flags): the Wiz has no floating-point unit"
    elif [ $((bits & 0x400)) -eq 0 ]; then
        no "ABI" "old ARM ABI, soft-float with doubles in FPA word order ($flags): the firmware's libraries take them in VFP order"
    else
        ok "the old ARM ABI (EABI version 0), soft-float with VFP word order ($flags)"
    fi
    if [ -n "$arch" ] && [[ ! " v4 v4T v5T v5TE v5TEJ " == *" $arch "* ]]; then
        no "CPU" "built for ARM $arch: the Wiz's ARM926EJ-S runs up to ARMv5TEJ"
    else
        ok "ARM code ${arch:-of no stated architecture}, which the Wiz's ARM926EJ-S runs"
    fi
fi

# ---- the loader and the C library --------------------------------------------
# The loader, also where the C library makes it a needed library of its own
loader=$(readelf -l "$program" 2>/dev/null | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
needed=$(readelf -d "$program" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
needed_loader=$(grep '^ld-linux' <<<"$needed" | grep -vx "${firmware_loader##*/}" | paste -sd ' ')
if [ -z "$loader" ]; then
    no "loader" "no program interpreter: a static program, or not a program at all"
elif [ "$loader" != "$firmware_loader" ]; then
    no "loader" "the loader $loader${needed_loader:+ (needed as $needed_loader)}: the firmware's is $firmware_loader"
elif [ -n "$needed_loader" ]; then
    no "loader" "needs the loader $needed_loader: the firmware's is $firmware_loader"
else
    ok "the loader $loader"
fi

# "SYMBOL VERSION" for each versioned symbol the program takes from outside
needs=$(readelf --dyn-syms -W "$program" 2>/dev/null |
    awk '$7 == "UND" && $8 ~ /@/ { split($8, s, "@"); print s[1], s[2] }')
glibc_versions=$(readelf -V -W "$program" 2>/dev/null | sed -n 's/.*Name: GLIBC_\([0-9.]*\) .*/\1/p' | sort -uV)
highest=$(tail -n 1 <<<"$glibc_versions")
if [ -z "$highest" ]; then
    ok "C library: no versioned glibc symbols"
elif [ "$(printf '%s\n%s\n' "$highest" "$firmware_glibc" | sort -V | tail -n 1)" = "$firmware_glibc" ]; then
    ok "C library: GLIBC_$highest at most, the firmware has $firmware_glibc"
else
    newer=""
    for v in $glibc_versions; do
        [ "$(printf '%s\n%s\n' "$v" "$firmware_glibc" | sort -V | tail -n 1)" = "$firmware_glibc" ] && continue
        symbols=$(awk -v v="GLIBC_$v" '$2 == v { print $1 }' <<<"$needs" | sort -u | head -n 4 | tr '\n' ' ')
        newer+=" GLIBC_$v (${symbols% })"
    done
    no "C library" "the C library: needs GLIBC_$highest, the firmware has glibc $firmware_glibc; newer than that:$newer"
fi

# ---- the shared libraries -------------------------------------------------------
missing=""
for lib in $needed; do
    [[ $lib == ld-linux* || " $firmware_libs " == *" $lib "* ]] || missing+=" $lib"
done
if [ -z "$missing" ]; then
    ok "shared libraries, all in the firmware:" $(grep -v '^ld-linux' <<<"$needed")
else
    no "libraries" "shared libraries: the firmware has no$missing (needed: $(grep -v '^ld-linux' <<<"$needed" | paste -sd ' '))"
fi

runtime=$(grep -E '^(libstdc\+\+|libgcc_s)' <<<"$needed" | tr '\n' ' ')
runtime_versions=$(awk '$2 ~ /^(GLIBCXX|CXXABI|GCC)_/ { print $2 }' <<<"$needs" | sort -uV | tr '\n' ' ')
if [ -z "$runtime" ] && [ -z "$runtime_versions" ]; then
    ok "the C++ runtime is linked in (no libstdc++ or libgcc_s needed)"
else
    no "C++ runtime" "needs the C++ runtime from the device: ${runtime}${runtime_versions}"
fi

# ---- the verdict ---------------------------------------------------------------
if [ ${#failed[@]} -eq 0 ]; then
    echo "ports/wiz/check.sh: $program can load on the GP2X Wiz firmware"
    exit 0
fi
echo "ports/wiz/check.sh: $program CANNOT load on the GP2X Wiz firmware (glibc $firmware_glibc):" \
     "$(IFS=,; echo "${failed[*]}" | sed 's/,/, /g') above."
if [ "$eabi" -ne 0 ]; then
    echo "  It is an EABI program, as Debian's armel compilers make it (the armel route's, and the stand-in" \
         "Wiz toolchain's of ports/wiz/standin.sh): such a program is for the tests under qemu-arm. Built" \
         "through ports/wiz/toolchain.cmake with the stand-in, it proves the dialect, the libraries' layouts" \
         "and the link; only a Wiz toolchain (the vendor's SDK or openwiz: old ABI, soft-float VFP, the" \
         "firmware's glibc $firmware_glibc) makes a program for the device."
elif [[ " ${failed[*]} " == *" C library "* ]] ||
    { [[ " ${failed[*]} " == *" loader "* ]] && [ -n "$loader" ] && [ "$loader" != "$firmware_loader" ]; }; then
    echo "  It was linked against a newer C library than the device's: a program for the device comes" \
         "from a Wiz toolchain that carries the firmware's glibc $firmware_glibc (the vendor's SDK or" \
         "openwiz, through ports/wiz/toolchain.cmake)."
fi
[ "$report" -eq 1 ] && exit 0
exit 1
