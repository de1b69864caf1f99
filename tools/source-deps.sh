# Shared by the scripts that build the game's libraries from source for
# another machine (ports/windows/deps.sh, ports/web/deps.sh,
# ports/wiz/standin.sh). Sourced after the script has set:
#
#   dest      the folder the libraries are installed into (made here if
#             need be, and made absolute)
#   recipe    an associative array: library -> the number of its recipe
#
# and before it defines its build_zlib, build_libpng, build_freetype,
# build_libsdl, build_sdl_ttf and build_sdl_image (each gets the unpacked
# source folder). For a GNU cross compiler the recipes below serve, after
# cross_setup; a script defines its own where it builds differently.
# build_chain then builds what is not up to date, in order, and calls the
# script's after_build NAME, if it has one, after each library. Each library
# leaves a stamp with the number of its recipe under $dest/.stamps: a second
# run returns at once, and a changed recipe rebuilds that library and the
# ones built on it.
#
# Reproducible libraries: the same sources give the same bytes in any folder
# and at any time. A script adds deps_repro_cflags to its CFLAGS: the folder's
# name becomes a fixed one in debug information and __FILE__. Anything that
# asks for the time (SOURCE_DATE_EPOCH) gets a constant: the libraries do not
# change with the game's commits, and the stamps would not see a changed date.
# (ar already writes zero times and owners by default on Debian.)

# the messages name the script by its place: ports/<port>/NAME
deps_name=ports/$(basename "$(cd "$(dirname "$0")" && pwd)")/${0##*/}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
deps_repro_cflags="-ffile-prefix-map=$dest=/qc-deps"
export SOURCE_DATE_EPOCH=0

log() { printf '%s: %s\n' "$deps_name" "$*"; }
die() {
    printf '%s: %s\n' "$deps_name" "$1" >&2
    exit "${2:-1}"
}
stamp_of() { echo "$dest/.stamps/$1"; }
up_to_date() { [ -f "$(stamp_of "$1")" ] && [ "$(cat "$(stamp_of "$1")")" = "$2" ]; }
mark_done() { mkdir -p "$dest/.stamps" && echo "$2" >"$(stamp_of "$1")"; }

work=$dest/.work
rm -rf "$work"
mkdir -p "$work" "$dest/licenses"
# kept after a failure, with each library's build log
trap 'status=$?; if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "$deps_name: failed; logs in $work" >&2; fi' EXIT

# ---- Debian's source packages ------------------------------------------------

# A private apt: the machine's own deb entries as deb-src, without the
# security suite (its source entries answer 404), state kept under $work.
# apt checks what it fetches against the signed archive as usual.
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
    [ -s "$list" ] || die "no deb entries in the machine's apt configuration" 2
    apt_options=(-q -o DPkg::Lock::Timeout=900
        -o Dir::Etc::SourceList="$list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
        -o APT::Sandbox::User=root)
    apt_private=(apt-get "${apt_options[@]}")
    log "fetching the source lists ($(wc -l <"$list") entries)"
    "${apt_private[@]}" update >"$work/apt/update.log" 2>&1 ||
        { cat "$work/apt/update.log" >&2; exit 1; }
}

# debian_source PACKAGE [orig]: unpacks Debian's source of PACKAGE under
# $work and prints its folder: with Debian's patches applied, or with "orig"
# the upstream release alone (PACKAGE.orig.tar.gz). Either way apt fetches
# the files and checks each against the signed Sources index.
debian_source() {
    local pkg=$1 mode=${2:-} dir=$work/src/$1
    mkdir -p "$dir"
    if [ "$mode" != orig ]; then
        (cd "$dir" && "${apt_private[@]}" source "$pkg" >"$dir.log" 2>&1) ||
            { cat "$dir.log" >&2; exit 1; }
        find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
        return
    fi
    # apt fails when any file of the package is missing (a patch set that
    # answers 404), but keeps the ones it fetched and checked: what counts
    # is that the .dsc and the release it names are here.
    (cd "$dir" && "${apt_private[@]}" source --download-only "$pkg" >"$dir.log" 2>&1) || true
    local dsc orig sum
    dsc=$(find "$dir" -maxdepth 1 -name '*.dsc' | head -n 1)
    orig=$(find "$dir" -maxdepth 1 -name '*.orig.tar.*' | head -n 1)
    if [ -z "$dsc" ] || [ -z "$orig" ]; then
        cat "$dir.log" >&2
        die "apt fetched no .dsc and upstream release of $pkg"
    fi
    # and, as dpkg-source would, the release against the .dsc's own sum
    sum=$(awk -v f="${orig##*/}" '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
                                  on && $3 == f { print $1 }' "$dsc")
    [ -n "$sum" ] && echo "$sum  $orig" | sha256sum --check --quiet --strict >/dev/null 2>&1 ||
        die "${orig##*/} does not match the sum in ${dsc##*/}"
    # unpacked beside, not in, the download: the folder's name (compiled
    # into debug information) is then the release's own, as it always was
    local top
    # (sed reads the whole list: tar must not die of a closed pipe)
    top=$(tar -tf "$orig" | sed -n 1p)
    top=${top%%/*}
    [ -n "$top" ] && [ "$top" != . ] && [ "$top" != .. ] && [ ! -e "$work/src/$top" ] ||
        die "${orig##*/}: no single new top folder to unpack to"
    tar -xf "$orig" -C "$work/src"
    echo "$work/src/$top"
}

# The version apt would fetch.
debian_version() {
    apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# add_requires PC MODULES: a static library needs its own dependencies named
# in its .pc file; SDL_ttf's and SDL_image's name none.
add_requires() {
    local pc=$dest/lib/pkgconfig/$1
    sed -i '/^Requires.private:/d' "$pc"
    echo "Requires.private: $2" >>"$pc"
}

# ---- recipes for a GNU cross compiler -----------------------------------------

# cross_setup: the settings of these recipes, for configure's --host=$host
# with CC, AR, RANLIB and STRIP exported and PKG_CONFIG_LIBDIR naming where
# the libraries' .pc files are while they are built.
cross_setup() {
    jobs=$(nproc)
    ((jobs <= 4)) || jobs=4
    export PKG_CONFIG_PATH=
    export CPPFLAGS="-I$dest/include"
    export LDFLAGS="-L$dest/lib"
    configure_flags=(--host="$host" --prefix="$dest" --disable-shared --enable-static)
}

build_zlib() {
    local src=$1
    # Debian's tarball lacks win32/ (for MinGW); the Unix configure knows
    # MinGW too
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


# The libraries only, not their example programs: on Windows those would need
# SDLmain and the GUI subsystem, which Debian's sdl-config --libs leaves out
# (a patch of Debian's own; it prints -lSDL alone).
build_sdl_ttf() {
    local src=$1
    # Debian's patches of configure.in and Makefile.am leave them newer than
    # the shipped configure and Makefile.in, and make would then run the
    # autotools of whatever machine this is (or warn and go on without
    # them): the shipped files are what is built from, so they are made the
    # newer ones, in the order make checks them
    local t
    t=$(stat -c %Y "$src/configure.in" "$src/Makefile.am" | sort -n | tail -n 1)
    touch -d "@$((t + 1))" "$src/aclocal.m4"
    touch -d "@$((t + 2))" "$src/configure"
    touch -d "@$((t + 3))" "$src/Makefile.in"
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
    wait $! || { tail -n 40 "$log_file" >&2; die "building $1 failed"; }
    if declare -F after_build >/dev/null; then after_build "$1"; fi
}

# The two libraries on top of SDL. SDL_ttf with Debian's patches (two fixes
# in SDL_ttf.c: glyph errors reported, TTF_RenderGlyph_Shaded's rows); its
# build-system patches are for Debian's own autoreconf and do nothing for
# the shipped configure used here. SDL_image as its upstream release alone:
# the archive answers 404 for its patch set, and taking the patches if it
# came back would change the libraries' bytes without any change here.
sdl_addons="sdl_ttf:sdl-ttf2.0 sdl_image:sdl-image1.2:orig"

# build_chain [LIBRARIES]: by default zlib, libpng, FreeType, SDL and the two
# above. A library is NAME (the recipe's key, and the source package:
# build_NAME without a version suffix builds it, e.g. libpng1.6 by
# build_libpng) or NAME:PACKAGE[:orig] (build_NAME builds PACKAGE).
build_chain() {
    local t0=$SECONDS built=0 lib name pkg mode version src
    local libraries=${1-zlib libpng1.6 freetype libsdl1.2 $sdl_addons}
    # once one library is rebuilt, the ones after it are too
    fresh() { [ "$built" -eq 0 ] && up_to_date "$1" "recipe ${recipe[$1]}"; }
    for lib in $libraries; do
        IFS=: read -r name pkg mode <<<"$lib"
        fresh "$name" && continue
        private_apt
        version=$(debian_version "${pkg:-$name}")
        [ -n "$version" ] || die "no source package ${pkg:-$name}"
        log "building ${pkg:-$name} $version${mode:+ (upstream release only)}"
        src=$(debian_source "${pkg:-$name}" "$mode")
        if [ -n "$pkg" ]; then
            run_build "$name" "build_$name" "$src"
        else
            run_build "$name" "build_${name%1.*}" "$src"
        fi
        mark_done "$name" "recipe ${recipe[$name]}"
        built=$((built + 1))
    done
    if [ "$built" -eq 0 ]; then
        log "$dest is up to date"
    else
        log "built $built libraries into $dest in $((SECONDS - t0)) s"
    fi
}
