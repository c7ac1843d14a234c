#!/usr/bin/env bash
# Smoke test of the real program on an X server with no window manager: View > Full Screen (Ctrl+Shift+F)
# covers the screen, Escape does nothing while a control has the focus, and after "Hide" Escape gives the
# window back the bounds it had. Exits 77 (skipped) when Xvfb, xdotool or xwininfo is not installed.
set -u
source "$(dirname "$0")/../support/stop_program.sh"
program=${1:?usage: xvfb_smoke.sh path/to/zenthra}

for tool in xvfb-run xdotool xwininfo; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
if [ ! -x "$program" ]; then
    echo "FAIL: no program at $program"
    exit 1
fi

screen_w=1024
screen_h=768
if [ -z "${ZENTHRA_SMOKE_IN_XVFB:-}" ]; then
    export ZENTHRA_SMOKE_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 ${screen_w}x${screen_h}x24" "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
"$program" &
pid=$!
trap 'stop_program "$pid" 20' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# The program's visible top-level window.
window() { xdotool search --onlyvisible --name '^Zenthra$' 2>/dev/null | tail -n 1; }

# "left top width height" of the window, frame included (there is no window manager, so no frame of its own).
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                             /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}

# Polls (every 0.1 s, at most 10 s) until the window's geometry is $1; prints the last one seen.
wait_for_geometry() {
    local want=$1 got="" id
    for _ in $(seq 100); do
        id=$(window)
        if [ -n "$id" ]; then
            got=$(geometry "$id")
            if [ "$got" = "$want" ]; then
                echo "$got"
                return 0
            fi
        fi
        sleep 0.1
    done
    echo "$got"
    return 1
}

# Gives the window the keyboard, as a window manager would on a click, then types.
type_keys() {
    local id
    id=$(window)
    xdotool windowfocus --sync "$id" && xdotool key --clearmodifiers "$@"
}

id=""
for _ in $(seq 200); do
    id=$(window)
    [ -n "$id" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
    sleep 0.1
done
[ -n "$id" ] || fail "no window named Zenthra appeared"
before=$(geometry "$id")
echo "window: $before"

type_keys ctrl+shift+f
got=$(wait_for_geometry "0 0 $screen_w $screen_h") || fail "Ctrl+Shift+F: expected full screen 0 0 $screen_w $screen_h, got $got"
echo "full screen: $got"

# The track list has the focus: Escape is its key, and the window stays full screen.
type_keys Escape
sleep 0.5
got=$(geometry "$(window)")
[ "$got" = "0 0 $screen_w $screen_h" ] || fail "Escape with a control focused left full screen: $got"

# "Hide" sits on the options panel, at the same place of the window now that the menu is gone.
xdotool mousemove 554 105 click 1
sleep 0.5
type_keys Escape
got=$(wait_for_geometry "$before") || fail "Escape after Hide: expected $before, got $got"
echo "after Hide and Escape: $got"

kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "PASS"
