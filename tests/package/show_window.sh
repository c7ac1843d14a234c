#!/usr/bin/env bash
# Starts a Zenthra program on its own Xvfb display with no window manager and has the window probe check that
# its window shows the built-in backdrop and a pulsing phrase (and save the view when asked).
#   show_window.sh <program: a path, or a name looked up on the PATH> <window probe> [--save picture.png]
# With ZENTHRA_MAPS_OUT set, copies the program's memory map there once the window is right.
# Exits 0 when the window is right, 1 when not, 77 (skipped) when Xvfb or xwininfo is not installed.
set -u
source "$(dirname "$0")/../support/stop_program.sh"
source "$(dirname "$0")/../support/xvfb.sh"
program=${1:?usage: show_window.sh program probe [--save picture.png]}
probe=${2:?usage: show_window.sh program probe [--save picture.png]}
shift 2

for tool in Xvfb xwininfo; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
if ! command -v "$program" >/dev/null 2>&1; then
    echo "FAIL: no program $program"
    exit 1
fi

scratch=$(mktemp -d)
pid=""
stop() {
    if [ -n "$pid" ]; then
        stop_program "$pid" 30
    fi
    stop_xvfb
    rm -rf "$scratch"
}
trap stop EXIT
start_xvfb "$scratch" || { echo "FAIL: Xvfb did not start"; exit 1; }
export QT_QPA_PLATFORM=xcb
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
"$program" &
pid=$!

# The program's top-level window: named "Zenthra" and of the class "Zenthra" (Qt's hidden helper windows
# have no class).
window() {
    xwininfo -root -children 2>/dev/null | awk '/"Zenthra": \("zenthra" "Zenthra"\)/ {print $1; exit}'
}
id=""
for _ in $(seq 200); do
    id=$(window)
    [ -n "$id" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "FAIL: $program ended before showing its window"; exit 1; }
    sleep 0.1
done
[ -n "$id" ] || { echo "FAIL: no window named Zenthra appeared"; exit 1; }
echo "window $id: $(xwininfo -id "$id" | awk '/-geometry/ {print $2}')"

"$probe" "$id" "$@" || exit 1
kill -0 "$pid" 2>/dev/null || { echo "FAIL: $program ended while it was looked at"; exit 1; }
# The files the running program has mapped (libraries, plug-ins, fonts), for a caller that checks where they
# come from.
if [ -n "${ZENTHRA_MAPS_OUT:-}" ]; then
    cp "/proc/$pid/maps" "$ZENTHRA_MAPS_OUT" || { echo "FAIL: cannot read the program's maps"; exit 1; }
fi
echo "PASS: $program shows its window with the backdrop and a pulsing phrase"
