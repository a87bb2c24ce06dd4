#!/usr/bin/env bash
# Runs the command given as arguments inside a private D-Bus session with a fresh, unlocked
# gnome-keyring that this script starts and stops. The user's own session bus, keyring, home and
# display are never touched: the daemon keeps its files in a temporary folder removed at the end.
set -euo pipefail

if [ -z "${SNIPVAULT_KEYRING_SESSION:-}" ]; then
  export SNIPVAULT_KEYRING_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi

# No display: the keyring must never try to show a prompt.
unset DISPLAY WAYLAND_DISPLAY

home=$(mktemp -d "${TMPDIR:-/tmp}/snipvault-keyring-XXXXXX")
keyring_pid=""
cleanup() {
  if [ -n "$keyring_pid" ]; then
    kill "$keyring_pid" 2>/dev/null || true
    wait "$keyring_pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT

mkdir -p "$home/runtime" "$home/data"
chmod 700 "$home/runtime"
export HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/data"

# --unlock reads the password of a new "login" keyring from stdin and makes it the default.
printf 'snipvault-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >/dev/null 2>&1 &
keyring_pid=$!

ready=""
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
      | grep -q 'boolean true'; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "keyring-session: gnome-keyring-daemon did not come up" >&2
  exit 1
fi

set +e
"$@"
status=$?
exit "$status"
