#!/usr/bin/env bash
# Runs each Octave test of the modules once inside valgrind's memcheck, all side by side, and fails
# on a failed test, on any memory error (invalid access, use of uninitialised values, bad free),
# and on a leak allocated during a call of one of our modules. Octave leaks a little of its own at
# start-up; those records never pass through a gateway and are not counted. tools/octave.supp
# holds the few faults of Octave itself seen during a gateway call.
# Usage: tools/memcheck.sh BUILD_DIR (a build with the Octave modules in BUILD_DIR/mex)
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
logs=$build/memcheck
rm -rf "$logs"
mkdir -p "$logs"

shopt -s nullglob
tests=("$src"/tests/octave/*_test.m)
[ ${#tests[@]} -gt 0 ] || { echo "no Octave tests" >&2; exit 1; }

pids=()
for t in "${tests[@]}"; do
  name=$(basename "$t" .m)
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=none \
    --show-leak-kinds=definite,possible --num-callers=60 --log-file="$logs/$name.valgrind" \
    --suppressions="$src/tools/octave.supp" \
    octave-cli --no-gui --norc --no-history --quiet \
    --eval "addpath('$build/mex'); addpath('$src/tests/octave'); $name" \
    >"$logs/$name.out" 2>&1 &
  pids+=($!)
done

failed=0
printf '%-28s %8s %8s  %s\n' test errors leaks result
for i in "${!tests[@]}"; do
  name=$(basename "${tests[$i]}" .m)
  log=$logs/$name.valgrind
  rc=0
  wait "${pids[$i]}" || rc=$?
  errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | tail -1)
  # Loss records (blocks between blank lines once the pid prefix is gone) allocated in a call of
  # one of our modules: their stacks pass through Octave's call of a gateway (the module itself
  # may be unloaded by the time leaks are listed, its frames then unnamed).
  records() { sed -E 's/^==[0-9]+== ?//' "$log"; }
  ours=$(records | awk 'BEGIN { RS = "" } /lost in loss record/ && /call_mex\(|mexFunction/ { n++ }
                        END { print n + 0 }')
  result=ok
  if [ "$rc" -ne 0 ] || [ "${errors:-1}" -ne 0 ] || [ "$ours" -ne 0 ]; then
    result="FAILED (exit $rc)"
    failed=1
  fi
  printf '%-28s %8s %8s  %s\n' "$name" "${errors:-?}" "$ours" "$result"
  if [ "$result" != ok ]; then
    echo "---- $logs/$name.out ----"
    tail -20 "$logs/$name.out"
    echo "---- $log (errors and our leaks) ----"
    records | awk 'BEGIN { RS = ""; ORS = "\n\n" } !/lost in loss record/ && / at 0x/ { print }
                   /lost in loss record/ && /call_mex\(|mexFunction/ { print }' | head -200
  fi
done
exit $failed
