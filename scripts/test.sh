#!/usr/bin/env bash
# Installs what Zenthra needs, builds it and runs the whole test suite, then again under AddressSanitizer
# and UndefinedBehaviorSanitizer (ZENTHRA_SKIP_ASAN=1 leaves that second pass out, for a quicker run by hand),
# then the audio engine's tests and benchmarks under ThreadSanitizer (ZENTHRA_SKIP_TSAN=1 leaves that out).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZENTHRA_BUILD_DIR:-$root/build}"
started=$SECONDS
stamp() { echo "== $1 after $((SECONDS - started)) s"; }

bash "$root/scripts/install-deps.sh"
stamp "dependencies"
bash "$root/scripts/build.sh"
stamp "build"
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
stamp "tests"

# The same suite built with the sanitizers in build-asan/: CTest sets their options there so that any
# report fails its test. Tests labelled no-asan are too slow under the sanitizers and run in the normal
# build only.
if [ "${ZENTHRA_SKIP_ASAN:-0}" != 1 ]; then
  asan="${ZENTHRA_ASAN_BUILD_DIR:-$root/build-asan}"
  ZENTHRA_BUILD_DIR="$asan" bash "$root/scripts/build.sh" -DZENTHRA_SANITIZE=ON
  stamp "sanitizer build"
  (cd "$asan" && ctest --output-on-failure -j "$(nproc)" -LE no-asan)
  stamp "sanitizer tests"
fi

# The audio engine's threads (the streams' workers, the indexing threads, the mixer on SDL's thread or the
# sound server's, the output's service thread, the calling thread) under ThreadSanitizer in build-tsan/: only the engine's tests and a short run of its
# benchmarks and soak, to keep the run short.  Any report fails (exit code 66); the soak's own failure,
# an underrun on a loaded machine, is not this pass's business.
if [ "${ZENTHRA_SKIP_TSAN:-0}" != 1 ]; then
  tsan="${ZENTHRA_TSAN_BUILD_DIR:-$root/build-tsan}"
  cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTHRA_TSAN=ON
  cmake --build "$tsan" -j "$(nproc)" --target tst_enginedecoders tst_mpegframe tst_mixerrewind tst_engineplayback \
    tst_soundserver tst_soundserverformat tst_tsansuppressions tsanprobe tsanqtprobe tst_enginedisk \
    tst_enginelistening tst_enginestall engine_stall_exit bench_engine engine_soak
  stamp "thread sanitizer build"
  # Without address randomisation: ThreadSanitizer's fixed memory layout does not fit every kernel's
  # randomised mappings (it stops with "unexpected memory mapping" where the kernel randomises more).
  norandom=(setarch "$(uname -m)" -R)
  (cd "$tsan" && "${norandom[@]}" ctest --output-on-failure -j "$(nproc)" -L engine)
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:exitcode=66
  SDL_AUDIODRIVER=dummy "${norandom[@]}" "$tsan/bench/engine/bench_engine" --benchmark_min_time=0.01 \
    --benchmark_filter='Mp3DecodeAndMix_Engine|SixteenStreams|Latency|ThreeHour'
  rc=0
  SDL_AUDIODRIVER=dummy "${norandom[@]}" "$tsan/bench/engine/engine_soak" 20 16 1000 || rc=$?
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
    echo "engine soak under ThreadSanitizer failed with status $rc" >&2
    exit 1
  fi
  stamp "thread sanitizer tests"
fi
