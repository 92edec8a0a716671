#!/usr/bin/env bash
# Installs what is missing, builds the release preset and starts the most complete
# program that exists so far.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
if [ -x build/release/tools/sim/zqsim ]; then
  echo "The terminal itself cannot start yet; running the local simulator (Ctrl+C stops it)."
  exec build/release/tools/sim/zqsim "$@"
fi
echo "The terminal itself cannot start yet; running the platform layer's self-check."
exec ctest --test-dir build/release -L platform --output-on-failure
