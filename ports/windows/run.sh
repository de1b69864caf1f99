#!/usr/bin/env bash
# Runs a Windows program of the cross build on this machine under Wine, in a
# Wine prefix of its own that is made for this run and removed after it:
#
#   bash ports/windows/run.sh PROGRAM.exe [ARGUMENTS...]
#
# ctest calls it for the test programs (CMAKE_CROSSCOMPILING_EMULATOR). Runs
# that share a prefix share one wineserver and disturb each other, so every
# run gets a fresh one (wineboot -i, about 12 s). Every Wine step has a time
# limit, and the prefix's wineserver is gone when the script ends.
#
# WINE_RUN_LIMIT: seconds the program may run (default 240). With the prefix
# made and removed, the whole run stays within 450 s (ctest's limit is 480).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: ports/windows/run.sh PROGRAM.exe [ARGUMENTS...]" >&2; exit 2; }
for tool in wine wineboot wineserver timeout; do
    command -v "$tool" >/dev/null || { echo "ports/windows/run.sh: $tool is missing (bash tools/deps.sh windows)" >&2; exit 2; }
done

prefix=$(mktemp -d "${TMPDIR:-/tmp}/qc-wine.XXXXXX")
export WINEPREFIX=$prefix WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=${WINEDEBUG:--all}
finish() {
    timeout 30 wineserver -w 2>/dev/null || timeout 10 wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
}
trap finish EXIT

if ! timeout 120 wineboot -i >"$prefix/wineboot.log" 2>&1; then
    echo "ports/windows/run.sh: wineboot -i failed or took over 120 s:" >&2
    tail -n 20 "$prefix/wineboot.log" >&2
    exit 2
fi
timeout 30 wineserver -w || true

status=0
timeout -k 10 "${WINE_RUN_LIMIT:-240}" wine "$@" || status=$?
[ "$status" -ne 124 ] || echo "ports/windows/run.sh: $1 ran over ${WINE_RUN_LIMIT:-240} s" >&2
exit "$status"
