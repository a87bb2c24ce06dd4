#!/usr/bin/env bash
# Runs one X11 test program (the arguments) under its own X display with a window manager and
# its own D-Bus session, and stops every process it started afterwards, whatever the outcome.
#
#   run_x11.sh PROGRAM [ARGS...]
#
# The display number is the first free one from 50 on, judged by the /tmp/.X*-lock files; when
# another run takes the same number at the same moment, the next one is tried.
set -uo pipefail

if [ -z "${SNIPVAULT_X11_SESSION:-}" ]; then
  # A private session bus: the test's X clients (mousepad) register names there, not on the
  # user's bus, and it ends with the run.
  export SNIPVAULT_X11_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi

pids=()
workdir=$(mktemp -d "${TMPDIR:-/tmp}/snipvault-x11-XXXXXX")

stop_pid() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

cleanup() {
  local status=$?
  # Newest first: the window manager before the X server it is a client of.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    stop_pid "${pids[i]}"
  done
  rm -rf "$workdir"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_xvfb() {
  local n pid
  for n in $(seq 50 250); do
    if [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; then
      continue
    fi
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$workdir/xvfb-$n.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 200); do
      if ! kill -0 "$pid" 2>/dev/null; then
        break # lost the race for this number
      fi
      # Ours only when the lock names our server: two runs may have tried the same number,
      # and then the loser's clients must not talk to the winner's server.
      if [ "$(cat "/tmp/.X${n}-lock" 2>/dev/null | tr -d ' \n')" = "$pid" ] &&
        xdpyinfo -display ":$n" >/dev/null 2>&1; then
        pids+=("$pid")
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.025
    done
    stop_pid "$pid"
  done
  echo "run_x11.sh: no X display could be started" >&2
  return 1
}

start_openbox() {
  local pid
  # Its own configuration folder, so a user's openbox settings never change the tests.
  XDG_CONFIG_HOME="$workdir/config" openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 1 400); do
    if ! kill -0 "$pid" 2>/dev/null; then
      break
    fi
    # It announces itself as the EWMH window manager early in its start-up.
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      wm_manages_windows && return 0
      break
    fi
    sleep 0.025
  done
  echo "run_x11.sh: openbox did not start" >&2
  cat "$workdir/openbox.log" >&2
  return 1
}

# A window mapped while the window manager is still starting can be left unmanaged (and so
# never shown): ready only once a window mapped now is shown.
wm_manages_windows() {
  local pid
  for _ in 1 2 3 4 5; do
    xmessage -title snipvault-wm-probe probe >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 40); do
      if xdotool search --onlyvisible --name '^snipvault-wm-probe$' >/dev/null 2>&1; then
        stop_pid "$pid"
        return 0
      fi
      sleep 0.025
    done
    stop_pid "$pid"
  done
  return 1
}

start_xvfb || exit 1
start_openbox || exit 1

# UTF-8 everywhere, so that terminals and editors pass non-ASCII text through; no accessibility
# bus and no settings daemon for the GTK clients.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
# An X11 session, also when the tests run inside a Wayland one (whose variables would switch the
# backend to its Wayland mode).
unset WAYLAND_DISPLAY
export XDG_SESSION_TYPE=x11

"$@"
