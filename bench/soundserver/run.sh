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
source "$root/bench/soundserver/pipewire.sh"
trap stop_pipewire EXIT
start_pipewire || exit 0
"${bench[@]}" "$PIPEWIRE_PIDS"
