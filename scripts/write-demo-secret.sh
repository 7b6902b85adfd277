#!/usr/bin/env bash
# Writes a random secret for the application server and its clients into a file only its owner
# may read (mode 0600), unless the file already holds one. Prints nothing of the secret.
#   scripts/write-demo-secret.sh SECRET-FILE
set -euo pipefail
if [ "$#" -ne 1 ]; then
  echo "usage: scripts/write-demo-secret.sh SECRET-FILE" >&2
  exit 2
fi
if [ -s "$1" ]; then
  chmod 600 "$1"
  exit 0
fi
umask 077
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$1.tmp"
echo >>"$1.tmp"
mv "$1.tmp" "$1"
echo "Application server secret written to $1 (mode 0600)"
