#!/usr/bin/env bash
# Checks an installed Zenthra under a prefix: the executable beside its data folders, the link on the PATH, the
# icon at each size, the menu entry and the software-centre description (validated when their tools are
# installed), then starts the program through its link and looks at its window.
#   check_installed.sh [--install-from <build dir>] <prefix> <application id> <window probe> [program]
# With --install-from, the prefix is emptied and the build installed into it first. The program started is
# <prefix>/bin/zenthra unless given (a bare name is looked up on the PATH).
# Exits 0 when all is right, 1 at the first fault, 77 (skipped) when Xvfb is missing for the last step.
set -u
build=""
if [ "${1:-}" = "--install-from" ]; then
    build=${2:?--install-from needs a build folder}
    shift 2
fi
prefix=${1:?usage: check_installed.sh [--install-from build] prefix app-id probe [program]}
app_id=${2:?application id missing}
probe=${3:?window probe missing}
program=${4:-$prefix/bin/zenthra}
here="$(cd "$(dirname "$0")" && pwd)"

fail() {
    echo "FAIL: $*"
    exit 1
}

if [ -n "$build" ]; then
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install into $prefix"
fi

# The executable and its data folders together, as in the build tree.
home="$prefix/lib/zenthra"
[ -x "$home/zenthra" ] && [ ! -L "$home/zenthra" ] || fail "no executable at $home/zenthra"
for sample in messages/Calm.txt messages/Courage.txt messages/Gratitude.txt \
              images/SunriseSea.jpg images/StarryNight.jpg images/Desert.bmp sounds/sample.mp3; do
    [ -s "$home/$sample" ] || fail "sample $home/$sample missing or empty"
done

# A relative link, so the same package works under any root; the program finds its data beside the file the
# link resolves to.
link="$prefix/bin/zenthra"
[ -L "$link" ] || fail "$link is not a link"
[ "$(readlink "$link")" = "../lib/zenthra/zenthra" ] || fail "$link points at $(readlink "$link")"
[ "$(readlink -f "$link")" = "$(readlink -f "$home/zenthra")" ] || fail "$link does not resolve to $home/zenthra"

# Each icon is a PNG of the size its folder names (width and height are the big-endian words at 16 and 20).
for size in 16 24 32 48 64 72; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    [ -f "$icon" ] || fail "no icon $icon"
    [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$icon is not a PNG"
    dims=$(od -An -j16 -N8 -tu1 "$icon" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}')
    [ "$dims" = "${size}x${size}" ] || fail "$icon is $dims"
done

desktop="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
[ -f "$desktop" ] || fail "no desktop entry $desktop"
[ -f "$metainfo" ] || fail "no metainfo $metainfo"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"
grep -qx "Exec=zenthra" "$desktop" || fail "the desktop entry does not start zenthra from the PATH"
bash "$here/check_metadata.sh" "$desktop" "$metainfo"
case $? in
    0) ;;
    77) echo "(desktop entry and metainfo not validated: tools missing)" ;;
    *) exit 1 ;;
esac
echo "layout under $prefix: right"

bash "$here/show_window.sh" "$program" "$probe"
