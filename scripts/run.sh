#!/usr/bin/env bash
# The main job on the embedded default: builds what the run needs (the host application, the
# module, the application server and the demo data generator; the tests and benchmarks are the
# test command's), writes the host settings on first run (~/.config/producaogeral/host.ini, or
# the file $ERP_HOST_SETTINGS names), creates the demo company database (SQLite,
# ~/.local/share/producaogeral/empresa.sqlite, or under $ERP_DATA_DIR), starts the application
# server on loopback from the same settings file and opens the screen "Matéria Prima da Produção"
# (MAV71400) in the host application. Without a display it runs the screen under a virtual X
# server, saves a picture of it and writes a report to PDF in batch mode. Either way it ends by
# printing the commands to go on by hand.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" run
cd "$root"
# A fresh build folder leaves the tests and benchmarks out (and the packages only they need);
# an existing one keeps its choice, and the test command turns them on.
if [ -f build/CMakeCache.txt ]; then
  cmake --preset default >/dev/null
else
  cmake --preset default -DERP_BUILD_TESTS=OFF -DERP_BUILD_BENCH=OFF >/dev/null
fi
cmake --build --preset default -j"$(nproc)" --target erp-client mav71400 erp-appserver erp-demodata
bin="$root/build/bin"

default_settings="${XDG_CONFIG_HOME:-$HOME/.config}/producaogeral/host.ini"
settings="${ERP_HOST_SETTINGS:-$default_settings}"
data="${ERP_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/producaogeral}"
database="$data/empresa.sqlite"
port="${ERP_APPSERVER_PORT:-7400}"
mkdir -p "$data" "$(dirname "$settings")"
# The installation's secret: the server asks for it in every Hello and the client sends it; both
# read it from the file the host settings name ([AppServer] SecretFile).
secret="$data/appserver.secret"
"$root/scripts/write-demo-secret.sh" "$secret"
if [ ! -f "$settings" ]; then
  "$root/scripts/write-host-settings.sh" "$settings" "$database" "$port" 10000 "$secret"
  echo "Host settings written to $settings"
elif ! grep -q '^SecretFile=' "$settings"; then
  # Settings written before the server asked for a secret: the variable both ends read serves.
  ERP_APPSERVER_SECRET="$(cat "$secret")"
  export ERP_APPSERVER_SECRET
  echo "Note: $settings names no [AppServer] SecretFile; add SecretFile=$secret under [AppServer] to run by hand."
fi
# The file the settings name is the one to create and serve (it may have been edited since).
configured="$(sed -n '/^\[Database\]/,/^\[/{s/^File=//p}' "$settings" | head -1)"
engine="$(sed -n '/^\[Database\]/,/^\[/{s/^Engine=//p}' "$settings" | head -1)"
[ -n "$configured" ] && database="$configured"

if [ "${engine:-sqlite}" = "sqlite" ] && [ ! -f "$database" ]; then
  echo "Creating the demo company database $database ..."
  "$bin/erp-demodata" --engine sqlite --file "$database" --seed 1 --size demo
fi


log="$data/appserver.log"
"$bin/erp-appserver" --settings "$settings" >"$log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "listening on" "$log" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if grep -q "listening on" "$log"; then
  echo "Application server: $(grep -m1 'listening on' "$log")"
else
  echo "The application server did not start (settings: $settings, [AppServer] Port and [Database]); its log:" >&2
  cat "$log" >&2
  exit 1
fi

client_settings=()
[ "$settings" = "$default_settings" ] || client_settings=(--settings "$settings")
next_steps() {
  local s=""
  [ "$settings" = "$default_settings" ] || s=" --settings \"$settings\""
  cat <<NEXT

Next, by hand (the application server stops with this script):
  cd "$root"
  build/bin/erp-appserver --settings "$settings" &     # start the application server; stop it with: kill %1
  build/bin/erp-client$s --open MAV71400             # the screen, against that server
  build/bin/erp-client$s --batch --open MAV71400 --report "Consumo x Perda na Produção" \\
    --set medProdIni=$first_code --set medProdFin=$last_code --output perda.pdf
  bash scripts/test.sh                                  # the whole test suite
NEXT
}
first_code="1.01.001" last_code="5.11.011"
if [ "${engine:-sqlite}" = "sqlite" ]; then
  codes="$(sqlite3 "$database" "SELECT MIN(CDARVPROD) || ' ' || MAX(CDARVPROD) FROM PRODUTO WHERE CDNVPRODUTO = '3'")"
  first_code="${codes% *}" last_code="${codes#* }"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  next_steps
  echo
  echo "Opening the screen; close the window to end."
  "$bin/erp-client" "${client_settings[@]}" --open MAV71400 "$@"
else
  shot="$data/tela-MAV71400.png"
  report="$data/consumo-x-perda.pdf"
  echo "No display: opening the screen under a virtual X server (xvfb-run) and saving a picture of it."
  xvfb-run -a -s "-screen 0 1280x800x24" "$bin/erp-client" "${client_settings[@]}" --open MAV71400 --screenshot "$shot" "$@"
  echo "Then, in batch mode, the report \"Consumo x Perda na Produção\" over every product to PDF."
  "$bin/erp-client" "${client_settings[@]}" --batch --open MAV71400 --report "Consumo x Perda na Produção" \
    --set "medProdIni=$first_code" --set "medProdFin=$last_code" --output "$report"
  echo "Picture of the screen: $shot"
  echo "Report: $report"
  next_steps
  echo "  (on a machine with a display, bash scripts/run.sh opens the window)"
fi
