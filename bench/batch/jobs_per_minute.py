"""Jobs per minute of the batch runner (tracker.batch) with 1, 2 and 4 local workers, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/batch/jobs_per_minute.py [--jobs 16]
        [--frames 200] [--workers 1,2,4] [--cpus 0-3]

Renders --jobs sequences (python/tests/scene.py) into folders of frames, then runs the same
manifest on a local cluster of each number of workers (one thread each, on 127.0.0.1), started
and warmed before the clock starts, each run into a fresh folder. The clock covers
tracker.batch.run: the manifest read, the jobs and the summary. Every run's outputs are checked
equal (but for ms) to the first run's before its figure is printed. --cpus pins the workers to
those cores (as taskset would), so that a shared machine's other work stays off them.
"""

import argparse
import csv
import os
import sys
import tempfile
import time

import cv2
import distributed
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python",
                                "tests"))
import scene  # noqa: E402
from tracker import batch  # noqa: E402


def cores(text):
    """The cores of a list such as 0-3,8."""
    found = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        found.update(range(int(lo), int(hi or lo) + 1))
    return found


def render(root, jobs, frames):
    """A manifest of JOBS sequences of FRAMES frames each, written under ROOT."""
    rows = ["name,video,x,y,w,h,seed"]
    for k in range(jobs):
        folder = os.path.join(root, f"seq{k:02d}")
        os.makedirs(folder)
        images, _ = scene.sequence(frames, 100 + k)
        for i, image in enumerate(images):
            cv2.imwrite(os.path.join(folder, f"{i:04d}.png"),
                        np.round(image * 255).astype(np.uint8))
        rows.append(f"job{k:02d},{folder},100,75,120,90,{k}")
    manifest = os.path.join(root, "jobs.csv")
    with open(manifest, "w") as f:
        f.write("\n".join(rows) + "\n")
    return manifest


def outputs(out, rows):
    """Each job's output rows without the ms column."""
    found = {}
    for row in rows:
        with open(os.path.join(out, row["name"] + ".csv"), newline="") as f:
            found[row["name"]] = [r[:-1] for r in csv.reader(f)]
    return found


def timed_run(manifest, out, workers):
    with batch.local_cluster(workers) as cluster, distributed.Client(cluster) as client:
        client.run(lambda: __import__("tracker.batch"))  # the imports, before the clock
        start = time.perf_counter()
        rows = batch.run(manifest, out, scheduler=cluster.scheduler_address, progress=False)
        seconds = time.perf_counter() - start
    failed = [r["name"] for r in rows if r["state"] != "done"]
    if failed:
        sys.exit(f"jobs not done with {workers} workers: {failed}")
    return rows, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--jobs", type=int, default=16, help="sequences, one job each (16)")
    parser.add_argument("--frames", type=int, default=200, help="frames a sequence (200)")
    parser.add_argument("--workers", default="1,2,4", help="the numbers of workers (1,2,4)")
    parser.add_argument("--cpus", help="the cores the workers run on, e.g. 0-3")
    args = parser.parse_args()
    if args.cpus:
        os.sched_setaffinity(0, cores(args.cpus))  # the workers' processes inherit it
    counts = [int(n) for n in args.workers.split(",")]
    print(f"{args.jobs} jobs of {args.frames} frames of {scene.SIZE[1]} x {scene.SIZE[0]}, "
          f"cores {sorted(os.sched_getaffinity(0))}", flush=True)
    with tempfile.TemporaryDirectory() as root:
        manifest = render(root, args.jobs, args.frames)
        print(f"{'workers':>7} {'seconds':>8} {'jobs/min':>9} {'speed-up':>8}", flush=True)
        first = base = None
        for n in counts:
            out = os.path.join(root, f"out{n}")
            rows, seconds = timed_run(manifest, out, n)
            if first is None:
                first = outputs(out, rows)
            elif outputs(out, rows) != first:
                sys.exit(f"the outputs with {n} workers differ from those with {counts[0]}")
            rate = 60 * len(rows) / seconds
            base = base or rate
            print(f"{n:>7} {seconds:>8.2f} {rate:>9.1f} {rate / base:>7.2f}x", flush=True)


if __name__ == "__main__":
    main()
