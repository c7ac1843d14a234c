#!/usr/bin/env bash
# The whole program, as a user runs it (its window on an X server, the start-up track playing), on each
# output, with what the sound server spends meanwhile; paplay of the same track beside it on each server.
#
#   SDL dummy                 no server: SDL's dummy driver
#   PulseAudio                a PulseAudio daemon started here; the program's own output on it
#   PulseAudio, paplay        the same daemon playing the track with paplay
#   pipewire-pulse            PipeWire + WirePlumber + pipewire-pulse started here; the program's own output
#   PipeWire, SDL's output    the same, the program on SDL's PipeWire driver (SDL_AUDIODRIVER=pipewire)
#   pipewire-pulse, paplay    the same servers playing the track with paplay
#
# Each row: utime + stime from /proc of the player and of the server's processes over the measurement
# (after five seconds for start-up), in seconds a minute, and the RMS of three seconds of the null sink's
# monitor recorded before it, to show that the track is heard. The server's time in clock ticks is too
# coarse to compare a player that costs it a few hundredths of a second a minute with another, so it is
# given again to the millisecond: the run time the scheduler counted for each of its threads (which live
# as long as the server).
#
# Usage: bash bench/soundserver/program.sh [seconds per measurement, default 60] [all | pulse | pipewire]
# The second argument takes only the PulseAudio rows or only the PipeWire ones (default: all). With
# ZENTHRA_BENCH_PULSE_LOG=FILE the PulseAudio daemon logs at debug level into FILE (which costs it CPU:
# for counting what it is asked, not for the figures).
# Builds in $ZENTHRA_BUILD_DIR (default build/) first.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ZENTHRA_BUILD_DIR:-$root/build}"
seconds="${1:-60}"
rows="${2:-all}"
case "$rows" in
  all | pulse | pipewire) ;;
  *) echo "usage: $0 [seconds] [all | pulse | pipewire]" >&2; exit 2 ;;
esac
pulse_log="${ZENTHRA_BENCH_PULSE_LOG:-}"
unset PULSE_SERVER

bash "$root/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target zenthra zenthra_samples >/dev/null
track="$build/sounds/sample.mp3"

work="$(mktemp -d /tmp/zsnd-program-XXXXXX)"
chmod 700 "$work"
pids_to_stop=()
source "$root/bench/soundserver/pipewire.sh"
cleanup() {
  for p in "${pids_to_stop[@]}"; do kill "$p" 2>/dev/null || true; done
  stop_pipewire
  rm -rf "$work"
}
trap cleanup EXIT

# An X server of its own for the window.
display=":$((RANDOM % 400 + 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids_to_stop+=($!)
for _ in $(seq 100); do
  xdpyinfo -display "$display" >/dev/null 2>&1 && break
  sleep 0.1
done

# CPU seconds (utime + stime) of the processes given, comma-separated.
cpu_of() {
  local total=0 tick
  tick="$(getconf CLK_TCK)"
  for p in ${1//,/ }; do
    # Fields 14 and 15, counted after the command name (which may hold spaces) in its parentheses.
    local fields
    fields="$(sed 's/^.*) //' "/proc/$p/stat" 2>/dev/null)" || continue
    total=$((total + $(echo "$fields" | awk '{print $12 + $13}')))
  done
  awk -v t="$total" -v k="$tick" 'BEGIN {printf "%.3f", t / k}'
}

# Run time in seconds (to the nanosecond) of the threads of the processes given, comma-separated.
run_time_of() {
  local p
  for p in ${1//,/ }; do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done | awk '{t += $1} END {printf "%.6f", t / 1e9}'
}

# RMS of three seconds of the null sink's monitor (16-bit samples), or "-" with no server.
monitor_rms() {
  [ -n "${PULSE_SERVER:-}" ] || { echo "-"; return; }
  timeout 3 parec --device=zsink.monitor --format=s16le --rate=44100 --channels=2 --raw >"$work/monitor.raw" 2>/dev/null || true
  od -An -v -t d2 -w2 "$work/monitor.raw" | awk '{s += $1 * $1; n++} END {if (n) printf "%.0f", sqrt(s / n); else print "0"}'
}

# measure LABEL SERVER_PIDS COMMAND...: starts the player, waits five seconds, records the monitor, then
# measures both sides for $seconds and ends the player.
measure() {
  local label="$1" server="$2"
  shift 2
  "$@" >"$work/player.log" 2>&1 &
  local player=$!
  pids_to_stop+=("$player")
  sleep 5
  local rms
  rms="$(monitor_rms)"
  local p0 s0=0 r0=0 p1 s1=0 r1=0
  p0="$(cpu_of "$player")"
  [ -z "$server" ] || { s0="$(cpu_of "$server")"; r0="$(run_time_of "$server")"; }
  sleep "$seconds"
  p1="$(cpu_of "$player")"
  [ -z "$server" ] || { s1="$(cpu_of "$server")"; r1="$(run_time_of "$server")"; }
  kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  awk -v l="$label" -v p0="$p0" -v p1="$p1" -v s0="$s0" -v s1="$s1" -v r0="$r0" -v r1="$r1" -v d="$seconds" \
    -v r="$rms" -v srv="$server" \
    'BEGIN {printf "| %-24s | %6.2f | %s | %s | %s |\n", l, (p1 - p0) * 60 / d,
            srv == "" ? "     -" : sprintf("%6.2f", (s1 - s0) * 60 / d),
            srv == "" ? "      -" : sprintf("%7.3f", (r1 - r0) * 60 / d), r}'
}

program=(env DISPLAY="$display" QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 "$build/zenthra")

echo "CPU in seconds a minute over $seconds s; monitor RMS of 3 s while playing"
echo "| output                   | player | server | server, run time | monitor RMS |"
echo "|---|---|---|---|---|"

[ "$rows" != all ] || measure "SDL dummy" "" env SDL_AUDIODRIVER=dummy "${program[@]}"

# A PulseAudio daemon of its own, headless, with the null sink as its default output.
pulse_rows() {
  mkdir -p "$work/pa/run"
  cat >"$work/pa/default.pa" <<EOF
load-module module-native-protocol-unix socket=$work/pa/native auth-anonymous=1
load-module module-null-sink sink_name=zsink rate=44100 channels=2
set-default-sink zsink
EOF
  env -u DBUS_SESSION_BUS_ADDRESS HOME="$work/pa" XDG_RUNTIME_DIR="$work/pa/run" XDG_CONFIG_HOME="$work/pa" \
    pulseaudio -n -F "$work/pa/default.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --log-target=stderr ${pulse_log:+--log-level=debug --log-time=1} >"$work/pa/log" 2>&1 &
  pulse=$!
  pids_to_stop+=("$pulse")
  export PULSE_SERVER="unix:$work/pa/native"
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  # A fresh null sink renders a first block of two seconds before it follows its clients' latency.
  timeout 3 parec --device=zsink.monitor --raw >/dev/null 2>&1 || true
  measure "PulseAudio" "$pulse" env -u SDL_AUDIODRIVER "${program[@]}"
  measure "PulseAudio, paplay" "$pulse" paplay "$track"
  kill "$pulse" 2>/dev/null || true
  wait "$pulse" 2>/dev/null || true
  [ -z "$pulse_log" ] || cp "$work/pa/log" "$pulse_log"
  unset PULSE_SERVER
}

pipewire_rows() {
  start_pipewire || return 0
  timeout 3 parec --device=zsink.monitor --raw >/dev/null 2>&1 || true
  measure "pipewire-pulse" "$PIPEWIRE_PIDS" env -u SDL_AUDIODRIVER "${program[@]}"
  measure "PipeWire, SDL's output" "$PIPEWIRE_PIDS" env SDL_AUDIODRIVER=pipewire \
    PIPEWIRE_RUNTIME_DIR="$pipewire_dir" "${program[@]}"
  measure "pipewire-pulse, paplay" "$PIPEWIRE_PIDS" paplay "$track"
}

[ "$rows" = pipewire ] || pulse_rows
[ "$rows" = pulse ] || pipewire_rows
