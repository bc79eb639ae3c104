"""Speed-up of tracking four sequences on four threads over tracking them one after another.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/threads.py [--frames 60] [--repeat 3]

The heavy calls release the GIL, so the threads run at once; the figure is the best of --repeat
runs of each way, on the same frames in one process. "tracker" tracks each sequence with a
Tracker; "modules" makes the per-frame module calls that need no estimate (gradient, points pulled
onto edges, their lines). Four processes instead of threads show what the machine gives.
"""

import argparse
import multiprocessing
import os
import sys
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import scene  # noqa: E402
import tracker  # noqa: E402
from tracker import modules  # noqa: E402


def run_tracker(frames, truth):
    tracker.track_frames(frames, truth[0], seed=5)


def run_modules(frames, truth):
    """The per-frame module calls of the Octave loop that need no estimate: the gradient, the
    points pulled onto edges and their lines."""
    gr = modules.slope_field(frames[0])
    m = gr["m"]
    flat = np.argsort(m.ravel(order="F"))[::-1][:400]
    x, y = flat // m.shape[0] + 1, flat % m.shape[0] + 1
    cf = np.array([x, y, x, y], dtype=np.uint32)
    for f in frames[1:]:
        gr = modules.slope_field(f)
        border, cf = modules.free_trace(cf, gr, 2.0)
        modules.border_segments(border, gr)


WORKLOADS = {"tracker": run_tracker, "modules": run_modules}


def timed(work, sequences, threaded):
    start = time.perf_counter()
    if threaded:
        threads = [threading.Thread(target=work, args=s) for s in sequences]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    else:
        for s in sequences:
            work(*s)
    return time.perf_counter() - start


def _in_process(seed, frames, barrier, times):
    sequence = scene.sequence(frames, seed)
    barrier.wait()
    start = time.perf_counter()
    run_tracker(*sequence)
    times[seed] = time.perf_counter() - start


def in_processes(frames):
    """The tracker on four processes at once, each rendering its own sequence first: what the
    machine gives without a GIL to share, the longest tracking time of the four."""
    barrier = multiprocessing.Barrier(4)
    times = multiprocessing.Array("d", 4)
    workers = [multiprocessing.Process(target=_in_process, args=(k, frames, barrier, times))
               for k in range(4)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return max(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=60)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    sequences = [scene.sequence(args.frames, seed) for seed in range(4)]
    for name, work in WORKLOADS.items():
        one = min(timed(work, sequences, False) for _ in range(args.repeat))
        four = min(timed(work, sequences, True) for _ in range(args.repeat))
        print(f"{name}: 4 sequences x {args.frames} frames: one thread {one:.2f} s, "
              f"four threads {four:.2f} s, speed-up {one / four:.2f}")
        if name == "tracker":
            procs = min(in_processes(args.frames) for _ in range(args.repeat))
            print(f"tracker: four processes {procs:.2f} s, speed-up {one / procs:.2f}")


if __name__ == "__main__":
    main()
