#!/usr/bin/env bash
# Installs the Debian 12 packages Zenthra needs to build, run and test.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev valgrind
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libgl-dev
  libjpeg62-turbo-dev libjpeg-turbo-progs
  libmpg123-dev libvorbis-dev libsndfile1-dev libsdl2-dev libsoxr-dev libpulse-dev
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber
  fonts-liberation2 fontconfig
  libbenchmark-dev
  xvfb xauth x11-utils xdotool
  openbox tint2 xfwm4 xfce4-panel icewm mutter wmctrl dbus-x11 weston qt6-wayland
  desktop-file-utils appstream
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
