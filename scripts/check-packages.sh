#!/usr/bin/env bash
# Checks the Debian packages that `make package` built: names, version, dependencies found by
# dpkg-shlibdeps, maintainer scripts and conffiles, then unpacks both and checks the tree as
# tests/package/check-install.sh checks a `cmake --install`.
# Usage: scripts/check-packages.sh [build folder]   (default build/package)
set -euo pipefail
build=${1:-build/package}
here=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

client=$build/snipvault_${version}_$arch.deb
server=$build/snipvault-server_${version}_$arch.deb
for deb in "$client" "$server"; do
  [ -f "$deb" ] || {
    echo "FAIL: $deb was not built" >&2
    exit 1
  }
done

field() { dpkg-deb --field "$1" "$2"; }
# has_depends DEB NAME...: each NAME is one of the package's dependencies.
has_depends() {
  local deb=$1 depends name
  shift
  depends=$(field "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
  for name in "$@"; do
    grep -qx -- "$name" <<<"$depends" || fail "$(basename "$deb") does not depend on $name"
  done
}

[ "$(field "$client" Package)" = snipvault ] || fail "the client package is not called snipvault"
[ "$(field "$server" Package)" = snipvault-server ] || fail "the server package is not called snipvault-server"
for deb in "$client" "$server"; do
  [ "$(field "$deb" Version)" = "$version" ] || fail "$(basename "$deb") has not the version $version"
  [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb") is not for $arch"
  [ -n "$(field "$deb" Maintainer)" ] || fail "$(basename "$deb") has no maintainer"
  # A long description line indented by more than one space is shown verbatim by apt.
  if tail -n +2 <<<"$(field "$deb" Description)" | grep -v '^ [^ ]' >&2; then
    fail "$(basename "$deb") has a badly indented long description"
  fi
  # Only the fields of a package's own control file, no leftover paths of the build machine.
  if grep -q "$here" <<<"$(dpkg-deb --info "$deb")"; then
    fail "$(basename "$deb") mentions the build folder"
  fi
done
# From dpkg-shlibdeps: the libraries the programs link; then what they load at run time.
has_depends "$client" libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 \
  libqt6keychain1 libcurl4 qt6-qpa-plugins libsecret-1-0
has_depends "$server" libc6 libstdc++6 libsqlite3-0 libsodium23 libssl3 adduser
if grep -q libqt6 <<<"$(field "$server" Depends)"; then
  fail "the server package depends on Qt"
fi

# Maintainer scripts: only the server has them; they parse, and the conffile is the options file.
dpkg-deb --control "$client" "$scratch/client.control"
dpkg-deb --control "$server" "$scratch/server.control"
for script in preinst postinst prerm postrm conffiles; do
  [ ! -e "$scratch/client.control/$script" ] || fail "the client package has a $script"
done
for script in postinst prerm postrm; do
  file=$scratch/server.control/$script
  if [ ! -x "$file" ]; then
    fail "the server package has no executable $script"
  elif ! sh -n "$file"; then
    fail "the server's $script is not valid sh"
  elif ! shellcheck -s sh "$file"; then
    fail "shellcheck finds faults in the server's $script"
  fi
done
[ "$(cat "$scratch/server.control/conffiles")" = /etc/default/snipvault-server ] \
  || fail "the server's conffiles is not /etc/default/snipvault-server"
grep -q 'adduser --system --group .*snipvault-server' "$scratch/server.control/postinst" \
  || fail "the server's postinst makes no system account"
# shellcheck disable=SC2016 # the literal text of the script
grep -qF 'deb-systemd-helper enable "$unit"' "$scratch/server.control/postinst" \
  || fail "the server's postinst does not enable the unit"

# What the maintainer scripts do, each run with the system commands they call recorded instead of
# run: the account only when missing, the unit enabled, started on a first installation,
# restarted on an upgrade, stopped and masked on removal, forgotten on purge.
stubs=$scratch/stubs
mkdir "$stubs"
# shellcheck disable=SC2016 # the stubs' own text, expanded when they run
for command in adduser getent deb-systemd-helper deb-systemd-invoke systemctl; do
  printf '#!/bin/sh\necho "%s $*" >>"$STUB_LOG"\n' "$command" >"$stubs/$command"
  [ "$command" != getent ] || echo '[ -n "$STUB_USER_EXISTS" ]' >>"$stubs/getent"
  chmod +x "$stubs/$command"
done
# Starting and stopping happen only where systemd runs, as on this machine or not.
if [ -d /run/systemd/system ]; then running=1; else running=; fi
unit=snipvault-server.service
adduser="adduser --system --group --quiet --no-create-home --home /var/lib/snipvault-server --gecos Snipvault clip service snipvault-server"
while IFS='|' read -r script args user_exists expected; do
  log=$scratch/stub.log
  : >"$log"
  # shellcheck disable=SC2086 # the table's arguments are words
  if ! STUB_LOG=$log STUB_USER_EXISTS=$user_exists PATH="$stubs:$PATH" \
    sh "$scratch/server.control/$script" $args; then
    fail "the server's $script $args fails"
  fi
  actual=$(sed '/^getent /d' "$log" | tr '\n' ';')
  expected=${expected//@ADDUSER@/$adduser}
  expected=${expected//@UNIT@/$unit}
  if [ -n "$running" ]; then
    expected=${expected//\{/}
    expected=${expected//\}/}
  else
    expected=${expected//\{*\}/} # at most one such group a line
  fi
  [ "$actual" = "$expected" ] || fail "the server's $script $args calls: $actual; expected: $expected"
done <<'EOF'
postinst|configure||@ADDUSER@;deb-systemd-helper unmask @UNIT@;deb-systemd-helper --quiet was-enabled @UNIT@;deb-systemd-helper enable @UNIT@;{systemctl --system daemon-reload;deb-systemd-invoke start @UNIT@;}
postinst|configure 1.0.0.0|1|deb-systemd-helper unmask @UNIT@;deb-systemd-helper --quiet was-enabled @UNIT@;deb-systemd-helper enable @UNIT@;{systemctl --system daemon-reload;deb-systemd-invoke try-restart @UNIT@;}
prerm|remove|1|{deb-systemd-invoke stop @UNIT@;}
prerm|upgrade 1.0.0.2|1|
postrm|remove|1|{systemctl --system daemon-reload;}deb-systemd-helper mask @UNIT@;
postrm|purge|1|{systemctl --system daemon-reload;}deb-systemd-helper purge @UNIT@;deb-systemd-helper unmask @UNIT@;
EOF

# Files owned by root, each in the package it belongs to.
client_files=$(dpkg-deb --contents "$client")
server_files=$(dpkg-deb --contents "$server")
if printf '%s\n%s\n' "$client_files" "$server_files" | awk '$2 != "root/root"' | grep . >&2; then
  fail "files not owned by root"
fi
if grep snipvault-server <<<"$client_files" >&2; then
  fail "the client package holds parts of the server"
fi
grep -q '^-rw------- root/root .* ./etc/default/snipvault-server$' <<<"$server_files" \
  || fail "the options file is not root's alone"

# Both unpacked into one root: the same checks as an installation by cmake.
mkdir "$scratch/root"
dpkg-deb --extract "$client" "$scratch/root"
dpkg-deb --extract "$server" "$scratch/root"
bash "$here/tests/package/check-install.sh" --root "$scratch/root" /usr /etc || failures=$((failures + 1))

if [ "$failures" -ne 0 ]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "Packages checked: $(basename "$client"), $(basename "$server")"
