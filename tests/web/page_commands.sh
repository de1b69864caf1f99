# Talking to a page's driver (a node script of tests/web in a coprocess, its
# standard input $page_in, its output $page_out): one command a line, each
# answered by a line that starts with @. Sourced after the e2e rig.

# page_answer: the page's next answer line (@...), its log lines logged
page_answer() {
    local line
    while IFS= read -r -t 60 line <&"$page_out"; do
        case "$line" in
        @*) page_reply=${line#@}; return 0 ;;
        *) echo "    page: $line" ;;
        esac
    done
    fail "no answer from the page (its driver ended or hung)"
}

# page COMMAND...: one command to the page, which must answer ok.
page() {
    echo "$*" >&"$page_in" || fail "the page has gone (sending '$*')"
    page_answer
    [ "${page_reply%% *}" = ok ] || fail "the page: $* -> ${page_reply#fail }"
}
