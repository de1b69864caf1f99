#!/usr/bin/env bash
# make_icon at every size the releases ask for, and its refusals.
#   sizes.sh MAKE_ICON
# Each size must come out as a PNG of exactly that size, framed in black with
# a white field inside; a size out of range or an unwritable file must end
# with a message and a nonzero status, never with a file.
set -u
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# the colour at (x, y) as #RRGGBB
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n 1; }

for size in 16 32 48 64 128 192 256 512; do
    out=$work/icon$size.png
    if ! "$tool" "$out" "$size"; then
        bad "size $size: exit status $?"
        continue
    fi
    geometry=$(identify -format '%w %h' "$out")
    [ "$geometry" = "$size $size" ] || bad "size $size: the PNG is $geometry"
    last=$((size - 1))
    for corner in "0 0" "$last 0" "0 $last" "$last $last"; do
        set -- $corner
        [ "$(pixel "$out" "$1" "$2")" = "#000000" ] || bad "size $size: corner ($1, $2) is not black"
    done
    # just inside the frame, half way down the left edge: the white field
    line=$(( size / 64 > 0 ? size / 64 : 1 ))
    [ "$(pixel "$out" "$line" $((size / 4)))" = "#FFFFFF" ] ||
        bad "size $size: no white field inside the frame"
done

# The maskable drawing: a white field to the edges, and the whole picture,
# frame included, inside the middle circle of 80% of the width, which a
# launcher's mask keeps whatever its shape.
for size in 192 512; do
    out=$work/maskable$size.png
    "$tool" "$out" "$size" maskable || { bad "maskable $size: exit status $?"; continue; }
    [ "$(identify -format '%w %h' "$out")" = "$size $size" ] || bad "maskable $size: not ${size}x$size"
    last=$((size - 1))
    for corner in "0 0" "$last 0" "0 $last" "$last $last"; do
        set -- $corner
        [ "$(pixel "$out" "$1" "$2")" = "#FFFFFF" ] || bad "maskable $size: corner ($1, $2) is not white"
    done
    # the black pixels' farthest distance from the middle, against 0.4 of the width
    outside=$(convert "$out" -depth 8 txt:- | awk -F'[,: ]+' -v s="$size" '
        /#000000/ { dx = $1 + 0.5 - s / 2; dy = $2 + 0.5 - s / 2; if (dx * dx + dy * dy > (0.4 * s) ^ 2) n++; b++ }
        END { print n + 0, b + 0 }')
    set -- $outside
    [ "$1" -eq 0 ] || bad "maskable $size: $1 black pixels outside the safe circle"
    [ "$2" -gt 0 ] || bad "maskable $size: no picture"
done

# the same size twice gives the same bytes: the releases are compared so
"$tool" "$work/again.png" 48 && cmp -s "$work/again.png" "$work/icon48.png" ||
    bad "two drawings at 48 pixels differ"

for size in 15 513 64x "" -1 "64 round" "31 maskable"; do
    rm -f "$work/refused.png"
    # (word splitting on purpose: "64 round" is two arguments)
    # shellcheck disable=SC2086
    "$tool" "$work/refused.png" ${size:-""} >"$work/err" 2>&1
    status=$?
    [ "$status" -eq 2 ] || bad "size '$size': exit status $status, not 2"
    grep -q "usage: make_icon" "$work/err" || bad "size '$size': no usage line"
    [ ! -e "$work/refused.png" ] || bad "size '$size': a file was written"
done

"$tool" "$work/no/such/folder/icon.png" 32 >"$work/err" 2>&1
status=$?
[ "$status" -eq 1 ] || bad "unwritable file: exit status $status, not 1"
grep -q "icon.png" "$work/err" || bad "unwritable file: the message does not name it"

[ $fail -eq 0 ] && echo "make_icon: every size and every refusal as expected"
exit $fail
