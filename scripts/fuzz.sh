#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz", clang + libFuzzer) and runs all of them at once for the
# given seconds each (default 60) over a temporary copy of the seeds in fuzz/corpus, which a run
# never writes. Crashing inputs land in build-fuzz/artifacts/<target>/. Prints one line per
# target and fails when a target found a crash, a timeout or a leak, or ran below 1,000
# executions per second.
#   scripts/fuzz.sh          60 s per target
#   scripts/fuzz.sh 1800     a longer run
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [seconds-per-target]  (a whole number of seconds, not \"$seconds\")" >&2
  exit 2
fi
min_execs_per_sec=1000

# target  max_len  dictionary (relative to fuzz/dict, or -)
targets=(
  "fuzz_frame_reader      4096 -"
  "fuzz_wire_message      4096 -"
  "fuzz_data_packet       4096 -"
  "fuzz_report_definition 4096 report.dict"
  "fuzz_date_mask_text    256  -"
  "fuzz_branch_list       256  -"
)

"$root/scripts/install-deps.sh"
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

bin="$root/build-fuzz/bin"
artifacts="$root/build-fuzz/artifacts"
work="$(mktemp -d "${TMPDIR:-/tmp}/erp-fuzz.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# fontconfig's own leaks (a fallback pattern for characters no font has) are not ours to find.
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp"

declare -A started
for entry in "${targets[@]}"; do
  read -r name max_len dict <<<"$entry"
  mkdir -p "$work/$name" "$artifacts/$name"
  cp "$root/fuzz/corpus/$name/"* "$work/$name/"
  args=(-max_len="$max_len" -timeout=5 -rss_limit_mb=2048 -max_total_time="$seconds" -print_final_stats=1
        -artifact_prefix="$artifacts/$name/")
  [ "$dict" = "-" ] || args+=(-dict="$root/fuzz/dict/$dict")
  started[$name]="$(date +%s.%N)"
  "$bin/$name" "${args[@]}" "$work/$name" >"$work/$name.log" 2>&1 &
  pids+=("$!")
done

status=0
i=0
for entry in "${targets[@]}"; do
  read -r name _ _ <<<"$entry"
  rc=0
  wait "${pids[$i]}" || rc=$?
  ended="$(date +%s.%N)"
  i=$((i + 1))
  log="$work/$name.log"
  cp "$log" "$artifacts/$name/last-run.log"
  units="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  units="${units:-0}"
  # libFuzzer's own count of the seconds it fuzzed; the wall time if it ended before saying so.
  elapsed="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)"
  [ -n "$elapsed" ] || elapsed="$(awk -v a="${started[$name]}" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')"
  rate="$(awk -v u="$units" -v t="$elapsed" 'BEGIN { printf "%d", (t > 0) ? u / t : 0 }')"
  final="$(grep -E '^#[0-9]+' "$log" | tail -1 || true)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$final")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$final")"
  verdict="ok"
  if [ "$rc" -ne 0 ]; then
    verdict="FAILED (exit $rc; input in build-fuzz/artifacts/$name/, log in build-fuzz/artifacts/$name/last-run.log)"
    status=1
  elif [ "$rate" -lt "$min_execs_per_sec" ]; then
    verdict="TOO SLOW (below $min_execs_per_sec executions per second)"
    status=1
  fi
  printf '%-24s %10s execs in %6ss = %7s execs/s  cov: %-6s ft: %-6s %s\n' \
    "$name" "$units" "$elapsed" "$rate" "${cov:-?}" "${ft:-?}" "$verdict"
done
pids=()
exit "$status"
