#!/usr/bin/env bash
# The handheld release as the Wiz's Games menu reads it: unpacked into the SD
# card's game/ folder it gives the menu entry quarryclash.ini right there (the
# menu never looks into sub-folders for entries) and the folder quarryclash/
# with an ARM program that carries its own C++ runtime and hands over to
# the device's menu program, its 32x32 icon, the font and the licences; every
# path the entry names is there. Packed deterministically: owner 0/0, one
# time stamp. With a RUNNER (the command that runs ARM programs here), the
# packed program must also load and start. The program is EABI5, as Debian's
# armel compilers make on either route (the device's own are the old ARM ABI:
# ports/wiz/check.sh).
#   release.sh PROGRAM ARCHIVE SOURCE_DIR [RUNNER...]
set -euo pipefail
program=$1 archive=$2 src=$3
shift 3
runner=("$@")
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
expected="quarryclash.ini quarryclash/LICENSE quarryclash/gfx/COPYRIGHT.TXT quarryclash/gfx/Vera.ttf"
expected+=" quarryclash/quarryclash.gpe quarryclash/quarryclash.png "
[ "$listing" = "$expected" ] && ok "archive holds $listing" || fail "archive holds '$listing', expected '$expected'"
owners=$(tar tvzf "$archive" | awk '{ print $2 }' | sort -u | tr '\n' ' ')
[ "$owners" = "0/0 " ] && ok "every member owned by 0/0" || fail "owners: $owners"
stamps=$(tar --full-time -tvzf "$archive" | awk '{ print $4, $5 }' | sort -u | wc -l)
[ "$stamps" = 1 ] && ok "one time stamp for every member" || fail "$stamps different time stamps"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
game=$work/game
mkdir "$game"
tar xzf "$archive" -C "$game"

entry=$game/quarryclash.ini
[ "$(head -n 1 "$entry")" = "[info]" ] && ok "quarryclash.ini starts with [info]" || fail "quarryclash.ini: $(head -n 1 "$entry")"
grep -qx 'name="Quarry Clash"' "$entry" && ok "the menu shows \"Quarry Clash\"" || fail "no name=\"Quarry Clash\" in quarryclash.ini"
# path= and icon= name files relative to game/, from a leading slash
for key in path icon; do
    value=$(sed -n "s/^$key=\"\\(.*\\)\"\$/\\1/p" "$entry")
    if [ -z "$value" ] || [ "${value:0:1}" != / ] || [[ $value == *..* ]]; then
        fail "quarryclash.ini: $key=\"$value\" is not a path in game/"
    elif [ ! -f "$game$value" ]; then
        fail "quarryclash.ini names $key=\"$value\", which the release does not have"
    else
        ok "$key=\"$value\" is in the release"
    fi
done
[ "$(sed -n 's/^path="\(.*\)"$/\1/p' "$entry")" = /quarryclash/quarryclash.gpe ] ||
    fail "path= does not name /quarryclash/quarryclash.gpe"
[ "$(sed -n 's/^icon="\(.*\)"$/\1/p' "$entry")" = /quarryclash/quarryclash.png ] ||
    fail "icon= does not name /quarryclash/quarryclash.png"

gpe=$game/quarryclash/quarryclash.gpe
arm_elf "$gpe" "quarryclash.gpe"
[ -x "$gpe" ] && ok "quarryclash.gpe is executable" || fail "quarryclash.gpe is not executable"
grep -aq '/usr/gp2x/gp2xmenu' "$gpe" &&
    ok "quarryclash.gpe hands over to /usr/gp2x/gp2xmenu" || fail "quarryclash.gpe does not name /usr/gp2x/gp2xmenu"

if [ ${#runner[@]} -gt 0 ]; then
    # a video driver SDL does not have: the program gets as far as its first
    # start-up error, so the stripped file loads and runs
    said=$(cd "$game/quarryclash" && SDL_VIDEODRIVER=none-such SDL_AUDIODRIVER=dummy timeout 60 \
           "${runner[@]}" ./quarryclash.gpe 2>&1 >/dev/null) && status=0 || status=$?
    [ "$status" = 1 ] && [[ $said == "Couldn't initialize SDL: "* ]] &&
        ok "quarryclash.gpe starts: $said" || fail "quarryclash.gpe under ${runner[*]}: status $status, said '$said'"
fi

icon=$(file -b "$game/quarryclash/quarryclash.png")
[[ $icon == "PNG image data, 32 x 32,"* ]] && ok "quarryclash.png: $icon" || fail "quarryclash.png: $icon"

for f in gfx/Vera.ttf gfx/COPYRIGHT.TXT LICENSE; do
    cmp -s "$src/$f" "$game/quarryclash/$f" && ok "quarryclash/$f" || fail "quarryclash/$f differs from the source tree's"
done

echo "$(stat -c %s "$program") bytes program, $(stat -c %s "$gpe") bytes stripped," \
     "$(stat -c %s "$archive") bytes archive"
[ "$failures" -eq 0 ] || exit 1
