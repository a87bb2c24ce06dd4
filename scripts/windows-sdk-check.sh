#!/usr/bin/env bash
# Proves the cross-built Windows dependency set: builds two small programs against it
# (scripts/windows-sdk/check) and runs them under Wine on a private X display.
#   SNIPVAULT_WINDOWS_PREFIX, SNIPVAULT_WINDOWS_WORK: as for scripts/windows-sdk.sh
set -euo pipefail

PREFIX=${SNIPVAULT_WINDOWS_PREFIX:-$HOME/.cache/snipvault-windows-sdk}
WORK=${SNIPVAULT_WINDOWS_WORK:-$PREFIX-work}
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$WORK/build/check
START=$(date +%s)

cmake -S "$REPO/scripts/windows-sdk/check" -B "$BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$REPO/cmake/mingw-w64-x86_64.cmake" \
  -DSNIPVAULT_WINDOWS_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD"

# A throw-away Wine prefix; the DLLs come from the dependency set and the mingw runtime.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/snipvault-wine.XXXXXX")
trap 'rm -rf "$WINEPREFIX"' EXIT
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
GCC_DLLS=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
PTHREAD_DLLS=$(dirname "$(x86_64-w64-mingw32-gcc-posix -print-file-name=libwinpthread-1.dll)")
export WINEPATH="$(winepath -w "$PREFIX/bin");$(winepath -w "$GCC_DLLS");$(winepath -w "$PTHREAD_DLLS")"
export QT_PLUGIN_PATH
QT_PLUGIN_PATH=$(winepath -w "$PREFIX/plugins")

xvfb-run -a bash -c '
  set -e
  wineboot --init >/dev/null 2>&1
  wine "$1/deps_check.exe"
  wine "$1/qt_check.exe"
  wineserver -k || true
' check "$BUILD"
echo "Windows dependency set check passed in $(($(date +%s) - START)) s"
