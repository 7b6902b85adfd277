#!/usr/bin/env bash
# Runs topology_tests in a network of namespaces of its own: a PostgreSQL primary and its
# streaming standby, three application server machines and a client machine on one bridge,
# nothing routed beyond. Skips (exit 77) when not root or when namespaces cannot be made here;
# stops the databases and removes the namespaces and what runs in them whatever happens.
#   tests/topology/topology-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
topology="$source/scripts/netns-topology.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: network namespaces need root"
  exit 77
fi
prefix="erp$$"
export ERP_PG_CLUSTER_DIR="${TMPDIR:-/tmp}/$prefix-pg" ERP_PG_PORT=5432 ERP_PG_LISTEN=10.218.0.2 ERP_PG_NETNS="$prefix-db1"
export ERP_PG_ALLOW=10.218.0.0/24 ERP_PG_STANDBY_PORT=5432 ERP_PG_STANDBY_LISTEN=10.218.0.3 ERP_PG_STANDBY_NETNS="$prefix-db2"
cleanup() {
  bash "$source/scripts/pg-standby.sh" stop >/dev/null 2>&1 || true
  bash "$source/scripts/pg-test-cluster.sh" stop >/dev/null 2>&1 || true
  bash "$topology" down "$prefix"
}
trap cleanup EXIT
if ! bash "$topology" up "$prefix" db1=10.218.0.2 db2=10.218.0.3 app1=10.218.0.11 app2=10.218.0.12 app3=10.218.0.13 cli=10.218.0.100; then
  echo "SKIP: network namespaces cannot be made here"
  exit 77
fi
if [ -x "${ERP_PG_BIN:-/usr/lib/postgresql/15/bin}/pg_basebackup" ]; then
  eval "$(bash "$source/scripts/pg-test-cluster.sh" start)"
  eval "$(bash "$source/scripts/pg-standby.sh" start)"
  export ERP_TEST_PG_STANDBY_HOST="$ERP_PG_STANDBY_LISTEN"
else
  echo "no PostgreSQL server binaries: the servers read an SQLite company and the standby cases skip"
fi
export ERP_TOPOLOGY_SERVERS="$prefix-app1=10.218.0.11 $prefix-app2=10.218.0.12 $prefix-app3=10.218.0.13"
export ERP_TOPOLOGY_SOURCE="$source"
# Bounded: the test's own deadlines are seconds; this is the last word.
timeout --kill-after=10 300 ip netns exec "$prefix-cli" "$build/bin/topology_tests" --gtest_color=no
