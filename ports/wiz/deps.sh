#!/usr/bin/env bash
# Makes the sysroot of the handheld (ARM) build from Debian's armel packages:
# headers, pkg-config files and the shared libraries that the cross compiler
# links against and that qemu-arm loads when the tests run the ARM programs.
#
#   bash ports/wiz/deps.sh [FOLDER]
#
# FOLDER defaults to $QC_ARM_SYSROOT, else build-sysroot-armel/ in the source
# tree (which ports/wiz/toolchain-armel.cmake uses by default). A second run with
# the same package list returns at once.
#
# The packages are unpacked with dpkg -x, not installed: armel libraries
# cannot be installed beside the amd64 ones on Debian 12 (the security suite
# has no armel builds, so the shared multi-arch packages drift apart). armel
# is added as a foreign architecture only so that apt fetches its lists.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
dest=${1:-${QC_ARM_SYSROOT:-$repo/build-sysroot-armel}}

# An explicit list, not a recursive dependency walk: that walk follows
# alternatives into sdl12-compat and SDL2 and would put two SDL 1.2 in one
# folder. Debian's libSDL links ALSA, PulseAudio (with its codecs), X11/xcb and
# libcaca directly, so all of them must be here even under the dummy drivers.
packages=(
    # to compile and link: C library, kernel headers, the three SDL -dev sets
    libc6-dev linux-libc-dev
    libsdl1.2-dev libsdl-ttf2.0-dev libsdl-image1.2-dev
    # C and C++ runtime (the C++ library itself is linked statically; libcaca
    # and liblerc load the shared one)
    libc6 libgcc-s1 gcc-12-base libstdc++6
    # libSDL and what it loads
    libsdl1.2debian libasound2 libcaca0 libncursesw6 libtinfo6 libslang2 zlib1g
    libpulse0 libasyncns0 libdbus-1-3 libsndfile1 libflac12 libmp3lame0
    libmpg123-0 libogg0 libopus0 libvorbis0a libvorbisenc2
    libsystemd0 libcap2 libgcrypt20 libgpg-error0 liblz4-1 liblzma5 libzstd1
    libx11-6 libx11-xcb1 libxcb1 libxau6 libxdmcp6 libbsd0 libmd0 libxext6
    # SDL_ttf
    libsdl-ttf2.0-0 libfreetype6 libbrotli1 libpng16-16
    # SDL_image
    libsdl-image1.2 libjpeg62-turbo libtiff6 libdeflate0 libjbig0 liblerc4 libwebp7
)

key=$(printf '%s\n' "${packages[@]}" | sha256sum | cut -d' ' -f1)
stamp=$dest/.qc-sysroot-stamp
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
    echo "ports/wiz/deps.sh: $dest is up to date"
    exit 0
fi

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "ports/wiz/deps.sh: need root for: $*" >&2
        exit 2
    fi
}
if ! apt-cache show libsdl1.2debian:armel >/dev/null 2>&1; then
    if ! dpkg --print-foreign-architectures | grep -qx armel; then
        as_root dpkg --add-architecture armel
    fi
    echo "ports/wiz/deps.sh: fetching the armel package lists"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/debs" "$work/root"
# apt fetches as its own user _apt: let it write there
chmod 755 "$work" && chmod 777 "$work/debs"
echo "ports/wiz/deps.sh: downloading ${#packages[@]} armel packages"
download() { (cd "$work/debs" && apt-get download -qq "${packages[@]/%/:armel}"); }
if ! download; then
    # lists older than the archive name files it no longer has
    echo "ports/wiz/deps.sh: refreshing the package lists and trying again"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    download
fi
for deb in "$work"/debs/*.deb; do
    dpkg -x "$deb" "$work/root"
done

# Absolute symbolic links (a few -dev packages have them) would point into the
# build machine's own /usr: make them relative within the sysroot.
while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    case "$target" in
        /*) ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$work/root$target")" "$link" ;;
    esac
done < <(find "$work/root" -type l -print0)

printf '%s\n' "$key" > "$work/root/.qc-sysroot-stamp"
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
mv "$work/root" "$dest"
echo "ports/wiz/deps.sh: sysroot ready in $dest"
