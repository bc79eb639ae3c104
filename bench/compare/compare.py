"""Compares two outputs of ransac_replay. Estimator runs: inlier flags and idx exactly, A, score
and d within 1e-9 (d relative to its size where it exceeds 1). Polish runs: the evaluation count
exactly, the minimiser's point and the score within 1e-12. Prints the largest differences; exit 1
on a mismatch."""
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
worst = {"A": 0.0, "score": 0.0, "d": 0.0, "polish": 0.0}
bad = 0
for b, n in zip(base, new):
    assert b["name"] == n["name"]
    problems = []
    polish = b["name"].startswith("polish")
    for key in ("evals",) if polish else ("inliers", "idx"):
        if b[key] != n[key]:
            problems.append("%s differ" % key)
    for key in ("A", "score") if polish else ("A", "score", "d"):
        xs = [float(v) for v in b[key].split()]
        ys = [float(v) for v in n[key].split()]
        diff = max([abs(x - y) / max(1.0, abs(x)) if key == "d" else abs(x - y)
                    for x, y in zip(xs, ys)] + [0.0])
        worst["polish" if polish else key] = max(worst["polish" if polish else key], diff)
        if not diff <= (1e-12 if polish else 1e-9):
            problems.append("%s apart by %g" % (key, diff))
    if problems:
        bad += 1
        print("%s: %s" % (b["name"], ", ".join(problems)))
print("%d runs, %d differ; largest differences: A %g, score %g, d (relative) %g, polish %g"
      % (len(base), bad, worst["A"], worst["score"], worst["d"], worst["polish"]))
sys.exit(1 if bad else 0)
