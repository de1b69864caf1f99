#!/usr/bin/env bash
# Unpacks sdl12-compat (the SDL 1.2 API on top of SDL2, which most current
# distributions ship in place of SDL 1.2.15) into a folder of its own, so that
# the programs and tests built against the real SDL 1.2 run on it too:
#
#   bash ports/linux/sdl12-compat.sh [FOLDER]
#   LD_LIBRARY_PATH=FOLDER/usr/lib/x86_64-linux-gnu build/quarryclash
#
# FOLDER defaults to $QC_SDL12_COMPAT, else build-sdl12-compat/ in the source
# tree. A second run with the same package list returns at once. Its only
# output on stdout is the library folder's path.
#
# Unpacked with dpkg -x, never installed: libsdl1.2-compat-dev replaces
# libsdl1.2-dev, and the project builds against the real SDL 1.2.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
dest=${1:-${QC_SDL12_COMPAT:-$repo/build-sdl12-compat}}
libdir=$dest/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)

# sdl12-compat itself, SDL2 under it, and the libraries SDL2 links that a
# machine with the real SDL 1.2 does not have already.
packages=(
    libsdl1.2-compat libsdl1.2-compat-shim libsdl2-2.0-0
    libdecor-0-0 libsamplerate0 libwayland-cursor0 libwayland-egl1
)

key=$(printf '%s\n' "${packages[@]}" | sha256sum | cut -d' ' -f1)
stamp=$dest/.qc-compat-stamp
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
    echo "ports/linux/sdl12-compat.sh: $dest is up to date" >&2
    echo "$libdir"
    exit 0
fi

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "ports/linux/sdl12-compat.sh: need root for: $*" >&2
        exit 2
    fi
}
refresh_lists() {
    as_root env DEBIAN_FRONTEND=noninteractive timeout 1500 apt-get -o DPkg::Lock::Timeout=900 update -qq
}
if ! apt-cache show libsdl1.2-compat >/dev/null 2>&1; then
    echo "ports/linux/sdl12-compat.sh: fetching the package lists" >&2
    refresh_lists
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/debs" "$work/root"
# apt fetches as its own user _apt: let it write there
chmod 755 "$work" && chmod 777 "$work/debs"
echo "ports/linux/sdl12-compat.sh: downloading ${#packages[@]} packages" >&2
download() { (cd "$work/debs" && timeout 600 apt-get -o DPkg::Lock::Timeout=900 download -qq "${packages[@]}"); }
if ! download; then
    # lists older than the archive name files it no longer has
    echo "ports/linux/sdl12-compat.sh: refreshing the package lists and trying again" >&2
    refresh_lists
    download
fi
for deb in "$work"/debs/*.deb; do
    dpkg -x "$deb" "$work/root"
done

# Every library here must find what it links against, here or on the machine.
missing=$(for lib in "$work/root${libdir#"$dest"}"/*.so* "$work/root${libdir#"$dest"}"/sdl12-compat/*.so*; do
              LD_LIBRARY_PATH="$work/root${libdir#"$dest"}" ldd "$lib" | grep 'not found' || true
          done | sort -u)
if [ -n "$missing" ]; then
    echo "ports/linux/sdl12-compat.sh: libraries missing for sdl12-compat:" >&2
    echo "$missing" >&2
    exit 1
fi

printf '%s\n' "$key" > "$work/root/.qc-compat-stamp"
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
mv "$work/root" "$dest"
echo "ports/linux/sdl12-compat.sh: sdl12-compat ready in $dest" >&2
echo "$libdir"
