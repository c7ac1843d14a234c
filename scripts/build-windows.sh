#!/usr/bin/env bash
# Builds Zenthra for 64-bit Windows on this Debian machine: cross-compiled with MinGW-w64 against libraries
# built from Debian's own source packages (scripts/windows/deps.sh, cached under ~/.cache/zenthra-windows),
# with the build-time generators built for this machine. Writes, in build-windows/ (or $ZENTHRA_WINDOWS_OUT):
#   Zenthra/                    the program as it runs: zenthra.exe, the DLLs it needs, Qt's plugins and
#                               the messages, images and sounds folders
#   zenthra-1.0-windows.zip     that folder, zipped
#   zenthra-1.0-setup.exe       the installer (Start-menu entry, uninstaller, for the user or for everyone)
# A first build also builds the libraries into the cache (see README.md for what that costs); later ones reuse
# them and compile only Zenthra. $ZENTHRA_WINDOWS_JOBS sets the parallel jobs (2). With --if-cached the
# libraries are never built: without a cached prefix for the present deps.sh it exits 77, saying so.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${ZENTHRA_WINDOWS_OUT:-$root/build-windows}"
jobs="${ZENTHRA_WINDOWS_JOBS:-2}"
export ZENTHRA_WINDOWS_JOBS="$jobs"
host=x86_64-w64-mingw32
started=$SECONDS
log() { printf '[windows %s] %s\n' "$(date -u +%H:%M:%S)" "$*" >&2; }
deps_mode=()
if [ "${1:-}" = --if-cached ]; then
  deps_mode=(--cached-only)
  # Asked first, before anything is installed.
  bash "$root/scripts/windows/deps.sh" --cached-only >/dev/null || exit $?
fi

# --- What the build needs from Debian. ---
packages=(mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
          nsis zip icoutils dpkg-dev nasm autoconf automake libtool make cmake ninja-build pkg-config perl python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  log "installing ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
# The host's Qt tools (moc, rcc, uic) and the generators' libraries.
bash "$root/scripts/install-deps.sh"

# --- The libraries, cached. ---
log "dependency prefix"
prefix="$(bash "$root/scripts/windows/deps.sh" "${deps_mode[@]}" | tail -n1)"
log "prefix: $prefix"
mkdir -p "$out"
echo "$prefix" >"$out/prefix" # for scripts/test-windows.sh

# --- The generators, for this machine. ---
hostbuild="$out/host-tools"
cmake -S "$root" -B "$hostbuild" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$hostbuild" -j "$jobs" --target zenthra_make_backdrop zenthra_make_icons zenthra_make_pictures zenthra_make_music \
      zenthra_encode_test_mp3

# --- Zenthra for Windows. ---
winbuild="$out/build"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=""
export PKG_CONFIG_SYSROOT_DIR=""
cmake -S "$root" -B "$winbuild" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
      -DZENTHRA_HOST_TOOLS="$hostbuild/zenthra-host-tools.cmake" >/dev/null
cmake --build "$winbuild" -j "$jobs"

# --- The folder: the program, its data, Qt's plugins, and the DLLs they import that are not Windows' own. ---
stage="$out/Zenthra"
rm -rf "$stage"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/imageformats"
cp "$winbuild/zenthra.exe" "$stage/"
cp -r "$winbuild/messages" "$winbuild/images" "$winbuild/sounds" "$stage/"
cp "$prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
# Icons as backdrop pictures are read through Qt's ICO plugin.
cp "$prefix/plugins/imageformats/qico.dll" "$stage/imageformats/"
dll_dirs=("$prefix/bin" "/usr/lib/gcc/$host/12-posix" "/usr/$host/lib")
find_dll() {
  local name="$1" d
  for d in "${dll_dirs[@]}"; do
    local f
    f="$(find "$d" -maxdepth 1 -iname "$name" -print -quit 2>/dev/null)"
    if [ -n "$f" ]; then echo "$f"; return 0; fi
  done
  return 1
}
queue=("$stage/zenthra.exe" "$stage/platforms/qwindows.dll" "$stage/styles/qwindowsvistastyle.dll"
       "$stage/imageformats/qico.dll")
while [ ${#queue[@]} -gt 0 ]; do
  binary="${queue[0]}"; queue=("${queue[@]:1}")
  while read -r name; do
    [ -e "$stage/$name" ] && continue
    if dll="$(find_dll "$name")"; then
      cp "$dll" "$stage/$name"
      queue+=("$stage/$name")
    fi # otherwise one of Windows' own
  done < <($host-objdump -p "$binary" | awk '/DLL Name:/ {print $3}')
done
find "$stage" -iname '*.exe' -o -iname '*.dll' | xargs $host-strip --strip-unneeded

# --- The zip and the installer. ---
version="$(sed -n 's/^project(zenthra VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
zip_file="$out/zenthra-$version-windows.zip"
rm -f "$zip_file"
(cd "$out" && zip -qr "$zip_file" Zenthra)
setup="$out/zenthra-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DSOURCE="$stage" -DOUTFILE="$setup" "$root/scripts/windows/zenthra.nsi" >&2

log "done in $((SECONDS - started)) s"
echo "folder:    $stage ($(du -sh "$stage" | cut -f1))"
echo "zip:       $zip_file ($(du -h "$zip_file" | cut -f1))"
echo "installer: $setup ($(du -h "$setup" | cut -f1))"
echo "DLLs:      $(cd "$stage" && ls *.dll | tr '\n' ' ')"
