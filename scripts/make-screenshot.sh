#!/usr/bin/env bash
# Remakes packaging/screenshot.png from the real window: starts the built program on its own Xvfb display and
# keeps the view with the largest phrase, once the window shows its backdrop and a pulsing phrase.
#   make-screenshot.sh [program]
# The program is the build's (build/ or $ZENTHRA_BUILD_DIR) unless given; the committed picture is made from the
# installed package (`make-screenshot.sh zenthra`), so that the track list shows the installed path. The window
# probe comes from the build either way.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZENTHRA_BUILD_DIR:-$root/build}"
bash "$root/tests/package/show_window.sh" "${1:-$build/zenthra}" "$build/tests/package/zenthra_window_probe" \
    --save "$root/packaging/screenshot.png"
echo "saved $root/packaging/screenshot.png"
