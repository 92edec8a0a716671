#!/usr/bin/env bash
# Installs what is missing, builds the ci preset (ASan + UBSan) and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
jobs=$(nproc)
# The simulator's core compiles cleanly with clang too (a reviewer's build), when it is there.
if command -v clang++ >/dev/null 2>&1; then
  for f in tools/sim/core/*.cpp; do
    clang++ -std=c++20 -fsyntax-only -Wall -Werror -Itools/sim/core/include -Itools/sim/fix/include \
      -Isrc -Isrc/platform/include "$f"
  done
fi
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
# Twice as many tests as cores: many cases wait on sockets, timers and child processes.
ctest --preset ci -j "$((jobs * 2))" "$@"
