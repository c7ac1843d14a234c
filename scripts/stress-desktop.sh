#!/usr/bin/env bash
# By hand, not in CI: the desktop checks and the sound-server test, run again and again while every core is
# kept busy by other work, as on a loaded machine; each run's result is printed, and a tally at the end.
#   bash scripts/stress-desktop.sh [runs] [build folder]
# Exits 1 when any run failed. The load is one busy loop per core, at the same priority as the checks.
set -u
runs=${1:-10}
root="$(cd "$(dirname "$0")/.." && pwd)"
build=${2:-$root/build}
[ -f "$build/CTestTestfile.cmake" ] || { echo "no build in $build: run scripts/build.sh first"; exit 2; }

load=()
for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    load+=($!)
done
trap 'kill "${load[@]}" 2>/dev/null' EXIT

passed=0
failed=0
log=$(mktemp -d)
for run in $(seq "$runs"); do
    started=$SECONDS
    # A check that skips proves nothing here: it counts as a failure.
    if (cd "$build" && ctest -L wm --output-on-failure >"$log/run-$run.log" 2>&1) &&
       (cd "$build" && ctest -R tst_soundserver --output-on-failure >>"$log/run-$run.log" 2>&1) &&
       ! grep -q 'Skipped' "$log/run-$run.log"; then
        passed=$((passed + 1))
        echo "run $run: passed in $((SECONDS - started)) s (load $(cut -d' ' -f1 /proc/loadavg))"
    else
        failed=$((failed + 1))
        echo "run $run: FAILED in $((SECONDS - started)) s; its log: $log/run-$run.log"
        grep -E '^FAIL|Failed' "$log/run-$run.log" | head -n 5
    fi
done
echo "$passed of $runs runs passed"
[ "$failed" = 0 ]
