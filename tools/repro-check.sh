#!/usr/bin/env bash
# Builds the release files a second time, from a copy of this tree in another
# folder, and checks that they are the same bytes as the ones already built
# here:
#
#   bash tools/repro-check.sh [RELEASE...]
#
# RELEASE names entries of the list below (default: all). The first build is
# whatever this tree's build folders hold (tools/test.sh makes them); a
# release file that is missing there fails the check. The second build starts
# later, in a folder of another name and length under $TMPDIR with nothing
# beside it, from the files git knows (committed or not, without the build
# folders), with another umask and another time zone, and builds only what
# the releases need (no tests), the Windows and web libraries from source as
# a fresh clone builds them.
# On a difference diffoscope (tools/packages/repro.txt) says what differs;
# the copy is then kept for a closer look. The exit status is nonzero when
# any release differs or cannot be built.
#
# The second build gets the same SOURCE_DATE_EPOCH as the first (the copy has
# no git history to take it from): the one from the environment, else the
# time of this tree's last commit, as cmake/source-date.cmake takes it.
#
# Settings (environment): QC_JOBS, parallel jobs (default: the cores);
# QC_REPRO_KEEP=1 keeps the copy even when everything matches;
# QC_REPRO_DEPS=reuse takes this tree's Windows libraries (QC_MINGW_DEPS, else
# build-deps-mingw/) and web libraries (QC_WEB_DEPS, else build-deps-web/)
# instead of building them again, which is quicker but leaves SDL.dll and
# the libraries linked into the programs unchecked.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=${QC_JOBS:-$(nproc)}

# ---- the release files -----------------------------------------------------
# NAME  FILE (relative to the tree)  and a function make_NAME that builds FILE
# in the copy ($copy) from scratch. A new release: one line here and its
# make_ function below.
version=$(sed -n 's/^set(QC_VERSION "\(.*\)")$/\1/p' "$repo/CMakeLists.txt")
releases=(
    "deb      build/quarryclash_${version}_amd64.deb"
    "windows  build-win/quarryclash-windows.zip"
    "wiz      build-wiz/quarryclash-wiz.tar.gz"
    "device   build-device/quarryclash-wiz.tar.gz"
    "web      build-web/quarryclash-web.zip"
)

# The desktop tree and its Debian package. cpack builds the whole tree (its
# install step needs every target), which without tests is the game, the
# libraries and the icon tool.
make_deb() {
    cmake -S "$copy" -B "$copy/build" -DQC_TESTS=OFF -DQC_WERROR=ON
    cmake --build "$copy/build" -j"$jobs"
    # as dpkg-buildpackage does: the modes of the .deb's own ar members come
    # from the umask, and nothing in cpack sets them
    (cd "$copy/build" && umask 022 && cpack)
}

# The Windows program and its zip, against libraries built into the copy
# (SDL.dll goes into the zip as built; the others are linked in).
make_windows() {
    local deps=$copy/build-deps-mingw
    if [ "${QC_REPRO_DEPS:-}" = reuse ]; then
        deps=${QC_MINGW_DEPS:-$repo/build-deps-mingw}
    else
        bash "$copy/ports/windows/deps.sh" "$deps"
    fi
    cmake -S "$copy" -B "$copy/build-win" -DCMAKE_TOOLCHAIN_FILE="$copy/ports/windows/toolchain.cmake" \
        -DQC_MINGW_DEPS="$deps" -DQC_TESTS=OFF -DQC_WERROR=ON
    cmake --build "$copy/build-win" -j"$jobs" --target windows-release
}

# The handheld program and its archive, against this tree's armel sysroot:
# unpacked Debian packages, an input like the compiler itself.
make_wiz() {
    cmake -S "$copy" -B "$copy/build-wiz" -DCMAKE_TOOLCHAIN_FILE="$copy/ports/wiz/toolchain-armel.cmake" \
        -DQC_TARGET=handheld -DQC_ARM_SYSROOT="${QC_ARM_SYSROOT:-$repo/build-sysroot-armel}" \
        -DQC_TESTS=OFF -DQC_WERROR=ON
    cmake --build "$copy/build-wiz" -j"$jobs" --target wiz-release
}

# The handheld program for the device and its archive, built through
# ports/wiz/toolchain.cmake with this tree's stand-in Wiz toolchain
# (ports/wiz/standin.sh), an input like the compiler itself.
make_device() {
    cmake -S "$copy" -B "$copy/build-device" -DCMAKE_TOOLCHAIN_FILE="$copy/ports/wiz/toolchain.cmake" \
        -DQC_WIZ_SDK="${QC_WIZ_STANDIN:-$repo/build-wiz-standin}" -DQC_TESTS=OFF -DQC_WERROR=ON
    cmake --build "$copy/build-device" -j"$jobs" --target wiz-release
}

# The web program and its zip, against libraries built into the copy with
# this tree's Emscripten configuration and cache (Emscripten's own C and C++
# libraries, built once by ports/web/deps.sh: an input like the compiler
# itself); QC_REPRO_DEPS=reuse takes this tree's libraries too (QC_WEB_DEPS,
# else build-deps-web/).
make_web() {
    local deps=$copy/build-deps-web mine=${QC_WEB_DEPS:-$repo/build-deps-web}
    if [ "${QC_REPRO_DEPS:-}" = reuse ]; then
        deps=$mine
    else
        QC_WEB_EMSCRIPTEN=$mine/emscripten QC_WEB_NPM=no bash "$copy/ports/web/deps.sh" "$deps"
    fi
    cmake -S "$copy" -B "$copy/build-web" -DCMAKE_TOOLCHAIN_FILE="$copy/ports/web/toolchain.cmake" \
        -DQC_WEB_DEPS="$deps" -DQC_TESTS=OFF -DQC_WERROR=ON
    cmake --build "$copy/build-web" -j"$jobs" --target web-release
}

# ---- the check ---------------------------------------------------------------

say() { echo "repro-check: $*"; }

declare -A file_of=()
names=()
for entry in "${releases[@]}"; do
    read -r name file <<<"$entry"
    file_of[$name]=$file
    names+=("$name")
done
if [ $# -gt 0 ]; then
    for name in "$@"; do
        [ -n "${file_of[$name]-}" ] || { echo "repro-check: no release '$name' (known: ${names[*]})" >&2; exit 2; }
    done
    names=("$@")
fi

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$repo" log -1 --format=%ct 2>/dev/null || true)
fi
[[ ${SOURCE_DATE_EPOCH:-} =~ ^[0-9]+$ ]] ||
    { echo "repro-check: set SOURCE_DATE_EPOCH (this tree has no git history to take it from)" >&2; exit 2; }
export SOURCE_DATE_EPOCH

# The copy: another folder, of another length, so that no mapped or unmapped
# path can come out the same by chance. It sits alone in a folder of its own,
# as a fresh clone may: a script that reached for anything beside the tree
# fails here (the logs go one level up).
work=$(mktemp -d "${TMPDIR:-/tmp}/qc-repro-second.XXXXXX")
copy=$work/alone/quarry-clash-source
mkdir -p "$copy"
(cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -C "$copy" -xf -
say "second build in $copy (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH, $(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T') UTC)"

failed=()
t_all=$SECONDS
for name in "${names[@]}"; do
    file=${file_of[$name]}
    first=$repo/$file second=$copy/$file
    if [ ! -f "$first" ]; then
        say "$name: no $file in $repo: build it there first (tools/test.sh does)"
        failed+=("$name")
        continue
    fi
    t0=$SECONDS
    log=$work/$name.log
    # the second build's own umask and time zone: neither may reach the bytes
    if ! (umask 0002 && export TZ='<+14>-14' && "make_$name") >"$log" 2>&1; then
        tail -n 40 "$log" | sed 's/^/    /'
        say "$name: the second build failed (log: $log)"
        failed+=("$name")
        continue
    fi
    if [ ! -f "$second" ]; then
        say "$name: the second build made no $file (log: $log)"
        failed+=("$name")
    elif cmp -s "$first" "$second"; then
        say "$name: $file is the same: $(stat -c %s "$first") bytes, sha256 $(sha256sum <"$first" | cut -c1-16)... ($((SECONDS - t0)) s)"
    else
        say "$name: $file DIFFERS ($((SECONDS - t0)) s):"
        if command -v diffoscope >/dev/null; then
            # diffoscope's exit status is 1 when the files differ
            diffoscope --text - --no-progress "$first" "$second" >"$work/$name.diffoscope.txt" 2>&1 || true
            head -n 200 "$work/$name.diffoscope.txt" | sed 's/^/    /'
            lines=$(wc -l <"$work/$name.diffoscope.txt")
            [ "$lines" -le 200 ] || say "($lines lines in all: $work/$name.diffoscope.txt)"
        else
            cmp "$first" "$second" | sed 's/^/    /' || true
            say "(diffoscope is missing: bash tools/deps.sh repro)"
        fi
        failed+=("$name")
    fi
done

# and nothing was written beside the copy either
beside=$(find "$work/alone" -mindepth 1 -maxdepth 1 ! -name quarry-clash-source)
if [ -n "$beside" ]; then
    say "the second build wrote beside its tree: $beside"
    failed+=("outside the tree")
fi

if [ ${#failed[@]} -gt 0 ]; then
    say "FAILED: ${failed[*]} (the second build is kept in $work)"
    exit 1
fi
if [ "${QC_REPRO_KEEP:-}" = 1 ]; then
    say "the second build is kept in $work"
else
    rm -rf "$work"
fi
say "all ${#names[@]} release files are the same, second build $((SECONDS - t_all)) s"
