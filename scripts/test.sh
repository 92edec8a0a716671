#!/usr/bin/env bash
# Installs what is missing, builds the ci preset (ASan + UBSan) and runs every test.
# `--preset release` builds and tests the optimised build users run instead; the other
# arguments go to ctest.
set -euo pipefail
preset=ci
if [ "${1:-}" = "--preset" ]; then
  preset=${2:?--preset needs a name (ci or release)}
  shift 2
fi
case "$preset" in ci|release) ;; *) echo "test.sh: unknown preset $preset (ci or release)" >&2; exit 2 ;; esac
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
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
# Twice as many tests as cores: many cases wait on sockets, timers and child processes.
ctest --preset "$preset" -j "$((jobs * 2))" "$@"
