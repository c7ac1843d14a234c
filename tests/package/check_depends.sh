#!/usr/bin/env bash
# The Debian package names what the program needs beyond the libraries it links: xdg-open (Edit, Open Folder
# and About do nothing without it), the Liberation fonts, and the one Qt release whose private platform-window
# interface the program was built against, as that Qt's own packages provide it here.
#   check_depends.sh <CPackConfig.cmake>
# Exits 77 (skipped) where Qt was not installed from Debian's packages.
set -u
config=${1:?usage: check_depends.sh CPackConfig.cmake}
depends=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_DEPENDS "\(.*\)")$/\1/p' "$config")
[ -n "$depends" ] || { echo "FAIL: no CPACK_DEBIAN_PACKAGE_DEPENDS in $config"; exit 1; }
echo "Depends: $depends"
provided=$(dpkg-query -W -f='${Provides}' libqt6core6 2>/dev/null | grep -o 'qt6-base-abi (= [^)]*)')
[ -n "$provided" ] || { echo "SKIP: Qt's core library is not a Debian package here"; exit 77; }
status=0
for needed in xdg-utils fonts-liberation2 "$provided"; do
    if ! grep -qF -- "$needed" <<<"$depends"; then
        echo "FAIL: the package does not depend on $needed"
        status=1
    fi
done
[ $status = 0 ] && echo "PASS"
exit $status
