#!/usr/bin/env bash
# Starts the reference clip service with demo data and the paster pointed at it.
set -euo pipefail
build=${1:-build/debug}
if [ ! -x "$build/app/snipvault" ]; then
  echo "The snipvault program is not built yet: only the core library and its tests exist so far."
  exit 0
fi
