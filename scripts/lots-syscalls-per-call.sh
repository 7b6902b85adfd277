#!/usr/bin/env bash
# The system calls of one lot check, on the server and on the client side, counted by strace over
# one second of the server phase of bench-appserver-lots (SQLite); or, with --floor, those of one
# call of bench-appserver-loopback-floor (server and clients in one process). Under strace the
# processes run many times slower, so the rates mean nothing; the calls per lot check do.
#
#   scripts/lots-syscalls-per-call.sh [--build DIR] [--clients N] [--floor]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/bench-server-pid.sh"
build="$root/build"
clients=64
floor=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --clients) clients="$2"; shift 2 ;;
    --floor) floor=1; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
out="$(mktemp -d /tmp/lots-syscalls-XXXXXX)"
trap 'rm -rf "$out"' EXIT

# Syscalls by name per call: lines that begin a call ("name(") or resume one that began in the
# same trace are counted once, at their beginning.
per_call() {  # trace calls
  awk -v calls="$2" '
    {
      line = $0; sub(/^[0-9]+ +/, "", line)
      if (line !~ /^[a-z_0-9]+\(/) next
      sub(/\(.*/, "", line); n[line]++; total++
    }
    END {
      printf "  %-16s %6.2f\n", "all", total / calls
      for (name in n) if (n[name] / calls >= 0.05) printf "  %-16s %6.2f\n", name, n[name] / calls | "sort -k2 -rn"
    }' "$1"
}

if [ "$floor" = 1 ]; then
  "$build/bin/bench-appserver-loopback-floor" --seconds 4 --clients "$clients" >"$out/bench" 2>&1 &
  bench=$!
  sleep 1.5
  timeout -s INT 1 strace -f -qq -o "$out/floor" -p "$bench" 2>/dev/null || true
  wait "$bench"
  # One answer of 400 bytes (with its length, 404) per call.
  calls="$(grep -cE 'sendto\([0-9]+, .*, 404, ' "$out/floor" || true)"
  echo "loopback floor, $calls calls traced; system calls per call (server and clients):"
  per_call "$out/floor" "$calls"
  exit 0
fi

"$build/bin/bench-appserver-lots" --seconds 6 --clients "$clients" --engines sqlite >"$out/bench" 2>&1 &
bench=$!
server="$(bench_server_pid "$bench" "$out/bench")" || exit 1
sleep 2
timeout -s INT 1 strace -f -qq -o "$out/server" -p "$server" 2>/dev/null &
timeout -s INT 1 strace -f -qq -o "$out/client" -p "$bench" 2>/dev/null &
wait %2 %3 2>/dev/null || true
wait "$bench" || true
# Each call's frame is read once by the server and written once by the client: its method name
# shows in the first bytes strace prints.
server_calls="$(grep -v 'write(2,' "$out/server" | grep -c 'GetLote' || true)"
client_calls="$(grep -c 'GetLote' "$out/client" || true)"
echo "server, $server_calls calls traced; system calls per call:"
per_call "$out/server" "$server_calls"
echo "client (TNetConnection), $client_calls calls traced; system calls per call:"
per_call "$out/client" "$client_calls"
