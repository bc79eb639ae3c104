#!/usr/bin/env bash
# Runs every gateway fuzzer of a fuzzing build for a fixed time, all side by side, each from its
# seeds; fails when any of them reports a finding.
# Usage: fuzz/smoke.sh BUILD_DIR SECONDS
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-25}
runs=$build/fuzz-runs
rm -rf "$runs"
mkdir -p "$runs"

shopt -s nullglob
fuzzers=("$build"/fuzzers/fuzz_*)
[ ${#fuzzers[@]} -gt 0 ] || { echo "no fuzzers in $build/fuzzers" >&2; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for f in "${fuzzers[@]}"; do
  name=${f##*/fuzz_}
  mkdir -p "$runs/$name/corpus"
  "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$runs/$name/" "$runs/$name/corpus" "$build/fuzz-seeds/$name" \
       >"$runs/$name/log" 2>&1 &
  pids+=($!)
done

failed=0
passed=0
printf '%-16s %12s  %s\n' fuzzer executions result
for i in "${!fuzzers[@]}"; do
  name=${fuzzers[$i]##*/fuzz_}
  status=ok
  wait "${pids[$i]}" || status=FAILED
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$name/log" | tail -1)
  printf '%-16s %12s  %s\n' "$name" "${execs:-?}" "$status"
  if [ $status = ok ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "---- $runs/$name/log (end) ----"
    grep -v '^#[0-9]' "$runs/$name/log" | tail -60
    for a in "$runs/$name"/crash-* "$runs/$name"/leak-* "$runs/$name"/timeout-* \
             "$runs/$name"/oom-*; do
      echo "reproduce: ${fuzzers[$i]} $a"
    done
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
