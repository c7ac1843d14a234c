#!/usr/bin/env bash
# Runs the backdrop picture benchmarks: first drawing against djpeg, then peak memory of large JPEGs.
# Usage: bench/backdrop/run_backdrop_bench.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
cmake --build "$build" --target bench_backdrop backdrop_peakmem
"$build/bench/backdrop/bench_backdrop" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
probe="$build/bench/backdrop/backdrop_peakmem"
"$probe" --make "$work/huge.jpg" 12000 12000
"$probe" "$work/huge.jpg" 862 492
"$probe" --make "$work/photo.jpg" 6000 4000 progressive
"$probe" "$work/photo.jpg" 1920 1080
