#!/usr/bin/env bash
# The scaling table of docs/benchmarks.md: for each SQLite company given, the engine's bare scan
# of the consumption rows (the sqlite3 shell summing CONSUMOOP), then, each as its ratio to that
# scan, with its peak memory: the ABC curve end to end through the real server, the four reports
# that read the company (to PDF and to CSV, every filter open), and a lot check through the
# server under 64 clients. The companies are made before with erp-demodata (see the doc).
#
#   scripts/scaling-table.sh [--build DIR] [--skip-reports | --skip-detail-reports] SIZE=FILE ...
#   e.g. scripts/scaling-table.sh 1m=/tmp/c1m.sqlite 10m=/tmp/c10m.sqlite
#
# --skip-detail-reports leaves out the two reports with one row per consumption row (at 50M rows
# each would print about 1.6 million pages).
#
# Needs a build with benchmarks (bench-appserver-curve, bench-appserver-lots, report_pdf_bench)
# and the sqlite3 shell. Prints the table on standard output, progress on standard error.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
reports=1
companies=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --skip-reports) reports=0; shift ;;
    --skip-detail-reports) reports=aggregated; shift ;;
    *=*) companies+=("$1"); shift ;;
    *) echo "scaling-table: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ ${#companies[@]} -gt 0 ] || { echo "usage: $0 [--build DIR] [--skip-reports | --skip-detail-reports] SIZE=FILE ..." >&2; exit 2; }
for tool in bench-appserver-curve bench-appserver-lots report_pdf_bench; do
  [ -x "$build/bin/$tool" ] || { echo "scaling-table: $build/bin/$tool is missing (build with -DERP_BUILD_BENCH=ON)" >&2; exit 2; }
done
command -v sqlite3 >/dev/null || { echo "scaling-table: the sqlite3 shell is missing" >&2; exit 2; }
work="$(mktemp -d /tmp/scaling-table-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# "seconds peak-KB" of one run of a command, its output thrown away.
timed() {
  local start end
  start="$(date +%s%N)"
  /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
  end="$(date +%s%N)"
  echo "$(( (end - start) / 1000 )) $(tail -1 "$work/time")" | awk '{ printf "%.6f %d\n", $1 / 1e6, $2 }'
}

# The median of three runs of the bare scan, in ms, and its peak memory.
bare_scan() {
  local file="$1" runs=()
  for _ in 1 2 3; do
    runs+=("$(timed sqlite3 -readonly "$file" "SELECT COUNT(*), TOTAL(QTCONSUMIDA * VLCUSTOUNIT) FROM CONSUMOOP")")
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p | awk '{printf "%.0f %.0f\n", $1 * 1000, $2 / 1024}'
}

row() {  # rows, what, ms, bare ms, peak MB
  awk -v rows="$1" -v what="$2" -v ms="$3" -v bare="$4" -v peak="$5" \
    'BEGIN { printf "| %s | %s | %s | %.3g | %s |\n", rows, what, sprintf(ms < 10 ? "%.2f" : "%.0f", ms), ms / bare, peak }'
}

echo "| consumption rows | what | time (ms) | ratio to the bare scan | peak memory (MB) |"
echo "|---:|---|---:|---:|---:|"
for company in "${companies[@]}"; do
  size="${company%%=*}"
  file="${company#*=}"
  [ -f "$file" ] || { echo "scaling-table: $file does not exist" >&2; exit 2; }
  rows="$(sqlite3 -readonly "$file" "SELECT COUNT(*) FROM CONSUMOOP")"
  echo "scaling-table: $size ($rows consumption rows): bare scan" >&2
  read -r bare bare_peak < <(bare_scan "$file")
  echo "| $rows | bare scan: sqlite3 shell, SUM over CONSUMOOP | $bare | 1.00 | $bare_peak |"

  echo "scaling-table: $size: ABC curve" >&2
  curve="$("$build/bin/bench-appserver-curve" --engines sqlite --sizes "$size" --rounds 1 --sqlite-files "$size=$file" 2>"$work/err" |
    grep '^| SQLite |' | head -1)" || { cat "$work/err" >&2; exit 1; }
  # | engine | rows | answer rows | bare filtered SUM | end to end | ratio | server peak |
  row "$rows" "ABC curve, GetCurvaQtde end to end (server peak)" "$(echo "$curve" | awk -F'|' '{print $6}')" "$bare" \
    "$(echo "$curve" | awk -F'|' '{gsub(/ /, "", $8); print $8}')"

  if [ "$reports" != 0 ]; then
    titles=("Consumo x Perda na Produção (Consolidado)" "Consumo de Matéria Prima por Filial")
    [ "$reports" = 1 ] && titles=("Consumo x Perda na Produção" "${titles[@]}" "Consumo de Matéria Prima por Ordem de Produção")
    for title in "${titles[@]}"; do
      for format in pdf csv; do
        echo "scaling-table: $size: $title to $format" >&2
        read -r seconds peak < <(timed "$build/bin/report_pdf_bench" --render "$format" "$file" "$work/out.$format" "$title")
        row "$rows" "$title, $format" "$(awk -v s="$seconds" 'BEGIN { print s * 1000 }')" "$bare" "$(awk -v k="$peak" 'BEGIN { printf "%.0f", k / 1024 }')"
        rm -f "$work/out.$format"
      done
    done
  fi

  echo "scaling-table: $size: lot check, 64 clients" >&2
  lots="$("$build/bin/bench-appserver-lots" --sqlite-file "$file" --seconds 5 2>"$work/err" | grep '^| SQLite |' | head -1)" ||
    { cat "$work/err" >&2; exit 1; }
  # | engine | clients | in process | server | ratio | p50 | p99 | in-process p99 | server peak |
  p50="$(echo "$lots" | awk -F'|' '{print $7}')"
  row "$rows" "lot check through the server, 64 clients: one call's p50 (p99 $(echo "$lots" | awk -F'|' '{gsub(/ /, "", $8); print $8}') ms, $(echo "$lots" | awk -F'|' '{gsub(/ /, "", $5); print $5}') calls/s)" \
    "$p50" "$bare" "$(echo "$lots" | awk -F'|' '{gsub(/ /, "", $10); print $10}')"
done
