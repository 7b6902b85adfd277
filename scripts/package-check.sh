#!/usr/bin/env bash
# Builds the Debian packages of a build folder (cpack) and checks them as an installation would
# meet them: every package unpacks into a scratch root, the client there answers --version with no
# display, the server starts there with the command line of its systemd unit (no systemd: the unit's
# ExecStart with the scratch root's files), answers on its port and stops on SIGTERM, the unit is
# hardened and runs as its own user, and lintian finds no error.
#   scripts/package-check.sh [build-dir]   (default: build)
# Lintian warnings kept, with the reason, are in packaging/lintian-kept.txt; any other warning is
# printed but does not fail the check.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/erp-package-check.XXXXXX")"
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package-check: $*" >&2; exit 1; }

# The packages go to a folder of their own, so that old ones in the build folder do not count.
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
mapfile -t debs < <(ls "$work"/out/*.deb)
for name in client server demodata common; do
  ls "$work"/out/producaogeral-"$name"_*.deb >/dev/null 2>&1 || fail "no package producaogeral-$name"
  ls "$work"/out/producaogeral-"$name"-dbgsym_*.ddeb >/dev/null 2>&1 || [ "$name" = common ] ||
    fail "no debug symbols package for producaogeral-$name"
done

scratch="$work/root"
for deb in "${debs[@]}"; do dpkg -x "$deb" "$scratch"; done

# Stripped binaries, their debug information in the -dbgsym packages under the build id.
mapfile -t binaries < <(find "$scratch/usr/bin" "$scratch/usr/lib" -type f \( -perm -u+x -o -name '*.so*' \))
for binary in "${binaries[@]}"; do
  file "$binary" | grep -q 'ELF' || continue
  file "$binary" | grep -q ', stripped' || fail "$binary is not stripped"
done
find "$scratch/usr/lib" -name 'libmav71400.so' | grep -q . || fail "no module library in the client package"

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
version="$("$scratch/usr/bin/erp-client" --version)" || fail "erp-client --version failed"
[[ "$version" =~ ^erp-client\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "erp-client --version said: $version"
echo "package-check: $version (from the scratch root, no display)"
for tool in erp-appserver erp-demodata; do "$scratch/usr/bin/$tool" --version >/dev/null || fail "$tool --version failed"; done
for page in erp-client erp-appserver erp-demodata; do
  [ -f "$scratch/usr/share/man/man1/$page.1.gz" ] || fail "no man page for $page"
done
[ -f "$scratch/usr/share/applications/producaogeral.desktop" ] || fail "no desktop entry"
[ -f "$scratch/usr/share/icons/hicolor/scalable/apps/producaogeral.svg" ] || fail "no scalable icon"
# The window icon is compiled into the client (Qt resource; its file names are stored in UTF-16).
strings -e b "$scratch/usr/bin/erp-client" | grep -qx '256.png' || fail "erp-client carries no window icon"

# The unit: its own user, the hardening an administrator expects, the settings in /etc.
unit="$scratch/lib/systemd/system/erp-appserver.service"
[ -f "$unit" ] || fail "no systemd unit"
for line in 'User=producaogeral' 'NoNewPrivileges=yes' 'ProtectSystem=strict' 'ProtectHome=yes' 'PrivateTmp=yes' \
            'CapabilityBoundingSet=' 'ExecStart=/usr/bin/erp-appserver --settings /etc/producaogeral/appserver.ini'; do
  grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify --root="$scratch" "$unit" >"$work/verify.log" 2>&1 || true
  if grep -v -e 'Failed to resolve\|Cannot add dependency\|is not executable\|No such file' "$work/verify.log" | grep -qi 'error\|invalid\|unknown'; then
    cat "$work/verify.log" >&2
    fail "systemd-analyze verify found fault with the unit"
  fi
fi

# The service without systemd: the unit's ExecStart, with the paths of the scratch root and a
# free port, over a demo database made by the packaged generator.
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
settings="$work/appserver.ini"
sed -e "s|^File=/var/lib/producaogeral/|File=$work/state/|" -e 's|^Port=7400|Port=0|' \
  "$scratch/etc/producaogeral/appserver.ini" >"$settings"
mkdir -p "$work/state"
"$scratch/usr/bin/erp-demodata" --engine sqlite --file "$work/state/empresa.sqlite" --size tiny --quiet ||
  fail "the packaged erp-demodata could not create the demo database"
command_line=(${exec_start/\/usr\/bin\/erp-appserver/$scratch/usr/bin/erp-appserver})
command_line=("${command_line[@]/\/etc\/producaogeral\/appserver.ini/$settings}")
"${command_line[@]}" >"$work/server.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 100); do
  port="$(grep -om1 'listening on [^ :]*:[0-9]*' "$work/server.log" 2>/dev/null | sed 's/.*://')" || true
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log" >&2; fail "the packaged server did not start"; }
(exec 3<>"/dev/tcp/127.0.0.1/$port") || fail "the packaged server does not accept connections on $port"
kill -TERM "$server_pid"
rc=0
wait "$server_pid" || rc=$?
server_pid=
[ "$rc" -eq 0 ] || { cat "$work/server.log" >&2; fail "the packaged server exited $rc on SIGTERM"; }
echo "package-check: the server of the unit started on 127.0.0.1:$port and stopped on SIGTERM"

# Lintian: no error; the warnings kept are listed with their reason.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh)"
lintian --tag-display-limit 0 --suppress-tags-from-file "$root/packaging/lintian-kept.txt" \
  "${debs[@]}" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then fail "lintian found errors"; fi
echo "package-check: $(ls "$work"/out/*.deb "$work"/out/*.ddeb | wc -l) packages, lintian found no error"
