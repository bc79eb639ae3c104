#!/usr/bin/env bash
# tracker-track's progress bar, on a terminal (script gives the program one for standard output
# and standard error): with --out, a bar counting to the frames to track (--start 5 --frames 4:
# 4; a folder of 20: 20); with the CSV on the same terminal, none.
#   cli_progress.sh PROGRAM SEQ WORK      (exit 77, skipped, without script)
set -euo pipefail
program=$1 seq=$2 work=$3
command -v script >/dev/null || exit 77
rm -rf "$work" && mkdir -p "$work"
fail() { echo "$*" >&2; exit 1; }
on_terminal() { script -q -e -c "$*" /dev/null | tr '\r' '\n'; }

shown=$(on_terminal "$program" "$seq" --box 100,75,120,90 --start 5 --frames 4 --out "$work/a.csv")
grep -q '^\[#\{30\}\] 4/4 frames' <<<"$shown" || fail "no bar up to 4/4 frames: $shown"
shown=$(on_terminal "$program" "$seq" --box 100,75,120,90 --out "$work/b.csv")
grep -q '^\[#\{30\}\] 20/20 frames' <<<"$shown" || fail "no bar up to 20/20 frames: $shown"
shown=$(on_terminal "$program" "$seq" --box 100,75,120,90)
grep -q '^20,' <<<"$shown" || fail "no CSV on the terminal: $shown"
! grep -q 'frames' <<<"$shown" || fail "a bar among the CSV on the terminal: $shown"
