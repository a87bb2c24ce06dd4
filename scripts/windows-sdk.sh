#!/usr/bin/env bash
# Cross-builds the Windows dependency set (Qt base, curl with Schannel, pugixml, libsodium,
# RapidJSON headers) with mingw-w64 from Debian's source packages. Qt SVG and QtKeychain are
# not needed on Windows: the icons are rendered to PNG when the program is configured, and the
# secrets go to the Credential Manager through the platform layer.
#
#   SNIPVAULT_WINDOWS_PREFIX  install prefix (default ~/.cache/snipvault-windows-sdk)
#   SNIPVAULT_WINDOWS_WORK    sources, build trees, stamps and log (default PREFIX-work)
#   JOBS                      parallel compile jobs (default 2)
# Progress goes to the terminal and to WORK/windows-sdk.log.
#
# Every finished step leaves a stamp in WORK/stamps, so a second run skips it and an
# interrupted run resumes (the build trees are kept). Remove a stamp to redo its step.
# Arguments, if any, name the only steps to run (e.g. `windows-sdk.sh fetch-curl curl`).
set -euo pipefail

PREFIX=${SNIPVAULT_WINDOWS_PREFIX:-$HOME/.cache/snipvault-windows-sdk}
WORK=${SNIPVAULT_WINDOWS_WORK:-$PREFIX-work}
JOBS=${JOBS:-2}
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TOOLCHAIN=$REPO/cmake/mingw-w64-x86_64.cmake
PATCHES=$REPO/scripts/windows-sdk
HOST=x86_64-w64-mingw32
STAMPS=$WORK/stamps
SRC=$WORK/src
BUILD=$WORK/build

# The other engineers' compiles come first.
if [ "$(nice)" -lt 19 ]; then
  exec nice -n 19 bash "$0" "$@"
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi

mkdir -p "$PREFIX" "$STAMPS" "$SRC" "$BUILD"
LOG=$WORK/windows-sdk.log
exec > >(tee -a "$LOG") 2>&1
START=$(date +%s)

elapsed() {
  local s=$(($(date +%s) - $1))
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}

ONLY=("$@")

FAILED=()

# step NAME FUNCTION [NEEDS...]: runs FUNCTION unless NAME's stamp exists, NAME was not
# asked for, or a step it needs failed in this run. A failure is recorded and the run goes
# on with the steps that do not need it, so one unavailable package does not hold up the rest.
step() {
  local name=$1 fn=$2 t need rc
  shift 2
  if [ ${#ONLY[@]} -gt 0 ] && [[ " ${ONLY[*]} " != *" $name "* ]]; then
    return
  fi
  if [ -e "$STAMPS/$name" ]; then
    echo "== $name: done before, skipped"
    return
  fi
  for need in "$@"; do
    if [[ " ${FAILED[*]} " == *" $need "* ]]; then
      echo "== $name: not started, $need failed"
      FAILED+=("$name")
      return
    fi
  done
  t=$(date +%s)
  echo "== $name: started $(date -u +%H:%M:%S) (total so far $(elapsed "$START"))"
  set +e
  (
    set -e
    "$fn"
  )
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    echo "== $name: FAILED after $(elapsed "$t")"
    FAILED+=("$name")
    return
  fi
  touch "$STAMPS/$name"
  echo "== $name: finished in $(elapsed "$t")"
}

LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Options shared by every CMake-built dependency; Qt's host tools (moc, rcc, uic, ...) are
# the installed Debian ones, which is why the Qt sources must match their version exactly.
CMAKE_COMMON=(
  -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
  -DSNIPVAULT_WINDOWS_PREFIX="$PREFIX"
  -DCMAKE_INSTALL_PREFIX="$PREFIX"
  -DCMAKE_BUILD_TYPE=Release
  "${LAUNCHER[@]}"
)
QT_HOST=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)

cmake_build() {
  local src=$1 build=$2
  shift 2
  cmake -S "$src" -B "$build" "${CMAKE_COMMON[@]}" "$@"
  cmake --build "$build" -j "$JOBS"
  cmake --install "$build"
}

# --- sources -------------------------------------------------------------------------

apt_sources() {
  local list=/etc/apt/sources.list.d/snipvault-deb-src.sources
  if [ ! -e "$list" ]; then
    "${SUDO[@]}" tee "$list" >/dev/null <<'EOF'
# Added by snipvault scripts/windows-sdk.sh: sources for the Windows cross-build.
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
  "${SUDO[@]}" apt-get update
}

# The version of a source package that matches an installed binary package, if any.
installed_source_version() {
  dpkg-query -W -f='${db:Status-Status} ${source:Version}\n' "$1" 2>/dev/null |
    awk '$1 == "installed" { print $2 }'
}

# fetch PACKAGE [VERSION]: unpacks the Debian source (with Debian's patches applied) into
# SRC/PACKAGE/<dir>.
fetch() {
  local pkg=$1 version=${2:-} dir=$SRC/$1 spec=$1
  if [ -n "$version" ]; then
    spec="$pkg=$version"
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && apt-get source "$spec")
}

# The unpacked source tree of PACKAGE.
srcdir() {
  find "$SRC/$1" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

apply_patches() {
  local pkg=$1 p
  for p in "$PATCHES/$pkg"-*.patch; do
    [ -e "$p" ] || continue
    echo "   patch $(basename "$p")"
    patch -d "$(srcdir "$pkg")" -p1 --forward <"$p"
  done
}

# Qt must be exactly the installed host tools' version.
QT_VERSION=$(installed_source_version qt6-base-dev-tools)
if [ -z "$QT_VERSION" ]; then
  echo "qt6-base-dev-tools is not installed: run scripts/setup.sh first" >&2
  exit 1
fi

fetch_qtbase() { fetch qt6-base "$QT_VERSION" && apply_patches qt6-base; }
fetch_curl() { fetch curl; }
fetch_pugixml() { fetch pugixml; }
fetch_libsodium() { fetch libsodium; }
fetch_rapidjson() { fetch rapidjson; }

# --- builds --------------------------------------------------------------------------

build_qtbase() {
  # Only what the program uses: Core, Gui, Widgets, Test and the windows platform plugin,
  # with the image formats and third-party code Qt bundles (mingw has no system copies).
  # DirectWrite font support in Gui is only built together with Direct2D, which we leave out.
  # Tablet events need wintab.h, which Debian strips from the sources and mingw lacks.
  cmake_build "$(srcdir qt6-base)" "$BUILD/qtbase" "${QT_HOST[@]}" \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no \
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_freetype=OFF \
    -DFEATURE_directwrite=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF
}

build_curl() {
  # HTTP(S) only, Schannel for TLS and the Windows certificate store, and nothing that
  # pulls in a library mingw does not have.
  cmake_build "$(srcdir curl)" "$BUILD/curl" \
    -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DCURL_ZLIB=OFF -DENABLE_UNICODE=ON -DCURL_DISABLE_LDAP=ON
}

build_pugixml() {
  cmake_build "$(srcdir pugixml)" "$BUILD/pugixml" \
    -DBUILD_SHARED_LIBS=ON -DPUGIXML_BUILD_TESTS=OFF
}

build_libsodium() {
  local src b
  src=$(srcdir libsodium)
  b=$BUILD/libsodium
  # Debian's tarball is a git export without the generated configure script.
  if [ ! -x "$src/configure" ]; then
    (cd "$src" && autoreconf -fi)
  fi
  mkdir -p "$b"
  (cd "$b" &&
    "$src/configure" --host=$HOST --prefix="$PREFIX" --disable-static --enable-shared \
      CC="ccache $HOST-gcc-posix" &&
    make -j "$JOBS" && make install)
}

install_rapidjson() {
  # Header-only: the headers and the CMake package, as the Debian package installs them.
  local src
  src=$(srcdir rapidjson)
  mkdir -p "$PREFIX/include" "$PREFIX/lib/cmake/RapidJSON"
  rm -rf "$PREFIX/include/rapidjson"
  cp -r "$src/include/rapidjson" "$PREFIX/include/"
  cat >"$PREFIX/lib/cmake/RapidJSON/RapidJSONConfig.cmake" <<'EOF'
get_filename_component(_rapidjson_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(RapidJSON_INCLUDE_DIRS "${_rapidjson_prefix}/include")
set(RAPIDJSON_INCLUDE_DIRS "${RapidJSON_INCLUDE_DIRS}")
if(NOT TARGET rapidjson)
  add_library(rapidjson INTERFACE IMPORTED)
  set_target_properties(rapidjson PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${RapidJSON_INCLUDE_DIRS}")
endif()
EOF
}

# --- the run -------------------------------------------------------------------------

echo "Windows dependency set: prefix $PREFIX, work folder $WORK, $JOBS jobs"
echo "Qt $QT_VERSION (matching the installed host tools)"
step apt-sources apt_sources
# The small libraries first: they are quick, and need nothing from the others.
step fetch-curl fetch_curl apt-sources
step curl build_curl fetch-curl
step fetch-pugixml fetch_pugixml apt-sources
step pugixml build_pugixml fetch-pugixml
step fetch-libsodium fetch_libsodium apt-sources
step libsodium build_libsodium fetch-libsodium
step fetch-rapidjson fetch_rapidjson apt-sources
step rapidjson install_rapidjson fetch-rapidjson
step fetch-qtbase fetch_qtbase apt-sources
step qtbase build_qtbase fetch-qtbase
if [ ${#FAILED[@]} -gt 0 ]; then
  echo "Failed after $(elapsed "$START"): ${FAILED[*]} (see $LOG; run again to resume)" >&2
  exit 1
fi
if [ ${#ONLY[@]} -gt 0 ]; then
  echo "Steps ${ONLY[*]} done in $(elapsed "$START")"
else
  echo "Windows dependency set complete in $(elapsed "$START"): $PREFIX"
fi
