#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests, on a loopback port, run by a non-root user.
#   scripts/pg-test-cluster.sh start   start it (or find it running) and print the exports for eval
#   scripts/pg-test-cluster.sh env     print the exports of the running cluster
#   scripts/pg-test-cluster.sh stop    stop it and delete its files
# Usage: eval "$(scripts/pg-test-cluster.sh start)"
# Settings: ERP_PG_CLUSTER_DIR (default ${TMPDIR:-/tmp}/erp-pg-test-cluster), ERP_PG_PORT (first port
# tried, default 55432), ERP_PG_BIN (default /usr/lib/postgresql/15/bin), ERP_PG_OS_USER (the account
# that runs the server when this script runs as root, default erptest; created when missing),
# ERP_PG_LISTEN (the address it listens on, default 127.0.0.1), ERP_PG_NETNS (a network namespace
# to run it in, for the topology test), ERP_PG_ALLOW (a further network, e.g. 10.218.0.0/24, that
# may connect and replicate).
# Only the export lines go to standard output; everything else goes to standard error.
set -euo pipefail

dir="${ERP_PG_CLUSTER_DIR:-${TMPDIR:-/tmp}/erp-pg-test-cluster}"
first_port="${ERP_PG_PORT:-55432}"
bin="${ERP_PG_BIN:-/usr/lib/postgresql/15/bin}"
os_user="${ERP_PG_OS_USER:-erptest}"
role="erptest"
database="erptest"
listen="${ERP_PG_LISTEN:-127.0.0.1}"
netns="${ERP_PG_NETNS:-}"
allow="${ERP_PG_ALLOW:-}"

say() { echo "pg-test-cluster: $*" >&2; }

in_netns() {
  if [ -n "$netns" ]; then
    ip netns exec "$netns" "$@"
  else
    "$@"
  fi
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    in_netns runuser -u "$os_user" -- "$@"
  else
    in_netns "$@"
  fi
}

port_free() {
  ! in_netns bash -c "exec 3<>/dev/tcp/$listen/$1" 2>/dev/null
}

running() {
  [ -f "$dir/data/postmaster.pid" ] && as_owner "$bin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1
}

print_env() {
  local port password
  port="$(cat "$dir/port")"
  password="$(cat "$dir/password")"
  printf 'export ERP_TEST_PG_HOST=%s ERP_TEST_PG_PORT=%s ERP_TEST_PG_USER=%s ERP_TEST_PG_PASSWORD=%s ERP_TEST_PG_DATABASE=%s\n' \
    "$(cat "$dir/host" 2>/dev/null || echo 127.0.0.1)" "$port" "$role" "$password" "$database"
}

start() {
  if running; then
    print_env
    return
  fi
  if [ ! -x "$bin/initdb" ]; then
    say "no PostgreSQL server binaries in $bin (install postgresql-15); PostgreSQL tests will be skipped"
    exit 1
  fi
  if [ "$(id -u)" -eq 0 ] && ! id "$os_user" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$os_user"
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 700 "$dir"
  [ "$(id -u)" -eq 0 ] && chown "$os_user" "$dir"

  local port="$first_port"
  while ! port_free "$port"; do
    port=$((port + 1))
    if [ "$port" -gt $((first_port + 100)) ]; then
      say "no free port from $first_port to $((first_port + 100))"
      exit 1
    fi
  done

  # A fresh random password for each cluster; it lives only in the cluster folder (mode 600).
  local password
  password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=' )"
  (umask 077; printf '%s\n' "$password" > "$dir/password"; printf '%s\n' "$port" > "$dir/port"; printf '%s\n' "$listen" > "$dir/host")
  [ "$(id -u)" -eq 0 ] && chown "$os_user" "$dir/password" "$dir/port" "$dir/host"

  as_owner "$bin/initdb" -D "$dir/data" -U "$role" --pwfile="$dir/password" --auth=scram-sha-256 \
    --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { say "initdb failed:"; cat "$dir/initdb.log" >&2; exit 1; }
  # Durability is worthless for a cluster that lives for one test run.
  cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '$listen'
port = $port
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
CONF
  if [ -n "$allow" ]; then
    printf 'host all all %s scram-sha-256\nhost replication all %s scram-sha-256\n' "$allow" "$allow" >>"$dir/data/pg_hba.conf"
  fi
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null \
    || { say "the server did not start:"; cat "$dir/server.log" >&2; exit 1; }
  PGPASSWORD="$password" in_netns "$bin/psql" -h "$listen" -p "$port" -U "$role" -d postgres -q -v ON_ERROR_STOP=1 \
    -c "CREATE DATABASE $database" >&2
  say "running on $listen:$port (folder $dir)"
  print_env
}

stop() {
  if running; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    say "stopped"
  fi
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  env)
    if running; then print_env; else say "not running"; exit 1; fi ;;
  *)
    echo "usage: $0 start|stop|env" >&2
    exit 2 ;;
esac
