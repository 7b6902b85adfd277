#!/usr/bin/env bash
# Writes the host settings of a demo set-up: the reports of this tree, processing branch 0001,
# the application server on loopback and a SQLite company database.
#   scripts/write-host-settings.sh SETTINGS-FILE DATABASE-FILE SERVER-PORT [DEADLINE-MS] [SECRET-FILE]
# SECRET-FILE (scripts/write-demo-secret.sh writes one) holds the secret the client sends and the
# server, reading the same settings, asks for.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "$#" -lt 3 ]; then
  echo "usage: scripts/write-host-settings.sh SETTINGS-FILE DATABASE-FILE SERVER-PORT [DEADLINE-MS] [SECRET-FILE]" >&2
  exit 2
fi
cat >"$1" <<INI
[Reports]
Folder=$root/reports
[Host]
ProcessingBranch=0001
[AppServer]
Host=127.0.0.1
Port=$3
DeadlineMs=${4:-10000}
${5:+SecretFile=$5}
[Database]
Engine=sqlite
File=$2
INI
