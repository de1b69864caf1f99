#!/usr/bin/env bash
# Builds the libraries of the Windows program for i686-w64-mingw32 from
# source into a folder of their own:
#
#   bash tools/windows-deps.sh [FOLDER]
#
# FOLDER defaults to $QC_MINGW_DEPS, else build-deps-mingw/ in the source tree
# (where cmake/toolchain-mingw.cmake looks). Each library leaves a stamp with
# the number of its recipe there: a second run returns at once, and a changed
# recipe rebuilds that library and the ones built on it.
#
#   zlib, libpng 1.6, FreeType, SDL 1.2 (+ SDLmain)  Debian 12's source packages
#   SDL_ttf 2.0.11, SDL_image 1.2.12                  ../shared/deps/ (upstream
#                                                     releases; Debian's archive
#                                                     does not serve these two)
#
# Everything is static except SDL, which is built as SDL.dll (LGPL: the
# player can replace it) with its import library. The source packages come
# through a source list of this script's own, made from the machine's apt
# entries as deb-src; apt checks them against the signed archive as usual.
# Packages: tools/packages/windows.txt.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-${QC_MINGW_DEPS:-$repo/build-deps-mingw}}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
shared=${QC_SHARED_DIR:-$repo/../shared}
host=i686-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib STRIP=$host-strip
jobs=$(nproc)
((jobs <= 4)) || jobs=4

# Bump a recipe's number when the way it is built changes.
declare -A recipe=([zlib]=2 [libpng1.6]=2 [freetype]=2 [libsdl1.2]=3 [sdl_ttf]=2 [sdl_image]=2)

for tool in "$CC" "$CXX" dpkg-source make; do
    command -v "$tool" >/dev/null || { echo "windows-deps.sh: $tool is missing (bash tools/deps.sh windows)" >&2; exit 2; }
done

log() { printf 'windows-deps.sh: %s\n' "$*"; }
stamp_of() { echo "$dest/.stamps/$1"; }
up_to_date() { [ -f "$(stamp_of "$1")" ] && [ "$(cat "$(stamp_of "$1")")" = "$2" ]; }
mark_done() { mkdir -p "$dest/.stamps" && echo "$2" >"$(stamp_of "$1")"; }

work=$dest/.work
rm -rf "$work"
mkdir -p "$work" "$dest/licenses"
# kept after a failure, with each library's build log
trap 'status=$?; if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "windows-deps.sh: failed; logs in $work" >&2; fi' EXIT

export PKG_CONFIG_LIBDIR=$dest/lib/pkgconfig
export PKG_CONFIG_PATH=
export CPPFLAGS="-I$dest/include"
# The same sources give the same bytes in any folder: the folder's name is
# mapped to a fixed one in debug information and __FILE__, a PE file (SDL.dll)
# gets no link time in its header, and anything that asks the time gets a
# fixed one. ar already writes zero times and owners (Debian's default).
export CFLAGS="-g -O2 -ffile-prefix-map=$dest=/qc-deps"
export LDFLAGS="-L$dest/lib -Wl,--no-insert-timestamp"
# The libraries do not change with the game's commits, so their time is a
# constant rather than the commit's (the stamps would not see it change).
export SOURCE_DATE_EPOCH=0
configure_flags=(--host="$host" --prefix="$dest" --disable-shared --enable-static)

# ---- Debian's source packages ------------------------------------------------

# A private apt: the machine's own deb entries as deb-src, without the
# security suite (its source entries answer 404), state kept under $work.
apt_private=()
apt_options=()
private_apt() {
    [ ${#apt_private[@]} -eq 0 ] || return 0
    local list=$work/apt/sources.list
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
    : >"$list"
    local f
    # one-line entries: "deb [options] URI SUITE COMPONENT..."
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" |
            awk '{ s = 0; suite = ""; for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/ && $i !~ /=/) { if (++s == 2) suite = $i } }
                 suite !~ /-security$/' >>"$list"
    done
    # deb822 entries: each stanza with Types: deb, again as deb-src
    local sources=()
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sources+=("$f")
    done
    if [ ${#sources[@]} -gt 0 ]; then
        # fields are "Key: value" lines; a blank line ends a stanza
        awk '
            function flush(  n, m, suites, i, j, uris, opts) {
                if (types ~ /(^|[[:space:]])deb([[:space:]]|$)/ && enabled != "no") {
                    opts = signed != "" ? "[signed-by=" signed "] " : ""
                    n = split(suite_list, suites, /[[:space:]]+/)
                    m = split(uri_list, uris, /[[:space:]]+/)
                    for (i = 1; i <= m; i++) for (j = 1; j <= n; j++)
                        if (uris[i] != "" && suites[j] != "" && suites[j] !~ /-security$/)
                            print "deb-src " opts uris[i] " " suites[j] " " components
                }
                types = uri_list = suite_list = components = signed = enabled = ""
            }
            function value() { sub(/^[^:]*:[[:space:]]*/, ""); sub(/[[:space:]]+$/, ""); return $0 }
            FNR == 1 && NR > 1 { flush() }
            /^[[:space:]]*$/ { flush(); next }
            /^#/ { next }
            tolower($1) == "types:" { types = value(); next }
            tolower($1) == "uris:" { uri_list = value(); next }
            tolower($1) == "suites:" { suite_list = value(); next }
            tolower($1) == "components:" { components = value(); next }
            tolower($1) == "signed-by:" { signed = value(); next }
            tolower($1) == "enabled:" { enabled = tolower(value()); next }
            END { flush() }
        ' "${sources[@]}" >>"$list"
    fi
    [ -s "$list" ] || { echo "windows-deps.sh: no deb entries in the machine's apt configuration" >&2; exit 2; }
    apt_options=(-q -o DPkg::Lock::Timeout=900
        -o Dir::Etc::SourceList="$list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
        -o APT::Sandbox::User=root)
    apt_private=(apt-get "${apt_options[@]}")
    log "fetching the source lists ($(wc -l <"$list") entries)"
    "${apt_private[@]}" update >"$work/apt/update.log" 2>&1 ||
        { cat "$work/apt/update.log" >&2; exit 1; }
}

# debian_source PACKAGE: unpacks Debian's source of PACKAGE (patches applied)
# under $work and prints its folder.
debian_source() {
    local pkg=$1 dir=$work/src/$1
    mkdir -p "$dir"
    (cd "$dir" && "${apt_private[@]}" source "$pkg" >"$dir.log" 2>&1) ||
        { cat "$dir.log" >&2; exit 1; }
    find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# The version apt would fetch, the key of the stamp.
debian_version() {
    apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

build_zlib() {
    local src=$1
    # Debian's tarball lacks win32/; the Unix configure knows MinGW too
    (cd "$src" && CHOST=$host ./configure --static --prefix="$dest" >config.out 2>&1) ||
        { cat "$src/configure.log" >&2; exit 1; }
    make -C "$src" -j"$jobs" libz.a
    make -C "$src" install
    cp "$src/LICENSE" "$dest/licenses/zlib.txt"
}

build_libpng() {
    local src=$1
    (cd "$src" && ./configure "${configure_flags[@]}" >config.out 2>&1) || { tail -n 30 "$src/config.log" >&2; exit 1; }
    make -C "$src" -j"$jobs" install >/dev/null
    cp "$src/LICENSE" "$dest/licenses/libpng.txt"
}

build_freetype() {
    local src=$1
    (cd "$src" && ./configure "${configure_flags[@]}" --with-zlib=yes --with-png=no --with-bzip2=no \
        --with-harfbuzz=no --with-brotli=no --enable-freetype-config >config.out 2>&1) ||
        { tail -n 30 "$src/builds/unix/config.log" >&2; exit 1; }
    make -C "$src" -j"$jobs" >/dev/null
    make -C "$src" install >/dev/null
    cp "$src/docs/FTL.TXT" "$dest/licenses/FreeType-FTL.txt"
}

build_libsdl() {
    local src=$1
    # SDL itself as a DLL; SDLmain is always static. libtool drops a plain
    # -static-libgcc from the DLL's link, and without it the DLL needs
    # libgcc_s_dw2-1.dll, which no Windows has.
    (cd "$src" && ./configure --host="$host" --prefix="$dest" --enable-shared --disable-static \
        >config.out 2>&1) || { tail -n 30 "$src/config.log" >&2; exit 1; }
    make -C "$src" -j"$jobs" LDFLAGS="$LDFLAGS -XCClinker -static-libgcc" >/dev/null
    make -C "$src" install >/dev/null
    # sdl.pc's private libraries are those of a static libSDL, which is not
    # built here; they would also put SDLmain and the GUI subsystem into every
    # program that asks pkg-config for static flags (the tests among them)
    sed -i 's/^Libs.private:.*/Libs.private:/' "$dest/lib/pkgconfig/sdl.pc"
    cp "$src/COPYING" "$dest/licenses/SDL-LGPL-2.1.txt"
}

# ---- the two upstream archives -------------------------------------------------

# upstream_source ARCHIVE: checks it against SHA256SUMS, unpacks it under
# $work and prints its folder.
upstream_source() {
    local archive=$1
    [ -f "$shared/deps/$archive" ] || { echo "windows-deps.sh: $shared/deps/$archive is missing" >&2; exit 2; }
    (cd "$shared/deps" && grep -E "^[0-9a-f]{64}  $archive\$" SHA256SUMS | sha256sum --check --quiet --strict) ||
        { echo "windows-deps.sh: $archive does not match $shared/deps/SHA256SUMS" >&2; exit 1; }
    mkdir -p "$work/src"
    tar -xzf "$shared/deps/$archive" -C "$work/src"
    echo "$work/src/${archive%.tar.gz}"
}

# add_requires PC MODULES: a static library needs its own dependencies named
# in its .pc file; the upstream ones name none.
add_requires() {
    local pc=$dest/lib/pkgconfig/$1
    sed -i '/^Requires.private:/d' "$pc"
    echo "Requires.private: $2" >>"$pc"
}

# The libraries only, not their example programs: those would need SDLmain
# and the GUI subsystem, which Debian's sdl-config --libs leaves out (a
# patch of Debian's own; it prints -lSDL alone).
build_sdl_ttf() {
    local src=$1
    (cd "$src" && ./configure "${configure_flags[@]}" --with-freetype-prefix="$dest" --with-sdl-prefix="$dest" \
        --disable-sdltest >config.out 2>&1) || { tail -n 30 "$src/config.log" >&2; exit 1; }
    make -C "$src" -j"$jobs" noinst_PROGRAMS= install >/dev/null
    add_requires SDL_ttf.pc freetype2
    cp "$src/COPYING" "$dest/licenses/SDL_ttf.txt"
}

build_sdl_image() {
    local src=$1
    (cd "$src" && ./configure "${configure_flags[@]}" --with-sdl-prefix="$dest" --disable-sdltest \
        --disable-jpg --disable-tif --disable-webp --enable-png --disable-png-shared \
        LIBPNG_CFLAGS="$(pkg-config --cflags libpng16)" LIBPNG_LIBS="$(pkg-config --static --libs libpng16)" \
        >config.out 2>&1) || { tail -n 30 "$src/config.log" >&2; exit 1; }
    make -C "$src" -j"$jobs" noinst_PROGRAMS= install >/dev/null
    add_requires SDL_image.pc "libpng16 zlib"
    cp "$src/COPYING" "$dest/licenses/SDL_image.txt"
}

# ---- in order: each needs the ones before it -----------------------------------

# run_build NAME FUNCTION SOURCE: the build in a job of its own, where set -e
# holds (it would not inside an "||"), its output in NAME.build.log.
run_build() {
    local log_file=$work/$1.build.log
    "$2" "$3" >"$log_file" 2>&1 &
    wait $! || { tail -n 40 "$log_file" >&2; echo "windows-deps.sh: building $1 failed" >&2; exit 1; }
}

t0=$SECONDS
# once one library is rebuilt, the ones after it are too
built=0
fresh() { [ "$built" -eq 0 ] && up_to_date "$1" "recipe ${recipe[$1]}"; }
for pkg in zlib libpng1.6 freetype libsdl1.2; do
    fresh "$pkg" && continue
    private_apt
    version=$(debian_version "$pkg")
    [ -n "$version" ] || { echo "windows-deps.sh: no source package $pkg" >&2; exit 1; }
    log "building $pkg $version"
    src=$(debian_source "$pkg")
    run_build "$pkg" "build_${pkg%1.*}" "$src"
    mark_done "$pkg" "recipe ${recipe[$pkg]}"
    built=$((built + 1))
done

for lib in sdl_ttf:SDL_ttf-2.0.11.tar.gz sdl_image:SDL_image-1.2.12.tar.gz; do
    name=${lib%%:*} archive=${lib#*:}
    fresh "$name" && continue
    log "building $archive"
    src=$(upstream_source "$archive")
    run_build "$name" "build_$name" "$src"
    mark_done "$name" "recipe ${recipe[$name]}"
    built=$((built + 1))
done

if [ "$built" -eq 0 ]; then
    log "$dest is up to date"
else
    log "built $built libraries into $dest in $((SECONDS - t0)) s"
fi
