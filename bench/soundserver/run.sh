#!/usr/bin/env bash
# The engine on real sound servers, each started here headless with a null sink as the default output:
# a PulseAudio daemon (started by soundserver_bench itself), then PipeWire with WirePlumber and
# pipewire-pulse where they run. For each: the server's CPU and the player's own while paplay, the smallest
# libsndfile + SDL2 player and the engine play the start-up track, the engine's Play-to-audible and
# Stop-to-silent times on the sink's monitor, and a recording of the monitor.
#
# Usage: bash bench/soundserver/run.sh [seconds per measurement, default 60]
# Builds in $ZENTHRA_BUILD_DIR (default build/) first.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ZENTHRA_BUILD_DIR:-$root/build}"
seconds="${1:-60}"

bash "$root/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target soundserver_bench startup_floor_playback zenthra_samples >/dev/null
bench=("$build/bench/soundserver/soundserver_bench" "$build/sounds/sample.mp3" "$build/bench/startup/startup_floor_playback" "$seconds")

echo "== PulseAudio"
env -u PULSE_SERVER "${bench[@]}"

echo "== PipeWire, WirePlumber and pipewire-pulse"
if ! command -v pipewire >/dev/null || ! command -v wireplumber >/dev/null || ! command -v pipewire-pulse >/dev/null \
   || ! command -v dbus-run-session >/dev/null; then
  echo "skipped: PipeWire, WirePlumber, pipewire-pulse or dbus-run-session is not installed"
  exit 0
fi
dir="$(mktemp -d /tmp/zsnd-pw-XXXXXX)"
chmod 700 "$dir"
stop_pipewire() {
  # The processes started below, by their ids; their script then ends, and the session bus with it.
  for f in pipewire-pulse wireplumber pipewire; do
    [ -s "$dir/$f.pid" ] && kill "$(cat "$dir/$f.pid")" 2>/dev/null || true
  done
  if [ -s "$dir/session.pid" ]; then
    for _ in $(seq 50); do
      kill -0 "$(cat "$dir/session.pid")" 2>/dev/null || break
      sleep 0.1
    done
    kill "$(cat "$dir/session.pid")" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap stop_pipewire EXIT
# WirePlumber needs a session bus; the three run under one of their own, with their own runtime folder.
cat > "$dir/start.sh" <<EOS
export XDG_RUNTIME_DIR="$dir" HOME="$dir"
pipewire >"$dir/pipewire.log" 2>&1 & echo \$! >"$dir/pipewire.pid"
sleep 1
wireplumber >"$dir/wireplumber.log" 2>&1 & echo \$! >"$dir/wireplumber.pid"
pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 & echo \$! >"$dir/pipewire-pulse.pid"
wait
EOS
dbus-run-session -- bash "$dir/start.sh" & echo $! >"$dir/session.pid"
export PULSE_SERVER="unix:$dir/pulse/native"
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl load-module module-null-sink sink_name=zsink rate=44100 channels=2 >/dev/null 2>&1; then
  echo "skipped: pipewire-pulse did not answer (see $dir/*.log)"
  exit 0
fi
sleep 1
pactl set-default-sink zsink
"${bench[@]}" "$(cat "$dir/pipewire.pid"),$(cat "$dir/wireplumber.pid"),$(cat "$dir/pipewire-pulse.pid")"
