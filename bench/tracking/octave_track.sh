#!/usr/bin/env bash
# The project's Octave loop (octave/trackSequence.m) as a tracker command:
#   octave_track.sh [--script] SEQ_DIR --window x1,y1,x2,y2,x3,y3,x4,y4 --out FILE.csv [--seed N]
# Corners 0-based in and out. --script runs the loop as written out in trackSequence.m (it follows
# a similarity) rather than compiled ('compiled', false). Environment: TRACKER_MEX_DIR (the built
# modules, default build/mex), TRACKER_EXAMPLES_DIR (the loop's folder, default octave/),
# TRACKER_LOOP_OPTS (extra name-value options for trackSequence, Octave syntax, e.g.
# "'maxPoints', 900").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: octave_track.sh [--script] SEQ_DIR --window x1,y1,...,x4,y4 --out FILE.csv [--seed N]"
dir="" window="" out="" seed=0 script=""
while [ $# -gt 0 ]; do
  case "$1" in
    --help|-h) echo "$usage"; exit 0 ;;
    --window) window=${2:?--window needs a value}; shift 2 ;;
    --out) out=${2:?--out needs a value}; shift 2 ;;
    --seed) seed=${2:?--seed needs a value}; shift 2 ;;
    --script) script="'model', 'similarity', 'compiled', false,"; shift ;;
    -*) echo "octave_track.sh: unknown option $1" >&2; exit 2 ;;
    *) dir=$1; shift ;;
  esac
done
if [ -z "$dir" ] || [ -z "$window" ] || [ -z "$out" ]; then echo "$usage" >&2; exit 2; fi
[[ $window =~ ^[-+0-9.eE,]+$ ]] || { echo "octave_track.sh: bad --window $window" >&2; exit 2; }
[[ $seed =~ ^[0-9]+$ ]] || { echo "octave_track.sh: bad --seed $seed" >&2; exit 2; }
# The estimator's seed is the given one modulo 2^32, as tracker-track takes it; digit by digit,
# since the benchmark hands out 64-bit seeds that bash's signed arithmetic cannot hold.
seed32=0
for ((i = 0; i < ${#seed}; i++)); do seed32=$(((seed32 * 10 + ${seed:i:1}) % 4294967296)); done
mex=${TRACKER_MEX_DIR:-$here/../../build/mex}
loop=${TRACKER_EXAMPLES_DIR:-$here/../../octave}
quote() { printf "'%s'" "${1//\'/\'\'}"; }
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
exec octave-cli --no-gui --norc --no-history --quiet --eval \
  "addpath($(quote "$mex")); addpath($(quote "$loop")); addpath($(quote "$here")); \
   octaveTrack($(quote "$dir"), [$window], $(quote "$out"), $seed32, {$script ${TRACKER_LOOP_OPTS:-}});"
