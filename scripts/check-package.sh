#!/usr/bin/env bash
# Checks Zenthra's Debian package on this machine, as a user would meet it: builds it (scripts/package.sh),
# installs it with apt-get, checks the installed layout, validates the menu entry and the description, starts
# `zenthra` from the PATH under Xvfb and looks at its window, checks that every library, plug-in and font the
# running program mapped comes from a package the .deb depends on, has an ordinary user made for the check
# start the program and find their own folders, with the samples, in their data folder, and removes the package
# and the user again.
# Run by hand as root: it installs and removes a package system-wide, so it is no part of the test suite.
# With --no-build, checks the package already in build/ (or $ZENTHRA_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZENTHRA_BUILD_DIR:-$root/build}"
app_id=org.example.Zenthra
check_user=zenthra-check

if [ "$(id -u)" -ne 0 ]; then
    echo "run as root: installs and removes the zenthra package"
    exit 2
fi
if dpkg-query -W -f='${Status}' zenthra 2>/dev/null | grep -q "install ok installed"; then
    echo "zenthra is installed already; remove it first (apt-get remove zenthra), this check removes it when done"
    exit 2
fi
if id "$check_user" >/dev/null 2>&1; then
    echo "the user $check_user exists already; remove it first (userdel $check_user), this check makes and removes it"
    exit 2
fi
if [ "${1:-}" != "--no-build" ]; then
    bash "$root/scripts/package.sh"
else
    bash "$root/scripts/install-deps.sh"
fi
deb=$(ls "$build"/zenthra_*.deb)
cmake --build "$build" --target zenthra_window_probe
probe="$build/tests/package/zenthra_window_probe"
[ -x "$probe" ] || { echo "FAIL: no window probe at $probe"; exit 1; }
echo "package $deb depends on: $(dpkg-deb -f "$deb" Depends)"

export DEBIAN_FRONTEND=noninteractive
(cd "$(dirname "$deb")" && apt-get install -y "./$(basename "$deb")")
cleanup() {
    if id "$check_user" >/dev/null 2>&1; then
        userdel "$check_user" && echo "user $check_user removed"
    fi
    apt-get remove -y -qq zenthra >/dev/null && echo "zenthra removed"
}
trap cleanup EXIT

[ "$(command -v zenthra)" = /usr/bin/zenthra ] || { echo "FAIL: zenthra on the PATH is $(command -v zenthra)"; exit 1; }
maps=$(mktemp)
ZENTHRA_MAPS_OUT=$maps bash "$root/tests/package/check_installed.sh" /usr "$app_id" "$probe" zenthra

# A fresh machine has its essential packages (libc-bin's locales, for one), and apt-get brings only what the
# package depends on, directly or through its dependencies. Every file the running program mapped from a
# package must come from that set.
essential=$(dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" {print $1}')
# shellcheck disable=SC2086 # one argument per package
needed=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
             --no-enhances zenthra $essential | awk '/^[a-z0-9]/ {print $1}' | sort -u)
files=$(awk '$6 ~ /^\// {print $6}' "$maps" | sort -u)
rm -f "$maps"
missing=0
checked=0
for file in $files; do
    # Debian 12 merges /lib into /usr/lib; dpkg knows each library under one of the two names.
    owner=$(dpkg -S "$file" 2>/dev/null || dpkg -S "${file#/usr}" 2>/dev/null || dpkg -S "/usr$file" 2>/dev/null || true)
    [ -n "$owner" ] || continue
    checked=$((checked + 1))
    package=${owner%%:*}
    package=${package%%,*}
    if ! grep -qx "$package" <<<"$needed"; then
        echo "FAIL: $file comes from $package, which the package does not depend on"
        missing=1
    fi
done
[ $missing -eq 0 ] || exit 1
echo "PASS: the $checked packaged files the running program mapped all come from zenthra's dependencies"

# An ordinary user cannot write in /usr/lib/zenthra: their phrase lists, pictures and music live in their own
# data folder, made with the samples at their first start.
useradd --user-group --no-create-home --shell /bin/sh "$check_user"
bash "$root/tests/package/check_user_folders.sh" --installed /usr "$probe" "$check_user"
echo "PASS: $(basename "$deb") installs, starts from the PATH and shows its window"
