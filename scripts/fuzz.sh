#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every fuzz target for N seconds each (default 60), one after the other (or
# ZQ_FUZZ_JOBS of them at once), one job each. Usage: scripts/fuzz.sh [seconds] [target ...]
#
# The targets change the current folder (to a private install tree): every path given to
# them is absolute. Each target starts from its checked-in seeds (fuzz/corpus/<entry>) and
# regression inputs (fuzz/regressions/<entry>), with the dictionary fuzz/dicts/<entry>.dict
# when there is one; what it learns goes to build/fuzz/work/<entry>, findings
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
# The font library's own memory is not a leak of ours (fuzz/lsan.supp).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/fuzz/lsan.supp}
export TZ=Asia/Shanghai

# One target: its run, then its line of the table in build/fuzz/logs/<target>.result.
run_target() {
  local t=$1
  local work=$top/build/fuzz/work/$t
  mkdir -p "$work"
  local dirs=("$work" "$top/fuzz/corpus/$t")
  [ -d "$top/fuzz/regressions/$t" ] && dirs+=("$top/fuzz/regressions/$t")
  local log=build/fuzz/logs/$t.log
  local dict=()
  [ -f "$top/fuzz/dicts/$t.dict" ] && dict=(-dict="$top/fuzz/dicts/$t.dict")
  local rc=0
  "$bin/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -print_final_stats=1 -artifact_prefix="$findings/$t-" "${dict[@]}" "${dirs[@]}" >"$log" 2>&1 || rc=$?
  local execs speed last cov ft result=clean
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  [ "$rc" -ne 0 ] && result="FINDING (exit $rc, see $log)"
  printf '%-16s %12s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$result" \
    >"build/fuzz/logs/$t.result"
}

# ZQ_FUZZ_JOBS targets run at once (each in its own install tree); 1 by default.
jobs=${ZQ_FUZZ_JOBS:-1}
running=0
for t in "${targets[@]}"; do
  rm -f "build/fuzz/logs/$t.result"
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=()
printf '%-16s %12s %8s %8s %8s  %s\n' target executions exec/s cov ft result
for t in "${targets[@]}"; do
  line=$(cat "build/fuzz/logs/$t.result" 2>/dev/null || echo "$t ? (no result)")
  echo "$line"
  [[ "$line" == *FINDING* || "$line" == *"no result"* ]] && failed+=("$t")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "findings: ${failed[*]} (inputs under $findings/)"
  exit 1
fi
echo "no findings"
