#!/usr/bin/env bash
# Fails when a tracked or new C++ source is not formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
[ -z "$files" ] && exit 0
echo "$files" | xargs clang-format-15 --dry-run -Werror
