#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing picnote need.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpng-dev zlib1g-dev libdeflate-dev libpixman-1-dev
  libgtest-dev libbenchmark-dev
  fonts-ipafont-gothic
  libxcb1-dev libfontconfig-dev
  xvfb xdotool x11-apps libx11-dev openbox
  qt6-qpa-plugins qt6-wayland weston
  dpkg-dev debhelper lintian devscripts file binutils desktop-file-utils appstream
  dbus-daemon at-spi2-core python3-pyatspi
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
