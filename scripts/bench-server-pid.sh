# Sourced by the lot-check scripts. bench_server_pid BENCH_PID LOG: waits until the benchmark of
# that pid has started its application server and prints the server's pid; if the benchmark ends
# first, prints its log to standard error and fails.
bench_server_pid() {
  local bench="$1" log="$2" server=""
  until [ -n "$server" ]; do
    kill -0 "$bench" 2>/dev/null || { cat "$log" >&2; return 1; }
    server="$(pgrep -P "$bench" erp-appserver || true)"
    [ -n "$server" ] || sleep 0.05
  done
  echo "$server"
}
