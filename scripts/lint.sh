#!/usr/bin/env bash
# Source rules checked by the test run:
#  - application code opens files through dos_fopen (DOS paths, text-mode line endings),
#    never through the C library's fopen;
#  - no record of the design documents leaks into code.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
status=0
app_dirs=$(ls -d src/*/ 2>/dev/null | grep -v '^src/platform/')
if [ -n "$app_dirs" ]; then
  hits=$(grep -rnE '(^|[^_a-zA-Z0-9])(::)?fopen[[:space:]]*\(' $app_dirs --include='*.cpp' --include='*.h' | grep -v 'dos_fopen' || true)
  if [ -n "$hits" ]; then
    echo "Application code must open files with dos_fopen:"
    echo "$hits"
    status=1
  fi
fi
hits=$(grep -rniE '\b(part [0-9]+\.[0-9]+|piece-0[0-9])' src tools fuzz cmake scripts CMakeLists.txt --include='*' 2>/dev/null | grep -v '^scripts/lint.sh' || true)
if [ -n "$hits" ]; then
  echo "Code must not refer to the design documents:"
  echo "$hits"
  status=1
fi
exit $status
