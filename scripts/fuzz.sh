#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every fuzz target for N seconds each (default 60), one after the other, one job
# each. Usage: scripts/fuzz.sh [seconds] [target ...]
#
# The targets change the current folder (to a private install tree): every path given to
# them is absolute. Each target starts from its checked-in seeds (fuzz/corpus/<entry>) and regression inputs
# (fuzz/regressions/<entry>); what it learns goes to build/fuzz/work/<entry>, findings
# (crash-*, leak-*, oom-*, timeout-*) to build/fuzz/findings/. A finding is to be minimised
# (fuzz_<entry> -minimize_crash=1 FILE), mended, and its input added to fuzz/regressions/<entry>/
# so that the ci test fuzz_replay keeps it fixed. Exits 1 when a target found something.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${1:-60}
shift || true
bash scripts/setup.sh --fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${ZQ_FUZZ_BUILD_JOBS:-3}"

bin=$top/build/fuzz/fuzz
if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets < "$bin/entries.txt"; fi
findings=$top/build/fuzz/findings
mkdir -p "$findings" build/fuzz/logs
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TZ=Asia/Shanghai

failed=()
printf '%-16s %12s %8s %8s %8s  %s\n' target executions exec/s cov ft result
for t in "${targets[@]}"; do
  work=$top/build/fuzz/work/$t
  mkdir -p "$work"
  dirs=("$work" "$top/fuzz/corpus/$t")
  [ -d "$top/fuzz/regressions/$t" ] && dirs+=("$top/fuzz/regressions/$t")
  log=build/fuzz/logs/$t.log
  rc=0
  "$bin/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -print_final_stats=1 -artifact_prefix="$findings/$t-" "${dirs[@]}" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  result=clean
  if [ "$rc" -ne 0 ]; then
    result="FINDING (exit $rc, see $log)"
    failed+=("$t")
  fi
  printf '%-16s %12s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "findings: ${failed[*]} (inputs under $findings/)"
  exit 1
fi
echo "no findings"
