#!/usr/bin/env bash
# Checks an installed Snipvault tree: the files and their modes, the desktop entry and the
# AppStream metainfo (validated by their own tools), and the systemd unit, whose command line is
# run with the installed server.
#
#   check-install.sh --build BUILD_DIR PREFIX SYSCONFDIR   runs `cmake --install` into a scratch
#                                                          DESTDIR first, then checks it
#   check-install.sh --root ROOT PREFIX SYSCONFDIR         checks a tree unpacked elsewhere
set -euo pipefail

mode=$1 where=$2 prefix=$3 sysconfdir=$4
scratch=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

case $mode in
--build)
  root=$scratch/root
  DESTDIR=$root cmake --install "$where" >"$scratch/install.log" || {
    cat "$scratch/install.log" >&2
    exit 1
  }
  ;;
--root) root=$where ;;
*)
  echo "usage: $0 --build BUILD_DIR|--root ROOT PREFIX SYSCONFDIR" >&2
  exit 2
  ;;
esac

bin=$root$prefix/bin
share=$root$prefix/share
desktop=$share/applications/snipvault.desktop
icon=$share/icons/hicolor/scalable/apps/snipvault.svg
metainfo=$share/metainfo/org.snipvault.snipvault.metainfo.xml
unit=$root$prefix/lib/systemd/system/snipvault-server.service
sysusers=$root$prefix/lib/sysusers.d/snipvault-server.conf
envfile=$root$sysconfdir/default/snipvault-server

# Every file with its mode; nothing else is installed.
expected=$(
  cat <<EOF
755 $bin/snipvault
755 $root$prefix/libexec/snipvault/snipvault
755 $bin/snipvault-server
644 $desktop
644 $icon
644 $metainfo
644 $unit
644 $sysusers
600 $envfile
EOF
)
actual=$(find "$root" -type f -printf '%m %p\n' | sort)
if [ "$actual" != "$(sort <<<"$expected")" ]; then
  fail "installed files differ from the expected list:"
  diff <(sort <<<"$expected") <(echo "$actual") >&2 || true
  exit 1
fi

# Desktop entry: valid, and its program and icon are the installed ones.
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
entry() { sed -n "s/^$1=//p" "$2"; }
[ "$(entry Exec "$desktop")" = snipvault ] || fail "Exec= is not the installed program"
[ "$(entry Icon "$desktop")" = "$(basename "$icon" .svg)" ] || fail "Icon= does not name $icon"
grep -q '<svg' "$icon" || fail "$icon is not an SVG image"

# Metainfo: valid (also checks that the file name matches the id) and launches that entry.
appstreamcli validate --no-net --pedantic "$metainfo" >"$scratch/appstream.log" 2>&1 || {
  cat "$scratch/appstream.log" >&2
  fail "appstreamcli rejects $metainfo"
}
grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" \
  || fail "the metainfo does not launch $(basename "$desktop")"
grep -q '<release version="[0-9.]*" date="[0-9-]*"/>' "$metainfo" \
  || fail "the metainfo carries no release version and date"

# The unit: the service's own account, the options file and the hardening it relies on.
account=$(awk '$1 == "u" { print $2 }' "$sysusers")
[ "$account" = snipvault-server ] || fail "sysusers.d does not make the account snipvault-server"
for setting in "User=$account" "Group=$account" "EnvironmentFile=-$sysconfdir/default/snipvault-server" \
  StateDirectory=snipvault-server StateDirectoryMode=0700 UMask=0077 NoNewPrivileges=yes \
  ProtectSystem=strict ProtectHome=yes PrivateTmp=yes PrivateDevices=yes CapabilityBoundingSet= \
  "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX" SystemCallFilter=@system-service \
  WantedBy=multi-user.target; do
  grep -qxF -- "$setting" "$unit" || fail "the unit lacks $setting"
done
exec_start=$(entry ExecStart "$unit")
case $exec_start in
"$prefix/bin/snipvault-server "*) ;;
*) fail "ExecStart= does not start $prefix/bin/snipvault-server: $exec_start" ;;
esac
# The database default sits in the state folder that systemd makes for the service.
grep -qx 'Environment=SNIPVAULT_DB=/var/lib/snipvault-server/snipvault.sqlite' "$unit" \
  || fail "the unit's database is not in /var/lib/snipvault-server"

# An exposure above 3 ("OK") means a hardening option went missing or stopped working; systemd
# ignores a line it cannot read, so any such line is a fault too.
systemd-analyze security --offline=yes --root="$root" --threshold=30 --no-pager \
  "$unit" >"$scratch/security.log" 2>&1 || {
  tail -n 3 "$scratch/security.log" >&2
  fail "systemd-analyze rates the unit's exposure above 3.0"
}
if grep -i 'ignoring' "$scratch/security.log" >&2; then
  fail "systemd ignores lines of the unit"
fi

# ExecStart= with the unit's own variables, a scratch database and a free port: the installed
# server must take that command line and serve.
unit_env() { sed -n "s/^Environment=$1=//p" "$unit"; }
[ -n "$(unit_env SNIPVAULT_LISTEN)" ] || fail "the unit sets no SNIPVAULT_LISTEN"
cmd=${exec_start/#$prefix\/bin/$bin}
cmd=${cmd//\$\{SNIPVAULT_DB\}/$scratch/db/snipvault.sqlite}
cmd=${cmd//\$\{SNIPVAULT_LISTEN\}/127.0.0.1:0}
cmd=${cmd//\$SNIPVAULT_OPTIONS/$(unit_env SNIPVAULT_OPTIONS)}
read -r -a argv <<<"$cmd"
"${argv[@]}" >"$scratch/server.out" 2>"$scratch/server.err" &
server_pid=$!
for _ in $(seq 1 300); do
  grep -q 'listening on http://127.0.0.1:' "$scratch/server.out" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q 'listening on http://127.0.0.1:' "$scratch/server.out" || {
  cat "$scratch/server.err" >&2
  fail "the installed server does not serve with the unit's command line: $cmd"
}
[ -f "$scratch/db/snipvault.sqlite" ] || fail "the server made no database at --db"

# Every example in the options file names options the server knows (--help still parses them).
while IFS= read -r line; do
  name=${line%%=*} value=${line#*=}
  value=${value#\"} value=${value%\"}
  case $name in
  SNIPVAULT_DB) args=(--db "$value") ;;
  SNIPVAULT_LISTEN) args=(--listen "$value") ;;
  SNIPVAULT_OPTIONS) read -r -a args <<<"$value" ;;
  *)
    fail "the options file sets $name, which the unit does not use"
    continue
    ;;
  esac
  "$bin/snipvault-server" "${args[@]}" --help >/dev/null 2>"$scratch/parse.err" || {
    cat "$scratch/parse.err" >&2
    fail "the options file's example $line is not accepted"
  }
done < <(sed -n 's/^#\(SNIPVAULT_[A-Z]*=.*\)$/\1/p' "$envfile")
if grep -q '^[^#]' "$envfile"; then
  fail "the options file sets something by default; the unit holds the defaults"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed in $root" >&2
  exit 1
fi
echo "installed tree in $root is complete and valid"
