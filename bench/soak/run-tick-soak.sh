#!/usr/bin/env bash
# Runs the window's tick soak: 100,000 phrase-timer ticks offscreen with blinks, colour, picture and list
# changes, and prints resident memory after 1,000 ticks and at the end (fails on 2 MB of growth or more).
# Usage: bench/soak/run-tick-soak.sh [build-dir=build] [ticks=100000]
set -euo pipefail
build="${1:-build}"
ticks="${2:-100000}"
cmake --build "$build" --target tick_soak
QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy "$build/bench/soak/tick_soak" "$ticks"
