#!/usr/bin/env bash
# Inside the D-Bus session of run-tests.sh: unlock a keyring, start Xvfb, run ctest.
set -euo pipefail
build_dir=$1
shift

# An empty line (not zero bytes) unlocks a new login keyring with an empty password.
eval "$(echo '' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$display_file"' EXIT
# A deadline for a hang: on a loaded machine the server may take seconds to start.
for _ in $(seq 1200); do
  [ -s "$display_file" ] && break
  sleep 0.05
done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"

jobs=${VYX_TEST_JOBS:-$(nproc)}
ctest --test-dir "$build_dir" --output-on-failure --timeout 300 -j "$jobs" "$@"
