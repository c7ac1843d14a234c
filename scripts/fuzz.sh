#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a given time.
#
# Usage: bash scripts/fuzz.sh [seconds per target=600] [target ...]
# Targets: phrasefile picture_jpg picture_bmp picture_ico picture_emf picture_wmf engine (all by default).
# Each target's corpus grows in build-fuzz/corpus/<target>/, starting from the seeds the repo generates;
# an input that fails is saved in build-fuzz/artifacts/<target>/. Keep it as a regression case by copying
# it to tests/fuzz/regressions/<target>/, where the normal test suite replays it.
# Exits non-zero when any target found a failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZENTHRA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-600}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(phrasefile picture_jpg picture_bmp picture_ico picture_emf picture_wmf engine)
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTHRA_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_seedwriter "${targets[@]/#/fuzz_}"
"$build/tests/fuzz/fuzz_seedwriter" "$build/seeds" >/dev/null

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
# Fontconfig keeps its caches until the process ends: not a leak of ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"
export SDL_AUDIODRIVER=dummy
failed=0
summary=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  log="$build/fuzz-$t.log"
  echo "== fuzz_$t for ${seconds}s (log: $log)"
  status=0
  # -timeout: one input taking 10 s is a hang; -rss_limit_mb: a picture may ask for a large image.
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" "$build/seeds/$t" >"$log" 2>&1 || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  time=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  found=$(find "$build/artifacts/$t" -type f | wc -l)
  corpus=$(find "$build/corpus/$t" -type f | wc -l)
  line="$t: status $status, ${runs:-?} executions (${time:-?}/s), corpus $corpus, failures saved $found"
  echo "$line"
  summary+=("$line")
  if [ "$status" -ne 0 ]; then
    failed=1
    grep -m5 -E 'ERROR|SUMMARY|Test unit written' "$log" || true
  fi
done
echo "== summary (${seconds}s each)"
printf '%s\n' "${summary[@]}"
exit $failed
