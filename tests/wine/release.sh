#!/usr/bin/env bash
# The Windows release: a 32-bit GUI program that needs nothing but Windows'
# own DLLs and SDL.dll beside it, packed with the font, a README.txt with
# Windows line ends and the licences of every library in it.
#   release.sh PROGRAM ZIP SOURCE_DIR OBJDUMP
set -euo pipefail
program=$1 zip=$2 src=$3 objdump=$4
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip") || { echo "FAILED: cannot unpack $zip"; exit 1; }
game=$work/quarryclash

listing=$(cd "$work" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
expected="quarryclash/README.txt quarryclash/SDL.dll quarryclash/gfx/COPYRIGHT.TXT quarryclash/gfx/Vera.ttf"
expected+=" quarryclash/licenses/FreeType-FTL.txt quarryclash/licenses/SDL-LGPL-2.1.txt"
expected+=" quarryclash/licenses/SDL_image.txt quarryclash/licenses/SDL_ttf.txt quarryclash/licenses/libpng.txt"
expected+=" quarryclash/licenses/zlib.txt quarryclash/quarryclash.exe "
[ "$listing" = "$expected" ] && ok "the zip holds $listing" || fail "the zip holds '$listing', expected '$expected'"

# pe_check FILE WHAT: the file's subsystem and the DLLs it loads, none of them
# the compiler's runtime
pe_check() {
    local headers dlls
    headers=$("$objdump" -p "$1") || { fail "$2: not a PE file"; return; }
    [[ $headers == *"file format pei-i386"* ]] && ok "$2 is a 32-bit PE program" || fail "$2 is not pei-i386"
    [[ $headers =~ Subsystem[[:space:]]+00000002 ]] && ok "$2 is a GUI program (stdout.txt, stderr.txt)" ||
        fail "$2 is not a GUI program: $(grep Subsystem <<<"$headers")"
    dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | sort -f | tr '\n' ' ')
    local dll bad=
    for dll in $dlls; do
        case "${dll,,}" in
        kernel32.dll | msvcrt.dll | user32.dll | gdi32.dll | advapi32.dll | winmm.dll | sdl.dll) ;;
        *) bad+=" $dll" ;;
        esac
    done
    [ -z "$bad" ] && ok "$2 loads $dlls" || fail "$2 loads DLLs no Windows has:$bad (all: $dlls)"
    [[ " ${dlls,,}" == *" sdl.dll "* ]] && ok "$2 loads SDL.dll" || fail "$2 does not load SDL.dll: $dlls"
}
pe_check "$program" "quarryclash.exe (build)"
pe_check "$game/quarryclash.exe" "quarryclash.exe (zip)"

sdl_dlls=$("$objdump" -p "$game/SDL.dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -f | tr '\n' ' ')
if grep -qiE 'libgcc|libstdc|libwinpthread' <<<"$sdl_dlls"; then
    fail "SDL.dll loads the compiler's runtime: $sdl_dlls"
else
    ok "SDL.dll loads $sdl_dlls"
fi

for f in Vera.ttf COPYRIGHT.TXT; do
    cmp -s "$src/gfx/$f" "$game/gfx/$f" && ok "gfx/$f" || fail "gfx/$f differs from the source tree's"
done

# every line of README.txt ends in CR LF
lines=$(wc -l <"$game/README.txt")
crlf=$(grep -c $'\r$' "$game/README.txt" || true)
[ "$lines" -gt 10 ] && [ "$lines" = "$crlf" ] && ok "README.txt: $lines lines, all with CR LF" ||
    fail "README.txt: $lines lines, $crlf with CR LF"
grep -q 'stderr.txt' "$game/README.txt" && ok "README.txt names stderr.txt" || fail "README.txt does not name stderr.txt"

grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$game/licenses/SDL-LGPL-2.1.txt" && grep -q 'Version 2.1' "$game/licenses/SDL-LGPL-2.1.txt" &&
    ok "SDL's licence is the LGPL 2.1" || fail "licenses/SDL-LGPL-2.1.txt is not the LGPL 2.1"
grep -q 'FreeType Project LICENSE' "$game/licenses/FreeType-FTL.txt" && ok "FreeType's licence is the FTL" ||
    fail "licenses/FreeType-FTL.txt is not the FTL"
for f in SDL_ttf SDL_image zlib; do
    grep -qi 'This software is provided .as-is.' "$game/licenses/$f.txt" && ok "$f: the zlib licence" ||
        fail "licenses/$f.txt is not the zlib licence"
done
grep -qi 'PNG Reference Library License' "$game/licenses/libpng.txt" && ok "libpng's licence" ||
    fail "licenses/libpng.txt is not libpng's licence"

echo "$(stat -c %s "$program") bytes program, $(stat -c %s "$game/quarryclash.exe") bytes stripped," \
     "$(stat -c %s "$zip") bytes zip"
[ "$failures" -eq 0 ] || exit 1
