#!/usr/bin/env bash
# Runs the keyring session tests of one mode on a D-Bus session bus of their own, with their own
# HOME, so that they may lock, restart or leave out the keyring without touching anyone else's.
#   no-daemon  a bus on which no Secret Service can start
#   locked     an unlocked keyring, which the tests lock
#   restart    an unlocked keyring, whose daemon the tests restart
#   prompting  no keyring yet, and a prompter that shows its dialogs on a private X server where
#              nobody answers them
# Usage: keyring_session.sh <mode> <test binary> [gtest arguments...]
# Exits with 77 (skipped) when a needed program is not installed.
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  # On the new bus: start the keyring the mode wants, run the tests, stop what was started.
  shift
  mode=$1 binary=$2
  shift 2
  bus_call() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      "org.freedesktop.DBus.$1" "string:$2" 2>/dev/null
  }
  if [ "$mode" = locked ] || [ "$mode" = restart ]; then
    # An empty line (not zero bytes) unlocks a new login keyring with an empty password.
    echo '' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    # A deadline for a hang: the daemon may take seconds to start on a loaded machine.
    for _ in $(seq 3000); do
      if bus_call NameHasOwner org.freedesktop.secrets | grep -q true; then break; fi
      sleep 0.02
    done
  fi
  case "$mode" in
    no-daemon) suite=KeyringNoDaemon ;;
    locked) suite=KeyringLocked ;;
    restart) suite=KeyringRestart ;;
    prompting) suite=KeyringPrompting ;;
  esac
  rc=0
  "$binary" --gtest_filter="$suite.*" "$@" || rc=$?
  for name in org.freedesktop.secrets org.gnome.keyring.SystemPrompter; do
    pid=$(bus_call GetConnectionUnixProcessID "$name" | awk '{print $2}') || true
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  exit "$rc"
fi

mode=$1 binary=$2
shift 2
case "$mode" in
  no-daemon | locked | restart | prompting) ;;
  *) echo "unknown mode: $mode" >&2; exit 2 ;;
esac
need=(dbus-run-session dbus-send gnome-keyring-daemon)
[ "$mode" = prompting ] && need+=(Xvfb)
for program in "${need[@]}"; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/vyx-keyring-XXXXXX)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
export NO_AT_BRIDGE=1 VYX_KEYRING_SESSION="$mode"

bus_args=()
if [ "$mode" = no-daemon ]; then
  # A session bus without service files: nothing can be started on demand.
  cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  bus_args=(--config-file="$work/bus.conf")
fi
if [ "$mode" = prompting ]; then
  # Set before the bus starts, so the services it starts (the keyring, its prompter) see it.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 1200); do  # a deadline for a hang, as above
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
fi

rc=0
dbus-run-session "${bus_args[@]}" -- "$0" --inside "$mode" "$binary" "$@" || rc=$?
exit "$rc"
