#!/usr/bin/env bash
# A throwaway Firebird server for the tests (Debian's firebird3.0-server), on a loopback port, with
# its own configuration, security database, lock folder and a fresh random SYSDBA password; the
# system's Firebird service and its settings are never touched.
#   scripts/fb-test-server.sh start   start it (or find it running) and print the exports for eval
#   scripts/fb-test-server.sh env     print the exports of the running server
#   scripts/fb-test-server.sh stop    stop it and delete its files
# Usage: eval "$(scripts/fb-test-server.sh start)"
# Settings: ERP_FB_SERVER_DIR (default ${TMPDIR:-/tmp}/erp-fb-test-server), ERP_FB_PORT (first port
# tried, default 53050), ERP_FB_ROOT (the installed Firebird, default
# /usr/lib/x86_64-linux-gnu/firebird/3.0), ERP_FB_SERVER_BIN (default /usr/sbin/firebird).
# Only the export lines go to standard output; everything else goes to standard error.
set -euo pipefail

dir="${ERP_FB_SERVER_DIR:-${TMPDIR:-/tmp}/erp-fb-test-server}"
first_port="${ERP_FB_PORT:-53050}"
system_root="${ERP_FB_ROOT:-/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)/firebird/3.0}"
server="${ERP_FB_SERVER_BIN:-/usr/sbin/firebird}"

say() { echo "fb-test-server: $*" >&2; }

port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

running() {
  [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null
}

print_env() {
  printf 'export ERP_TEST_FB_HOST=127.0.0.1 ERP_TEST_FB_PORT=%s ERP_TEST_FB_USER=SYSDBA ERP_TEST_FB_PASSWORD=%s ERP_TEST_FB_DIR=%s\n' \
    "$(cat "$dir/port")" "$(cat "$dir/password")" "$dir/data"
}

# The server's own Firebird root: the installed engine, messages and plug-ins, with a configuration
# of its own (port, loopback only, its security database, databases only in its data folder).
write_root() {
  local port="$1" entry
  mkdir -p "$dir/root" "$dir/lock" "$dir/data"
  for entry in firebird.msg intl lib plugins plugins.conf UDF; do
    [ -e "$system_root/$entry" ] && ln -s "$system_root/$entry" "$dir/root/$entry"
  done
  cat >"$dir/root/firebird.conf" <<CONF
ServerMode = Super
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $dir/security3.fdb
AuthServer = Srp
AuthClient = Srp
UserManager = Srp
WireCrypt = Enabled
DatabaseAccess = Restrict $dir/data
UdfAccess = None
CONF
}

start() {
  if running; then
    print_env
    return
  fi
  if [ ! -x "$server" ] || [ ! -e "$system_root/plugins" ]; then
    say "no Firebird server in $server (install firebird3.0-server); Firebird server tests will be skipped"
    exit 1
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 700 "$dir"

  local port="$first_port"
  while ! port_free "$port"; do
    port=$((port + 1))
    if [ "$port" -gt $((first_port + 100)) ]; then
      say "no free port from $first_port to $((first_port + 100))"
      exit 1
    fi
  done
  write_root "$port"

  local password
  password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
  (umask 077; printf '%s\n' "$password" >"$dir/password"; printf '%s\n' "$port" >"$dir/port")

  # The security database is made through the embedded engine, before the server runs; isql-fb
  # reads the statement on standard input so that the password shows in no process list.
  FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" isql-fb -q -b >"$dir/security.log" 2>&1 <<SQL || { say "cannot create the security database:"; cat "$dir/security.log" >&2; exit 1; }
CREATE DATABASE '$dir/security3.fdb' USER 'SYSDBA' PASSWORD '$password' DEFAULT CHARACTER SET UTF8;
CREATE USER SYSDBA PASSWORD '$password' USING PLUGIN Srp;
COMMIT;
SQL

  FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" setsid "$server" -p "$port" >"$dir/server.log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  for _ in $(seq 100); do
    port_free "$port" || break
    running || { say "the server did not start:"; cat "$dir/server.log" "$dir/root/firebird.log" >&2 2>/dev/null || true; exit 1; }
    sleep 0.1
  done
  if port_free "$port"; then
    say "the server does not answer on 127.0.0.1:$port"
    exit 1
  fi
  say "running on 127.0.0.1:$port (folder $dir)"
  print_env
}

stop() {
  if running; then
    local pid
    pid="$(cat "$dir/pid")"
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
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
