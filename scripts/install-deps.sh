#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/debian-packages.txt that are not there yet.
#   scripts/install-deps.sh        every package (build, run and tests)
#   scripts/install-deps.sh run    only what building and running the product needs (not the lines
#                                  marked "# tests only")
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
case "${1:-all}" in
  all) list() { cat "$here/debian-packages.txt"; } ;;
  run) list() { grep -v '#[[:space:]]*tests only' "$here/debian-packages.txt"; } ;;
  *) echo "usage: scripts/install-deps.sh [run]" >&2; exit 2 ;;
esac
mapfile -t wanted < <(list | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$')

# One look at the package database for all of them (a query a package costs a second in all).
mapfile -t installed < <(dpkg-query -W -f='${Status}\t${Package}\n' 2>/dev/null | sed -n 's/^install ok installed\t//p')
declare -A have=()
for pkg in "${installed[@]}"; do have[$pkg]=1; done
missing=()
for pkg in "${wanted[@]}"; do
  [ -n "${have[$pkg]:-}" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
