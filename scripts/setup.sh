#!/usr/bin/env bash
# Installs the Debian packages Snipvault needs to build, run and test. Idempotent: only
# missing packages are installed, and the package lists are refreshed once, only then.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ make pkg-config clang-format-15 ccache
  qt6-base-dev qt6-svg-dev qtkeychain-qt6-dev libsecret-1-0
  libcurl4-openssl-dev rapidjson-dev libpugixml-dev libssl-dev
  libcpp-httplib-dev libsqlite3-dev libsodium-dev libpq-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxtst-dev libxcb-keysyms1-dev libxdamage-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing (libFuzzer) and the sanitizer runtimes of clang
  clang libclang-rt-14-dev
  # run and test: fonts for rendering, a private X server with a window manager, X clients
  # used as paste targets, a tray host, a private D-Bus session with a keyring
  fonts-dejavu-core xvfb xauth openbox xdotool xclip xterm lxterminal mousepad trayer x11-utils
  dbus dbus-x11 gnome-keyring
  # the service's PostgreSQL store: the tests start a private server (initdb, pg_ctl)
  postgresql
  # a Wayland compositor and Qt's Wayland platform, for the Wayland session test
  weston qt6-wayland
  # install and package checks: desktop entry and metainfo validators, dpkg-shlibdeps,
  # the unit's exposure rating, a shell linter for the maintainer scripts
  desktop-file-utils appstream dpkg-dev file systemd shellcheck
  # Windows: the mingw-w64 cross compilers, Debian source packages for the cross-built
  # dependencies (scripts/windows-sdk.sh), and Wine to run the results
  g++-mingw-w64-x86-64-posix ninja-build dpkg-dev patch autoconf automake libtool wine wine64
  # Windows tests: GoogleTest's sources to cross-build, and the tools that draw the icons;
  # the Windows installer
  googletest librsvg2-bin icoutils nsis
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi
echo "Installing: ${missing[*]}"
"${SUDO[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
