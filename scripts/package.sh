#!/usr/bin/env bash
# Builds Zenthra's Debian package: installs what the build needs, builds the program for /usr in build/ (or the
# folder given as $ZENTHRA_BUILD_DIR) and has CPack write zenthra_<version>_<architecture>.deb there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZENTHRA_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
# The program brings its sample data and icons with it; tests and benchmarks are no part of the package.
cmake --build "$build" -j "$(nproc)" --target zenthra
cd "$build"
rm -f zenthra_*.deb
cpack -G DEB
echo "package: $(ls "$build"/zenthra_*.deb)"
