#!/usr/bin/env bash
# Tests the Windows build made by scripts/build-windows.sh, under Wine, on an X server and a sound server of
# its own:
#  - the unit tests that need no window (phrase files, pulse, colours, decoders, mixer), cross-built, run by
#    ctest through Wine;
#  - the executable's resources: the program's icon and its version information;
#  - the real zenthra.exe, run from a folder whose name is not in any ANSI code page, driven with xdotool and
#    read with xwininfo, screenshots and the sound server's monitor: the window appears with its title and a
#    client area of 862 x 492 under its menu; the picture chosen fills it; the phrase label swells; Full
#    Screen then Escape gives the bounds back; the start-up track is heard and so is a track added through the
#    open dialog; File > Exit ends the program with status 0;
#  - the installer, for the user and for everyone: installed silently, the installed program starts and
#    makes %LOCALAPPDATA%\Zenthra with the samples, and the uninstaller removes the program, its Start-menu
#    entry and its uninstall key and leaves that folder.
# Exits 77 (skipped), saying why, when Wine or the build cannot be had.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${ZENTHRA_WINDOWS_OUT:-$root/build-windows}"
[ -n "${ZENTHRA_SMOKE_TRACE:-}" ] && set -x
source "$root/tests/support/stop_program.sh"
source "$root/tests/support/poll.sh"

check=windows # skip and fail (tests/support/poll.sh) name it
pass() { echo "ok: $*"; }

for tool in wine wineserver Xvfb openbox xdotool xwininfo xprop pulseaudio pactl parec python3 wrestool icotool; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/build-windows.sh and scripts/install-deps.sh install it)"
done
[ -f "$out/Zenthra/zenthra.exe" ] || skip "no Windows build in $out: run scripts/build-windows.sh first"
probe="$out/host-tools/tests/smoke/zenthra_screen_probe"
if [ ! -x "$probe" ]; then
    cmake --build "$out/host-tools" --target zenthra_screen_probe >/dev/null || fail "cannot build the screen probe"
fi
prefix="$(cat "$out/prefix" 2>/dev/null)"

scratch=$(mktemp -d)
pids=() helpers=()
# The servers started here that are no longer running, for a message.
ended() {
    local i
    for i in "${!pids[@]}"; do kill -0 "${pids[i]}" 2>/dev/null || echo -n " ${helpers[i]}"; done
}
program_pid=""
stop() {
    [ -n "$program_pid" ] && stop_program "$program_pid" 30
    WINEPREFIX="$scratch/wine" wineserver -k 2>/dev/null
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        stop_program "${pids[i]}" 30
    done
    rm -rf "$scratch"
}
trap stop EXIT
trap 'exit 1' INT TERM
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER


# --- An X server with a window manager. ---
screen_w=1920 screen_h=1080
Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp 3>"$scratch/display" 2>/dev/null &
pids+=($!) helpers+=(Xvfb)
poll 20 test -s "$scratch/display" || skip "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$scratch/display")"
openbox >"$scratch/wm.log" 2>&1 &
pids+=($!) helpers+=(openbox)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
poll 30 wm_running || skip "openbox did not start"

# --- A sound server of our own whose only output is a null sink, heard through its monitor. ---
printf '%s\n' "load-module module-native-protocol-unix socket=$scratch/pulse.socket auth-anonymous=1" \
    "load-module module-null-sink sink_name=zenthra_null rate=44100 channels=2" "set-default-sink zenthra_null" \
    >"$scratch/default.pa"
echo "autospawn = no" >"$scratch/client.conf"
pulseaudio -n -F "$scratch/default.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --log-target=stderr >"$scratch/pulse.log" 2>&1 &
pids+=($!) helpers+=(pulseaudio)
export PULSE_SERVER="unix:$scratch/pulse.socket" PULSE_CLIENTCONFIG="$scratch/client.conf"
poll 20 pactl info >/dev/null 2>&1 || { tail -n 5 "$scratch/pulse.log"; skip "the private sound server did not start"; }

# --- A Wine prefix of our own, set to Windows 10 (Wine says Windows 7 otherwise, and Qt believes it). ---
export WINEPREFIX="$scratch/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >"$scratch/wineboot.log" 2>&1 || {
    status=$?
    tail -n 5 "$scratch/wineboot.log"
    gone="$(ended)"
    skip "Wine cannot make a prefix (wineboot ended with status $status; servers gone:${gone:- none})"
}
wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1 || fail "cannot set the prefix to Windows 10"
# Qt's test programs log to the debugger unless a console is attached (none under Wine) or the environment
# says otherwise; Wine does not hand QT_ variables on from the Unix environment, so the prefix's own says it.
wine reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f >/dev/null 2>&1 || fail "cannot set the prefix's environment"
wineserver -w
# The folder a variable of the prefix's environment names (%APPDATA%, ...), as a Unix path.
folder_of() { winepath -u "$(wine cmd /c echo "$1" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
localappdata="$(folder_of %LOCALAPPDATA%)"
[ -n "$localappdata" ] || fail "no %LOCALAPPDATA% in the Wine prefix"
localappdata_win="$(winepath -w "$localappdata")"
pass "Wine prefix at $WINEPREFIX, Windows 10, LOCALAPPDATA $localappdata_win"

# --- The unit tests that need no window. ---
if [ -n "$prefix" ] && [ -d "$prefix/bin" ]; then
    # The test programs find their DLLs in the prefix and the compiler's runtime folders.
    WINEPATH="$(winepath -w "$prefix/bin");$(winepath -w /usr/lib/gcc/x86_64-w64-mingw32/12-posix);$(winepath -w /usr/x86_64-w64-mingw32/lib)"
    export WINEPATH
    ctest --test-dir "$out/build" --output-on-failure --timeout 600 >"$scratch/ctest.log" 2>&1
    status=$?
    tail -n 25 "$scratch/ctest.log"
    [ $status -eq 0 ] || fail "unit tests under Wine"
    pass "unit tests under Wine"
    unset WINEPATH
else
    fail "the dependency prefix named in $out/prefix is missing: build again with scripts/build-windows.sh"
fi

# --- What the shell shows of the executable: the program's own icon file, and its version. ---
exe="$out/Zenthra/zenthra.exe"
wrestool -x -t 14 "$exe" >"$scratch/exe.ico" 2>"$scratch/wrestool.log" || fail "wrestool cannot read $exe"
icon_file="$out/build/resources/pictures/zenthra.ico"
# The same images in the same sizes and order (wrestool pads the file it rebuilds with zeros).
python3 - "$scratch/exe.ico" "$icon_file" <<'PY' || fail "zenthra.exe's icon is not $icon_file"
import struct, sys
def images(path):
    data = open(path, "rb").read()
    count = struct.unpack_from("<HHH", data)[2]
    entries = [struct.unpack_from("<BBBBHHII", data, 6 + 16 * i) for i in range(count)]
    return [(e[0], e[1], e[5], data[e[7]:e[7] + e[6]]) for e in entries]
carried, own = images(sys.argv[1]), images(sys.argv[2])
if carried != own:
    sys.exit(f"the executable's icon has {[(w or 256) for w, *_ in carried]}, the program's {[(w or 256) for w, *_ in own]}")
PY
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/build/CMakeCache.txt")"
wrestool -x --raw -t 16 "$exe" >"$scratch/exe.version" 2>>"$scratch/wrestool.log"
python3 - "$scratch/exe.version" "$version" <<'PY' || fail "zenthra.exe's version information is wrong or missing"
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-16-le", "replace")
for key, value in (("ProductName", "Zenthra"), ("FileVersion", sys.argv[2]), ("OriginalFilename", "zenthra.exe")):
    if not re.search(key + "\0+" + re.escape(value) + "\0", text):
        sys.exit(f"{key} is not {value}")
PY
pass "zenthra.exe carries the program's icon ($(icotool -l "$icon_file" | wc -l) sizes) and version $version"

# --- The program, from a folder named outside any ANSI code page, with a plain picture to show. ---
app="$scratch/Zenthra-$(printf '\u00fc\u0107\u0444-\u97f3\u697d')"
cp -r "$out/Zenthra" "$app"
# The probe's plain picture alone in the picture list, as the Linux desktop checks have it.
rm -f "$app"/images/*
"$probe" backdrop "$app/images/plain.bmp" || fail "the probe cannot write its picture"
# And an icon of another colour, which Qt reads through the ICO plugin that the folder must carry: 32 x 32,
# 32 bits a pixel, all #5a286e.
python3 - "$app/images/plain.ico" <<'PY' || fail "cannot write the icon"
import struct, sys
pixels = bytes([0x6e, 0x28, 0x5a, 0xff]) * (32 * 32)
image = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 32, 0, len(pixels), 0, 0, 0, 0) + pixels + bytes(4 * 32)
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(image), 22) + image)
PY
# The track to add: a steady 1 kHz tone, told apart from the start-up music by what is heard.
python3 - "$scratch/added.wav" <<'PY' || fail "cannot write the track to add"
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<hh", v, v)
                           for v in (round(12000 * math.sin(2 * math.pi * 1000 * i / 44100)) for i in range(44100 * 30))))
PY

window() { xdotool search --onlyvisible --name '^Zenthra$' 2>/dev/null | tail -n 1; }
client() {
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                                         /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}
running() { kill -0 "$program_pid" 2>/dev/null || fail "the program ended"; }
click() { xdotool mousemove "$1" "$2" click 1 mousemove 1 $((screen_h - 1)); }

# What the null sink plays over $1 seconds (16-bit stereo), then: the loudest sample heard.
loudest() {
    timeout "$1" parec --device=zenthra_null.monitor --raw --format=s16le --channels=2 --rate=44100 \
        >"$scratch/heard.raw" 2>/dev/null
    python3 -c '
import array, sys
a = array.array("h"); a.frombytes(open(sys.argv[1], "rb").read() or b"\0\0")
print(max(abs(x) for x in a))' "$scratch/heard.raw"
}
# The share (in percent) of what was last heard that is a 1 kHz tone: the median, over the tenths of a second
# with sound in them, of the left channel's power at 1 kHz (Goertzel) to its whole power. A steady tone gives
# nearly 100, music a few.
tone_share() {
    python3 -c '
import array, math, sys
a = array.array("h"); a.frombytes(open(sys.argv[1], "rb").read())
left = a[0::2]
n = 4410  # a tenth of a second: 100 whole periods of 1 kHz
k = 2 * math.cos(2 * math.pi * 1000 / 44100)
shares = []
for start in range(0, len(left) - n + 1, n):
    block = left[start:start + n]
    energy = sum(x * x for x in block)
    if energy < n * 300 * 300:
        continue  # silence, or Wine still starting the stream
    s1 = s2 = 0.0
    for x in block:
        s1, s2 = x + k * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    shares.append(200 * power / (n * energy))
shares.sort()
print(round(shares[len(shares) // 2]) if shares else 0)' "$scratch/heard.raw"
}

(cd "$app" && exec wine ./zenthra.exe) >"$scratch/program.log" 2>&1 &
program_pid=$!
id=""
find_window() { id=$(window); [ -n "$id" ]; }
poll 90 find_window || { running; fail "no window named Zenthra appeared"; }
sleep 2
id=$(window)
read -r cx cy cw ch <<<"$(client "$id")"
menu=$((ch - 492))
[ "$cw" = 862 ] && [ $menu -gt 10 ] && [ $menu -lt 40 ] ||
    fail "the client area is $cw x $ch: not 862 wide with 492 under a menu"
pass "window titled Zenthra, client area $cw x $ch ($menu for the menu, 862 x 492 under it)"

# The start-up track plays from the folder with the wide name (Wine loses the first second or so).
level=$(loudest 5)
[ "$level" -gt 1000 ] || fail "the start-up track is not heard (loudest sample $level)"
pass "start-up track heard (loudest sample $level)"

# The plain picture: the picture list's first line, then it fills the panel within its one-pixel bevel.
click $((cx + 374)) $((cy + menu + 89))
has_picture() { [ "$("$probe" picture "$cx" "$cy" "$cw" "$ch" 2>/dev/null | cut -d' ' -f3-)" = "860 490" ]; }
poll 20 has_picture || fail "the picture is at $("$probe" picture "$cx" "$cy" "$cw" "$ch" 2>/dev/null), not 860 x 490"
pass "picture fills the client area: $("$probe" picture "$cx" "$cy" "$cw" "$ch")"
# The icon, the picture list's second line, chosen with the keyboard; then the plain picture again.
xdotool key Down
is_icon() { [ "$("$probe" unlike $((cx + 1)) $((cy + menu + 460)) 860 30 5a286e 2>/dev/null)" = "nothing within the rectangle" ]; }
poll 20 is_icon || fail "the icon is not shown: other colours at $("$probe" unlike $((cx + 1)) $((cy + menu + 460)) 860 30 5a286e 2>/dev/null)"
pass "an icon as the picture fills it too"
xdotool key Up
poll 20 has_picture || fail "back to the plain picture, the picture is at $("$probe" picture "$cx" "$cy" "$cw" "$ch" 2>/dev/null)"

# The phrase label swells: the phrase's ink below the controls changes height from one screenshot to another.
# Read inside the picture's one-pixel bevel, whose columns are not the picture's colour.
ink() { "$probe" unlike $((cx + 1)) $((cy + menu + 150)) $((cw - 2)) $((492 - 152)) 286e5a 2>/dev/null | cut -d' ' -f4; }
heights=()
for _ in 1 2 3 4 5 6; do
    heights+=("$(ink)")
    sleep 0.4
done
distinct=$(printf '%s\n' "${heights[@]}" | grep -E '^[0-9]+$' | sort -u | wc -l)
[ "$distinct" -ge 2 ] || fail "the phrase does not swell: heights ${heights[*]}"
pass "phrase label swells: heights ${heights[*]}"

# Full Screen (View > Full Screen's keys), then Hide, then Escape: the same client area as before. Escape is
# the window's own key only while no control holds the focus, as in the Linux desktop checks.
before="$cx $cy $cw $ch"
xdotool windowactivate --sync "$id" key --clearmodifiers ctrl+shift+f
is_full() { id=$(window); [ -n "$id" ] && [ "$(client "$id")" = "0 0 $screen_w $screen_h" ]; }
poll 20 is_full || fail "Ctrl+Shift+F: the client area is $(client "$(window)")"
pass "full screen: $(client "$id")"
# "Hide" on the options panel, which in full screen lies at the screen's corner with no menu above it.
click 554 105
hidden() { [ "$("$probe" unlike 1 1 $((screen_w - 2)) 140 286e5a 2>/dev/null)" = "nothing within the rectangle" ]; }
poll 20 hidden || fail "Hide left something on the top of the screen: $("$probe" unlike 1 1 $((screen_w - 2)) 140 286e5a 2>/dev/null)"
xdotool key --clearmodifiers Escape
back() { id=$(window); [ -n "$id" ] && [ "$(client "$id")" = "$before" ]; }
poll 20 back || fail "Escape: the client area is $(client "$(window)"), it was $before"
pass "Hide, then Escape gives back $before"
# The controls again: View > Hide All, the menu's second title, its first item.
click $((cx + 45)) $((cy + menu / 2))
sleep 1
xdotool key Down Return
shown() { [ "$("$probe" unlike $((cx + 1)) $((cy + menu + 1)) 200 100 286e5a 2>/dev/null)" != "nothing within the rectangle" ]; }
poll 20 shown || fail "View > Hide All did not bring the controls back"

# A track added through the open dialog: the start-up track stopped first, so that only the new one plays.
click $((cx + 16 + 152 + 24)) $((cy + menu + 8 + 95 + 13))
sleep 1
level=$(loudest 2)
[ "$level" -lt 300 ] || fail "Stop: the start-up track is still heard (loudest sample $level)"
click $((cx + 16 + 32)) $((cy + menu + 8 + 97 + 12))
dialog() { xdotool search --onlyvisible --name '^Open' 2>/dev/null | head -n 1; }
poll 20 dialog >/dev/null || fail "Add... brought up no open dialog"
sleep 1
xdotool type --delay 20 "$(winepath -w "$scratch/added.wav")"
xdotool key Return
gone() { [ -z "$(dialog)" ]; }
poll 20 gone || fail "the open dialog did not close"
# The new track is the list's second line: the first clicked, then the one below it chosen, then Play.
click $((cx + 16 + 20)) $((cy + menu + 16 + 6))
xdotool key Down
click $((cx + 16 + 97 + 24)) $((cy + menu + 8 + 96 + 13))
level=$(loudest 5)
share=$(tone_share)
[ "$level" -gt 1000 ] && [ "$share" -ge 80 ] ||
    fail "the added track is not what is heard (loudest sample $level, ${share}% a 1 kHz tone)"
pass "added track heard (loudest sample $level, ${share}% a 1 kHz tone)"

# File > Exit: the menu's first title, its last item.
click $((cx + 15)) $((cy + menu / 2))
sleep 1
xdotool key Up Return
poll 20 bash -c "! kill -0 $program_pid 2>/dev/null" || fail "File > Exit did not end the program"
wait "$program_pid"
status=$?
program_pid=""
[ $status -eq 0 ] || fail "File > Exit ended the program with status $status"
pass "File > Exit: status 0"

# --- The installer, for the user and then for everyone. ---
setup="$(ls "$out"/zenthra-*-setup.exe 2>/dev/null | head -n 1)"
[ -n "$setup" ] || fail "no installer in $out"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Zenthra'
registered() { wine reg query "$1\\$uninstall_key" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_SZ *//p"; }
# install_round WHO OPTIONS PROGRAM_FOLDER START_MENU_FOLDER HIVE: installs silently with OPTIONS,
# finds the program, its Start-menu entry and its registry entry where they belong, starts the installed
# program, which makes %LOCALAPPDATA%\Zenthra with the samples, then runs the uninstaller as a user would
# from the program's folder (no options) and finds the program, the entry and the key gone and the user's
# folder still there.
install_round() {
    local who=$1 options=$2 program=$3 menu=$4 hive=$5
    local installed="$program/zenthra.exe" entry="$menu/Zenthra.lnk"
    rm -rf "$localappdata/Zenthra"
    # shellcheck disable=SC2086 # the options are words
    wine "$setup" /S $options >"$scratch/setup.log" 2>&1 || fail "$who: the installer failed"
    wineserver -w
    [ -f "$installed" ] || fail "$who: the installer put no zenthra.exe in $program: $(find "$WINEPREFIX/drive_c" -iname zenthra.exe)"
    [ -f "$entry" ] || fail "$who: no Start-menu entry in $menu: $(find "$WINEPREFIX/drive_c" -iname Zenthra.lnk)"
    local place uninstall
    place="$(winepath -w "$program")"
    uninstall="$(registered "$hive" QuietUninstallString)"
    [ "$(registered "$hive" InstallLocation)" = "$place" ] && [[ "$uninstall" == "\"$place\\uninstall.exe\" "* ]] ||
        fail "$who: the uninstall entry in $hive names '$(registered "$hive" InstallLocation)' and '$uninstall'"
    pass "$who: installed silently in $program, Start-menu entry and uninstall entry ($hive) made"
    (cd "$program" && exec wine ./zenthra.exe) >"$scratch/installed.log" 2>&1 &
    program_pid=$!
    poll 90 find_window || { running; fail "$who: the installed program shows no window"; }
    poll 20 test -f "$localappdata/Zenthra/sounds/sample.mp3" ||
        fail "$who: the installed program made no %LOCALAPPDATA%\\Zenthra with the samples"
    pass "$who: the installed program made $localappdata_win\\Zenthra: $(cd "$localappdata/Zenthra" && ls -d */ | tr '\n' ' ')"
    stop_program "$program_pid" 30
    program_pid=""
    wineserver -w
    wine "$program/uninstall.exe" /S >"$scratch/uninstall.log" 2>&1
    left() {
        [ -e "$program" ] && echo -n " $program"
        [ -e "$entry" ] && echo -n " $entry"
        [ -n "$(registered "$hive" DisplayName)" ] && echo -n " the key in $hive"
    }
    removed() { [ -z "$(left)" ]; }
    poll 60 removed || fail "$who: the uninstaller left$(left)"
    [ -d "$localappdata/Zenthra/messages" ] || fail "$who: the uninstaller took the user's folder along"
    pass "$who: uninstalled: the program, its entry and its key are gone, $localappdata_win\\Zenthra stays"
}
install_round "per user" "" "$localappdata/Programs/Zenthra" "$(folder_of '%APPDATA%')/Microsoft/Windows/Start Menu/Programs" HKCU
install_round "for everyone" /AllUsers "$(folder_of '%ProgramW6432%')/Zenthra" \
    "$(folder_of '%ProgramData%')/Microsoft/Windows/Start Menu/Programs" HKLM
echo "PASS"
