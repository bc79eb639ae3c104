#!/usr/bin/env bash
# bench_tracking score reads a tracker CSV in either form, its columns found by name: the same
# windows give the same scores with or without status and confidence, the statuses are counted,
# and a status outside tracked|uncertain|lost is refused.
#   score_forms_test.sh BENCH_TRACKING
set -euo pipefail
bench=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/truth.csv" <<'CSV'
frame,x1,y1,x2,y2,x3,y3,x4,y4
1,10,10,50,10,50,40,10,40
2,12,10,52,10,52,40,12,40
3,14,10,54,10,54,40,14,40
CSV
cat >"$dir/old.csv" <<'CSV'
frame,x1,y1,x2,y2,x3,y3,x4,y4,inliers,score,ms
1,10,10,50,10,50,40,10,40,30,1,0.5
2,12.5,10,52.5,10,52.5,40,12.5,40,28,0.9,1.5
3,24,10,64,10,64,40,24,40,3,0.1,2.5
CSV
cat >"$dir/new.csv" <<'CSV'
frame,x1,y1,x2,y2,x3,y3,x4,y4,status,confidence,inliers,score,ms
1,10,10,50,10,50,40,10,40,tracked,1,30,1,0.5
2,12.5,10,52.5,10,52.5,40,12.5,40,uncertain,0.6,28,0.9,1.5
3,24,10,64,10,64,40,24,40,lost,0.05,3,0.1,2.5
CSV
old=$("$bench" score "$dir" "$dir/old.csv" --per-frame)
new=$("$bench" score "$dir" "$dir/new.csv" --per-frame)
expected_head="frame,error
1,0.0000
2,0.5000
3,10.0000
frames 3 (tracked 3)  mean 3.5000 px  largest 10.0000 px  lost 1  first lost 3  2.00 ms/frame"
[ "$old" = "$expected_head" ] || { echo "old form scored as: $old"; exit 1; }
[ "$new" = "$expected_head  reported: tracked 1, uncertain 1, lost 1" ] ||
  { echo "new form scored as: $new"; exit 1; }
sed 's/,uncertain,/,unsure,/' "$dir/new.csv" >"$dir/bad.csv"
if "$bench" score "$dir" "$dir/bad.csv" 2>"$dir/err"; then
  echo "a status of unsure was taken"; exit 1
fi
grep -q 'bad.csv:3: status is tracked, uncertain or lost' "$dir/err" ||
  { echo "unexpected message: $(cat "$dir/err")"; exit 1; }
echo "score_forms_test: ok"
