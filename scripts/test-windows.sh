#!/usr/bin/env bash
# The cross-built Windows program end to end under Wine: the reference service on loopback with
# its demo data and a fresh database, and the Win32 driver (tests/windows/test_win_program.cpp)
# in a fresh Wine prefix on a private Xvfb + openbox display (tests/windows/run_wine.sh).
#
#   test-windows.sh [SNIPVAULT_EXE [DRIVER ARGUMENTS...]]
#
# Expects `make windows` (build/windows/Snipvault), the service of the server-only build and
# the driver of the windows-native build. Prints how long the run took.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PROGRAM=$(realpath "${1:-$REPO/build/windows/Snipvault/snipvault.exe}")
[ $# -gt 0 ] && shift
SERVER=${SNIPVAULT_SERVER:-$REPO/build/server-only/server/snipvault-server}
DRIVER=$REPO/build/windows-native/tests/windows/test_win_program.exe
for file in "$PROGRAM" "$SERVER" "$DRIVER"; do
  if [ ! -e "$file" ]; then
    echo "test-windows.sh: $file is missing (make windows, then the server and driver builds)" >&2
    exit 1
  fi
done

START=$(date +%s)
work=$(mktemp -d "${TMPDIR:-/tmp}/snipvault-wine-e2e-XXXXXX")
server_pid=
member_pid=
cleanup() {
  local status=$?
  for pid in $member_pid $server_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # Kept for a look after the run.
  cp "$work/access.log" "$REPO/build/windows/test-windows-access.log" 2>/dev/null || true
  rm -rf "$work"
  echo "test-windows.sh: finished in $(($(date +%s) - START)) s"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The service writes its address to stdout and one access-log line per request to stderr.
mkdir -p "$work/exchange"
"$SERVER" --db "$work/service.sqlite" --listen 127.0.0.1:0 --demo \
  >"$work/server.out" 2>"$work/access.log" &
server_pid=$!
url=
for _ in $(seq 1 600); do
  url=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/server.out" | head -n 1)
  [ -n "$url" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$url" ]; then
  echo "test-windows.sh: the service did not start" >&2
  cat "$work/server.out" "$work/access.log" >&2
  exit 1
fi

# Once the program signed up its new account, it becomes a member of the demo team, so that it
# has cloud clips to paste.
(
  while [ ! -s "$work/exchange/signed-up" ]; do sleep 0.1; done
  email=$(head -n 1 "$work/exchange/signed-up")
  "$SERVER" --db "$work/service.sqlite" add-member "$email" Engineering >"$work/member.log" 2>&1 &&
    touch "$work/exchange/member-added"
) &
member_pid=$!

export SNIPVAULT_SERVICE_URL=$url SNIPVAULT_WEBSITE_URL=$url
export SNIPVAULT_E2E_PROGRAM=$PROGRAM
export SNIPVAULT_E2E_ACCESS_LOG=$work/access.log
export SNIPVAULT_E2E_EXCHANGE=$work/exchange
export SNIPVAULT_E2E_EMAIL=wine-e2e@example.test
status=0
bash "$REPO/tests/windows/run_wine.sh" "$DRIVER" "$@" || status=$?
exit "$status"
