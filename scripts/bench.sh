#!/usr/bin/env bash
# Runs every benchmark program built in <build folder>/bench/ (default build/release); further
# arguments go to each program, e.g. --benchmark_filter=Contains.
set -euo pipefail
build=${1:-build/release}
shift || true
found=0
for program in "$build"/bench/*; do
  if [ -f "$program" ] && [ -x "$program" ]; then
    found=1
    echo "== $(basename "$program")"
    "$program" "$@"
  fi
done
if [ "$found" -eq 0 ]; then
  echo "No benchmark programs in $build/bench/: configure with the release preset" \
    "(or -DSNIPVAULT_BUILD_BENCH=ON) and build first." >&2
  exit 1
fi
