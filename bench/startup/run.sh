#!/usr/bin/env bash
# Measures Zenthra's start-up and running cost against the floors (the smallest Qt window and the smallest
# libsndfile + SDL2 player of the same job) in one run on this machine, and prints the ratios.
#
# Usage: bash bench/startup/run.sh [--runs N] [--minutes M] [--reps R] [--long]
#   --runs N     start-ups timed for each program, interleaved (default 9)
#   --reps R     one-minute CPU measurements, each with Zenthra and the floors side by side (default 3)
#   --seconds S  the length of each of those instead of a minute (figures are still per minute)
#   --long       one more run of ten minutes side by side, for the growth of resident memory
#   --minutes M  the length of that run instead of ten minutes
#   --no-session-bus  measure without a D-Bus session bus (see below)
# Builds in $ZENTHRA_BUILD_DIR (default build/) first. Everything runs under Xvfb, with SDL's "dummy" audio
# driver for Zenthra and the playback floor alike: it paces the callback like a sound card, plays nothing.
#
# (a) Start-up: wall time from starting the process to the first screen showing the backdrop and the phrase,
#     read from outside by startup_probe (X screen reads every millisecond); medians of the runs.
# (b) CPU: utime + stime from /proc/<pid>/stat over one minute while the start-up track plays and the phrase
#     pulses and blinks, after five seconds for start-up. Zenthra runs on one X server while both floors run
#     on another at the same time, so the machine's load hits both sides alike.
# (c) Memory: VmRSS after those five seconds, and after the minute (or the long run).
#
# A desktop session always has a D-Bus session bus. Bare Xvfb has none, and then both Qt (for accessibility)
# and SDL's audio start-up try to launch one, which blocks the main thread by a fork and a wait (Zenthra pays
# SDL's in its start-up, the Qt floor does not): so the script runs under its own session bus
# (dbus-run-session) where it can, as on a desktop, and says which it measured.
set -euo pipefail
all_args=("$@")
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ZENTHRA_BUILD_DIR:-$root/build}"
runs=9
reps=3
seconds=60
long_minutes=0
session_bus=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --long) [ "$long_minutes" -gt 0 ] || long_minutes=10; shift ;;
    --minutes) long_minutes=$2; shift 2 ;;
    --no-session-bus) session_bus=0; shift ;;
    *) echo "usage: $0 [--runs N] [--reps R] [--seconds S] [--long] [--minutes M] [--no-session-bus]" >&2; exit 2 ;;
  esac
done

bash "$root/scripts/install-deps.sh" # Xvfb, SDL2, libsndfile, xcb: all in the project's list
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target zenthra startup_floor_window startup_floor_playback startup_probe >/dev/null

if [ "$session_bus" = 1 ] && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- bash "$0" "${all_args[@]}"
fi
if [ "$session_bus" = 1 ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  bus_note="a session bus, as on a desktop"
else
  bus_note="no session bus"
  unset DBUS_SESSION_BUS_ADDRESS
fi

zenthra="$build/zenthra"
probe="$build/bench/startup/startup_probe"
floor_window="$build/bench/startup/startup_floor_window"
floor_playback="$build/bench/startup/startup_floor_playback"
backdrop="$build/resources/pictures/backdrop.jpg"
track="$build/sounds/sample.mp3"
for f in "$zenthra" "$probe" "$floor_window" "$floor_playback" "$backdrop" "$track"; do
  [ -e "$f" ] || { echo "missing: $f" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()    # the X servers
running=() # the programs measured side by side, while they run
cleanup() {
  for p in "${running[@]}" "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR="$work"
mkdir -p -m 700 "$work"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# Starts an X server on a free display and sets the variable named $1 to its ":number".
start_x() {
  local fifo="$work/displayfd.$1"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -br -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pids+=($!)
  local n
  read -r n <"$fifo"
  printf -v "$1" ':%s' "$n"
}
start_x display_z
start_x display_f

# Screen points of the window at its place (229, 150): sky at the top right and meadow at the bottom right of
# the backdrop, and the box where the first phrase is drawn at any of its first sizes. Zenthra's client area
# lies 18 pixels lower, below its menu bar.
probe_points=(--sky 1059,210 --meadow 1059,620)
ink_zenthra=519,368,190,40
ink_floor=519,350,190,40

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "nan" }'; }
ticks=$(getconf CLK_TCK)
cpu_seconds() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); print ($12 + $13) / t }' "/proc/$1/stat"; }
rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

echo "Zenthra start-up and running cost, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, Xvfb with $bus_note"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# (a) Start-up, Zenthra and the window floor in turn.
: >"$work/start.z"
: >"$work/start.f"
for ((i = 1; i <= runs; i++)); do
  DISPLAY=$display_z "$probe" "${probe_points[@]}" --ink $ink_zenthra -- "$zenthra" 2>>"$work/log" | awk '{ print $2 }' >>"$work/start.z"
  DISPLAY=$display_f "$probe" "${probe_points[@]}" --ink $ink_floor -- "$floor_window" "$backdrop" 2>>"$work/log" | awk '{ print $2 }' >>"$work/start.f"
done
start_z=$(median <"$work/start.z")
start_f=$(median <"$work/start.f")
echo
echo "(a) start-up to first paint with backdrop and phrase, ms, median of $runs (each: $(tr '\n' ' ' <"$work/start.z"| sed 's/ $//') | $(tr '\n' ' ' <"$work/start.f" | sed 's/ $//'))"
printf '    zenthra %s   floor %s   ratio %s (goal <= 1.25)\n' "$start_z" "$start_f" "$(ratio "$start_z" "$start_f")"

# Zenthra and both floors side by side for $1 seconds after five of start-up, with a second playback floor at the
# engine's device period (512 frames, about 10 ms, which the engine keeps so that a track starts within 30 ms);
# prints one line of figures:
# cpu_z cpu_window cpu_playback rss_z rss_window rss_playback rss_z_end rss_window_end rss_playback_end cpu_playback_512
side_by_side() {
  local seconds=$1
  DISPLAY=$display_z "$zenthra" 2>>"$work/log" &
  local z=$!
  DISPLAY=$display_f "$floor_window" "$backdrop" 2>>"$work/log" &
  local w=$!
  "$floor_playback" "$track" 2>>"$work/log" &
  local p=$!
  "$floor_playback" "$track" 512 2>>"$work/log" &
  local q=$!
  running=("$z" "$w" "$p" "$q")
  sleep 5
  local c0z c0w c0p c0q r0z r0w r0p
  c0z=$(cpu_seconds $z); c0w=$(cpu_seconds $w); c0p=$(cpu_seconds $p); c0q=$(cpu_seconds $q)
  r0z=$(rss_mb $z); r0w=$(rss_mb $w); r0p=$(rss_mb $p)
  sleep "$seconds"
  local c1z c1w c1p c1q r1z r1w r1p
  c1z=$(cpu_seconds $z); c1w=$(cpu_seconds $w); c1p=$(cpu_seconds $p 2>/dev/null || echo "$c0p")
  c1q=$(cpu_seconds $q 2>/dev/null || echo "$c0q")
  r1z=$(rss_mb $z); r1w=$(rss_mb $w); r1p=$(rss_mb $p 2>/dev/null || echo "$r0p")
  kill "$z" "$w" "$p" "$q" 2>/dev/null || true
  wait "$z" "$w" "$p" "$q" 2>/dev/null || true
  running=()
  awk -v s="$seconds" -v a="$c0z" -v b="$c1z" -v c="$c0w" -v d="$c1w" -v e="$c0p" -v f="$c1p" \
    'BEGIN { printf "%.3f %.3f %.3f ", (b - a) * 60 / s, (d - c) * 60 / s, (f - e) * 60 / s }'
  echo "$r0z $r0w $r0p $r1z $r1w $r1p $(awk -v s="$seconds" -v a="$c0q" -v b="$c1q" 'BEGIN { printf "%.3f", (b - a) * 60 / s }')"
}

# (b) and (c): CPU per minute and memory, side by side.
: >"$work/minute"
for ((i = 1; i <= reps; i++)); do
  side_by_side "$seconds" >>"$work/minute"
done
col() { awk -v c="$1" '{ print $c }' "$2" | median; }
cpu_z=$(col 1 "$work/minute"); cpu_w=$(col 2 "$work/minute"); cpu_p=$(col 3 "$work/minute")
cpu_f=$(awk -v a="$cpu_w" -v b="$cpu_p" 'BEGIN { printf "%.3f", a + b }')
rss_z=$(col 4 "$work/minute"); rss_w=$(col 5 "$work/minute"); rss_p=$(col 6 "$work/minute")
rss_f=$(awk -v a="$rss_w" -v b="$rss_p" 'BEGIN { printf "%.1f", a + b }')
grow_z=$(awk '{ print $7 - $4 }' "$work/minute" | median)
cpu_q=$(col 10 "$work/minute")
cpu_fq=$(awk -v a="$cpu_w" -v b="$cpu_q" 'BEGIN { printf "%.3f", a + b }')
echo
echo "(b) CPU seconds per minute with music, pulse and blink, median of $reps runs of $seconds s"
printf '    zenthra %s   floors %s (window %s + playback %s)   ratio %s (goal <= 1.2)\n' \
  "$cpu_z" "$cpu_f" "$cpu_w" "$cpu_p" "$(ratio "$cpu_z" "$cpu_f")"
printf '    against the playback floor at the engine'"'"'s 10 ms period: floors %s (window %s + playback %s)   ratio %s\n' \
  "$cpu_fq" "$cpu_w" "$cpu_q" "$(ratio "$cpu_z" "$cpu_fq")"
echo "(c) resident memory after start-up, MB, median of $reps"
printf '    zenthra %s   floors %s (window %s + playback %s)   ratio %s (goal <= 1.3)\n' \
  "$rss_z" "$rss_f" "$rss_w" "$rss_p" "$(ratio "$rss_z" "$rss_f")"
printf '    zenthra growth over %s s: %s MB\n' "$seconds" "$grow_z"
echo "    each run (cpu/min zenthra window playback, rss MB at start zenthra window playback, then at end, cpu/min playback at 512 frames):"
sed 's/^/      /' "$work/minute"

if [ "$long_minutes" -gt 0 ]; then
  side_by_side $((long_minutes * 60)) >"$work/long"
  read -r lcz lcw lcp r0z r0w r0p r1z r1w r1p lcq <"$work/long"
  echo "(c) resident memory over $long_minutes minutes, MB: zenthra $r0z -> $r1z (growth $(awk -v a="$r0z" -v b="$r1z" 'BEGIN { print b - a }'), goal <= 1)," \
    "window floor $r0w -> $r1w, playback floor $r0p -> $r1p (the track ends after 107 s)"
  echo "    CPU per minute over the long run: zenthra $lcz, floors $lcw + $lcp (playback at 512 frames: $lcq)"
fi
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -s "$work/log" ] && grep -q startup_probe "$work/log"; then
  echo "probe messages:"; grep startup_probe "$work/log" | sort | uniq -c
fi
