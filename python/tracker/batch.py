"""Many jobs at once on Dask: each job tracks one target through one video or folder of frames.

    python3 -m tracker.batch MANIFEST --out DIR [--workers N | --scheduler ADDRESS]

or from Python, ``tracker.batch.run(manifest, out, workers=None, scheduler=None)``.

MANIFEST is a CSV file with a header and one job a line: the columns name, video, x, y, w, h
(the box: the w x h pixels from pixel (x, y)) and, optionally, start (the first frame tracked,
1 the first of the video), frames (how many) and any tracker option by its snake_case name
(seed, model, max_points, ...); an empty cell takes the default, and a job without a seed gets
seed 0, so that every run repeats. A relative video path is taken from MANIFEST's folder.

Each job writes DIR/NAME.csv, the CSV of tracker-track, under a temporary name renamed when it
is complete; DIR/summary.csv gets a row per job:
name,state,frames_tracked,lost,mean_confidence,ms_per_frame,error with state done, failed (the
tracker's message in error; the other jobs go on) or skipped (its output was already complete:
a rerun runs only the rest). A malformed manifest is refused before any job runs.

Without --scheduler the jobs run on a local Dask cluster of worker processes on 127.0.0.1, one
per core (--workers N to choose); with it, on that cluster's workers, which read the videos and
write DIR from paths they see. A worker that dies in a job has the job run again elsewhere.
"""

import argparse
import csv
import glob
import importlib.util
import os
import re
import sys
import uuid

from .video import track_video

SUMMARY_COLUMNS = ("name", "state", "frames_tracked", "lost", "mean_confidence", "ms_per_frame",
                   "error")
BOX_COLUMNS = ("x", "y", "w", "h")
REQUIRED_COLUMNS = ("name", "video") + BOX_COLUMNS
RANGE_COLUMNS = ("start", "frames")  # which frames of the video a job tracks
DEFAULT_SEED = 0


class ManifestError(ValueError):
    """A manifest that cannot be read as jobs; the message names the line and the column."""


def _whole(text):
    if not re.fullmatch(r"[+-]?[0-9]+", text):
        raise ValueError("is not a whole number")
    return int(text)


def _number(text):
    try:
        return float(text)
    except ValueError:
        raise ValueError("is not a number") from None


def _switch(text):
    words = {"true": True, "1": True, "false": False, "0": False}
    if text.lower() not in words:
        raise ValueError("is not true or false (or 1 or 0)")
    return words[text.lower()]


def _column_readers():
    """The reader of each optional column's cells: the tracker options from the binding's table,
    each by the type of its default (a named option takes its names; the seed a whole number);
    whether a value is in its option's range is the tracker's to say, in the job."""
    from ._core import _option_table

    readers = {name: _whole for name in RANGE_COLUMNS}
    for entry in _option_table():
        default = entry["default"]
        if entry["choices"]:
            readers[entry["name"]] = str
        elif isinstance(default, bool):
            readers[entry["name"]] = _switch
        elif isinstance(default, int) or default is None:
            readers[entry["name"]] = _whole
        else:
            readers[entry["name"]] = _number
    return readers


def _check_name(name):
    if not name:
        raise ValueError("is empty")
    if name.startswith(".") or "/" in name or "\\" in name or name == "summary":
        raise ValueError("cannot name a file in DIR (no '/', no leading '.', not 'summary')")


def read_manifest(path):
    """The jobs of the manifest at PATH, in its order: dicts with name, video (absolute), box
    (x, y, w, h) and options (the keywords of the job's track_video call). ManifestError names
    the line and the column of the first fault."""
    readers = _column_readers()
    base = os.path.dirname(os.path.abspath(path))
    with open(path, newline="", encoding="utf-8-sig") as f:  # as spreadsheets save CSV too
        rows = csv.reader(f)
        header = [c.strip() for c in next(rows, [])]
        if not header or header == [""]:
            raise ManifestError(f"{path}: line 1: no header (name,video,x,y,w,h, ...)")
        for c in header:
            if c not in REQUIRED_COLUMNS and c not in readers:
                raise ManifestError(
                    f"{path}: line 1, column {c!r}: not a column of a manifest (name, video, x, "
                    f"y, w, h, {', '.join(readers)})")
            if header.count(c) > 1:
                raise ManifestError(f"{path}: line 1, column {c!r}: given twice")
        missing = [c for c in REQUIRED_COLUMNS if c not in header]
        if missing:
            raise ManifestError(f"{path}: line 1: no column {missing[0]!r}")
        jobs, lines = [], {}
        for cells in rows:
            line = rows.line_num
            if not any(c.strip() for c in cells):
                continue
            if len(cells) != len(header):
                raise ManifestError(f"{path}: line {line}: {len(cells)} cells, the header has "
                                    f"{len(header)}")
            job = {"options": {"seed": DEFAULT_SEED}}
            box = {}
            for column, raw in zip(header, cells):
                text = raw.strip()
                try:
                    if column == "name":
                        _check_name(text)
                        job["name"] = text
                    elif column == "video":
                        if not text:
                            raise ValueError("is empty")
                        job["video"] = os.path.join(base, text)
                    elif column in BOX_COLUMNS:
                        box[column] = _number(text)
                    elif text:
                        job["options"][column] = readers[column](text)
                except ValueError as e:
                    raise ManifestError(f"{path}: line {line}, column {column!r}: {text!r} {e}")
            if job["name"] in lines:
                raise ManifestError(f"{path}: line {line}, column 'name': {job['name']!r} is "
                                    f"the name of line {lines[job['name']]} too")
            lines[job["name"]] = line
            job["box"] = tuple(box[c] for c in BOX_COLUMNS)
            jobs.append(job)
    return jobs


def _output(out, name):
    return os.path.join(out, name + ".csv")


def _partial_outputs(out, name):
    """The temporary files of NAME's output that a job left (its worker killed in the middle)."""
    return glob.glob(os.path.join(glob.escape(out), "." + glob.escape(name) + ".csv.*.part"))


def _summary_row(name, state, output=None, error=""):
    """NAME's row of the summary; the figures from its complete output, if it has one."""
    row = dict.fromkeys(SUMMARY_COLUMNS, "")
    row.update(name=name, state=state, error=error)
    if output is None:
        return row
    with open(output, newline="") as f:
        frames = list(csv.DictReader(f))
    row["frames_tracked"] = len(frames)
    row["lost"] = sum(r["status"] == "lost" for r in frames)
    if frames:
        row["mean_confidence"] = "%.4f" % (sum(float(r["confidence"]) for r in frames) /
                                           len(frames))
        row["ms_per_frame"] = "%.3f" % (sum(float(r["ms"]) for r in frames) / len(frames))
    return row


def run_job(job, out):
    """Runs one job of a manifest (on a worker), writing its output under a temporary name that
    is renamed when complete; returns its row of the summary, failed with the message of what
    went wrong."""
    name = job["name"]
    part = os.path.join(out, f".{name}.csv.{uuid.uuid4().hex}.part")
    try:
        result = track_video(job["video"], job["box"], **job["options"])
        with open(part, "w", newline="") as f:
            result.to_csv(f)
            f.flush()
            os.fsync(f.fileno())
        os.replace(part, _output(out, name))
    except Exception as e:  # the job's failure is its row; the other jobs go on
        return _summary_row(name, "failed", error=str(e) or type(e).__name__)
    finally:
        if os.path.exists(part):
            os.remove(part)
    return _summary_row(name, "done", _output(out, name))


def _has_bokeh():
    return importlib.util.find_spec("bokeh") is not None


def local_cluster(workers=None):
    """The local cluster run() starts without a scheduler: WORKERS worker processes (one per core
    by default) of one thread each, every server of it on 127.0.0.1; the dashboard where Dask
    puts it, when bokeh is there for one."""
    from distributed import LocalCluster

    return LocalCluster(n_workers=workers or len(os.sched_getaffinity(0)), threads_per_worker=1,
                        processes=True, host="127.0.0.1",
                        dashboard_address="127.0.0.1:" + ("8787" if _has_bokeh() else "0"),
                        worker_dashboard_address="127.0.0.1:0")


def _dashboard(client):
    """Where the cluster's dashboard is, or why there is none: the scheduler serves one only
    where it can import bokeh."""
    if not client.run_on_scheduler(lambda: importlib.util.find_spec("bokeh") is not None):
        return "no dashboard (it needs bokeh, which the scheduler's Python does not have)"
    return "dashboard: " + client.dashboard_link


def _write_summary(out, rows):
    path = os.path.join(out, "summary.csv")
    part = os.path.join(out, f".summary.csv.{uuid.uuid4().hex}.part")
    with open(part, "w", newline="") as f:
        w = csv.DictWriter(f, SUMMARY_COLUMNS, lineterminator="\n")
        w.writeheader()
        w.writerows(rows)
    os.replace(part, path)


def run(manifest, out, workers=None, scheduler=None, progress=True):
    """Runs the jobs of MANIFEST (a path) into the folder OUT and writes OUT/summary.csv; returns
    its rows, dicts in the manifest's order. Jobs whose output OUT/NAME.csv is complete are
    skipped. With SCHEDULER (an address such as tcp://host:8786) the jobs go to that cluster,
    else to a local cluster of WORKERS worker processes (one per core by default).

    A job whose worker dies is run again on another by Dask's scheduler, up to its
    distributed.scheduler.allowed-failures (3) times; then it fails with KilledWorker. (Dask's
    retries are for tasks that raise: a job's own failure is its row, and running it again
    would not change it.) PROGRESS: the dashboard's address and, when standard error is a
    terminal, a bar of the jobs done there. ManifestError, before anything runs, for a malformed
    manifest."""
    if workers is not None and scheduler is not None:
        raise ValueError("give workers or scheduler, not both")
    if workers is not None and workers < 1:
        raise ValueError("workers must be at least 1")
    jobs = read_manifest(manifest)
    out = os.path.abspath(out)
    os.makedirs(out, exist_ok=True)
    rows = {}
    todo = []
    for job in jobs:
        if os.path.isfile(_output(out, job["name"])):
            rows[job["name"]] = _summary_row(job["name"], "skipped", _output(out, job["name"]))
        else:
            todo.append(job)
    if todo:
        from distributed import Client, as_completed
        from tqdm import tqdm

        cluster = None if scheduler else local_cluster(workers)
        try:
            with Client(scheduler or cluster) as client:
                if progress:
                    print(_dashboard(client), file=sys.stderr)
                futures = {
                    client.submit(run_job, job, out, key=f"track-{job['name']}-{uuid.uuid4().hex}"):
                    job["name"] for job in todo}
                bar = tqdm(total=len(todo), unit="job", file=sys.stderr,
                           disable=None if progress else True)
                for future in as_completed(futures):
                    name = futures[future]
                    try:
                        rows[name] = future.result()
                    except Exception as e:  # its workers died more often than allowed
                        rows[name] = _summary_row(name, "failed", error=f"{type(e).__name__}: {e}")
                    bar.update()
                bar.close()
        finally:
            if cluster is not None:
                cluster.close()
        for job in todo:
            for part in _partial_outputs(out, job["name"]):
                os.remove(part)
    ordered = [rows[job["name"]] for job in jobs]
    _write_summary(out, ordered)
    return ordered


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m tracker.batch", description=__doc__[__doc__.index("MANIFEST is"):],
        epilog="Exit status: 0 every job done or skipped, 1 a job failed (or the run could not\n"
        "start), 2 bad usage or a malformed manifest.",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("manifest", metavar="MANIFEST", help="the jobs, a CSV file")
    parser.add_argument("--out", metavar="DIR", required=True,
                        help="the folder of the outputs and summary.csv")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", metavar="N", type=int,
                       help="worker processes of the local cluster (default: one per core)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="an existing Dask cluster's scheduler, e.g. tcp://host:8786")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    try:
        rows = run(args.manifest, args.out, workers=args.workers, scheduler=args.scheduler)
    except ManifestError as e:
        print(f"tracker.batch: {e}", file=sys.stderr)
        return 2
    except OSError as e:  # the manifest or DIR unreadable, the scheduler out of reach
        print(f"tracker.batch: {e}", file=sys.stderr)
        return 1
    states = [r["state"] for r in rows]
    print(f"{states.count('done')} done, {states.count('failed')} failed, "
          f"{states.count('skipped')} skipped: {os.path.join(args.out, 'summary.csv')}",
          file=sys.stderr)
    return 1 if "failed" in states else 0


if __name__ == "__main__":
    # The module by its package name, so that the workers find the functions they run.
    from tracker.batch import main as package_main

    sys.exit(package_main())
