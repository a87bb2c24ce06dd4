#!/usr/bin/env bash
# Runs the command given as arguments where no keyring can be reached: no session bus, no
# display (so D-Bus cannot be auto-launched) and a fresh runtime folder without a bus socket.
set -euo pipefail
runtime=$(mktemp -d "${TMPDIR:-/tmp}/snipvault-nobus-XXXXXX")
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$runtime" "$@"
status=$?
exit "$status"
