#!/usr/bin/env bash
# Configures and builds one preset (default: "default"), installing what the build needs first.
# The default preset is built whole, tests and benchmarks too (scripts/run.sh may have left them
# out of a fresh build folder).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"
"$root/scripts/install-deps.sh"
cd "$root"
extra=()
[ "$preset" = "default" ] && extra=(-DERP_BUILD_TESTS=ON -DERP_BUILD_BENCH=ON)
cmake --preset "$preset" "${extra[@]}" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
