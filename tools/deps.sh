#!/usr/bin/env bash
# Installs the Debian packages of each set given, only when one of them is
# missing. A set is a port (windows, wiz, web, linux: ports/<set>/packages.txt)
# or what several stages share (host, e2e, bench, repro:
# tools/packages/<set>.txt). Needs root (or sudo). A package named NAME:ARCH
# adds ARCH as a foreign architecture first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

missing=()
for set in "$@"; do
    list="$here/packages/$set.txt"
    [ -f "$list" ] || list="$here/../ports/$set/packages.txt"
    [ -f "$list" ] ||
        { echo "deps.sh: no package list '$set' (tools/packages/$set.txt or ports/$set/packages.txt)" >&2; exit 2; }
    while read -r pkg _; do
        case "$pkg" in ''|'#'*) continue ;; esac
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
        [ "$status" = "install ok installed" ] || missing+=("$pkg")
    done < "$list"
done

[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "deps.sh: need root to install: ${missing[*]}" >&2; exit 2; }
    as_root=(sudo)
fi
for pkg in "${missing[@]}"; do
    case "$pkg" in
    *:*)
        arch=${pkg#*:}
        if [ "$arch" != "$(dpkg --print-architecture)" ] &&
            ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
            echo "deps.sh: adding the foreign architecture $arch"
            "${as_root[@]}" dpkg --add-architecture "$arch"
        fi
        ;;
    esac
done
# another apt run (another build on this machine) may hold the lock a while
apt=(apt-get -o DPkg::Lock::Timeout=900)
echo "deps.sh: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
