#!/usr/bin/env bash
# Runs the tests of a build folder inside a private desktop session: its own HOME and XDG folders,
# a D-Bus session bus, an unlocked Secret Service keyring and an X server (Xvfb).
# Usage: scripts/run-tests.sh <build-dir> [ctest arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "${1:-build}" && pwd)
shift || true

work=$(mktemp -d /tmp/vyx-test-env-XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY VYX_API_BASE VYX_LOG COMPUTERNAME

exec dbus-run-session -- "$here/test-session.sh" "$build_dir" "$@"
