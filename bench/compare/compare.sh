#!/bin/bash
# Replays the estimator from two builds on the same inputs and compares what they return.
#   bench/compare/compare.sh BASE_SRC BASE_BUILD NEW_SRC NEW_BUILD SCENE_DIR
# SRC is a source tree, BUILD its CMake build (for libtracker.a); each side's ransac_replay.cpp is
# built against that side's sources, so the two may call different interfaces. SCENE_DIR holds
# the files of record_scenes.m.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
for side in base new; do
  if [ $side = base ]; then src=$1 build=$2; else src=$3 build=$4; fi
  g++ -O2 -std=c++17 -I"$src/src" -I"$src" -I/usr/include/opencv4 "$src/bench/compare/ransac_replay.cpp" \
    "$build/libtracker.a" -lopencv_core -o "$out/replay_$side"
  "$out/replay_$side" "$5"/scene*.bin > "$out/$side.txt"
done
/usr/bin/python3 "$here/compare.py" "$out/base.txt" "$out/new.txt"
