#!/usr/bin/env bash
# Validates Zenthra's desktop entry and AppStream metainfo with the desktop's own validators, warnings included.
#   check_metadata.sh <entry.desktop> <component.metainfo.xml>
# Exits 0 when both validate, 1 when not, 77 (skipped) when desktop-file-validate or appstreamcli is missing.
set -u
desktop=${1:?usage: check_metadata.sh entry.desktop component.metainfo.xml}
metainfo=${2:?usage: check_metadata.sh entry.desktop component.metainfo.xml}

for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (packages desktop-file-utils, appstream)"
        exit 77
    fi
done

# desktop-file-validate exits 0 on warnings too; any line it prints is a fault.
report=$(desktop-file-validate "$desktop" 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$report" ]; then
    echo "FAIL: $desktop"
    echo "$report"
    exit 1
fi
# --no-net: the screenshot's address is checked for its form, not fetched.
if ! appstreamcli validate --no-net --explain "$metainfo"; then
    echo "FAIL: $metainfo"
    exit 1
fi
# The description and the menu entry must name each other.
entry=$(basename "$desktop")
grep -q "<launchable type=\"desktop-id\">$entry</launchable>" "$metainfo" || { echo "FAIL: $metainfo does not launch $entry"; exit 1; }
grep -q "<id>${entry%.desktop}</id>" "$metainfo" || { echo "FAIL: the id in $metainfo is not ${entry%.desktop}"; exit 1; }
echo "PASS: $desktop and $metainfo validate"
