#!/usr/bin/env bash
# Installs what is missing, builds the ci preset (ASan + UBSan) and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
jobs=$(nproc)
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
# Twice as many tests as cores: many cases wait on sockets, timers and child processes.
ctest --preset ci -j "$((jobs * 2))" "$@"
