#!/usr/bin/env bash
# A small network of the test's own, in network namespaces: a hub namespace holding a bridge,
# and one namespace per machine, each joined to the bridge by a veth pair. Nothing is routed
# anywhere else, so traffic stays between these namespaces (and each one's loopback).
#   scripts/netns-topology.sh up PREFIX NODE=ADDRESS...   e.g. up erp123 app1=10.218.0.11 cli=10.218.0.100
#   scripts/netns-topology.sh down PREFIX                 ends the processes left in them and removes them
# The namespaces are PREFIX-hub and PREFIX-NODE; the subnet is /24. Needs root.
set -euo pipefail

say() { echo "netns-topology: $*" >&2; }

up() {
  local prefix="$1"
  shift
  local hub="$prefix-hub"
  ip netns add "$hub"
  ip -n "$hub" link set lo up
  ip -n "$hub" link add br0 type bridge
  ip -n "$hub" link set br0 up
  local n=0
  for spec in "$@"; do
    local node="${spec%%=*}" address="${spec#*=}"
    local ns="$prefix-$node"
    n=$((n + 1))
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    # Interface names hold at most 15 characters: short ones, made in the hub and moved.
    ip -n "$hub" link add "h$n" type veth peer name "e$n"
    ip -n "$hub" link set "e$n" netns "$ns"
    ip -n "$hub" link set "h$n" master br0 up
    ip -n "$ns" link set "e$n" name eth0
    ip -n "$ns" addr add "$address/24" dev eth0
    ip -n "$ns" link set eth0 up
  done
  say "namespaces ${prefix}-{hub,$(printf '%s,' "${@%%=*}" | sed 's/,$//')} up"
}

down() {
  local prefix="$1"
  local ns
  for ns in $(ip netns list | awk '{print $1}' | grep -E "^${prefix}-" || true); do
    # Whatever the test left running there: by process id, then the namespace goes.
    local pids
    pids="$(ip netns pids "$ns" 2>/dev/null || true)"
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
    ip netns delete "$ns" 2>/dev/null || say "cannot delete $ns"
  done
}

case "${1:-}" in
  up) shift; [ $# -ge 2 ] || { echo "usage: $0 up PREFIX NODE=ADDRESS..." >&2; exit 2; }; up "$@" ;;
  down) [ $# -eq 2 ] || { echo "usage: $0 down PREFIX" >&2; exit 2; }; down "$2" ;;
  *) echo "usage: $0 up PREFIX NODE=ADDRESS... | down PREFIX" >&2; exit 2 ;;
esac
