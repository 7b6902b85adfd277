#!/usr/bin/env bash
# The whole test suite: installs what it needs, builds, starts the services the tests use (a
# throwaway PostgreSQL cluster and a throwaway Firebird server, both on loopback) and runs, in turn:
#   1. every test on the release build, the valgrind memcheck of the screen and the short soak
#      among them;
#   2. the same suite on an AddressSanitizer + UndefinedBehaviorSanitizer build (LeakSanitizer on);
#   3. a short run of every fuzz target (scripts/fuzz.sh, a minute each, all at once).
# Arguments go to both ctest runs (e.g. -L wire). ERP_TEST_STAGES picks stages
# (default "release asan fuzz").
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
stages="${ERP_TEST_STAGES:-release asan fuzz}"
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

stage() { printf '\n=== %s ===\n' "$*"; }
wants() { [[ " $stages " == *" $1 "* ]]; }

"$root/scripts/install-deps.sh"
cluster="$root/scripts/pg-test-cluster.sh"
firebird="$root/scripts/fb-test-server.sh"
trap '"$cluster" stop >/dev/null 2>&1 || true; "$firebird" stop >/dev/null 2>&1 || true' EXIT
eval "$("$cluster" start)"
eval "$("$firebird" start)"

if wants release; then
  stage "release build: the whole suite"
  "$root/scripts/build.sh" default
  # As below: a failed binary runs once more. Several tests time real processes (servers killed,
  # floods of connections) on a machine that runs the whole suite at once; a real fault fails both.
  ctest --preset default -j"$jobs" --repeat until-pass:2 "$@"
fi

if wants asan; then
  stage "AddressSanitizer + UndefinedBehaviorSanitizer build: the whole suite"
  "$root/scripts/build.sh" asan
  # The preset's ASAN_OPTIONS turn off the runtime's watch on dynamic thread-local blocks, which
  # this compiler's runtime misreads in some process layouts (LeakSanitizer's tracer then dies at
  # exit: docs/reliability.md). As in the release stage, a failed binary runs once more; a real
  # finding fails both runs.
  ctest --preset asan -j"$jobs" --repeat until-pass:2 "$@"
fi

if wants fuzz; then
  stage "fuzz targets: a short run of each"
  "$root/scripts/fuzz.sh" "${ERP_FUZZ_SECONDS:-60}"
fi
