# Sourced by the scripts that drive the real program from outside.
#
# poll SECONDS COMMAND...: runs the command every 0.2 s until it succeeds (0) or SECONDS have passed (1).
poll() {
    local seconds=$1
    shift
    local end=$((SECONDS + seconds))
    while true; do
        "$@" && return 0
        [ $SECONDS -ge $end ] && return 1
        sleep 0.2
    done
}

# skip REASON...: the check cannot run here; says why and exits 77, CTest's skip.
skip() {
    echo "SKIP: $*"
    exit 77
}

# fail REASON...: says what went wrong and exits 1. Once the script has its scratch folder and its X server
# ($scratch, $DISPLAY), the screen is saved first with the screen probe ($probe), to
# $TMPDIR/zenthra-$check.png; $check names the check in both.
fail() {
    echo "FAIL ($check): $*"
    if [ -n "${scratch:-}" ] && [ -n "${DISPLAY:-}" ]; then
        local shot="${TMPDIR:-/tmp}/zenthra-$check.png"
        "$probe" save "$shot" 2>/dev/null && echo "screen saved to $shot"
    fi
    exit 1
}
