#!/usr/bin/env bash
# tracker-track's windows on a virtual display (Xvfb), driven by synthetic mouse and key events
# (xdotool): --select takes the box dragged on the first frame, and tracks as --box would;
# c in the selection gives up; --show stops at q, the rows until then kept.
#   cli_display.sh PROGRAM SEQ WORK      (exit 77, skipped, without Xvfb or xdotool)
set -euo pipefail
program=$1 seq=$2 work=$3
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
rm -rf "$work" && mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime  # Qt's place for its sockets
unset WAYLAND_DISPLAY

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY=:$(cat "$work/display")

fail() { echo "$*" >&2; exit 1; }
# The id of the visible window titled as the regex $1, once it has the frames' size 320x240.
window_of() {
  local id
  id=$(timeout 60 xdotool search --sync --onlyvisible --name "$1" | head -1)
  [ -n "$id" ] || fail "no window \"$1\""
  for _ in $(seq 200); do
    xdotool getwindowgeometry "$id" | grep -q "Geometry: 320x240" && { echo "$id"; return; }
    sleep 0.05
  done
  fail "the window \"$1\" never took the frames' size"
}
rows() { sed 's/,[^,]*$//' "$1"; }  # without ms

# --select: drag from (50, 40) to (110, 90), Enter: the box 50,40,60,50.
timeout 120 "$program" "$seq" --select --frames 3 --seed 3 --out "$work/select.csv" \
  2>"$work/select.err" &
run=$!
id=$(window_of "draw a window")
xdotool mousemove --window "$id" 50 40 mousedown 1 mousemove --window "$id" 80 60 \
  mousemove --window "$id" 110 90 mouseup 1 key Return
wait $run || fail "--select: exit status $?: $(cat "$work/select.err")"
"$program" "$seq" --box 50,40,60,50 --frames 3 --seed 3 --out "$work/box.csv"
[ "$(rows "$work/select.csv")" = "$(rows "$work/box.csv")" ] ||
  fail "--select did not track the box dragged: $(cat "$work/select.csv")"

# c gives up the selection: no window, exit status 1.
timeout 120 "$program" "$seq" --select --out "$work/cancel.csv" 2>"$work/cancel.err" &
run=$!
id=$(window_of "draw a window")
xdotool mousemove --window "$id" 20 20 key c
status=0
wait $run || status=$?
[ $status -eq 1 ] && grep -q "^tracker-track: --select: no window drawn" "$work/cancel.err" ||
  fail "--select given up: exit status $status: $(cat "$work/cancel.err")"

# --show: q stops (or, after the last frame, closes the window); the rows are those of a run
# without it, up to where it stopped.
timeout 120 "$program" "$seq" --box 100,75,120,90 --show --seed 3 --out "$work/show.csv" \
  2>"$work/show.err" &
run=$!
id=$(window_of "^tracker-track$")
xdotool mousemove --window "$id" 10 10 key q
wait $run || fail "--show: exit status $?: $(cat "$work/show.err")"
"$program" "$seq" --box 100,75,120,90 --seed 3 --out "$work/plain.csv"
shown=$(rows "$work/show.csv" | wc -l)
[ "$shown" -ge 2 ] || fail "--show wrote no rows"
[ "$(rows "$work/show.csv")" = "$(rows "$work/plain.csv" | head -n "$shown")" ] ||
  fail "--show's rows differ from a run without it"
