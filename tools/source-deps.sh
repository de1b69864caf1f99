# Building static libraries from source for a cross compiler, shared by
# tools/windows-deps.sh and tools/wiz-standin.sh, which source this file:
#
#   zlib, libpng 1.6, FreeType   Debian 12's source packages
#   SDL_ttf 2.0.11, SDL_image 1.2.12
#                                ../shared/deps/ (upstream releases; Debian's
#                                archive does not serve these two)
#
# The sourcing script sets first: me (its name, for messages), repo (the
# source tree), dest (the prefix: include/, lib/, bin/; made here), host
# (configure's --host), CC, CXX, AR, RANLIB, STRIP, PKG_CONFIG_LIBDIR (all
# exported; they may also come after sourcing), and recipe, an associative
# array of each library's recipe number. $QC_SHARED_DIR is the folder with
# deps/ (default ../shared). It may define a build_NAME of its own for a library of Debian's
# (tools/windows-deps.sh builds SDL so) and after_build NAME, run after each
# library. Each library leaves a stamp with its recipe's number in
# $dest/.stamps: a second run returns at once, and a changed recipe rebuilds
# that library and the ones built on it. The source packages come through a
# source list of our own, made from the machine's apt entries as deb-src;
# apt checks them against the signed archive as usual.

mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
shared=${QC_SHARED_DIR:-$repo/../shared}
jobs=$(nproc)
((jobs <= 4)) || jobs=4

log() { printf '%s: %s\n' "$me" "$*"; }
stamp_of() { echo "$dest/.stamps/$1"; }
up_to_date() { [ -f "$(stamp_of "$1")" ] && [ "$(cat "$(stamp_of "$1")")" = "$2" ]; }
mark_done() { mkdir -p "$dest/.stamps" && echo "$2" >"$(stamp_of "$1")"; }

work=$dest/.work
rm -rf "$work"
mkdir -p "$work" "$dest/licenses"
# kept after a failure, with each library's build log
trap 'status=$?; if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "$me: failed; logs in $work" >&2; fi' EXIT

export PKG_CONFIG_PATH=
export CPPFLAGS="-I$dest/include"
export LDFLAGS="-L$dest/lib"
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
    [ -s "$list" ] || { echo "$me: no deb entries in the machine's apt configuration" >&2; exit 2; }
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

# ---- the two upstream archives -------------------------------------------------

# upstream_source ARCHIVE: checks it against SHA256SUMS, unpacks it under
# $work and prints its folder.
upstream_source() {
    local archive=$1
    [ -f "$shared/deps/$archive" ] || { echo "$me: $shared/deps/$archive is missing" >&2; exit 2; }
    (cd "$shared/deps" && grep -E "^[0-9a-f]{64}  $archive\$" SHA256SUMS | sha256sum --check --quiet --strict) ||
        { echo "$me: $archive does not match $shared/deps/SHA256SUMS" >&2; exit 1; }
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

# run_build NAME FUNCTION SOURCE: the build in a job of its own, where set -e
# holds (it would not inside an "||"), its output in NAME.build.log.
run_build() {
    local log_file=$work/$1.build.log
    "$2" "$3" >"$log_file" 2>&1 &
    wait $! || { tail -n 40 "$log_file" >&2; echo "$me: building $1 failed" >&2; exit 1; }
    if declare -F after_build >/dev/null; then after_build "$1"; fi
}

# build_all "DEBIAN_PACKAGE..." "NAME:ARCHIVE...": in order, each needing the
# ones before it; once one library is rebuilt, the ones after it are too.
build_all() {
    local t0=$SECONDS built=0 pkg lib name archive version src
    fresh() { [ "$built" -eq 0 ] && up_to_date "$1" "recipe ${recipe[$1]}"; }
    for pkg in $1; do
        fresh "$pkg" && continue
        private_apt
        version=$(debian_version "$pkg")
        [ -n "$version" ] || { echo "$me: no source package $pkg" >&2; exit 1; }
        log "building $pkg $version"
        src=$(debian_source "$pkg")
        run_build "$pkg" "build_${pkg%1.*}" "$src"
        mark_done "$pkg" "recipe ${recipe[$pkg]}"
        built=$((built + 1))
    done
    for lib in $2; do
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
}
