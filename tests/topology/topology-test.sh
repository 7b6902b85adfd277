#!/usr/bin/env bash
# Runs topology_tests in a network of namespaces of its own: three application server machines
# and a client machine on one bridge, nothing routed beyond. Skips (exit 77) when not root or when
# namespaces cannot be made here; removes the namespaces and what runs in them whatever happens.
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
trap 'bash "$topology" down "$prefix"' EXIT
if ! bash "$topology" up "$prefix" app1=10.218.0.11 app2=10.218.0.12 app3=10.218.0.13 cli=10.218.0.100; then
  echo "SKIP: network namespaces cannot be made here"
  exit 77
fi
export ERP_TOPOLOGY_SERVERS="$prefix-app1=10.218.0.11 $prefix-app2=10.218.0.12 $prefix-app3=10.218.0.13"
# Bounded: the test's own deadlines are seconds; this is the last word.
timeout --kill-after=10 300 ip netns exec "$prefix-cli" "$build/bin/topology_tests" --gtest_color=no
