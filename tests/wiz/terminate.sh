#!/usr/bin/env bash
# The handheld program's own terminate handler (at the end of platform/hostio.cpp):
# the runtime's report, the type's name left mangled, then an abort; and the
# demangler it replaces is not in the program.
#   terminate.sh UNCAUGHT_PROGRAM QUARRYCLASH_WIZ EMULATOR...
set -uo pipefail
program=$1 game=$2
shift 2
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

run() { "${emulator[@]}" "$@"; }
emulator=("$@")

check_case() {  # ARGUMENT EXPECTED_STDERR
    local err status
    # qemu-arm adds a line of its own about the signal
    err=$(run "$program" "$1" 2>&1 >/dev/null)
    status=$?
    err=$(printf '%s\n' "$err" | grep -v '^qemu: ')
    [ "$status" -eq 134 ] || fail "$1: exit status $status, expected 134 (SIGABRT)"
    if [ "$err" = "$2" ]; then echo "ok: $1"; else fail "$1: stderr was '$err', expected '$2'"; fi
}

check_case bad_alloc "terminate called after throwing an instance of 'St9bad_alloc'
  what():  std::bad_alloc"
check_case runtime_error "terminate called after throwing an instance of 'St13runtime_error'
  what():  out of blocks"
check_case int "terminate called after throwing an instance of 'i'"
check_case none "terminate called without an active exception"

if readelf -sW "$game" | grep -q '__cxa_demangle'; then
    fail "quarryclash-wiz still carries the C++ runtime's demangler"
else
    echo "ok: no demangler in quarryclash-wiz"
fi
[ "$failures" -eq 0 ]
