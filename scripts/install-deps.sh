#!/usr/bin/env bash
# Installs every Debian package the build, the install (its desktop caches) and the tests need,
# and only the missing ones.
set -euo pipefail

BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config clang-format
  libboost1.81-dev libboost-url1.81-dev
  libcurl4-openssl-dev nlohmann-json3-dev libpcre2-dev libbrotli-dev libssl-dev libsodium-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  desktop-file-utils gtk-update-icon-cache
)
TEST_PACKAGES=(
  xvfb xauth dbus dbus-x11 xdotool imagemagick trayer
  gnome-keyring libsecret-tools
  python3 python3-aiohttp python3-dbusmock python3-xlib
  minisign openssl libglib2.0-bin
)

want=("${BUILD_PACKAGES[@]}")
if [ "${1:-}" = "--with-tests" ]; then
  want+=("${TEST_PACKAGES[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
