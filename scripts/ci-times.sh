#!/usr/bin/env bash
# Times each phase of the CI run (set-up, configure, build, tests) in a build folder of its
# own and prints where the build time went, from Ninja's log: compile, link and archive
# steps summed, the ten slowest compiles and links.
#   scripts/ci-times.sh            full run in build/ci-times (pin it: taskset -c 0,1 ...)
#   scripts/ci-times.sh --report D only the Ninja-log report of the build folder D
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

report() {
  local log=$1/.ninja_log
  [ -f "$log" ] || { echo "no Ninja log in $1" >&2; return 1; }
  # Ninja's log: start end mtime output hash (milliseconds); the last line of an output wins.
  awk -F'\t' '!/^#/ { t[$4] = $2 - $1 }
    END {
      for (o in t) {
        k = "other"
        if (o ~ /\.o$/) k = "compile"
        else if (o ~ /\.gch$/) k = "pch"
        else if (o ~ /\.a$/) k = "archive"
        else if (o !~ /\./ || o ~ /\.so$/) k = "link"
        n[k]++; s[k] += t[o]
        print k "\t" t[o] "\t" o > "/dev/stderr"
      }
      for (k in s) printf "%-8s %5d steps %8.1f s\n", k, n[k], s[k] / 1000
    }' "$log" 2> >(sort -t$'\t' -k2,2nr > "$1/.step-times") | sort
  wait
  for k in compile link; do
    echo "slowest ${k}s:"
    awk -F'\t' -v k=$k '$1 == k { printf "  %6.1f s  %s\n", $2 / 1000, $3 }' "$1/.step-times" | head -10
  done
}

if [ "${1:-}" = "--report" ]; then
  report "${2:?build folder}"
  exit 0
fi

dir=build/ci-times
jobs=$(nproc)
phase() {
  local name=$1; shift
  local t0 c0 t1 c1
  t0=$(date +%s.%N)
  c0=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
  "$@"
  t1=$(date +%s.%N)
  # CPU of finished children (user + system) of this shell, in clock ticks.
  c1=$(awk '{ print $14 + $15 + $16 + $17 }' /proc/$$/stat)
  awk -v n="$name" -v a="$t0" -v b="$t1" -v c="$c0" -v d="$c1" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%-10s wall %7.1f s   cpu %8.1f s\n", n, b - a, (d - c) / hz }' >> "$dir.phases"
}
rm -rf "$dir" "$dir.phases"
mkdir -p "$(dirname "$dir")"
phase setup bash scripts/setup.sh >/dev/null
phase configure cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON >/dev/null
phase build cmake --build "$dir" -j "$jobs" >/dev/null
phase tests ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 > "$dir.ctest.log" || true
echo "== phases ($jobs jobs)"
cat "$dir.phases"
tail -n 3 "$dir.ctest.log"
echo "== build steps"
report "$dir"
