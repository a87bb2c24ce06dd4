#!/usr/bin/env bash
# Runs one test program (the arguments) as a client of its own Weston compositor, and stops the
# compositor afterwards, whatever the outcome. Weston runs nested in the X display of
# run_x11.sh (which also gives the session bus): its headless backend has no seat, and Wayland
# lets only a client of a seat set the clipboard.
#
#   run_x11.sh bash run_wayland.sh PROGRAM [ARGS...]
set -uo pipefail

if [ -z "${DISPLAY:-}" ]; then
  echo "run_wayland.sh: no X display: run it through run_x11.sh" >&2
  exit 1
fi

runtime=$(mktemp -d "${TMPDIR:-/tmp}/snipvault-wayland-XXXXXX")
chmod 700 "$runtime"
weston_pid=

cleanup() {
  local status=$?
  if [ -n "$weston_pid" ]; then
    kill -TERM "$weston_pid" 2>/dev/null
    for _ in $(seq 1 100); do
      kill -0 "$weston_pid" 2>/dev/null || break
      sleep 0.02
    done
    kill -KILL "$weston_pid" 2>/dev/null
    wait "$weston_pid" 2>/dev/null
  fi
  rm -rf "$runtime"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export XDG_RUNTIME_DIR="$runtime"
# The kiosk shell starts no helper clients of its own.
weston --backend=x11-backend.so --shell=kiosk-shell.so --no-config --idle-time=0 \
  --socket=wayland-snipvault >"$runtime/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 1 400); do
  [ -S "$runtime/wayland-snipvault" ] && break
  if ! kill -0 "$weston_pid" 2>/dev/null; then
    break
  fi
  sleep 0.025
done
if [ ! -S "$runtime/wayland-snipvault" ]; then
  echo "run_wayland.sh: weston did not start" >&2
  cat "$runtime/weston.log" >&2
  exit 1
fi

unset DISPLAY
export WAYLAND_DISPLAY=wayland-snipvault XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=wayland
export LANG=C.UTF-8 LC_ALL=C.UTF-8 NO_AT_BRIDGE=1
"$@"
