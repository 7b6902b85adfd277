#!/usr/bin/env bash
# The scaling table of docs/benchmarks.md: for each company given, the engine's bare scan of the
# consumption rows (the engine's own shell summing CONSUMOOP: sqlite3, or psql), then, each as its
# ratio to that scan, with its peak memory: the ABC curve end to end through the real server, the
# four reports that read the company (to PDF and to CSV, every filter open), and a lot check
# through the server under 64 clients. The companies are made before with erp-demodata (see the
# doc): an SQLite file, or pg:NAME for a database on the PostgreSQL cluster named by ERP_TEST_PG_*
# (scripts/pg-test-cluster.sh).
#
#   scripts/scaling-table.sh [--build DIR] [--reports all|summaries|details|none|TITLE] [--formats pdf,csv]
#                            [--only curve,reports,lots] SIZE=COMPANY ...
#   e.g. scripts/scaling-table.sh 1m=/tmp/c1m.sqlite 10m=/tmp/c10m.sqlite 1m=pg:c1m 10m=pg:c10m
#
# --reports picks the reports: the two summaries, the two detail reports (one line per
# consumption row: at 50M rows each prints about 1.6 million pages), all four (the default), none,
# or the one of that title; --formats the outputs they are written to; --only what is run after
# the bare scan (all of it by default), so that parts of a long run can go at the same time.
#
# Needs a build with benchmarks (bench-appserver-curve, bench-appserver-lots, report_pdf_bench),
# the sqlite3 shell and psql. Prints the table on standard output, progress on standard error.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
reports=all
formats="pdf,csv"
only="curve,reports,lots"
companies=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --reports) reports="$2"; shift 2 ;;
    --formats) formats="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *=*) companies+=("$1"); shift ;;
    *) echo "scaling-table: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ ${#companies[@]} -gt 0 ] || {
  echo "usage: $0 [--build DIR] [--reports all|summaries|details|none|TITLE] [--formats pdf,csv] [--only curve,reports,lots] SIZE=COMPANY ..." >&2
  exit 2
}
for tool in bench-appserver-curve bench-appserver-lots report_pdf_bench; do
  [ -x "$build/bin/$tool" ] || { echo "scaling-table: $build/bin/$tool is missing (build with -DERP_BUILD_BENCH=ON)" >&2; exit 2; }
done
wants() { [[ ",$only," == *",$1,"* ]]; }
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

# The engine's own shell on the company, as a command line in the array "shell_command": sqlite3
# on a file, psql on pg:NAME (its password from ERP_TEST_PG_PASSWORD, through the environment).
shell_for() {
  local company="$1" sql="$2"
  if [[ "$company" == pg:* ]]; then
    shell_command=(env PGPASSWORD="${ERP_TEST_PG_PASSWORD:-}" psql -X -A -t -q -h "$ERP_TEST_PG_HOST" -p "$ERP_TEST_PG_PORT"
      -U "$ERP_TEST_PG_USER" -d "${company#pg:}" -c "$sql")
  else
    shell_command=(sqlite3 -readonly "$company" "$sql")
  fi
}

# The median of three runs of the bare scan, in ms, and the peak memory of the shell.
bare_scan() {
  local company="$1" runs=() sum="TOTAL"
  [[ "$company" == pg:* ]] && sum="SUM"
  shell_for "$company" "SELECT COUNT(*), $sum(QTCONSUMIDA * VLCUSTOUNIT) FROM CONSUMOOP"
  for _ in 1 2 3; do
    runs+=("$(timed "${shell_command[@]}")")
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p | awk '{printf "%.0f %.0f\n", $1 * 1000, $2 / 1024}'
}

row() {  # engine, rows, what, ms, bare ms, peak MB
  awk -v engine="$1" -v rows="$2" -v what="$3" -v ms="$4" -v bare="$5" -v peak="$6" \
    'BEGIN { printf "| %s | %s | %s | %s | %.3g | %s |\n", engine, rows, what, sprintf(ms < 10 ? "%.2f" : "%.0f", ms), ms / bare, peak }'
}

echo "| engine | consumption rows | what | time (ms) | ratio to the bare scan | peak memory (MB) |"
echo "|---|---:|---|---:|---:|---:|"
for company in "${companies[@]}"; do
  size="${company%%=*}"
  where="${company#*=}"
  if [[ "$where" == pg:* ]]; then
    engine=PostgreSQL
    [ -n "${ERP_TEST_PG_HOST:-}" ] || { echo "scaling-table: $where needs ERP_TEST_PG_* (scripts/pg-test-cluster.sh)" >&2; exit 2; }
    command -v psql >/dev/null || { echo "scaling-table: psql is missing" >&2; exit 2; }
    curve_args=(--engines postgresql --pg-databases "$size=${where#pg:}")
    lots_args=(--pg-database "${where#pg:}")
    shell="psql"
  else
    engine=SQLite
    [ -f "$where" ] || { echo "scaling-table: $where does not exist" >&2; exit 2; }
    command -v sqlite3 >/dev/null || { echo "scaling-table: the sqlite3 shell is missing" >&2; exit 2; }
    curve_args=(--engines sqlite --sqlite-files "$size=$where")
    lots_args=(--sqlite-file "$where")
    shell="sqlite3 shell"
  fi
  shell_for "$where" "SELECT COUNT(*) FROM CONSUMOOP"
  rows="$("${shell_command[@]}")"
  echo "scaling-table: $engine $size ($rows consumption rows): bare scan" >&2
  read -r bare bare_peak < <(bare_scan "$where")
  echo "| $engine | $rows | bare scan: $shell, SUM over CONSUMOOP | $bare | 1.00 | $bare_peak |"

  if wants curve; then
    echo "scaling-table: $engine $size: ABC curve" >&2
    curve="$("$build/bin/bench-appserver-curve" "${curve_args[@]}" --sizes "$size" --rounds 1 2>"$work/err" |
      grep "^| $engine |" | head -1)" || { cat "$work/err" >&2; exit 1; }
    # | engine | rows | answer rows | bare filtered SUM | end to end | ... | server peak |: the end to
    # end time is the fifth column and the server's peak memory the last, whatever comes between.
    row "$engine" "$rows" "ABC curve, GetCurvaQtde end to end (server peak)" "$(echo "$curve" | awk -F'|' '{print $6}')" "$bare" \
      "$(echo "$curve" | awk -F'|' '{gsub(/ /, "", $(NF - 1)); print $(NF - 1)}')"
  fi

  if wants reports && [ "$reports" != none ]; then
    summaries=("Consumo x Perda na Produção (Consolidado)" "Consumo de Matéria Prima por Filial")
    details=("Consumo x Perda na Produção" "Consumo de Matéria Prima por Ordem de Produção")
    case "$reports" in
      all) titles=("${details[0]}" "${summaries[@]}" "${details[1]}") ;;
      summaries) titles=("${summaries[@]}") ;;
      details) titles=("${details[@]}") ;;
      *) titles=("$reports") ;;
    esac
    for title in "${titles[@]}"; do
      for format in ${formats//,/ }; do
        echo "scaling-table: $engine $size: $title to $format" >&2
        read -r seconds peak < <(timed "$build/bin/report_pdf_bench" --render "$format" "$where" "$work/out.$format" "$title")
        row "$engine" "$rows" "$title, $format" "$(awk -v s="$seconds" 'BEGIN { print s * 1000 }')" "$bare" \
          "$(awk -v k="$peak" 'BEGIN { printf "%.0f", k / 1024 }')"
        rm -f "$work/out.$format"
      done
    done
  fi

  if wants lots; then
    echo "scaling-table: $engine $size: lot check, 64 clients" >&2
    lots="$("$build/bin/bench-appserver-lots" "${lots_args[@]}" --seconds 5 2>"$work/err" | grep "^| $engine |" | head -1)" ||
      { cat "$work/err" >&2; exit 1; }
    # | engine | clients | in process | server | ratio | p50 | p99 | in-process p99 | server peak |
    p50="$(echo "$lots" | awk -F'|' '{print $7}')"
    row "$engine" "$rows" "lot check through the server, 64 clients: one call's p50 (p99 $(echo "$lots" | awk -F'|' '{gsub(/ /, "", $8); print $8}') ms, $(echo "$lots" | awk -F'|' '{gsub(/ /, "", $5); print $5}') calls/s)" \
      "$p50" "$bare" "$(echo "$lots" | awk -F'|' '{gsub(/ /, "", $10); print $10}')"
  fi
done
