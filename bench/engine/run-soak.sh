#!/usr/bin/env bash
# Runs the long engine soak: 16 streams on SDL's dummy driver with seeks, stops and plays every quarter
# second, and prints the underrun count; then the same with 10,000 tracks added and 16 of them playing.
# Usage: bench/engine/run-soak.sh [build-dir] [seconds=600]
set -euo pipefail
build="${1:-build}"
seconds="${2:-600}"
cmake --build "$build" --target engine_soak
SDL_AUDIODRIVER=dummy "$build/bench/engine/engine_soak" "$seconds" 16
# A long track list: 10,000 tracks added, 16 of them playing.
SDL_AUDIODRIVER=dummy "$build/bench/engine/engine_soak" "$seconds" 16 10000
