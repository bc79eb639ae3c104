"""The batch runner on local Dask clusters bound to the loopback address, over short rendered
sequences written as folders of frames."""

import csv
import io
import os
import signal
import subprocess
import sys

import cloudpickle
import cv2
import distributed
import numpy as np
import pytest

import scene
from tracker import batch, track_video

BOX = (100, 75, 120, 90)


@pytest.fixture(scope="module")
def videos(tmp_path_factory):
    """Three folders of 6 frames each."""
    root = tmp_path_factory.mktemp("videos")
    for seed in range(3):
        folder = root / f"seq{seed}"
        folder.mkdir()
        frames, _ = scene.sequence(6, seed)
        for k, frame in enumerate(frames):
            cv2.imwrite(str(folder / f"{k:03d}.png"), np.round(frame * 255).astype(np.uint8))
    return root


def write_manifest(path, header, rows):
    path.write_text("\n".join([header] + rows) + "\n")
    return path


# Jobs differing in what a job can set: no seed (seed 0), a seed, a model, a range of frames, an
# option; each with the keywords its track_video call gets.
GOOD_JOBS = [
    ("plain", "seq0,100,75,120,90,,,,,", {"seed": 0}),
    ("seeded", "seq1,100,75,120,90,7,,,,", {"seed": 7}),
    ("affine", "seq2,100,75,120,90,3,affine,,,", {"seed": 3, "model": "affine"}),
    ("range", "seq0,90,70,110,80,,,2,3,", {"seed": 0, "start": 2, "frames": 3}),
    ("points", "seq1,100,75,120,90,1,,,,250", {"seed": 1, "max_points": 250}),
]
HEADER = "name,video,x,y,w,h,seed,model,start,frames,max_points"


def good_manifest(path):
    return write_manifest(path, HEADER, [f"{name},{cells}" for name, cells, _ in GOOD_JOBS])


def box_of(cells):
    return tuple(float(v) for v in cells.split(",")[1:5])


def without_ms(text):
    """The rows of a tracker-track CSV without its ms column."""
    rows = list(csv.reader(io.StringIO(text)))
    ms = rows[0].index("ms")
    return [r[:ms] + r[ms + 1:] for r in rows]


def alone(videos, cells, options):
    """The job's output run alone through track_video, without ms."""
    f = io.StringIO()
    track_video(str(videos / cells.split(",")[0]), box_of(cells), **options).to_csv(f)
    return without_ms(f.getvalue())


def assert_equal_to_single_runs(out, videos):
    for name, cells, options in GOOD_JOBS:
        assert without_ms((out / f"{name}.csv").read_text()) == alone(videos, cells, options), name


def summary(out):
    with open(out / "summary.csv", newline="") as f:
        return {r["name"]: r for r in csv.DictReader(f)}


@pytest.fixture(scope="module")
def cluster():
    with batch.local_cluster(2) as c:
        yield c


def test_outputs_equal_single_runs(videos, tmp_path):
    manifest = good_manifest(videos / "good.csv")
    # Each line's track_video keywords, a missing seed 0 (not none: the C library's rand()).
    assert [job["options"] for job in batch.read_manifest(manifest)] == [o for _, _, o in GOOD_JOBS]
    # The default way: a local cluster of its own.
    rows = batch.run(manifest, tmp_path, workers=2, progress=False)
    assert [r["name"] for r in rows] == [name for name, _, _ in GOOD_JOBS]
    assert_equal_to_single_runs(tmp_path, videos)
    for name, _, _ in GOOD_JOBS:
        row = summary(tmp_path)[name]
        with open(tmp_path / f"{name}.csv", newline="") as f:
            frames = list(csv.DictReader(f))
        assert row["state"] == "done" and row["error"] == ""
        assert int(row["frames_tracked"]) == len(frames)
        assert int(row["lost"]) == sum(r["status"] == "lost" for r in frames)
    assert summary(tmp_path)["range"]["frames_tracked"] == "3"


def test_rerun_skips_complete_outputs(videos, tmp_path, cluster):
    manifest = good_manifest(videos / "good.csv")
    batch.run(manifest, tmp_path, scheduler=cluster.scheduler_address, progress=False)
    kept = {name: os.stat(tmp_path / f"{name}.csv") for name, _, _ in GOOD_JOBS[1:]}
    # The first job's output lost, a half-written one left in its place by a killed worker.
    first = GOOD_JOBS[0][0]
    text = (tmp_path / f"{first}.csv").read_text()
    (tmp_path / f"{first}.csv").unlink()
    (tmp_path / f".{first}.csv.0123.part").write_text(text[:len(text) // 2])
    batch.run(manifest, tmp_path, scheduler=cluster.scheduler_address, progress=False)
    states = {name: row["state"] for name, row in summary(tmp_path).items()}
    assert states == {name: "done" if name == first else "skipped" for name, _, _ in GOOD_JOBS}
    for name, before in kept.items():
        after = os.stat(tmp_path / f"{name}.csv")
        assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns), name
    assert summary(tmp_path)["seeded"]["frames_tracked"] == "6"
    assert_equal_to_single_runs(tmp_path, videos)
    assert sorted(os.listdir(tmp_path)) == sorted([f"{n}.csv" for n, _, _ in GOOD_JOBS] +
                                                  ["summary.csv"])


class KillAtFirstRename(distributed.WorkerPlugin):
    """Kills its worker's process when a job has written its output under the temporary name and
    is about to rename it, once across the cluster (the marker file says it was done)."""

    def __init__(self, marker):
        self.marker = marker

    def setup(self, worker):
        rename = os.replace

        def replace(src, dst, **kwargs):
            if str(src).endswith(".part") and not os.path.exists(self.marker):
                open(self.marker, "w").close()
                os.kill(os.getpid(), signal.SIGKILL)
            rename(src, dst, **kwargs)

        os.replace = replace


def test_killed_worker_loses_nothing(videos, tmp_path):
    marker = tmp_path / "killed"
    out = tmp_path / "out"
    # The plugin's class goes to the workers by value: they cannot import the tests.
    cloudpickle.register_pickle_by_value(sys.modules[__name__])
    try:
        with batch.local_cluster(2) as c, distributed.Client(c) as client:
            client.register_worker_plugin(KillAtFirstRename(str(marker)))
            rows = batch.run(good_manifest(videos / "good.csv"), out,
                             scheduler=c.scheduler_address, progress=False)
    finally:
        cloudpickle.unregister_pickle_by_value(sys.modules[__name__])
    assert marker.exists()
    assert [r["state"] for r in rows] == ["done"] * len(GOOD_JOBS)
    assert sorted(os.listdir(out)) == sorted([f"{n}.csv" for n, _, _ in GOOD_JOBS] +
                                             ["summary.csv"])
    assert_equal_to_single_runs(out, videos)


def test_failed_jobs_among_good_ones(videos, tmp_path, cluster):
    bad = [  # name, cells, the track_video call that fails alone
        ("missing", "nothere,100,75,120,90,", ("nothere", BOX, {"seed": 0})),
        ("outside", "seq0,1000,75,120,90,", ("seq0", (1000, 75, 120, 90), {"seed": 0})),
        ("option", "seq1,100,75,120,90,-5", ("seq1", BOX, {"seed": 0, "max_points": -5})),
    ]
    header = "name,video,x,y,w,h,max_points"
    manifest = write_manifest(videos / "mixed.csv", header,
                              ["good,seq2,100,75,120,90,"] + [f"{n},{c}" for n, c, _ in bad])
    rows = batch.run(manifest, tmp_path, scheduler=cluster.scheduler_address, progress=False)
    states = {r["name"]: r["state"] for r in rows}
    assert states == {"good": "done", "missing": "failed", "outside": "failed", "option": "failed"}
    for name, _, (video, box, options) in bad:
        with pytest.raises(Exception) as alone_error:
            track_video(str(videos / video), box, **options)
        assert summary(tmp_path)[name]["error"] == str(alone_error.value), name
        assert not (tmp_path / f"{name}.csv").exists()
    assert sorted(os.listdir(tmp_path)) == ["good.csv", "summary.csv"]


@pytest.mark.parametrize("header, row, where", [
    ("name,video,x,y,w,h,colour", "a,seq0,1,2,30,40,red", "line 1, column 'colour'"),
    ("name,video,x,y,w", "a,seq0,1,2,30", "line 1: no column 'h'"),
    ("name,video,x,y,w,h,seed", "a,seq0,1,2,30,40,1.5", "line 3, column 'seed'"),
    ("name,video,x,y,w,h", "a,seq0,1,2,thirty,40", "line 3, column 'w'"),
    ("name,video,x,y,w,h,polish", "a,seq0,1,2,30,40,maybe", "line 3, column 'polish'"),
    ("name,video,x,y,w,h", "a,seq0,1,2,30", "line 3: 5 cells"),
    ("name,video,x,y,w,h", "b,seq0,1,2,30,40", "line 3, column 'name'"),  # b twice
    ("name,video,x,y,w,h", "sub/a,seq0,1,2,30,40", "line 3, column 'name'"),
])
def test_malformed_manifest_refused(videos, tmp_path, header, row, where):
    manifest = write_manifest(tmp_path / "jobs.csv", header, ["b,seq0,1,2,30,40" +
                                                              ",1" * (header.count(",") - 5), row])
    out = tmp_path / "out"
    with pytest.raises(batch.ManifestError, match=where):
        batch.run(manifest, out, workers=1)
    assert not out.exists()
    cli = subprocess.run([sys.executable, "-m", "tracker.batch", str(manifest), "--out", str(out)],
                         capture_output=True, text=True)
    assert cli.returncode == 2 and where in cli.stderr and not out.exists()
