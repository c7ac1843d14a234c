#!/usr/bin/env bash
# Remakes packaging/screenshot.png from the real window: starts the built program on its own Xvfb display and
# keeps the view with the largest phrase, once the window shows its backdrop and a pulsing phrase.
# Needs a build in build/ (or $ZENTHRA_BUILD_DIR), as made by scripts/build.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZENTHRA_BUILD_DIR:-$root/build}"
bash "$root/tests/package/show_window.sh" "$build/zenthra" "$build/tests/package/zenthra_window_probe" \
    --save "$root/packaging/screenshot.png"
echo "saved $root/packaging/screenshot.png"
