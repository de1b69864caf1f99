#!/usr/bin/env bash
# The handheld release: an ARM EABI program that carries its own C++ runtime
# and hands over to the device's menu program, packed with its menu entry and
# the font as the SD card's game/quarryclash/ folder.
#   release.sh PROGRAM ARCHIVE SOURCE_DIR
set -euo pipefail
program=$1 archive=$2 src=$3
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

arm_elf() {  # FILE WHAT
    local what
    what=$(file -b "$1")
    if [[ $what == "ELF 32-bit LSB "*", ARM, EABI5 "* ]]; then ok "$2 is ARM EABI5 ($what)"; else fail "$2: $what"; fi
}

arm_elf "$program" "quarryclash-wiz"

needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
if [[ $needed == *libstdc++* || $needed == *libgcc_s* ]]; then
    fail "quarryclash-wiz loads the C++ runtime from the system: $needed"
else
    ok "shared libraries: $needed"
fi

listing=$(tar tzf "$archive" | grep -v '/$' | sort | tr '\n' ' ')
expected="quarryclash/gfx/COPYRIGHT.TXT quarryclash/gfx/Vera.ttf quarryclash/quarryclash.gpe quarryclash/quarryclash.ini "
[ "$listing" = "$expected" ] && ok "archive holds $listing" || fail "archive holds '$listing', expected '$expected'"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar xzf "$archive" -C "$work"
game=$work/quarryclash

arm_elf "$game/quarryclash.gpe" "quarryclash.gpe"
[ -x "$game/quarryclash.gpe" ] && ok "quarryclash.gpe is executable" || fail "quarryclash.gpe is not executable"
grep -aq '/usr/gp2x/gp2xmenu' "$game/quarryclash.gpe" &&
    ok "quarryclash.gpe hands over to /usr/gp2x/gp2xmenu" || fail "quarryclash.gpe does not name /usr/gp2x/gp2xmenu"

ini=$(printf '[info]\nname="Quarry Clash"\npath="/quarryclash/quarryclash.gpe"')
[ "$(cat "$game/quarryclash.ini")" = "$ini" ] && ok "quarryclash.ini is the menu entry" ||
    fail "quarryclash.ini reads: $(cat "$game/quarryclash.ini")"

for f in Vera.ttf COPYRIGHT.TXT; do
    cmp -s "$src/gfx/$f" "$game/gfx/$f" && ok "gfx/$f" || fail "gfx/$f differs from the source tree's"
done

echo "$(stat -c %s "$program") bytes program, $(stat -c %s "$game/quarryclash.gpe") bytes stripped," \
     "$(stat -c %s "$archive") bytes archive"
[ "$failures" -eq 0 ] || exit 1
