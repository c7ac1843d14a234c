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
