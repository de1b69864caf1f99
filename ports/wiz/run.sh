#!/usr/bin/env bash
# Runs an ARM program of the cross build on this machine under qemu-arm, as
# the Wiz's CPU (ARM926EJ-S) with the armel sysroot as its root for libraries:
#
#   bash ports/wiz/run.sh --sysroot SYSROOT PROGRAM [ARGUMENTS...]
#
# ctest and gtest_discover_tests call it (CMAKE_CROSSCOMPILING_EMULATOR).
# qemu-arm hands a program that the ARM side executes to this machine's
# kernel, which cannot run ARM code here (no binfmt_misc). A program that
# executes itself again through its argv[0], as GoogleTest's death tests do,
# is therefore given this script as argv[0]: run with the program's arguments
# only, it starts the same program under qemu-arm again.
#
# QC_ARM_PRELOAD: libraries to preload into the ARM program (its LD_PRELOAD;
# LD_PRELOAD itself would be read by this machine's loader for qemu-arm).
set -euo pipefail
self=$(realpath "${BASH_SOURCE[0]}")

if [ "${1:-}" = "--sysroot" ]; then
    [ $# -ge 3 ] || { echo "usage: ports/wiz/run.sh --sysroot SYSROOT PROGRAM [ARGUMENTS...]" >&2; exit 2; }
    export QC_ARM_RUN_SYSROOT=$2
    export QC_ARM_RUN_PROGRAM=$(realpath "$3")
    shift 3
elif [ -z "${QC_ARM_RUN_PROGRAM:-}" ] || [ -z "${QC_ARM_RUN_SYSROOT:-}" ]; then
    echo "usage: ports/wiz/run.sh --sysroot SYSROOT PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
preload=()
[ -z "${QC_ARM_PRELOAD:-}" ] || preload=(-E "LD_PRELOAD=$QC_ARM_PRELOAD")
exec qemu-arm -cpu arm926 -L "$QC_ARM_RUN_SYSROOT" "${preload[@]}" -0 "$self" "$QC_ARM_RUN_PROGRAM" "$@"
