#!/usr/bin/env bash
# Cross-builds the libraries Zenthra needs on Windows, as DLLs, from Debian's own source packages with their
# Debian patches applied, into a prefix under the user's cache folder. The prefix is named after the package
# versions and this script's own hash, so a change to either builds a new prefix and an unchanged pair reuses
# the old one: the hash is of the script's text alone, so every clone of the project, wherever it lies, finds
# the same prefix. Prints the prefix's path as its last line.
#
# With --cached-only nothing is built: the prefix's path when it is complete, else exit status 77 and why.
#
# The machine's apt configuration is left alone: the deb-src entries, the package lists and apt's caches live
# in a private folder under the cache and are passed to apt with -o options.
set -euo pipefail
cached_only=0
[ "${1:-}" = --cached-only ] && cached_only=1
here="$(cd "$(dirname "$0")" && pwd)"
cache="${ZENTHRA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zenthra-windows}"
jobs="${ZENTHRA_WINDOWS_JOBS:-2}"
host=x86_64-w64-mingw32
if [ $cached_only = 1 ] && ! compgen -G "$cache/prefix-*/.complete" >/dev/null; then
  echo "no dependency prefix has been built in $cache" >&2
  exit 77
fi
mkdir -p "$cache"

# --- Private apt: only deb-src entries, only in our folder. ---------------------------------------------------
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$apt_dir/archives/partial"
cat > "$apt_dir/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache::Archives=$apt_dir/archives"
  -o "Dir::Cache::pkgcache="
  -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root"
)
# The lists are refreshed once a day; a build without the network uses the last ones.
if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null)" ]; then
  apt-get "${apt_opts[@]}" update -qq || [ -n "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*')" ]
fi

packages=(libogg libvorbis flac opus libsndfile mpg123 libsoxr libjpeg-turbo libsdl2 qt6-base)
declare -A version
for p in "${packages[@]}"; do
  # The newest version of the source package in bookworm and its updates (security fixes included).
  version[$p]="$(apt-cache "${apt_opts[@]}" showsrc "$p" | awk -v p="$p" '
      /^Package: /{pkg=$2} /^Version: /{ if (pkg==p) print $2 }' | sort -V | tail -n1)"
  [ -n "${version[$p]}" ] || { echo "no source package $p in the private lists" >&2; exit 1; }
done
key="$( { for p in "${packages[@]}"; do echo "$p=${version[$p]}"; done; cat "$here/deps.sh" "$here/toolchain.cmake"; } \
        | sha256sum | cut -c1-16)"
prefix="$cache/prefix-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
if [ $cached_only = 1 ]; then
  echo "no complete dependency prefix for these package versions and this deps.sh in $cache (it would be $prefix)" >&2
  exit 77
fi

src="$cache/src"
work="$cache/work-$key"
mkdir -p "$src" "$work" "$prefix"
log() { printf '[deps %s] %s\n' "$(date -u +%H:%M:%S)" "$*" >&2; }

# Unpacks one source package (dpkg-source -x applies its Debian patches) and prints its folder.
unpack() {
  local p="$1" v="${version[$1]}" dir
  dir="$src/$p-$v"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$src/dl-$p"
    mkdir -p "$src/dl-$p"
    # mpg123's download ends with status 100 only because its upstream signature file is missing; the
    # tarball arrives and dpkg-source below checks it against the .dsc.
    (cd "$src/dl-$p" && apt-get "${apt_opts[@]}" source --download-only -qq "$p=$v" >&2) || true
    local dsc
    dsc="$(ls "$src/dl-$p"/*.dsc)"
    dpkg-source --no-check -x "$dsc" "$dir" >&2
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=""
export PATH="$prefix/bin:$PATH"
toolchain="$prefix/toolchain.cmake"
sed "s|@PREFIX@|$prefix|" "$here/toolchain.cmake" > "$toolchain"
cflags="-O2 -g0"
cross_env=(CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib" STRIP="$host-strip"
           RC="$host-windres" WINDRES="$host-windres" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
           CFLAGS="$cflags" CXXFLAGS="$cflags")

autotools() {  # folder, then extra configure options
  local dir="$1"; shift
  local b="$work/$(basename "$dir")"
  rm -rf "$b"; mkdir -p "$b"
  if [ ! -x "$dir/configure" ]; then (cd "$dir" && autoreconf -fi >&2); fi
  (cd "$b" && env "${cross_env[@]}" "$dir/configure" --host=$host --prefix="$prefix" --enable-shared --disable-static "$@" >&2 \
     && make -j"$jobs" >&2 && make install >&2)
}
cmake_build() {  # folder, then extra cache entries
  local dir="$1"; shift
  local b="$work/$(basename "$dir")"
  rm -rf "$b"
  cmake -S "$dir" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON -DCMAKE_C_FLAGS_RELEASE="-O2" "$@" >&2
  cmake --build "$b" -j "$jobs" >&2
  cmake --install "$b" >&2
}
step() {  # name, command...: runs once per prefix
  local name="$1"; shift
  [ -f "$prefix/.done-$name" ] && return 0
  log "building $name"
  local t0=$SECONDS
  "$@"
  touch "$prefix/.done-$name"
  log "$name done in $((SECONDS - t0)) s"
}

build_ogg()    { autotools "$(unpack libogg)"; }
build_vorbis() { autotools "$(unpack libvorbis)" --disable-docs --disable-examples --disable-oggtest; }
build_flac()   { cmake_build "$(unpack flac)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
                   -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DBUILD_CXXLIBS=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF; }
build_opus()   {
  # MinGW's fortified string functions need libssp, which the DLL would then import as well.
  local dir; dir="$(unpack opus)"
  sed -i 's/-D_FORTIFY_SOURCE=2//g' "$dir/configure"
  autotools "$dir" --disable-doc --disable-extra-programs --disable-stack-protector
}
build_sndfile() { cmake_build "$(unpack libsndfile)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
                   -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF \
                   -DENABLE_PACKAGE_CONFIG=ON -DCMAKE_PREFIX_PATH="$prefix"; }
build_mpg123() { autotools "$(unpack mpg123)" --disable-components --enable-libmpg123 --with-cpu=x86-64; }
build_soxr() {
  cmake_build "$(unpack libsoxr)" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
  # soxr installs no pkg-config file on Windows.
  cat > "$prefix/lib/pkgconfig/soxr.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: soxr
Description: High quality, one-dimensional sample-rate conversion library
Version: ${version[libsoxr]%%-*}
Libs: -L\${libdir} -lsoxr
Cflags: -I\${includedir}
PC
}
build_jpeg() { cmake_build "$(unpack libjpeg-turbo)" -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF; }
# SDL2 only builds in its default configuration: an audio-only build fails to link.
build_sdl() { cmake_build "$(unpack libsdl2)" -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=OFF; }
build_qtbase() {
  local dir b
  dir="$(unpack qt6-base)"
  b="$work/qtbase"
  # Widgets with the Windows platform and style plugins and the ICO reader (Zenthra decodes JPEG itself; BMP
  # and PNG are QtGui's own): no OpenGL, no network, no SQL, no D-Bus. The host's own Qt 6.4 tools (moc,
  # rcc, uic) serve the build; Debian's repack drops wintab, hence no tablet events. Qt 6.4 compiles its
  # DirectWrite font database into QtGui only with Direct2D, yet its platform plugin asks for it whenever
  # DirectWrite 3 is found, and fails to link: without Direct2D, DirectWrite 3 goes too (GDI's font database
  # serves). The build folder belongs to this prefix's key, so a build that was stopped goes on where it
  # stopped.
  mkdir -p "$b"
  [ -f "$b/build.ninja" ] || (cd "$b" && "$dir/configure" -prefix "$prefix" -xplatform win32-g++ -qt-host-path /usr \
      -release -shared -nomake examples -nomake tests -no-opengl -no-dbus -no-feature-network -no-feature-sql \
      -no-feature-printsupport -no-feature-xml -no-feature-concurrent -no-feature-tabletevent -no-feature-vulkan \
      -no-feature-jpeg -no-feature-gif -no-feature-direct2d -no-feature-directwrite3 -no-freetype -no-fontconfig -no-icu \
      -qt-zlib -qt-pcre -qt-libpng -qt-harfbuzz -no-feature-testlib_selfcover \
      -- -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
         -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF >&2)
  cmake --build "$b" -j "$jobs" >&2
  cmake --install "$b" >&2
}

# qtbase first: it takes most of the time, and the others can be fixed while it builds.
step qtbase build_qtbase
step ogg build_ogg
step vorbis build_vorbis
step flac build_flac
step opus build_opus
step sndfile build_sndfile
step mpg123 build_mpg123
step soxr build_soxr
step jpeg build_jpeg
step sdl build_sdl
for p in "${packages[@]}"; do echo "$p=${version[$p]}"; done > "$prefix/versions.txt"
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
