#!/usr/bin/env bash
# A valgrind memcheck of the screen's life: opens, uses and closes the screen MAV71400 over and
# over and unloads its module between rounds (tests/memcheck/ScreenCycle.cpp), over a small demo
# company database and a real application server on loopback. Fails on any definite leak or
# memory error.
#   scripts/memcheck.sh [build-dir] [screen_cycle options...]   (default build dir: build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
bin="$build/bin"
work="$(mktemp -d "${TMPDIR:-/tmp}/erp-memcheck.XXXXXX")"
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/erp-demodata" --engine sqlite --file "$work/empresa.sqlite" --seed 1 --size tiny >/dev/null
"$bin/erp-appserver" --listen 127.0.0.1 --port 0 --db-engine sqlite --db-file "$work/empresa.sqlite" >"$work/appserver.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 100); do
  port="$(grep -om1 'listening on [^ :]*:[0-9]*' "$work/appserver.log" 2>/dev/null | sed 's/.*://')" || true
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "memcheck: the application server did not start:" >&2
  cat "$work/appserver.log" >&2
  exit 1
fi

"$root/scripts/write-host-settings.sh" "$work/host.ini" "$work/empresa.sqlite" "$port" 60000
range="$(sqlite3 "$work/empresa.sqlite" "SELECT MIN(CDARVPROD) || ',' || MAX(CDARVPROD) FROM PRODUTO WHERE CDNVPRODUTO = '3'")"
lot="$(sqlite3 "$work/empresa.sqlite" "SELECT MIN(NRLOTEESTQ) FROM LOTEESTQ WHERE CDFILIAL = '0001'")"
mkdir -p "$work/out"

# Only definite leaks fail the run: Qt, fontconfig and the SQL drivers keep caches reachable
# until exit on purpose. The regular expressions run interpreted: valgrind cannot follow the
# machine code PCRE2's JIT writes, and reports its every jump as uninitialised.
QT_QPA_PLATFORM=offscreen QT_ENABLE_REGEXP_JIT=0 valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite --error-exitcode=3 --num-callers=30 \
  --log-file="$work/valgrind.log" \
  "$bin/screen_cycle" --settings "$work/host.ini" --modules "$build/modules/modules.ini" \
  --output "$work/out" --products "$range" --lot "$lot" "$@" && rc=0 || rc=$?
grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|still reachable" "$work/valgrind.log" || true
if [ "$rc" -ne 0 ]; then
  echo "memcheck: failed (exit $rc); the valgrind log follows" >&2
  cat "$work/valgrind.log" >&2
  exit 1
fi
echo "memcheck: no definite leak and no memory error"
