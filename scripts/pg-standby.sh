#!/usr/bin/env bash
# A streaming-replication standby of a throwaway cluster made by scripts/pg-test-cluster.sh, on a
# loopback port of its own, run by the same non-root user.
#   scripts/pg-standby.sh start   take a base backup of the primary through a replication slot,
#                                 start the standby and print its export line for eval
#   scripts/pg-standby.sh stop    stop the standby, drop its slot on the primary, delete its files
# Settings: ERP_PG_CLUSTER_DIR (the primary's folder, as for pg-test-cluster.sh), ERP_PG_STANDBY_DIR
# (default: the primary's folder with "-standby"), ERP_PG_STANDBY_PORT (first port tried, default
# the primary's port + 1), ERP_PG_BIN, ERP_PG_OS_USER as for pg-test-cluster.sh; for the topology
# test ERP_PG_NETNS (the primary's network namespace, as for pg-test-cluster.sh),
# ERP_PG_STANDBY_LISTEN (default 127.0.0.1) and ERP_PG_STANDBY_NETNS (the standby's namespace).
# Only the export line goes to standard output; everything else goes to standard error.
set -euo pipefail

primary_dir="${ERP_PG_CLUSTER_DIR:-${TMPDIR:-/tmp}/erp-pg-test-cluster}"
dir="${ERP_PG_STANDBY_DIR:-$primary_dir-standby}"
bin="${ERP_PG_BIN:-/usr/lib/postgresql/15/bin}"
os_user="${ERP_PG_OS_USER:-erptest}"
role="erptest"
slot="erp_standby"
primary_netns="${ERP_PG_NETNS:-}"
listen="${ERP_PG_STANDBY_LISTEN:-127.0.0.1}"
netns="${ERP_PG_STANDBY_NETNS:-}"

say() { echo "pg-standby: $*" >&2; }

# Runs the command in the given network namespace, or here when none is given.
in_netns() {
  local ns="$1"
  shift
  if [ -n "$ns" ]; then
    ip netns exec "$ns" "$@"
  else
    "$@"
  fi
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    in_netns "$netns" runuser -u "$os_user" -- "$@"
  else
    in_netns "$netns" "$@"
  fi
}

port_free() {
  ! in_netns "$netns" bash -c "exec 3<>/dev/tcp/$listen/$1" 2>/dev/null
}

primary_host() { cat "$primary_dir/host" 2>/dev/null || echo 127.0.0.1; }

running() {
  [ -f "$dir/data/postmaster.pid" ] && as_owner "$bin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1
}

primary_sql() {
  PGPASSWORD="$(cat "$primary_dir/password")" in_netns "$primary_netns" "$bin/psql" -h "$(primary_host)" -p "$(cat "$primary_dir/port")" -U "$role" \
    -d postgres -q -t -A -v ON_ERROR_STOP=1 -c "$1"
}

start() {
  [ -f "$primary_dir/port" ] || { say "no primary cluster in $primary_dir (start scripts/pg-test-cluster.sh first)"; exit 1; }
  if running; then
    printf 'export ERP_TEST_PG_STANDBY_PORT=%s\n' "$(cat "$dir/port")"
    return
  fi
  local primary_port port
  primary_port="$(cat "$primary_dir/port")"
  port="${ERP_PG_STANDBY_PORT:-$((primary_port + 1))}"
  local first="$port"
  while ! port_free "$port"; do
    port=$((port + 1))
    if [ "$port" -gt $((first + 100)) ]; then
      say "no free port from $first to $((first + 100))"
      exit 1
    fi
  done
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 700 "$dir"
  [ "$(id -u)" -eq 0 ] && chown "$os_user" "$dir"
  printf '%s\n' "$port" > "$dir/port"

  # The slot keeps the primary's WAL until the standby has it, however far the standby falls behind.
  primary_sql "SELECT 1 FROM pg_replication_slots WHERE slot_name = '$slot'" | grep -q 1 \
    || primary_sql "SELECT pg_create_physical_replication_slot('$slot')" >/dev/null
  # -c fast: the backup starts at once instead of waiting for the next spread checkpoint.
  # -R writes standby.signal and the connection to the primary; the password goes through a
  # file of the owner's only, never the command line.
  (umask 077; printf '%s:%s:*:%s:%s\n' "$(primary_host)" "$primary_port" "$role" "$(cat "$primary_dir/password")" > "$dir/pgpass")
  [ "$(id -u)" -eq 0 ] && chown "$os_user" "$dir/pgpass"
  as_owner env PGPASSFILE="$dir/pgpass" "$bin/pg_basebackup" -h "$(primary_host)" -p "$primary_port" -U "$role" -D "$dir/data" \
    -R -S "$slot" -X stream -c fast >"$dir/basebackup.log" 2>&1 \
    || { say "pg_basebackup failed:"; cat "$dir/basebackup.log" >&2; exit 1; }
  cat >>"$dir/data/postgresql.auto.conf" <<CONF
listen_addresses = '$listen'
port = $port
unix_socket_directories = '$dir'
primary_conninfo = 'host=$(primary_host) port=$primary_port user=$role passfile=$dir/pgpass application_name=erp_standby'
primary_slot_name = '$slot'
hot_standby = on
CONF
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null \
    || { say "the standby did not start:"; cat "$dir/server.log" >&2; exit 1; }
  say "standby of $(primary_host):$primary_port running on $listen:$port (folder $dir)"
  printf 'export ERP_TEST_PG_STANDBY_PORT=%s\n' "$port"
}

stop() {
  if running; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    say "stopped"
  fi
  if [ -f "$primary_dir/port" ]; then
    primary_sql "SELECT pg_drop_replication_slot('$slot') FROM pg_replication_slots WHERE slot_name = '$slot' AND NOT active" >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2 ;;
esac
