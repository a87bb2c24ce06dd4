#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build for a bounded time, starting from the seed corpus
# in fuzz/corpus/ and keeping what it learns in a work folder of the build tree (never in git).
# Usage: fuzz.sh BUILD_DIR [TARGET...]; FUZZ_SECONDS (default 60) is the time per target and
# FUZZ_MAX_LEN (default 16384) the largest input tried; longer seeds are tried cut to it.
set -uo pipefail

build=${1:?build folder of the fuzz preset}
shift
source_dir=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
work="$build/fuzz-work"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$build"/fuzz/fuzz_*; do
    [ -f "$bin" ] && [ -x "$bin" ] && targets+=("$(basename "$bin")")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 1
fi

summary=()
failed=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  dir="$work/$name"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  touch "$dir/started" # findings of earlier runs stay, but count only in their own summary
  # Files the targets write (settings, cache, database) go to memory when it can: the code under
  # test syncs them to disk, which would otherwise dominate every execution.
  tmp=$(mktemp -d "${FUZZ_TMPDIR:-$( [ -d /dev/shm ] && echo /dev/shm || echo "$dir")}/snipvault-fuzz.XXXXXX")
  echo "== $target: ${seconds}s"
  # New inputs go to the first folder (the work corpus); the seeds are only read.
  TMPDIR="$tmp" ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
    UBSAN_OPTIONS="print_stacktrace=1" \
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -max_len="${FUZZ_MAX_LEN:-16384}" -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" "$source_dir/fuzz/corpus/$name" >"$dir/log.txt" 2>&1
  rc=$?
  rm -rf "$tmp"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log.txt" | grep -o '[0-9]*$')
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$dir/log.txt" | grep -o '[0-9]*$')
  cov=$(grep -o 'cov: [0-9]*' "$dir/log.txt" | tail -1 | grep -o '[0-9]*')
  found=$(find "$dir/artifacts" -type f -newer "$dir/started" | wc -l)
  kept=$(find "$dir/corpus" -type f | wc -l)
  line="$target: rc=$rc runs=${runs:-?} exec/s=${rate:-?} cov=${cov:-?} corpus=$kept artifacts=$found"
  summary+=("$line")
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    grep -m1 -E 'ERROR: |runtime error|property violated' "$dir/log.txt" || true
    echo "   log: $dir/log.txt; artifacts: $dir/artifacts/"
  fi
done

echo
echo "== fuzz summary (${seconds}s per target; work folder $work)"
printf '%s\n' "${summary[@]}"
exit $failed
