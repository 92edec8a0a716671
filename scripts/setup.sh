#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are missing; with --fuzz
# also those of scripts/packages-fuzz.txt (clang and libFuzzer, for scripts/fuzz.sh only).
# Quiet when everything is present; runs apt-get update only when something is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages.txt")
for arg in "$@"; do
  case "$arg" in
    --fuzz) lists+=("$here/packages-fuzz.txt") ;;
    *) echo "usage: setup.sh [--fuzz]" >&2; exit 2 ;;
  esac
done
mapfile -t wanted < <(cat "${lists[@]}" | grep -v '^\s*#' | sed '/^\s*$/d')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
