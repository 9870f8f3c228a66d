#!/bin/sh
# Removes what `cmake --install --prefix <prefix>` put there, whichever build folder it came
# from, and rewrites the desktop's caches there, so that no vyxwallet:// handler and no stale
# icon is left. The user's own data (see the README) stays.
# Usage: scripts/uninstall.sh <prefix>   e.g. ~/.local, or with sudo /usr/local
set -eu
if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 <prefix>" >&2
  exit 2
fi
prefix=$1
# A relative prefix such as "-x" would read as options: gtk-update-icon-cache takes no "--".
case $prefix in -*) prefix=./$prefix ;; esac
apps="$prefix/share/applications"
hicolor="$prefix/share/icons/hicolor"

rm -f -- "$prefix/bin/vyx-wallet-desktop"
# The entry, and the one an install made before it was named after the application id.
rm -f -- "$apps/com.vyx.wallet.desktop.desktop" "$apps/vyx-wallet-desktop.desktop"
for size in 32x32 48x48 128x128 256x256; do
  rm -f -- "$hicolor/$size/apps/vyx-wallet-desktop.png"
done

# GIO finds a scheme's handler through mimeinfo.cache: rewritten without the entry, gio open
# answers "Operation not supported" instead of naming a program that is gone.
if [ -f "$apps/mimeinfo.cache" ]; then
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q -- "$apps"
  else
    echo "update-desktop-database (desktop-file-utils) is missing: $apps/mimeinfo.cache" \
      "still names the removed entry" >&2
  fi
fi
if [ -f "$hicolor/icon-theme.cache" ]; then
  if command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache --quiet --force --ignore-theme-index "$hicolor"
  else
    echo "gtk-update-icon-cache is missing: $hicolor/icon-theme.cache still lists the icon" >&2
  fi
fi
echo "removed vyx-wallet-desktop from $prefix"
