#!/usr/bin/env bash
# The device check (ports/wiz/check.sh) on a handheld program of this tree.
#   tests/wiz/check.sh armel PROGRAM    Debian's armel route: the check must refuse
#       it, for its newer C library, and say plainly that it is for the tests
#       under qemu-arm
#   wiz_check.sh device PROGRAM   the device route's, here with the stand-in
#       Wiz toolchain: the CPU, the shared libraries and the C++ runtime must
#       pass. Its compilers are Debian's armel ones, so the ABI fails as the
#       armel route's does (EABI, where the firmware is the old ABI), and the
#       check must say that only a Wiz toolchain makes a program for the
#       device; the loader and the C library may fail only as the stand-in's
#       do (no older C library than Debian 12's can be had here)
# Both routes' programs are EABI: the table of tests/wiz/check_abi.sh
# shows the check passing an old-ABI one.
set -uo pipefail
route=$1 program=$2
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

out=$(bash "$here/../../ports/wiz/check.sh" "$program")
status=$?
echo "$out"
has() { grep -qF -- "$1" <<<"$out"; }
line() { grep -F -- "$1" <<<"$out" | head -n 1; }

has "NO: ARM EABI version 5 (0x5000200, Version5 EABI, soft-float ABI): the firmware is the old ARM ABI" ||
    fail "the ABI line does not refuse an EABI program: $(line 'ABI')"
has "ok: ARM code v5TE" || fail "the CPU check did not pass: $(line 'ARM code')"
has "ok: the C++ runtime is linked in" || fail "the C++ runtime check did not pass"
[ "$status" -eq 1 ] || fail "exit status $status, expected 1 (cannot load)"
has "CANNOT load on the GP2X Wiz firmware" || fail "no plain verdict"
has "such a program is for the tests under qemu-arm" || fail "does not say that the program is for the tests under qemu-arm"
has "only a Wiz toolchain" || fail "does not say that only a Wiz toolchain makes a program for the device"
case $route in
armel)
    has "NO: the loader /lib/ld-linux.so.3" || fail "does not name the loader"
    has "NO: the C library: needs GLIBC_2.3" || fail "does not name the C library's version"
    has "__libc_start_main" || fail "does not name the symbol that needs the newest C library"
    has "the firmware has no libSDL_ttf-2.0.so.0 libSDL_image-1.2.so.0" || fail "does not name the shared SDL_ttf and SDL_image"
    ;;
device)
    has "ok: shared libraries, all in the firmware" || fail "a shared library the firmware lacks: $(line 'shared libraries')"
    for what in "the loader" "the C library"; do
        l=$(line "$what")
        case $l in
        *"ok: "*) ;;
        *"ld-linux.so.3"* | *"GLIBC_2.3"[0-9]*) echo "($what: as Debian's C library gives it; no older one can be had here)" ;;
        *) fail "$what: $l" ;;
        esac
    done
    ;;
*) echo "usage: tests/wiz/check.sh armel|device PROGRAM" >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ] || exit 1
echo "passed"
