#!/usr/bin/env bash
# The real program on a desktop with a window manager and a panel, on its own Xvfb display, driven with
# xdotool and read with xwininfo, xprop and screenshots:
#   desktop_smoke.sh openbox|xfwm4|icewm|mutter|weston <program> <zenthra_screen_probe> [scale]
# openbox (with tint2), xfwm4 (with xfce4-panel), icewm (with its task bar) and mutter (a large desktop's own
# window manager, on its own, where only the bounds are read): the phrase label follows its rule (top = window height div 2 - 50, width =
# window width - 250, frame included) at first show, in full screen and after each return; full screen covers
# every pixel of the screen, panel included; Escape gives back the window's bounds with its frame, three times
# in a row, the first time entered with the "Full Screen" button and left after "Hide"; a window maximised by
# the window manager comes back from full screen as a normal window with the maximised bounds. weston
# (Wayland, shown in a window of the X server so that xdotool can type into it): the program starts, goes
# full screen over the whole output and comes back.
# With a scale of 2 (openbox, xfwm4 and icewm), the program runs with QT_SCALE_FACTOR=2 on a screen twice as
# large each way, and only the bounds are checked, in the screen's pixels: full screen and Escape give back
# the client area and the window with its frame exactly, three times in a row, then once more after the
# window was moved by one pixel, then once more maximised (back maximised). A frame edge one pixel wide is
# half a pixel of the program's. Weston at scale 2 runs its output at scale 2, as a Wayland desktop set to
# that scale does (the program takes its scale from the output): the same steps, in the output's pixels,
# with the picture seen to reach every edge of the output in full screen instead of the phrase read.
# Exits 77 (skipped), with the reason, when the desktop cannot start here.
set -u
[ -n "${ZENTHRA_SMOKE_TRACE:-}" ] && set -x
source "$(dirname "$0")/../support/stop_program.sh"
source "$(dirname "$0")/../support/poll.sh"
usage="usage: desktop_smoke.sh openbox|xfwm4|icewm|mutter|weston program probe [scale]"
desktop=${1:?$usage}
program=${2:?$usage}
probe=${3:?$usage}
scale=${4:-1}
run=$desktop
[ "$scale" = 1 ] || run=$desktop-scale$scale
check=desktop-$run

case $desktop in
openbox) needed="openbox tint2" ;;
xfwm4) needed="xfwm4 xfce4-panel" ;;
icewm) needed="icewm" ;;
mutter) needed="mutter" ;;
weston) needed="weston" ;;
*) echo "unknown desktop $desktop"; exit 2 ;;
esac
case $desktop/$scale in
openbox/[12] | xfwm4/[12] | icewm/[12] | mutter/1 | weston/[12]) ;;
*) echo "no scale $scale for $desktop"; exit 2 ;;
esac
for tool in Xvfb xdotool xwininfo xprop wmctrl dbus-daemon $needed; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[ -x "$program" ] || fail "no program at $program"
program=$(realpath "$program")
probe=$(realpath "$probe")

# The screen in its own pixels; the program sees one of 1920 x 1080 at every scale.
screen_w=$((1920 * scale))
screen_h=$((1080 * scale))

# Everything the desktop and the program write goes to a scratch home; the program runs from a scratch copy
# whose phrase list and backdrop picture the probe reads back.
scratch=$(mktemp -d)
pids=()
program_pid=""
stop() {
    # A second signal (a CTest timeout after a pkill, say) would end the script here, leaving the rest running.
    trap '' INT TERM
    [ -n "$program_pid" ] && stop_program "$program_pid" 30
    local i
    # A desktop program that does not end on SIGTERM is killed, so the check always ends.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        stop_program "${pids[i]}" 30
    done
    rm -rf "$scratch"
}
trap stop EXIT
trap 'exit 1' INT TERM
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_CACHE_HOME=$scratch/home/.cache
export XDG_DATA_HOME=$scratch/home/.local/share XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$scratch/app/messages" "$scratch/app/images" "$scratch/app/sounds"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$program" "$scratch/app/zenthra"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
# The desktop's toolkit programs would start an accessibility bus that outlives the check.
export NO_AT_BRIDGE=1


# Our own X server, on a display number it picks itself. Weston's output is a window of it, with room below
# for the pointer to enter the output from outside, as weston follows the pointer only once it has entered.
xvfb_h=$screen_h
[ "$desktop" = weston ] && xvfb_h=$((screen_h + 100))
Xvfb -displayfd 3 -screen 0 "${screen_w}x${xvfb_h}x24" -nolisten tcp 3>"$scratch/display" 2>/dev/null &
pids+=($!)
poll 20 test -s "$scratch/display" || skip "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$scratch/display")"
# A session bus of our own (the desktop's programs would start one that outlives the test). It stays this
# script's child, as everything else started here, so that it ends with the test even when CTest's timeout
# kills the test's processes: dbus-launch's bus leaves its parent, and outlived such a test.
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$scratch/bus" 2>/dev/null &
pids+=($!)
poll 20 test -s "$scratch/bus" || skip "dbus-daemon cannot start a session bus"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$scratch/bus")
export DBUS_SESSION_BUS_ADDRESS
"$probe" phrase "$scratch/app/messages/probe.txt" && "$probe" backdrop "$scratch/app/images/plain.bmp" ||
    fail "the probe cannot write the phrase list and the picture"

# Waits for an X window manager to take charge of the screen.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
# Waits for a window of the given class to be mapped.
mapped() { [ -n "$(xdotool search --onlyvisible --class "$1" 2>/dev/null | head -n 1)" ]; }
# Starts a desktop program (logging to $3) and waits up to $1 seconds for the check $2. A program that ends
# before the check holds is started again, twice at most: on a loaded machine, with other checks' X servers
# coming and going, a window manager now and then fails to reach a server that answers a moment later.
launch() {
    local seconds=$1 check=$2 log=$3
    shift 3
    local pid end
    for _ in 1 2 3; do
        "$@" >>"$log" 2>&1 &
        pid=$!
        pids+=("$pid")
        end=$((SECONDS + seconds))
        while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $end ]; do
            $check && return 0
            sleep 0.2
        done
        $check && return 0
        kill -0 "$pid" 2>/dev/null && return 1 # running, but not ready in time
    done
    return 1
}
case $desktop in
openbox)
    launch 30 wm_running "$scratch/wm.log" openbox || { tail -n 5 "$scratch/wm.log"; skip "openbox did not start"; }
    launch 30 "mapped tint2" "$scratch/panel.log" tint2 || { tail -n 5 "$scratch/panel.log"; skip "tint2 did not start"; }
    ;;
xfwm4)
    launch 30 wm_running "$scratch/wm.log" xfwm4 --compositor=off ||
        { tail -n 5 "$scratch/wm.log"; skip "xfwm4 did not start"; }
    launch 30 "mapped xfce4-panel" "$scratch/panel.log" xfce4-panel ||
        { tail -n 5 "$scratch/panel.log"; skip "xfce4-panel did not start"; }
    ;;
icewm)
    launch 30 wm_running "$scratch/wm.log" icewm || { tail -n 5 "$scratch/wm.log"; skip "icewm did not start"; }
    poll 30 mapped '^TaskBar$' || { tail -n 5 "$scratch/wm.log"; skip "icewm showed no task bar"; }
    ;;
mutter)
    # The window manager alone, without the rest of its desktop's session.
    launch 30 wm_running "$scratch/wm.log" mutter --x11 --replace ||
        { tail -n 5 "$scratch/wm.log"; skip "mutter did not start without its desktop's session"; }
    ;;
weston)
    printf '[core]\nidle-time=0\n[shell]\nbackground-color=0xff000000\n' >"$XDG_CONFIG_HOME/weston.ini"
    # The X window is the output's size in its own pixels; weston counts its output's size in its scale's.
    weston --backend=x11-backend.so --use-pixman --width=1920 --height=1080 --scale=$scale --socket=zenthra-smoke \
        >"$scratch/wm.log" 2>&1 &
    pids+=($!)
    compositor() { xdotool search --onlyvisible --class '^Weston Compositor$' 2>/dev/null | head -n 1; }
    weston_running() { [ -S "$XDG_RUNTIME_DIR/zenthra-smoke" ] && [ -n "$(compositor)" ]; }
    poll 30 weston_running ||
        { tail -n 5 "$scratch/wm.log"; skip "weston did not start"; }
    ;;
esac
echo "$desktop is running on $DISPLAY"

cd "$scratch/app"
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} QT_LOGGING_RULES='qt.qpa.*=false'
if [ "$desktop" = weston ]; then
    QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=zenthra-smoke ./zenthra &
else
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale ./zenthra &
fi
program_pid=$!
running() { kill -0 "$program_pid" 2>/dev/null || fail "the program ended"; }

# Moves the pointer to a point of the screen and clicks there, then out of the way to the screen's bottom
# left corner (a pointer resting on a control would bring up its hint). Weston draws the pointer on its
# output where it was last seen there, which ends above that corner: it passes through the middle of the
# screen, where the phrase label lies in full screen, on the way.
# IceWM raises its task bar, and takes the keyboard, under a pointer at the screen's bottom edge even over a
# full-screen window: there the pointer rests at the left edge's middle instead.
rest_y=$((xvfb_h - 1))
[ "$desktop" = icewm ] && rest_y=$((screen_h / 2))
click() {
    xdotool mousemove "$1" "$2" click 1 mousemove $((screen_w / 2)) $((screen_h / 2)) mousemove 1 $rest_y
}

if [ "$desktop" = weston ]; then
    # The output is weston's window on the X server: keys typed go to the Wayland window weston has
    # activated, the newest. Weston's background is black (its panel runs across the top).
    xdotool windowfocus --sync "$(compositor)" mousemove 1 $((xvfb_h - 1)) || fail "cannot give the keyboard to weston"
    below_panel="0 $((40 * scale)) $screen_w $((screen_h - 40 * scale))"
    appeared() {
        local w
        read -r _ _ w _ <<<"$("$probe" unlike $below_panel 000000 2>/dev/null)"
        [[ $w =~ ^[0-9]+$ ]] && [ "$w" -ge 500 ]
    }
    poll 60 appeared || { running; fail "no window appeared on the output"; }
    echo "window shown: $("$probe" unlike $below_panel 000000 2>/dev/null)"
    # Full screen: the picture's panel reaches across the whole output, where a normal window is 862 wide.
    xdotool key --clearmodifiers ctrl+shift+f
    across() {
        [ "$("$probe" unlike 0 $((screen_h - 3)) $screen_w 1 000000 2>/dev/null)" = "0 $((screen_h - 3)) $screen_w 1" ]
    }
    poll 30 across || fail "Ctrl+Shift+F: the window does not reach across the output"
    # The plain picture (the picture list lies at the same place of the screen in full screen), then Hide.
    click $((374 * scale)) $((89 * scale))
    poll 20 "$probe" picture 0 0 $screen_w $screen_h >/dev/null 2>&1 ||
        fail "a click on the picture list showed no plain backdrop"
    click $((554 * scale)) $((105 * scale))
    if [ "$scale" = 1 ]; then
        # Weston draws its own pointer and leaves it where it last saw it in its window: on a busy machine,
        # now and then the bottom-left corner, where the pointer leaves the window to rest below it. That
        # corner's few pixels are the pointer's, not the program's.
        poll 20 "$probe" covers 0 0 $screen_w $screen_h 0 $((screen_h - 1)) >/dev/null 2>&1 ||
            fail "full screen does not cover the output: $("$probe" covers 0 0 $screen_w $screen_h 0 $((screen_h - 1)) 2>/dev/null)"
    else
        # The phrase's letters are read at scale 1 only: here the picture reaches every edge of the output
        # within the picture panel's bevel (a pixel of the program's), and above the phrase (whose label's
        # top is at 490 of the program's pixels) nothing else shows, the panel's place included.
        inside="$scale $scale $((screen_w - 2 * scale)) $((screen_h - 2 * scale))"
        whole_picture() { [ "$("$probe" picture 0 0 $screen_w $screen_h 2>/dev/null)" = "$inside" ]; }
        above_phrase="$scale $scale $((screen_w - 2 * scale)) $((480 * scale))"
        plain_above() { [ "$("$probe" unlike $above_phrase 286e5a 2>/dev/null)" = "nothing within the rectangle" ]; }
        poll 20 whole_picture ||
            fail "full screen: the picture is at $("$probe" picture 0 0 $screen_w $screen_h 2>/dev/null), not $inside"
        poll 20 plain_above || fail "full screen: something else at $("$probe" unlike $above_phrase 286e5a 2>/dev/null)"
    fi
    echo "full screen covers the output $screen_w x $screen_h"
    xdotool key --clearmodifiers Escape
    # Back in a window, the picture fills the picture's panel of 862 x 492 within its bevel, and stays so.
    back() {
        [ "$("$probe" picture 0 0 $screen_w $screen_h 2>/dev/null | cut -d' ' -f3-)" = "$((860 * scale)) $((490 * scale))" ]
    }
    stays_back() { back && sleep 1 && back; }
    poll 30 stays_back ||
        fail "Escape: the picture is at $("$probe" picture 0 0 $screen_w $screen_h 2>/dev/null), not $((860 * scale)) x $((490 * scale))"
    echo "back at its size: picture at $("$probe" picture 0 0 $screen_w $screen_h 2>/dev/null)"
    running
    echo "PASS ($run)"
    exit 0
fi

# The program's visible top-level window.
window() { xdotool search --onlyvisible --name '^Zenthra$' 2>/dev/null | tail -n 1; }
# "x y w h" of the client area (menu included) on the screen.
client() {
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                                         /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}
# "x y w h" of the whole window with the frame the window manager put around it.
bounds() {
    local id=$1 c l r t b
    read -r -a c <<<"$(client "$id")"
    IFS=', ' read -r l r t b <<<"$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p')"
    echo "$((c[0] - ${l:-0})) $((c[1] - ${t:-0})) $((c[2] + ${l:-0} + ${r:-0})) $((c[3] + ${t:-0} + ${b:-0}))"
}
framed() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '= *[0-9]'; }

id=""
find_window() { id=$(window); [ -n "$id" ]; }
poll 60 find_window || { running; fail "no window named Zenthra appeared"; }
poll 30 framed "$id" || fail "$desktop put no frame around the window"

# The bounds once they have held still for a second: the window manager may place the window in steps.
settled=""
settle() {
    local last="" same=0 now
    for _ in $(seq 150); do
        id=$(window)
        now=$([ -n "$id" ] && bounds "$id")
        if [ -n "$now" ] && [ "$now" = "$last" ]; then
            same=$((same + 1))
            [ $same -ge 5 ] && { settled=$now; return 0; }
        else
            same=0
        fi
        last=$now
        sleep 0.2
    done
    settled=$last
    return 1
}
settle || fail "the window did not settle: $settled"
before=$settled
before_client=$(client "$id")
echo "window with its frame: $before, client area: $before_client"

# Polls the probe until the label lies where the rule puts it for a window of the given size, frame included.
label_where() { # client-x client-y client-w client-h
    [ "$("$probe" label "$@" 2>/dev/null)" = "$expected" ]
}
check_label() { # what, window width, window height, client area
    local what=$1 w=$2 h=$3
    shift 3
    expected="top $((h / 2 - 50)) width $((w - 250)) left 81"
    poll 20 label_where "$@" || fail "$what: label at $("$probe" label "$@" 2>/dev/null), the rule gives $expected"
    echo "$what: label $expected"
}

# The window has the keyboard: keys typed go to it.
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(window)" ]; }
type_key() {
    poll 20 active || fail "the window does not have the keyboard (before $1)"
    xdotool key --clearmodifiers "$1"
}

# The label and the screen are read at scale 1 only (the probe draws the phrase's letters at that scale), and
# not under mutter, whose compositor shows the window's new contents a frame or more behind: there the
# bounds alone are checked.
reads_screen=0
[ "$scale" = 1 ] && [ "$desktop" != mutter ] && reads_screen=1
# The plain picture: the first line of the picture list, below the menu bar (the client area is 862 x 492
# below it at first show).
if [ "$reads_screen" = 1 ]; then
    read -r cx cy cw ch <<<"$before_client"
    menu=$((ch - 492))
    click $((cx + 374)) $((cy + menu + 89))
    has_picture() { "$probe" picture "$cx" "$cy" "$cw" "$ch" >/dev/null 2>&1; }
    poll 20 has_picture || fail "a click on the picture list showed no plain backdrop"
    read -r _ _ bw bh <<<"$before"
    check_label "first show" "$bw" "$bh" $(client "$id")
fi

# Full screen and back with Escape: the window is where it was before, to the pixel.
full_screen_and_back() {
    local round=$1
    if [ "$round" = 1 ]; then
        # The "Full Screen" button on the options panel, below the menu bar.
        local bx by bw_ bh_ menu_h
        read -r bx by bw_ bh_ <<<"$(client "$id")"
        menu_h=$((bh_ - 492 * scale))
        click $((bx + (319 + 360 + 44) * scale)) $((by + menu_h + (8 + 14 + 28) * scale))
    else
        type_key ctrl+shift+f
    fi
    is_full() { id=$(window); [ -n "$id" ] && [ "$(client "$id")" = "0 0 $screen_w $screen_h" ]; }
    poll 20 is_full || fail "round $round, full screen: the client area is $(client "$(window)")"
    full_state() { xprop -id "$id" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_FULLSCREEN; }
    poll 20 full_state || fail "round $round: the window is not in the desktop's full-screen state"
    [ "$reads_screen" = 1 ] && check_label "round $round, full screen" $screen_w $screen_h 0 0 $screen_w $screen_h
    if [ $round = 1 ]; then
        # "Hide" sits on the options panel; with the controls hidden, Escape is the window's.
        click $((554 * scale)) $((105 * scale))
    fi
    if [ "$reads_screen" = 1 ]; then
        poll 20 "$probe" covers 0 0 $screen_w $screen_h >/dev/null 2>&1 ||
            fail "round $round: full screen leaves pixels: $("$probe" covers 0 0 $screen_w $screen_h 2>/dev/null)"
        echo "round $round, full screen covers the screen $screen_w x $screen_h"
    fi

    type_key Escape
    same_bounds() { id=$(window); [ -n "$id" ] && framed "$id" && [ "$(bounds "$id")" = "$before" ]; }
    poll 20 same_bounds || fail "round $round, Escape: the window is at $(bounds "$(window)"), it was at $before"
    settle || fail "round $round: the window did not settle: $settled"
    [ "$settled" = "$before" ] || fail "round $round, Escape: the window settled at $settled, it was at $before"
    # A window that was maximised comes back with a normal window's frame: only its bounds are the same.
    [ -z "$before_client" ] || [ "$(client "$id")" = "$before_client" ] ||
        fail "round $round, Escape: the client area is at $(client "$id"), it was at $before_client"
    echo "round $round, back: $settled, client area $(client "$id")"
    if [ "$reads_screen" = 1 ]; then
        check_label "round $round, back" "$bw" "$bh" $(client "$id")
    fi
}
for round in 1 2 3; do
    full_screen_and_back $round
done
if [ "$scale" != 1 ]; then
    # A window moved by hand may lie at any pixel of the screen: one pixel right and down, its frame lies at
    # an odd pixel, which no whole pixel of the program's names, where its client area lay at one before.
    read -r cx cy _ _ <<<"$before_client"
    xdotool windowmove "$id" $((cx + 1)) $((cy + 1)) || fail "cannot move the window"
    settle || fail "the window did not settle after a move: $settled"
    [ "$settled" != "$before" ] || fail "the window did not move from $before"
    before=$settled
    before_client=$(client "$id")
    echo "moved by a pixel: $before, client area: $before_client"
    full_screen_and_back 4
fi

# Maximised by the window manager, then full screen and back: a normal window again, with the maximised
# bounds saved at entry, frame included (the normal frame is not the maximised window's). At a scale other
# than 1 a normal window's size goes in steps of the program's pixels, which the maximised bounds need not
# be: there the window is maximised again, with the same bounds.
maximised() { xprop -id "$id" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_MAXIMIZED_VERT; }
wmctrl -i -r "$id" -b add,maximized_vert,maximized_horz || fail "wmctrl cannot maximise the window"
poll 20 maximised || fail "the window manager did not maximise the window"
normal=$before
settle || fail "the maximised window did not settle: $settled"
[ "$settled" != "$normal" ] || fail "maximised, the window is still at $normal"
before=$settled
# Maximised again, the window has the maximised window's frame again, and so its client area.
before_client=""
[ "$scale" = 1 ] || before_client=$(client "$id")
read -r _ _ bw bh <<<"$before"
echo "maximised: $before"
full_screen_and_back maximised
if [ "$scale" = 1 ]; then
    ! maximised || fail "back from full screen, the window is maximised again"
else
    maximised || fail "back from full screen, the window is not maximised again"
fi
running
echo "PASS ($run)"
