#!/usr/bin/env bash
# CPU time per lot check, in process and through the server, from one run of bench-appserver-lots:
# the CPU the processes spent (/proc/PID/stat) over 4 s of each phase, divided by the calls the
# benchmark reports, and the server's context switches per call. On a machine shared with other
# work these move much less than the rates do.
#
#   scripts/lots-cpu-per-call.sh [--build DIR] [sqlite|postgresql]
#
# PostgreSQL needs the test cluster's environment (scripts/pg-test-cluster.sh start).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/bench-server-pid.sh"
build="$root/build"
if [ "${1:-}" = "--build" ]; then build="$2"; shift 2; fi
engine="${1:-sqlite}"
out="$(mktemp /tmp/lots-cpu-XXXXXX)"
trap 'rm -f "$out"' EXIT

"$build/bin/bench-appserver-lots" --seconds 8 --engines "$engine" >"$out" 2>&1 &
bench=$!
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt/ { v += $2 } /^nonvoluntary_ctxt/ { n += $2 } END { print v, n }'; }
now() { date +%s.%N; }

# The in-process phase: its 64 client threads are running.
until [ "$(ls "/proc/$bench/task" 2>/dev/null | wc -l)" -ge 60 ]; do
  kill -0 "$bench" 2>/dev/null || { cat "$out" >&2; exit 1; }
  sleep 0.05
done
sleep 1
i0=$(ticks "$bench"); t0=$(now); sleep 4; i1=$(ticks "$bench"); t1=$(now)

# The server phase.
server="$(bench_server_pid "$bench" "$out")" || exit 1
sleep 2
read -r v0 n0 < <(switches "$server")
s0=$(ticks "$server"); c0=$(ticks "$bench"); u0=$(now)
sleep 4
read -r v1 n1 < <(switches "$server")
s1=$(ticks "$server"); c1=$(ticks "$bench"); u1=$(now)
wait "$bench"

line="$(grep '^| ' "$out" | tail -1)"
echo "$line"
echo "$line" | awk -F'|' -v i0="$i0" -v i1="$i1" -v t0="$t0" -v t1="$t1" -v s0="$s0" -v s1="$s1" -v c0="$c0" -v c1="$c1" \
  -v u0="$u0" -v u1="$u1" -v v0="$v0" -v v1="$v1" -v n0="$n0" -v n1="$n1" '{
    local = $4 + 0; remote = $5 + 0; hz = 100
    printf "in process: %.0f us of CPU per call\n", (i1 - i0) / hz / (t1 - t0) / local * 1e6
    printf "server: %.0f us per call, %.2f voluntary and %.2f forced context switches per call\n",
      (s1 - s0) / hz / (u1 - u0) / remote * 1e6, (v1 - v0) / (u1 - u0) / remote, (n1 - n0) / (u1 - u0) / remote
    printf "client threads: %.0f us per call\n", (c1 - c0) / hz / (u1 - u0) / remote * 1e6
  }'
