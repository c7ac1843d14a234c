# shellcheck shell=bash
# Sourced by the scripts that start the real program under an X server of their own.
#
# start_xvfb SCRATCH: starts Xvfb on a display number it picks itself and writes down in SCRATCH once it
# accepts clients, so that several checks can run at once; exports DISPLAY and sets xvfb_pid. Returns 1 when
# the server did not start. stop_xvfb ends it again.
start_xvfb() {
    local scratch=$1
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$scratch/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$scratch/display" ] || return 1
    DISPLAY=":$(head -n 1 "$scratch/display")"
    export DISPLAY
}

stop_xvfb() {
    [ -n "${xvfb_pid:-}" ] || return 0
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
}
