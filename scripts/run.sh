#!/usr/bin/env bash
# Starts the reference clip service with demo data and the paster pointed at it.
# Usage: scripts/run.sh [build folder]   (default build/debug; the port is $SNIPVAULT_SERVER_PORT or 8750)
set -euo pipefail
build=${1:-build/debug}
port=${SNIPVAULT_SERVER_PORT:-8750}
server="$build/server/snipvault-server"
paster="$build/app/snipvault"

if [ ! -x "$server" ]; then
  echo "$server is not built yet: run 'make build' (or build the snipvault-server target) first." >&2
  exit 1
fi

# The demo database lives in the user's data folder, so the demo data is made only once.
data="${XDG_DATA_HOME:-$HOME/.local/share}/snipvault-server"
mkdir -p "$data"
chmod 700 "$data"
db="$data/demo.sqlite"
log="$data/demo-server.log"
url="http://127.0.0.1:$port"

echo "Starting the reference clip service on $url (database $db, access log $log)"
"$server" --db "$db" --listen "127.0.0.1:$port" --demo 2>>"$log" &
server_pid=$!

stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# Wait until it answers (at most 15 s); a failed start shows the end of its log.
for _ in $(seq 1 150); do
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "The service did not start:" >&2
    tail -n 5 "$log" >&2
    exit 1
  fi
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    break
  fi
  sleep 0.1
done

echo
echo "Sign in to the paster (or to $url/users/sign_in in a browser) with the demo account shown above."
echo

if [ -x "$paster" ]; then
  SNIPVAULT_SERVICE_URL="$url" SNIPVAULT_WEBSITE_URL="$url" "$paster" || true
else
  echo "The snipvault program is not built yet, so only the service runs for now."
  echo "Press Ctrl+C to stop it."
  wait "$server_pid" || true
fi
