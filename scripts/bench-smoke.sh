#!/usr/bin/env bash
# Builds every benchmark (*_bench) of the release preset and runs each once with a tiny count,
# so that one that no longer runs to its figure shows before a landing. The figures of such a
# run mean nothing; run a benchmark by hand for those.
#   scripts/bench-smoke.sh            configure build/release when needed, build, run
#   scripts/bench-smoke.sh NAME ...   only the benchmarks named
# Prints one line per benchmark (ok or FAILED, its seconds) and the tail of a failed one's
# output; exits 1 when one failed. ZQ_BENCH_JOBS sets the build's jobs (default: the cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
build=build/release
[ -f "$build/CMakeCache.txt" ] || cmake --preset release >/dev/null

# Every *_bench executable target of the build.
mapfile -t all < <(ninja -C "$build" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_bench\): phony$/\1/p' |
  grep -v '^cmake_object_order_depends_target_' | sort -u)
if [ "$#" -gt 0 ]; then
  benches=("$@")
else
  benches=("${all[@]}")
fi
[ "${#benches[@]}" -gt 0 ] || { echo "bench-smoke: no benchmarks found in $build" >&2; exit 2; }
cmake --build "$build" -j "${ZQ_BENCH_JOBS:-$(nproc)}" --target "${benches[@]}"

# The tiny count of each benchmark that takes one on its command line; the others read
# ZQ_BENCH_SAMPLES (plat/test_bench.h) or are short as they are.
declare -A quick=(
  [analytics_load_bench]="--rounds 1"
  [analytics_windows_bench]="--rounds 1"
  [charts_repaint_bench]="1"
  [marketdata_blocks_bench]="20"
  [network_login_bench]="1"
  [network_push_bench]="1 --quotes 500 --contracts 30"
  [plat_gdi_bench]="--iterations=1"
  [plat_text_bench]="--iterations=1"
  [shell_board_bench]="--runs 1 --seconds 1 --quotes 200 --contracts 30 --scale-contracts 300"
  [shell_startup_bench]="--runs 1 --seconds 1 --quotes 200 --contracts 30"
  [shell_tradeburst_bench]="20"
  [sim_trader_bench]="20"
  [trend_layout_bench]="1"
  [trend_lines_bench]="1"
  [trend_tick_bench]="1"
)
export ZQ_BENCH_SAMPLES=2 TZ=Asia/Shanghai PLAT_DISPLAY=headless
limit=${ZQ_BENCH_LIMIT:-600}  # seconds a benchmark may take here before it counts as hung
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=()
for name in "${benches[@]}"; do
  exe=$(ninja -C "$build" -t query "$name" 2>/dev/null | sed -n '/^  input: phony$/,/^  outputs:/{/^    /{s/^ *//;p}}' | head -1)
  [ -n "$exe" ] && [ -x "$build/$exe" ] || exe=$(cd "$build" && find . -type f -executable -name "$name" | head -1)
  if [ -z "$exe" ]; then
    printf 'FAILED %-30s (no program)\n' "$name"
    failed+=("$name")
    continue
  fi
  dir=$(dirname "$build/$exe")
  read -r -a args <<<"${quick[$name]:-}"
  start=$(date +%s.%N)
  status=0
  (cd "$dir" && timeout "$limit" "./$name" "${args[@]}") >"$out/$name" 2>&1 || status=$?
  seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
  # A gtest benchmark that failed a check still ends with 1; one that printed nothing gave no figure.
  if [ "$status" -ne 0 ] || grep -q '^\[  FAILED  \]' "$out/$name" || [ ! -s "$out/$name" ]; then
    printf 'FAILED %-30s %6s s (exit %d)\n' "$name" "$seconds" "$status"
    tail -n 15 "$out/$name" | sed 's/^/    /'
    failed+=("$name")
  else
    printf 'ok     %-30s %6s s\n' "$name" "$seconds"
  fi
done
echo "${#benches[@]} benchmarks, ${#failed[@]} failed${failed:+: ${failed[*]}}"
[ "${#failed[@]}" -eq 0 ]
