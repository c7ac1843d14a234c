#!/usr/bin/env bash
# Installs what Zenthra needs, builds it with its sample data beside the executable, and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
exec "${ZENTHRA_BUILD_DIR:-$root/build}/zenthra"
