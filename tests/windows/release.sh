#!/usr/bin/env bash
# The Windows release: a 32-bit GUI program that needs nothing but Windows'
# own DLLs and SDL.dll beside it, packed with the font, a README.txt and the
# game's LICENSE.txt with Windows line ends and the licences of every library
# in it. The program's resources are its own: the icon, drawn at each size,
# a version block of the game's and a manifest that makes it DPI-aware, and
# no other.
#   release.sh PROGRAM ZIP SOURCE_DIR OBJDUMP WRESTOOL ICOTOOL VERSION
set -euo pipefail
program=$1 zip=$2 src=$3 objdump=$4 wrestool=$5 icotool=$6 version=$7
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip") || { echo "FAILED: cannot unpack $zip"; exit 1; }
game=$work/quarryclash

listing=$(cd "$work" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
expected="quarryclash/LICENSE.txt quarryclash/README.txt quarryclash/SDL.dll quarryclash/gfx/COPYRIGHT.TXT quarryclash/gfx/Vera.ttf"
expected+=" quarryclash/licenses/FreeType-FTL.txt quarryclash/licenses/OpenSSL-Apache-2.0.txt quarryclash/licenses/SDL-LGPL-2.1.txt"
expected+=" quarryclash/licenses/SDL_image.txt quarryclash/licenses/SDL_ttf.txt quarryclash/licenses/libpng.txt"
expected+=" quarryclash/licenses/libwebsockets.txt quarryclash/licenses/zlib.txt quarryclash/quarryclash.exe "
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
        # the online link: sockets and the certificate store
        ws2_32.dll | crypt32.dll | iphlpapi.dll | userenv.dll | psapi.dll) ;;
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

# every line of README.txt and LICENSE.txt ends in CR LF
for f in README.txt LICENSE.txt; do
    lines=$(wc -l <"$game/$f")
    crlf=$(grep -c $'\r$' "$game/$f" || true)
    [ "$lines" -gt 10 ] && [ "$lines" = "$crlf" ] && ok "$f: $lines lines, all with CR LF" ||
        fail "$f: $lines lines, $crlf with CR LF"
done
tr -d '\r' <"$game/LICENSE.txt" | cmp -s - "$src/LICENSE" && ok "LICENSE.txt is the source tree's LICENSE" ||
    fail "LICENSE.txt differs from the source tree's LICENSE (line ends aside)"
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
grep -q 'Apache License' "$game/licenses/OpenSSL-Apache-2.0.txt" && grep -q 'Version 2.0' "$game/licenses/OpenSSL-Apache-2.0.txt" &&
    ok "OpenSSL's licence is the Apache License 2.0" || fail "licenses/OpenSSL-Apache-2.0.txt is not the Apache License 2.0"
grep -q 'libwebsockets' "$game/licenses/libwebsockets.txt" && grep -qi 'Permission is hereby granted' "$game/licenses/libwebsockets.txt" &&
    ok "libwebsockets' licence is the MIT licence" || fail "licenses/libwebsockets.txt is not libwebsockets' MIT licence"

# ---- the program's resources (what Explorer shows) -----------------------------
exe=$game/quarryclash.exe
resources=$("$wrestool" -l "$exe") || { fail "wrestool cannot read the resources of the zip's program"; resources=; }
echo "wrestool -l quarryclash.exe:"
sed 's/^/    /' <<<"$resources"
# types: 3 icon image, 14 icon group, 16 version block, 24 manifest
count_type() { grep -c -- "--type=$1 " <<<"$resources" || true; }
[ "$(count_type 14)" -eq 1 ] && [ "$(count_type 3)" -eq 4 ] && [ "$(count_type 16)" -eq 1 ] &&
    [ "$(count_type 24)" -eq 1 ] && [ "$(wc -l <<<"$resources")" -eq 7 ] &&
    ok "resources: one icon group of four images, one version block and one manifest, nothing else" ||
    fail "resources are not one icon group of four images, one version block and one manifest"

# The manifest Windows reads at start (id 1): DPI-aware, per monitor where
# the system has it, so that a scaled display neither shrinks the screen the
# game measures nor stretches its window.
"$wrestool" -x --raw --type=24 --name=1 "$exe" >"$work/manifest.xml" 2>/dev/null && [ -s "$work/manifest.xml" ] ||
    fail "wrestool cannot extract manifest 1"
if command -v xmllint >/dev/null; then
    xmllint --noout "$work/manifest.xml" 2>/dev/null && ok "the manifest is well-formed XML" ||
        fail "the manifest is not well-formed XML"
fi
grep -q '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>' \
    "$work/manifest.xml" && ok "manifest: dpiAware true/pm" || fail "manifest: no dpiAware true/pm"
grep -q '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>' \
    "$work/manifest.xml" && ok "manifest: dpiAwareness PerMonitorV2, PerMonitor" ||
    fail "manifest: no dpiAwareness PerMonitorV2, PerMonitor"
grep -q "version=\"$version.0\"" "$work/manifest.xml" && ok "manifest: version $version.0" ||
    fail "manifest: the assembly's version is not $version.0"
first_group=$(grep -m1 -- '--type=14 ' <<<"$resources" | sed -E "s/.*--name=('?)([^' ]*)\1 .*/\2/")
[ "$first_group" = SDL_APP ] && ok "the first icon group is SDL_APP (Explorer's, and SDL's window icon)" ||
    fail "the first icon group is '$first_group', not SDL_APP"

# The icon as Explorer gets it, image by image against the drawings of the
# build (ImageMagick compares the pixels: the .ico keeps small sizes as
# bitmaps, 256 as PNG).
"$wrestool" -x --type=14 "$exe" >"$work/group.ico" 2>/dev/null && [ -s "$work/group.ico" ] ||
    fail "wrestool cannot extract the icon group"
sizes=$("$icotool" -l "$work/group.ico" 2>/dev/null | sed -nE 's/.*--width=([0-9]+) --height=([0-9]+).*/\1x\2/p' | tr '\n' ' ')
[ "$sizes" = "16x16 32x32 48x48 256x256 " ] && ok "icon sizes: $sizes" || fail "icon sizes '$sizes', expected 16, 32, 48 and 256"
mkdir -p "$work/icons"
"$icotool" -x -o "$work/icons" "$work/group.ico" 2>/dev/null || fail "icotool cannot unpack the icon group"
drawn_dir=$(dirname "$program")/windows-resources
for size in 16 32 48 256; do
    got=$(ls "$work/icons"/*_"${size}x${size}x"*.png 2>/dev/null | head -n 1)
    drawn=$drawn_dir/quarryclash-$size.png
    if [ -z "$got" ] || [ ! -f "$drawn" ]; then
        fail "no ${size}x$size image to compare (program's: '${got:-none}', drawn: $drawn)"
        continue
    fi
    # AE: the number of pixels that differ, printed on stderr
    off=$(compare -metric AE "$got" "$drawn" null: 2>&1 >/dev/null || true)
    [ "$off" = 0 ] && ok "the ${size}x$size icon is the one drawn at that size" ||
        fail "the ${size}x$size icon differs from $drawn in '$off' pixels"
done

# The version block: key and value strings in UTF-16 (strings -el), in order.
"$wrestool" -x --raw --type=16 "$exe" >"$work/version.bin" 2>/dev/null || fail "wrestool cannot extract the version block"
mapfile -t strs < <(strings -el "$work/version.bin")
declare -A value=()
for ((i = 0; i + 1 < ${#strs[@]}; i++)); do
    value[${strs[i]}]=${strs[i + 1]}
done
for pair in "ProductName=Quarry Clash" "FileDescription=Quarry Clash" "FileVersion=$version" \
            "ProductVersion=$version" "OriginalFilename=quarryclash.exe"; do
    key=${pair%%=*} want=${pair#*=}
    [ "${value[$key]-}" = "$want" ] && ok "version block: $key \"$want\"" ||
        fail "version block: $key is '${value[$key]-(none)}', expected '$want'"
done
[[ "${value[LegalCopyright]-}" == *"zlib"* ]] && ok "version block: LegalCopyright \"${value[LegalCopyright]}\"" ||
    fail "version block: LegalCopyright '${value[LegalCopyright]-(none)}' does not name the zlib licence"
# the numbers of the fixed part: FILEVERSION's and PRODUCTVERSION's four 16-bit
# parts follow the 0xFEEF04BD signature, most significant word pair first
IFS=. read -r major minor patch _ <<<"$version."
want_words=$(printf '%08x %08x' $(((major << 16) | minor)) $((patch << 16)))
fixed=$(od -An -tx4 -v -w4 "$work/version.bin" | tr -d ' ' | grep -A5 -m1 '^feef04bd$' | sed -n '3,6p' | tr '\n' ' ')
[ "$fixed" = "$want_words $want_words " ] && ok "version block: numbers $version.0" ||
    fail "version block: numbers '$fixed', expected '$want_words $want_words'"
! grep -qiE 'pthread|MinGW' <<<"${strs[*]}" && ok "no winpthreads version block" ||
    fail "the version block names winpthreads or MinGW: ${strs[*]}"

echo "$(stat -c %s "$program") bytes program, $(stat -c %s "$game/quarryclash.exe") bytes stripped," \
     "$(stat -c %s "$zip") bytes zip"
[ "$failures" -eq 0 ] || exit 1
