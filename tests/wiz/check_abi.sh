#!/usr/bin/env bash
# The device check's ABI lines (ports/wiz/check.sh), on a table of ARM
# headers made here: small programs and objects from Debian's armel compiler
# in each ABI it still makes, and copies with the header changed for the ones
# no compiler here makes. Each row gives the line the check must print and
# its exit status.
#
#   wiz_check_abi.sh ARMEL_GCC OUT
#
# A program of the old ABI can be linked here as long as nothing of the EABI
# C library goes in: the programs are an entry point that calls one function
# of a stand-in libSDL-1.2.so.0 (made in the same ABI), with the firmware's
# loader named. They never run; the check only reads them.
set -euo pipefail
cc=$1 out=$2
check=$(cd "$(dirname "$0")/../.." && pwd)/ports/wiz/check.sh
rm -rf "$out"
mkdir -p "$out"
cd "$out"

cat >sdl.c <<'EOF'
int SDL_Init(unsigned flags) { return (int)flags; }
EOF
cat >start.c <<'EOF'
int SDL_Init(unsigned flags);
void _start(void)
{
    SDL_Init(0);
    for (;;)
        ;
}
EOF

oabi=(-mabi=apcs-gnu -mfloat-abi=soft)
cpu=(-march=armv5te -mtune=arm926ej-s)

# program NAME FLAGS...: NAME, with its own libSDL-1.2.so.0 in NAME.lib/
program() {
    local name=$1
    shift
    mkdir -p "$name.lib"
    "$cc" "$@" -shared -nostdlib -Wl,-soname,libSDL-1.2.so.0 -o "$name.lib/libSDL-1.2.so.0" sdl.c
    "$cc" "$@" -nostdlib -no-pie -Wl,--dynamic-linker=/lib/ld-linux.so.2 -o "$name" start.c "$name.lib/libSDL-1.2.so.0"
}

# changed FROM TO OFFSET BYTES...: a copy of FROM with the header's bytes at
# OFFSET replaced (e_flags is at 36, e_machine at 18, both little-endian)
changed() {
    local from=$1 to=$2 offset=$3 hex=""
    shift 3
    local b
    for b in "$@"; do hex+="\\x$b"; done
    cp "$from" "$to"
    # shellcheck disable=SC2059
    printf "$hex" | dd of="$to" bs=1 seek="$offset" conv=notrunc status=none
}

program oabi-vfp "${oabi[@]}" "${cpu[@]}"
program eabi5 "${cpu[@]}" -mfloat-abi=soft
program eabi5-hard "${cpu[@]}" -mfloat-abi=hard -mfpu=vfp
program oabi-armv7 "${oabi[@]}" -march=armv7-a
"$cc" "${oabi[@]}" "${cpu[@]}" -c start.c -o oabi-object.o
changed oabi-vfp oabi-fpa 36 00 02 00 00      # 0x200: software FP, FPA word order
changed oabi-vfp oabi-hard-vfp 36 00 04 00 00 # 0x400: VFP registers
changed oabi-vfp oabi-hard-fpa 36 00 00 00 00 # 0: FPA registers
changed eabi5 eabi4 36 00 00 00 04            # EABI version 4
changed oabi-vfp i386 18 03 00                # EM_386
echo "not a program" >text.txt

# PROGRAM STATUS LINE [OPTION]
rows=(
    "oabi-vfp|0|ok: the old ARM ABI (EABI version 0), soft-float with VFP word order (0x600, GNU EABI, software FP, VFP)"
    "oabi-vfp|0|can load on the GP2X Wiz firmware"
    "oabi-object.o|1|ok: the old ARM ABI (EABI version 0), soft-float with VFP word order (0x600,"
    "oabi-object.o|1|NO: no program interpreter"
    "eabi5|1|NO: ARM EABI version 5 (0x5000200, Version5 EABI, soft-float ABI): the firmware is the old ARM ABI (EABI version 0) and cannot load an EABI program"
    "eabi5|1|only a Wiz toolchain (the vendor's SDK or openwiz: old ABI, soft-float VFP"
    "eabi5|0|CANNOT load on the GP2X Wiz firmware|--report"
    "eabi5-hard|1|NO: ARM EABI version 5 (0x5000400, Version5 EABI, hard-float ABI): the firmware is the old ARM ABI"
    "eabi4|1|NO: ARM EABI version 4 (0x4000000, Version4 EABI): the firmware is the old ARM ABI"
    "oabi-fpa|1|NO: old ARM ABI, soft-float with doubles in FPA word order (0x200, GNU EABI, software FP): the firmware's libraries take them in VFP order"
    "oabi-hard-vfp|1|NO: old ARM ABI, hard float (0x400, GNU EABI, VFP): the Wiz has no floating-point unit"
    "oabi-hard-fpa|1|NO: old ARM ABI, hard float (0x0): the Wiz has no floating-point unit"
    "oabi-armv7|1|NO: built for ARM v7: the Wiz's ARM926EJ-S runs up to ARMv5TEJ"
    "oabi-armv7|1|ok: the old ARM ABI (EABI version 0), soft-float with VFP word order"
    "i386|1|NO: ELF32 Intel 80386: the Wiz runs 32-bit ARM code"
    "text.txt|2|is not an ELF file"
)

failures=0
for row in "${rows[@]}"; do
    IFS='|' read -r file want line option <<<"$row"
    got=$(bash "$check" ${option:+"$option"} "$file" 2>&1) && status=0 || status=$?
    if [ "$status" -ne "$want" ]; then
        echo "FAILED: $file${option:+ ($option)}: exit status $status, expected $want"
        failures=$((failures + 1))
    elif ! grep -qF -- "$line" <<<"$got"; then
        echo "FAILED: $file${option:+ ($option)}: no line \"$line\"; the check said:"
        sed 's/^/    /' <<<"$got"
        failures=$((failures + 1))
    else
        echo "ok: $file${option:+ ($option)}: $status, \"$line\""
    fi
done
[ "$failures" -eq 0 ] || exit 1
echo "passed"
