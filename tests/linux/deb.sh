#!/usr/bin/env bash
# The Linux install and the Debian package of the desktop program, as a player
# gets them:
#   1. cmake --install into a scratch prefix: its launcher, started from
#      another folder, shows the menu (tests/linux/installed_menu.sh);
#      desktop-file-validate has nothing to say about its menu entry;
#   2. lintian on the .deb: no error and no warning (the two kept are
#      overridden, with their reasons, in ports/linux/lintian-overrides);
#      its copyright file is in the machine-readable format;
#   3. dpkg -i; the installed /usr/games/quarryclash shows the menu the same way,
#      its menu entry validates, its icons have the sizes of their folders;
#   4. the relay: the installed quarryclash-relay starts with the ticket key
#      that postinst made (root's alone), its systemd unit verifies and
#      scores as well sandboxed (systemd-analyze security, offline);
#   5. dpkg --purge leaves none of the package's files behind, nor the key.
# Needs root (dpkg) and the build folder with its package made (cpack).
#
#   bash tests/linux/deb.sh BUILD_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder}" && pwd)
out=$build/package-test
rm -rf "$out"
mkdir -p "$out"

say() { echo "deb.sh: $*"; }
die() { echo "deb.sh: FAILED: $*" >&2; exit 1; }

debs=("$build"/quarryclash_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || die "expected one quarryclash_*_amd64.deb in $build (run cpack there)"
deb=${debs[0]}
say "$(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
say "Depends: $(dpkg-deb -f "$deb" Depends)"

# The end-to-end rig's helpers from the build folder (cmake/e2e.cmake).
export E2E_SCREEN=$build/e2e_screen E2E_WM_CLOSE=$build/e2e_wm_close
export E2E_REFUSE_VIDEO_MODE=$build/e2e_refuse_video_mode.so E2E_FRAME_STEP=$build/e2e_frame_step.so
export E2E_SDL_VERSION=$build/e2e_sdl_version E2E_BUILD=$build E2E_RESULTS=$out E2E_LIMIT=60
export SDL_AUDIODRIVER=dummy
# the rig's e2e_screen opens the font as gfx/Vera.ttf from here
cd "$build"

# desktop-file-validate prints every error, warning and hint, and its exit
# status counts only errors: any output at all fails.
validate_entry() {
    local report
    command -v desktop-file-validate >/dev/null || die "desktop-file-validate is missing (bash tools/deps.sh linux)"
    report=$(desktop-file-validate "$1" 2>&1) || die "desktop-file-validate $1: ${report:-exit status $?}"
    [ -z "$report" ] || die "desktop-file-validate $1: $report"
    say "desktop-file-validate $1: no remarks"
}

# check_icons SHARE: each hicolor icon is a PNG of its folder's size
check_icons() {
    local size png got
    for size in 48 64 128; do
        png=$1/icons/hicolor/${size}x$size/apps/quarryclash.png
        [ -f "$png" ] || die "$png is missing"
        got=$(file -b "$png")
        [[ $got == "PNG image data, $size x $size,"* ]] || die "$png is not a ${size}x$size PNG: $got"
    done
    say "icons in $1/icons/hicolor: 48, 64 and 128 pixels"
}

# ---- 1. cmake --install ------------------------------------------------------
prefix=$out/prefix
timeout 120 cmake --install "$build" --prefix "$prefix" >"$out/install.log" || die "cmake --install (see $out/install.log)"
timeout 90 bash "$here/installed_menu.sh" package_prefix "$prefix/games/quarryclash" \
    "$prefix/share/games/quarryclash" || die "the launcher installed by cmake --install"
validate_entry "$prefix/share/applications/quarryclash.desktop"
check_icons "$prefix/share"

# ---- 2. lintian ----------------------------------------------------------------
command -v lintian >/dev/null || die "lintian is missing (bash tools/deps.sh linux)"
lintian_status=0
timeout 300 lintian --fail-on error --pedantic --display-info --show-overrides "$deb" >"$out/lintian.txt" 2>&1 ||
    lintian_status=$?
say "lintian (E error, W warning, I information, P pedantic, O overridden, N its reason):"
sed 's/^/    /' "$out/lintian.txt"
[ "$lintian_status" -eq 0 ] || die "lintian ended with status $lintian_status"
! grep -q '^E:' "$out/lintian.txt" || die "lintian reports errors"
! grep -q '^W:' "$out/lintian.txt" || die "lintian reports warnings that are not overridden"
# lintian checks the format's rules only in a file that declares it
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/quarryclash/copyright)
head -n 1 <<<"$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    die "the copyright file does not declare the machine-readable format 1.0"
for licence in Zlib Bitstream; do
    grep -qx "License: $licence" <<<"$copyright" || die "the copyright file has no stand-alone License: $licence"
done
say "copyright: machine-readable, the game under Zlib, the font under Bitstream"

# ---- 3. dpkg -i ----------------------------------------------------------------
[ "$(id -u)" -eq 0 ] || die "dpkg -i needs root"
installed() { [ "$(dpkg-query -W -f='${Status}' quarryclash 2>/dev/null)" = "install ok installed" ]; }

# dpkg with a time limit, waiting while another dpkg or apt holds the lock
dpkg_run() {
    local i log=$out/dpkg.log
    for i in $(seq 180); do
        if timeout 120 dpkg "$@" >"$log" 2>&1; then
            cat "$log"
            return 0
        fi
        grep -qi 'lock' "$log" || { cat "$log" >&2; return 1; }
        sleep 5
    done
    cat "$log" >&2
    return 1
}

if installed; then
    say "quarryclash is installed already (an earlier run?): removing it first"
    dpkg_run --purge quarryclash >/dev/null || die "dpkg --purge of the earlier quarryclash"
fi

# the package's paths, and which of them the machine has before
mapfile -t paths < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$')
new_paths=()
for p in "${paths[@]}"; do
    [ -e "$p" ] || new_paths+=("$p")
done

removed=
remove_package() {
    [ -n "$removed" ] && return 0
    removed=yes
    installed || return 0
    dpkg_run --purge quarryclash >/dev/null
}
trap 'remove_package || true' EXIT

dpkg_run -i "$deb" | sed 's/^/    /' || die "dpkg -i $deb"
installed || die "quarryclash is not installed after dpkg -i"
say "installed: $(dpkg-query -W -f='${Package} ${Version}' quarryclash)"
for p in /usr/games/quarryclash /usr/lib/games/quarryclash/quarryclash \
         /usr/share/games/quarryclash/gfx/Vera.ttf /usr/share/applications/quarryclash.desktop \
         /usr/share/doc/quarryclash/copyright; do
    [ -e "$p" ] || die "$p is missing after dpkg -i"
done
validate_entry /usr/share/applications/quarryclash.desktop
check_icons /usr/share
timeout 90 bash "$here/installed_menu.sh" package_installed /usr/games/quarryclash /usr/share/games/quarryclash ||
    die "the installed launcher"

# ---- 4. the relay ----------------------------------------------------------------
key=/etc/quarryclash-relay/ticket-key
[ "$(stat -c '%a %U %s' "$key" 2>/dev/null)" = "600 root 32" ] ||
    die "postinst made no ticket key of 32 bytes for root alone: $(stat -c '%a %U %s' "$key" 2>&1)"
/usr/games/quarryclash-relay --listen 127.0.0.1:0 --key-file "$key" >"$out/relay.log" 2>&1 &
relay_pid=$!
for i in $(seq 100); do
    grep -q 'listening on 127.0.0.1:' "$out/relay.log" && break
    sleep 0.1
done
grep -q 'listening on 127.0.0.1:' "$out/relay.log" || die "the installed relay did not start: $(cat "$out/relay.log")"
kill "$relay_pid"
for i in $(seq 50); do
    kill -0 "$relay_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$relay_pid" 2>/dev/null; then
    kill -9 "$relay_pid"
    die "the installed relay did not end within 5 s of SIGTERM"
fi
wait "$relay_pid" || die "the installed relay ended with status $? on SIGTERM"
say "the installed relay started with the package's key and stopped on SIGTERM"
unit=/usr/lib/systemd/system/quarryclash-relay.service
report=$(timeout 60 systemd-analyze verify "$unit" 2>&1) || die "systemd-analyze verify $unit: $report"
[ -z "$report" ] || die "systemd-analyze verify $unit: $report"
# exposure from 0 (shut in) to 10 (none); 2 or less is what systemd calls OK
timeout 60 systemd-analyze security --offline=yes --threshold=20 "$unit" >"$out/unit-security.txt" 2>&1 ||
    die "the relay's unit is exposed more than 2.0: $(tail -n 1 "$out/unit-security.txt")"
say "$(basename "$unit"): verified; $(grep -o 'Overall exposure level.*' "$out/unit-security.txt")"

# ---- 5. dpkg --purge --------------------------------------------------------------
remove_package || die "dpkg --purge quarryclash"
[ ! -e "$key" ] && [ ! -e /etc/quarryclash-relay ] || die "dpkg --purge left /etc/quarryclash-relay behind"
status=$(dpkg-query -W -f='${Status}' quarryclash 2>/dev/null || true)
case $status in
'' | 'unknown ok not-installed' | 'deinstall ok not-installed' | 'purge ok not-installed') ;;
*) die "after dpkg --purge quarryclash's state is '$status'" ;;
esac
left=()
for p in "${new_paths[@]}"; do
    [ -e "$p" ] && left+=("$p")
done
[ ${#left[@]} -eq 0 ] || die "dpkg --purge left behind: ${left[*]}"
say "dpkg --purge removed all ${#new_paths[@]} paths that the package had added, and the key"
say "passed"
