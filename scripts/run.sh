#!/usr/bin/env bash
# The main job on the embedded default: builds everything, creates the demo company database
# (SQLite) on first run, starts the application server on loopback and opens the screen
# "Matéria Prima da Produção" (MAV71400) in the host application.
# Without a display it runs the same under a virtual X server and saves a picture of the screen.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" default
bin="$root/build/bin"

data="${ERP_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/producaogeral}"
mkdir -p "$data"
settings="$data/host.ini"
port="${ERP_APPSERVER_PORT:-7400}"
if [ ! -f "$settings" ]; then
  "$root/scripts/write-host-settings.sh" "$settings" "$data/empresa.db" "$port"
  echo "Host settings written to $settings"
fi

if [ ! -f "$data/empresa.db" ]; then
  echo "Creating the demo company database $data/empresa.db ..."
  "$bin/erp-demodata" --engine sqlite --file "$data/empresa.db" --seed 1 --size demo
fi

# The installation's secret: the server asks for it in every Hello, and the client's link reads
# it from ERP_APPSERVER_SECRET (its default [AppServer] SecretEnv).
"$root/scripts/write-demo-secret.sh" "$data/appserver.secret"
ERP_APPSERVER_SECRET="$(cat "$data/appserver.secret")"
export ERP_APPSERVER_SECRET

log="$data/appserver.log"
"$bin/erp-appserver" --listen 127.0.0.1 --port "$port" --db-engine sqlite --db-file "$data/empresa.db" >"$log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q "listening on" "$log" 2>/dev/null && break; sleep 0.1; done
echo "Application server: $(grep -m1 'listening on' "$log" || echo "not ready, see $log")"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$bin/erp-client" --settings "$settings" --open MAV71400 "$@"
else
  shot="$data/tela-MAV71400.png"
  report="$data/consumo-x-perda.pdf"
  echo "No display: opening the screen under a virtual X server (xvfb-run) and saving a picture of it."
  xvfb-run -a -s "-screen 0 1280x800x24" "$bin/erp-client" --settings "$settings" --open MAV71400 --screenshot "$shot" "$@"
  echo "Then, in batch mode, the report \"Consumo x Perda na Produção\" over every product to PDF."
  codes=$(sqlite3 "$data/empresa.db" "SELECT MIN(CDARVPROD) || ' ' || MAX(CDARVPROD) FROM PRODUTO WHERE CDNVPRODUTO = '3'")
  "$bin/erp-client" --settings "$settings" --batch --open MAV71400 --report "Consumo x Perda na Produção" \
    --set "medProdIni=${codes% *}" --set "medProdFin=${codes#* }" --output "$report"
  echo "Open $shot and $report to see them. With a display, run this command again to use the screen."
fi
