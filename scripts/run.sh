#!/usr/bin/env bash
# Installs what is missing, builds the programs it starts (release preset, no tests) and
# starts the most complete program that exists so far.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target zqsim zqgen
echo "The terminal itself cannot start yet; running the local simulator (Ctrl+C stops it)."
exec build/release/tools/sim/zqsim "$@"
