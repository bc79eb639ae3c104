"""Compares two outputs of ransac_replay: inlier flags and idx exactly, A, score and d within
1e-9 (d relative to its size where it exceeds 1). Prints the largest differences; exit 1 on a
mismatch."""
import sys

def runs(path):
    out, cur = [], None
    for line in open(path):
        key, _, rest = line.rstrip("\n").partition(" ")
        if key == "run":
            cur = {"name": rest}
            out.append(cur)
        else:
            cur[key] = rest
    return out

base, new = runs(sys.argv[1]), runs(sys.argv[2])
assert len(base) == len(new), "different run counts"
worst = {"A": 0.0, "score": 0.0, "d": 0.0}
bad = 0
for b, n in zip(base, new):
    assert b["name"] == n["name"]
    problems = []
    if b["inliers"] != n["inliers"]:
        problems.append("inliers differ")
    if b["idx"] != n["idx"]:
        problems.append("idx differ")
    for key in ("A", "score", "d"):
        xs = [float(v) for v in b[key].split()]
        ys = [float(v) for v in n[key].split()]
        diff = max([abs(x - y) / max(1.0, abs(x)) if key == "d" else abs(x - y)
                    for x, y in zip(xs, ys)] + [0.0])
        worst[key] = max(worst[key], diff)
        if not diff <= 1e-9:
            problems.append("%s apart by %g" % (key, diff))
    if problems:
        bad += 1
        print("%s: %s" % (b["name"], ", ".join(problems)))
print("%d runs, %d differ; largest differences: A %g, score %g, d (relative) %g"
      % (len(base), bad, worst["A"], worst["score"], worst["d"]))
sys.exit(1 if bad else 0)
