# The moves of a whole game, shared by the Linux suite (whole_game.sh) and
# the Windows one (tests/windows/whole_game.sh): the figures the players draw,
# how they are drawn, and the battle up to the victory screen. Sourced after
# rig.sh; the calling script keeps the screens it looks at on its own.

# cells CHART COLUMN ROW: the '#' of the chart as "c,r" cells, its top-left
# corner at cell (COLUMN, ROW).
cells() {
    local chart=$1 c0=$2 r0=$3 line r=0 c out=()
    while IFS= read -r line; do
        for ((c = 0; c < ${#line}; c++)); do
            [ "${line:c:1}" = "#" ] && out+=("$((c0 + c)),$((r0 + r))")
        done
        r=$((r + 1))
    done <<<"$chart"
    echo "${out[*]}"
}

# union CELLS...: the cells of all lists, once each.
union() {
    printf '%s\n' $* | sort -u | tr '\n' ' ' | sed 's/ $//'
}

# draw SECONDS CELLS...: the pointer visits each cell of a pad (the centre of
# its stylus square, (6c + 13, 6r + 33)) and stays long enough for a pass to
# take the position. The position alone draws; no button is pressed.
draw() {
    local dwell=$1 cell c r args=()
    shift
    for cell in "$@"; do
        c=${cell%,*}
        r=${cell#*,}
        args+=(mousemove --window "$window" "$(px $((6 * c + 13)))" "$(px $((6 * r + 33)))" sleep "$dwell")
    done
    xdotool "${args[@]}" || fail "xdotool while drawing"
}

# A figure that looks to the right, and one that looks to the left.
figure1=$(cells '
....####.......
...######......
...#.##.#......
...######......
....####.......
.....##........
.##########....
###########....
##.######.#####
##.######.#####
##.######......
...######......
...##..##......
..###..###.....' 8 7)
figure2=$(cells '
.......####....
......######...
......#.##.#...
......######...
.......####....
........##.....
....##########.
....###########
#####.######.##
#####.######.##
......######.##
......######...
......##..##...
.....###..###..' 24 9)

# pad1_edges_and_figure1: with the Start Game cell ($start_cell) on player
# 1's pad, the pad's edges and then player 1's figure; sets figure1_cells and
# grid1, the cells the pad must show now.
pad1_edges_and_figure1() {
    # the pad's edges: x 10, x 300, y 30 and y 210 draw nothing; (11, 31) is
    # cell (0, 0) and (299, 209) cell (48, 29)
    local at=() xy
    for xy in "10 100" "300 100" "100 30" "100 210" "11 31" "299 209"; do
        set -- $xy
        at+=(mousemove --window "$window" "$(px "$1")" "$(px "$2")" sleep 0.05)
    done
    xdotool "${at[@]}" || fail "xdotool on the pad's edges"
    edge_cells="0,0 48,29"
    expect 10 "player 1's pad after its edges" pad1 "$(union $start_cell $edge_cells)"

    read -ra figure1_cells <<<"$figure1"
    draw 0.025 "${figure1_cells[@]}"
    grid1=$(union $start_cell $edge_cells $figure1)
    if ! "$E2E_SCREEN" --quiet check pad1 "$grid1"; then
        log "player 1's figure is not complete yet: drawing it again, slower"
        draw 0.1 "${figure1_cells[@]}"
    fi
}

# pad2_figure2: player 2's figure over player 1's last cell ($last_cell);
# sets figure2_cells and grid2.
pad2_figure2() {
    read -ra figure2_cells <<<"$figure2"
    draw 0.025 "${figure2_cells[@]}"
    grid2=$(union $last_cell $figure2)
    park
    if ! "$E2E_SCREEN" --quiet check pad2 "$grid2"; then
        log "player 2's figure is not complete yet: drawing it again, slower"
        draw 0.1 "${figure2_cells[@]}"
        park
    fi
}

# scores [--differ P1 P2] [--timeout S]: reads both points lines into $p1 $p2.
scores() {
    local read
    read=$("$E2E_SCREEN" --out "$rig_out" --name points "$@" scores) ||
        fail "reading the points lines ($*)"
    p1=${read% *}
    p2=${read#* }
}

# check_points P1 P2 SHOTS: since the last reading ($last1 $last2) only player
# 1 fired, and at most SHOTS of its shots can have landed: each hit on player
# 2 moves 50 points from player 2 to player 1, each block gives player 1
# another 10.
check_points() {
    local d1=$(($1 - last1)) d2=$(($2 - last2)) shots=$3
    if ((d2 > 0 || d2 % 50 != 0 || d1 + d2 < 0 || (d1 + d2) % 10 != 0 || -d2 / 50 > shots)); then
        fail "points went from $last1 and $last2 to $1 and $2 with at most $shots shots of player 1 landing"
    fi
    last1=$1 last2=$2
}

# burst_scores: reads the points after each of player 1's bursts; a suite
# that wants a picture of the battle redefines it.
burst_scores() {
    scores
}

# Player 2's keys; the online suite sends them from the guest's window.
p2_press() {
    press "$@"
}

# Player 1's Up and player 2's X, held together for a moment.
p1_up_p2_down() {
    xdotool keydown Up keydown x sleep 0.1 keyup Up keyup x || fail "xdotool Up and X"
}

# battle_to_victory: the battle from player 2's D to the shot that takes
# player 1 past 999 points, with grid1 and grid2 drawn.
battle_to_victory() {
    # D (player 2's Y) starts the battle and sets player 2 moving up; player 1
    # moves down, the way it has faced since start-up. Both come to rest at the
    # screen's edges: player 1 at y 210, player 2 at y 0.
    p2_press d
    expect 10 "the battle with both characters at rest" battle 210 0 "$grid1" "$grid2" 0 0

    # Player 1 steers with Up (acts on the press) and Down (acts while held),
    # player 2 with X (down) and D (up).
    p1_up_p2_down
    expect 10 "player 1 at the top and player 2 at the bottom" battle 0 210 "$grid1" "$grid2" 0 0
    press Down
    expect 10 "both characters at the bottom" battle 210 210 "$grid1" "$grid2" 0 0

    # Player 2 fires once with C: its shot hits player 1 (+50 and -50) unless a
    # falling block takes it first (+10).
    p2_press c
    scores --differ 0 0 --timeout 10
    log "player 2 fired: points $p1 and $p2"
    case "$p1 $p2" in
    "-50 50" | "0 10") ;;
    *) fail "after one shot of player 2 the points are $p1 and $p2, expected -50 and 50 (or 0 and 10)" ;;
    esac

    # from here on only player 1 fires
    last1=$p1 last2=$p2

    # Player 1 fires with Left: five shots at a time while they cannot win (five
    # may still fly from the burst before, five more follow), then one at a time,
    # each until it has scored, so that no shot of this battle is still in flight
    # when the victory screen comes: a fire press on any screen launches a shot
    # that flies on in the next battle.
    bursts=0
    while ((p1 + 10 * 50 <= 999)); do
        xdotool keydown Left sleep 0.06 keyup Left sleep 0.08 keydown Left sleep 0.06 keyup Left sleep 0.08 \
            keydown Left sleep 0.06 keyup Left sleep 0.08 keydown Left sleep 0.06 keyup Left sleep 0.08 \
            keydown Left sleep 0.06 keyup Left || fail "xdotool Left"
        bursts=$((bursts + 1))
        burst_scores
        # up to five shots of the burst before may still have been flying
        check_points "$p1" "$p2" 10
        log "burst $bursts: points $p1 and $p2"
        ((bursts < 40)) || fail "player 1 fired 40 bursts and has only $p1 points"
    done
    # let the bursts' last shots land
    while "$E2E_SCREEN" --quiet scores --differ "$p1" "$p2" --timeout 1.5 >"$rig_out/reading"; do
        read -r p1 p2 <"$rig_out/reading"
        check_points "$p1" "$p2" 5
    done
    log "bursts over: points $p1 and $p2"

    singles=0
    won=
    while [ -z "$won" ]; do
        press Left
        singles=$((singles + 1))
        ((singles <= 40)) || fail "player 1 fired 40 single shots and has only $p1 points"
        # the shot either scores (the character or a block stands in its way at
        # y 225) or ends the battle
        for i in $(seq 50); do
            if "$E2E_SCREEN" --quiet check victory 1; then
                # only a shot that takes player 1 past 999 ends the battle
                ((p1 + 50 > 999)) || fail "the victory screen came with player 1 at $p1 points before the last shot"
                won=yes
                break
            fi
            if "$E2E_SCREEN" --quiet scores --differ "$p1" "$p2" --timeout 0.1 >"$rig_out/reading"; then
                read -r p1 p2 <"$rig_out/reading"
                check_points "$p1" "$p2" 1
                log "single shot $singles: points $p1 and $p2"
                # the pass that passes 999 still presents its battle frame
                ((p1 <= 999)) || won=yes
                break
            fi
        done
        [ -n "$won" ] || ((i < 50)) || fail "waiting for player 1's single shot $singles to score or to win (about 10 s)"
    done
    log "victory after $bursts bursts and $singles single shots"
}

# look LABEL NAME SCENE...: waits until the window shows the scene (drawn by
# the game's primitives) and keeps that look as $rig_out/LABEL-NAME.ppm.
look() {
    local label=$1 name=$2
    shift 2
    expect 20 "$name ($label)" --save "$rig_out/$label-$name.ppm" "$@"
}

# play_screens LABEL: one run of the program just started, through the
# menu, both text screens with their back button, both pads and player 1's
# X, keeping each of $SCREEN_FRAMES as $rig_out/LABEL-NAME.ppm; then closes
# the window. tests/web/frames.js plays the same into the web program.
SCREEN_FRAMES="menu info menu-again credits pad-first pad pad2"
play_screens() {
    local label=$1 t0=${EPOCHREALTIME/./}
    find_window
    park
    look "$label" menu menu "$PARK_X" "$PARK_Y"
    move 90 115
    look "$label" info info
    move 260 215
    look "$label" menu-again menu 260 215
    move 90 145
    look "$label" credits credits
    move 260 215
    expect 20 "the menu ($label)" menu 260 215
    move 90 85
    look "$label" pad-first pad1 13,9
    move 100 100
    look "$label" pad pad1 "13,9 15,11"
    # player 1's last position marks the same cell on player 2's pad
    press x
    look "$label" pad2 pad2 15,11
    "$E2E_WM_CLOSE" "$window" || fail "closing the window ($label)"
    log "$label run: $(( (${EPOCHREALTIME/./} - t0) / 1000 )) ms"
}
