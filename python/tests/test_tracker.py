"""The tracker from Python: on rendered sequences, against the C++ program, from threads, from a
video, and with frames it must refuse."""

import csv
import inspect
import math
import os
import re
import subprocess
import threading

import cv2
import numpy as np
import pytest

import scene
import tracker

BUILD = os.environ.get("TRACKER_BUILD_DIR", "")
ROOT = os.environ.get("TRACKER_SOURCE_DIR",
                      os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SEEDS = range(4)


def corner_errors(windows, truth):
    """Per frame the mean distance of the four corners from the truth, px."""
    return np.linalg.norm(windows - truth, axis=2).mean(axis=1)


@pytest.fixture(scope="module")
def sequences():
    return [scene.sequence(30, seed) for seed in SEEDS]


def assert_tracked(windows, truth, where=""):
    # The C++ tracker keeps well inside these on the sequences below (at most 0.3 px now, 1.6 px
    # in earlier versions); a lost window is tens of px off.
    err = corner_errors(windows, truth)
    assert err[0] == 0
    assert err.mean() <= 1.5 and err.max() <= 3, f"{where}: mean {err.mean()}, max {err.max()}"


def test_tracks_rendered_sequences(sequences):
    for seed, (frames, truth) in zip(SEEDS, sequences):
        assert_tracked(tracker.track_frames(frames, truth[0], seed=5), truth, f"sequence {seed}")
        # float32 frames: the same levels to seven digits, tracked as well.
        frames32 = [f.astype(np.float32) for f in frames]
        assert_tracked(tracker.track_frames(frames32, truth[0], seed=5), truth, f"float32 {seed}")


def test_frame_types_track_alike(sequences):
    frames, truth = sequences[0]
    as_u8 = [np.round(f * 255).astype(np.uint8) for f in frames]
    u8 = tracker.track_frames(as_u8, truth[0], seed=5)
    # The same levels as doubles on either scale, and non-contiguous views of the frames.
    for converted in ([f.astype(np.float64) / 255 for f in as_u8],
                      [f.astype(np.float64) for f in as_u8],
                      [np.asfortranarray(f) for f in as_u8],
                      [np.pad(f, ((0, 0), (0, 5)))[:, :-5] for f in as_u8]):
        np.testing.assert_allclose(tracker.track_frames(converted, truth[0], seed=5), u8,
                                   atol=1e-9)


def test_seed_repeats_and_rectangle_is_corners(sequences):
    frames, truth = sequences[1]
    # The box's corners are the centres of its corner pixels: x ... x + w - 1, y ... y + h - 1.
    x0, y0 = truth[0][0]
    w, h = truth[0][2] - truth[0][0] + 1
    a = tracker.track_frames(frames[:10], truth[0], seed=9)
    b = tracker.track_frames(iter(frames[:10]), (x0, y0, w, h), seed=9)
    np.testing.assert_array_equal(a, b)


@pytest.mark.skipif(not os.path.exists(os.path.join(BUILD, "tracker-track")),
                    reason="the C++ program is not built")
def test_same_windows_as_the_cpp_program(tmp_path):
    seq = tmp_path / "seq"
    subprocess.run([os.path.join(BUILD, "tracker_seqtool"), "render", str(seq), "20"], check=True,
                   capture_output=True)
    truth = np.loadtxt(seq / "truth.csv", delimiter=",", skiprows=1)[:, 1:].reshape(-1, 4, 2)
    window = ",".join(f"{v:.6f}" for v in truth[0].ravel())
    subprocess.run([os.path.join(BUILD, "tracker-track"), str(seq), "--window", window, "--out",
                    str(tmp_path / "out.csv"), "--seed", "3"], check=True, capture_output=True)
    with open(tmp_path / "out.csv") as f:
        rows = list(csv.DictReader(f))
    expected = np.array([[float(r[f"{a}{i}"]) for i in range(1, 5) for a in "xy"] for r in rows])
    frames = [cv2.imread(str(seq / f"frame_{k:04d}.png"), cv2.IMREAD_GRAYSCALE)
              for k in range(1, 21)]
    got = tracker.track_frames(frames, truth[0], seed=3)
    np.testing.assert_allclose(got.reshape(-1, 8), expected, atol=2e-6)
    # Each frame's status and confidence, the same as the program's.
    t = tracker.Tracker(seed=3)
    stats = [t.start(frames[0], truth[0])[1]] + [t.track(f)[1] for f in frames[1:]]
    assert [s["status"] for s in stats] == [r["status"] for r in rows]
    np.testing.assert_allclose([s["confidence"] for s in stats],
                               [float(r["confidence"]) for r in rows], atol=1e-4)
    assert stats[0]["status"] == "tracked" and stats[0]["confidence"] == 1
    # The bounds of the Octave loop's own test.
    err = corner_errors(got, truth)
    assert err.mean() <= 1 and err.max() <= 3


def test_trackers_on_threads(sequences):
    results = [None] * len(sequences)

    def work(k):
        frames, truth = sequences[k]
        results[k] = tracker.track_frames(frames, truth[0], seed=5)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(sequences))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # Seeded, each tracker draws from a generator of its own: as on one thread.
    for (frames, truth), windows in zip(sequences, results):
        np.testing.assert_array_equal(windows, tracker.track_frames(frames, truth[0], seed=5))


def test_one_tracker_shared_by_threads(sequences):
    frames, truth = sequences[2]
    t = tracker.Tracker(seed=5)
    t.start(frames[0], truth[0])
    errors = []

    def work():
        try:
            for f in frames[1:10]:
                t.track(f)
        except Exception as e:  # noqa: BLE001 - any failure fails the test below
            errors.append(e)

    threads = [threading.Thread(target=work) for _ in range(3)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert not errors and t.window.shape == (4, 2)


def test_video(sequences, tmp_path):
    frames, truth = sequences[3]
    path = str(tmp_path / "seq.avi")
    out = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), 25, frames[0].shape[::-1])
    for f in frames:
        out.write(cv2.cvtColor(np.round(f * 255).astype(np.uint8), cv2.COLOR_GRAY2BGR))
    out.release()
    # The video's (colour) frames made grey as tracker-track makes them.
    capture, decoded = cv2.VideoCapture(path), []
    while True:
        ok, frame = capture.read()
        if not ok:
            break
        decoded.append(tracker.to_grey(frame))
    assert len(decoded) == len(frames)
    read = list(tracker.read_video(path))
    assert all(r.dtype == np.float64 and r.ndim == 2 for r in read)
    np.testing.assert_array_equal(np.array(read), np.array(decoded))
    windows = tracker.track_frames(tracker.read_video(cv2.VideoCapture(path)), truth[0], seed=5)
    np.testing.assert_array_equal(windows, tracker.track_frames(decoded, truth[0], seed=5))
    assert_tracked(windows, truth, "video")
    with pytest.raises(ValueError, match="cannot open"):
        next(tracker.read_video(str(tmp_path / "missing.avi")))


F = np.zeros((60, 80), np.uint8)
F[20:40, 20:60] = 200


@pytest.mark.parametrize("frame, error, message", [
    (np.zeros((60, 80, 3), np.uint8), ValueError, r"not 3 channels.*tracker\.to_grey\(frame\)"),
    (np.zeros((60, 80, 4), np.uint8), ValueError, "not 4 channels"),
    (np.zeros((60, 80), np.int16), TypeError, "uint8 or float, not int16"),
    (np.zeros((60, 80), bool), TypeError, "uint8 or float, not bool"),
    (np.zeros(80, np.uint8), ValueError, "2-D"),
    (F.tolist(), TypeError, "NumPy array"),
    (np.zeros((0, 80), np.uint8), ValueError, ""),
])
def test_bad_frames(frame, error, message):
    with pytest.raises(error, match=message):
        tracker.Tracker().start(frame, (20, 20, 40, 20))


@pytest.mark.parametrize("frame, window, message", [
    (F, [(20, 20), (np.nan, 20), (60, 40), (20, 40)], r"has a corner that is not finite"),
    (F, [(20, 20), (60, 20), (60, 40), (20, 400)], r"corner \(20, 400\) lies outside"),
    (F, [(20, 20), (40, 20), (60, 20), (30, 20)], r"the window \[.*\] has no area"),
    (F, [(20, 20), (60, 40), (60, 20), (20, 30)], r"the window \[.*\] crosses itself"),
    (np.full((60, 80), 128, np.uint8), (20, 20, 40, 20),
     r"too little texture to track: 0 edge points, at least 20 needed"),
])
def test_untrackable_starts(frame, window, message):
    t = tracker.Tracker()
    with pytest.raises(ValueError, match=message):
        t.start(frame, np.array(window, float))
    assert not t.started


def test_bad_calls():
    t = tracker.Tracker()
    with pytest.raises(RuntimeError, match="before start"):
        t.track(F)
    for window in [(20, 20, 400, 20), np.zeros((3, 2)), "box"]:
        with pytest.raises((ValueError, TypeError)):
            t.start(F, window)
    assert not t.started
    t.start(F, (20, 20, 40, 20))
    with pytest.raises(ValueError):
        t.track(np.zeros((30, 40), np.uint8))
    t.track(F)
    with pytest.raises(ValueError):
        tracker.Tracker(conf=1.5)
    with pytest.raises(TypeError):
        tracker.Tracker(prefLen=2)
    with pytest.raises(ValueError, match="no frames"):
        tracker.track_frames([], (20, 20, 40, 20))


OPTIONS = tracker._core._option_table()


def values_of(option):
    """The values outside the option's range and some inside it, as tests/option_cases.h makes
    them for C++: not a number and the infinities, each limit when open and the value past it
    when closed; inside, the default, the limits or the values just inside them."""
    default = option["default"]
    if option["choices"]:  # a name: any other is refused
        return ["perspective", "Homography", ""], option["choices"]
    if isinstance(default, bool):
        return [], [True, False]
    if default is None:  # the seed: the whole numbers from 0 to 2^32 - 1, as on every face
        return [-1, 2**32, 2**70, 1.5, math.nan, True, "7"], [None, 0, 2**32 - 1, 7.0,
                                                              np.uint64(2**32 - 1)]
    if option["lo"] is None:
        return [], [default]
    whole = isinstance(default, int)
    outside, inside = ([] if whole else [math.nan, math.inf, -math.inf]), [default]
    hi, hi_open = option["hi"], option["open"]
    if option["most"] < hi:
        hi, hi_open = option["most"], False
    for limit, away, is_open in [(option["lo"], -math.inf, option["open"]),
                                 (hi, math.inf, hi_open)]:
        if math.isinf(limit):
            continue
        step = (lambda x, to: (math.floor(x) + 1 if to > x else math.ceil(x) - 1)) if whole \
            else math.nextafter
        outside.append(limit if is_open else step(limit, away))
        inside.append(step(limit, -away) if is_open else (math.floor(limit) if whole else limit))
    return outside, inside


@pytest.mark.parametrize("option", OPTIONS, ids=[o["name"] for o in OPTIONS])
def test_each_option_refuses_values_outside_its_range(option):
    outside, inside = values_of(option)
    for value in outside:
        with pytest.raises(ValueError, match=f"^{option['member']} must "):
            tracker.Tracker(**{option["name"]: value})
    for value in inside:
        assert tracker.Tracker(**{option["name"]: value}).options[option["name"]] == value
    if option["name"] == "seed":  # anything else is outside its domain: no TypeError
        return
    with pytest.raises(TypeError, match=f"^{option['name']} must be "):
        tracker.Tracker(**{option["name"]: 1 if option["choices"] else "x"})


def test_seed_refusals_read_as_on_every_face():
    for value in [-1, 2**32, 0.5, "x", [1], False]:
        with pytest.raises(ValueError) as e:
            tracker.Tracker(seed=value)
        assert str(e.value) == "seed must be a whole number from 0 to 4294967295"


def test_options_reach_the_tracker():
    defaults = tracker.Tracker().options
    # Every member of the C++ options is in the table, in snake_case.
    header = open(os.path.join(ROOT, "include", "tracker", "options.h")).read()
    body = header[header.index("struct Options {"):]
    members = re.findall(r"^  (?:double|int|bool|Model|std::optional<[\w:]+>) (\w+)",
                         body[:body.index("};")], re.M)
    assert [o["member"] for o in OPTIONS] == members
    assert list(defaults) == [o["name"] for o in OPTIONS]
    assert list(inspect.signature(tracker.Tracker).parameters) == list(defaults)
    changed = {k: (not v if isinstance(v, bool) else 7 if v is None else
                   "homography" if isinstance(v, str) else
                   v * 0.9 if isinstance(v, float) else v - 1) for k, v in defaults.items()}
    assert tracker.Tracker(**changed).options == changed
