#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds, starts the services the tests use
# (a throwaway PostgreSQL cluster on loopback) and runs every test headless.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" default
export QT_QPA_PLATFORM=offscreen

cluster="$root/scripts/pg-test-cluster.sh"
if [ -x "$cluster" ]; then
  eval "$("$cluster" start)"
  trap '"$cluster" stop >/dev/null 2>&1 || true' EXIT
fi

ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)" "$@"
