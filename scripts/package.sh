#!/usr/bin/env bash
# Builds Zenthra's Debian package: installs what the build needs, builds for /usr in build/ (or the folder given
# as $ZENTHRA_BUILD_DIR) and has CPack write zenthra_<version>_<architecture>.deb there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZENTHRA_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DCMAKE_INSTALL_PREFIX=/usr
cd "$build"
rm -f zenthra_*.deb
cpack -G DEB
echo "package: $(ls "$build"/zenthra_*.deb)"
