# A page that hosts, driven from a script of the e2e rig (sourced after
# rig.sh and online.sh): online_host.js in a coprocess, one command a line.
# Player 1's input goes to the page: the rig's xdotool calls for the host's
# window become the page's commands, while as_guest's go to the guest's X
# server (set guest_display to it).
online_page_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$online_page_dir/page_commands.sh"

# start_page URL: the page at URL (index.html#host at the relay) through
# online_host.js; sets room_code once it has its room.
start_page() {
    coproc PAGE { WEB_PAGE_URL=$1 WEB_LIMIT=$((rig_limit - 10)) exec "${ORPHAN_GUARD[@]}" node \
        "$online_page_dir/online_host.js" 2>&1; }
    rig_more_pids+=("$PAGE_PID")
    page_in=${PAGE[1]}
    page_out=${PAGE[0]}
    page_answer
    case "$page_reply" in
    room\ *) room_code=${page_reply#room } ;;
    *) fail "the page did not open a room: $page_reply" ;;
    esac
}

on_guest=
as_guest() {
    local on_guest=yes
    local -x DISPLAY=$guest_display E2E_WINDOW=$guest_window
    local window=$guest_window game_pid=$guest_pid
    "$@"
}
xdotool() {
    if [ -n "$on_guest" ]; then
        command xdotool "$@"
        return
    fi
    while [ $# -gt 0 ]; do
        case "$1" in
        mousemove)
            [ "$2" = --window ] && shift 2
            page move $(($2 / K)) $(($3 / K))
            shift 3 ;;
        keydown) page down "$2"; shift 2 ;;
        keyup) page up "$2"; shift 2 ;;
        key)
            local keys=(${2//+/ }) k
            for k in "${keys[@]}"; do page down "$k"; done
            for k in "${keys[@]}"; do page up "$k"; done
            shift 2 ;;
        sleep) sleep "$2"; shift 2 ;;
        *) fail "online_page.sh: no page command for xdotool $1" ;;
        esac
    done
}

# (the rig's own xdotool calls that start the guest are the guest's X
# server's)
guest_start() {
    local on_guest=yes
    start_guest
}
