#!/usr/bin/env bash
# Installs what Zenthra needs, builds it and runs the whole test suite, then again under AddressSanitizer
# and UndefinedBehaviorSanitizer (ZENTHRA_SKIP_ASAN=1 leaves that second pass out, for a quicker run by hand).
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
