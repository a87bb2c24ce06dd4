#!/usr/bin/env bash
# Runs a Windows test program under Wine, in the private X display with a window manager that
# the x11 tests use (run_x11.sh), with a fresh Wine prefix in a temporary folder. Everything it
# started (Wine's server and its programs, the display) is stopped afterwards.
#
#   run_wine.sh PROGRAM.exe [ARGS...]
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${SNIPVAULT_WINE_SESSION:-}" ]; then
  export SNIPVAULT_WINE_SESSION=1
  exec bash "$here/../x11/run_x11.sh" bash "$0" "$@"
fi

find_tool() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then
      command -v "$name"
      return 0
    fi
    if [ -x "/usr/lib/wine/$name" ]; then
      echo "/usr/lib/wine/$name"
      return 0
    fi
  done
  return 1
}
wine=$(find_tool wine64 wine) || { echo "run_wine.sh: wine not found" >&2; exit 1; }
wineserver=$(find_tool wineserver64 wineserver) || { echo "run_wine.sh: wineserver not found" >&2; exit 1; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/snipvault-wine-XXXXXX")
# Wine's own messages only when asked for (WINEDEBUG=+hotkey,+message,... to look into a run).
export WINEPREFIX="$prefix" WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers: their prompts would wait for a click that never comes.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"

cleanup() {
  local status=$?
  "$wineserver" -k >/dev/null 2>&1
  "$wineserver" -w >/dev/null 2>&1
  rm -rf "$prefix"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The prefix is made once, before the clock of the test program starts.
"$wine" wineboot --init >"$prefix/boot.log" 2>&1 || { cat "$prefix/boot.log" >&2; rm -f "$prefix/boot.log"; exit 1; }
rm -f "$prefix/boot.log"

"$wine" "$@"
