"""track_video against tracker-track on a small colour video: the same CSV, the same meaning of a
box; a folder in natural order; several targets; and the inputs it must refuse."""

import io
import os
import subprocess
import warnings

import cv2
import numpy as np
import pytest

import scene
import tracker

BUILD = os.environ.get("TRACKER_BUILD_DIR", "")
CLI = os.path.join(BUILD, "tracker-track")
BOX = (100, 75, 120, 90)
# The box's corners written out: the centres of its corner pixels.
CORNERS = [(100, 75), (219, 75), (219, 164), (100, 164)]
SECOND_BOX = (40, 40, 80, 70)
FRAMES = 12
# The top of the seed domain, which every face takes alike.
SEED = 4294967295


@pytest.fixture(scope="module")
def colour(tmp_path_factory):
    """A colour MJPG video of a textured scene moving, its frames as decoded, and the same
    frames as PNG images in a folder, named frame1 ... frame12."""
    grey, _ = scene.sequence(FRAMES, 7)
    # A different weight per channel, so that the grey conversion matters.
    tint = np.array([0.55, 0.8, 1.0])
    folder = tmp_path_factory.mktemp("colour")
    path = str(folder / "colour.avi")
    out = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), 25, grey[0].shape[::-1])
    for f in grey:
        out.write(np.round(f[:, :, None] * tint * 255).astype(np.uint8))
    out.release()
    capture, decoded = cv2.VideoCapture(path), []
    while (frame := capture.read())[0]:
        decoded.append(frame[1])
    assert len(decoded) == FRAMES and decoded[0].ndim == 3
    images = folder / "images"
    images.mkdir()
    for k, frame in enumerate(decoded, 1):
        cv2.imwrite(str(images / f"frame{k}.png"), frame)
    return path, decoded, str(images)


def run_cli(*args):
    return subprocess.run([CLI, *map(str, args)], check=True, capture_output=True,
                          text=True).stdout


def without_ms(csv_text):
    return [line.rsplit(",", 1)[0] for line in csv_text.splitlines()]


def csv_of(track):
    out = io.StringIO()
    track.to_csv(out)
    return out.getvalue()


@pytest.fixture(scope="module")
def deep_colour(colour, tmp_path_factory):
    """The colour frames as 16-bit PNG images (names in the same order plain or natural)."""
    folder = tmp_path_factory.mktemp("deep")
    for k, frame in enumerate(colour[1], 1):
        cv2.imwrite(str(folder / f"frame_{k:02d}.png"), frame.astype(np.uint16) * 257 + k)
    return str(folder)


@pytest.mark.skipif(not os.path.exists(CLI), reason="tracker-track is not built")
@pytest.mark.parametrize("source", ["video", "16-bit folder"])
def test_same_csv_as_tracker_track(colour, deep_colour, tmp_path, source):
    path = colour[0] if source == "video" else deep_colour
    box = ",".join(map(str, BOX))
    cli = run_cli(path, "--box", box, "--seed", SEED)
    track = tracker.track_video(path, BOX, seed=SEED)
    assert without_ms(csv_of(track)) == without_ms(cli)
    assert len(cli.splitlines()) == FRAMES + 1
    # The box means the same on both faces: its corners given explicitly track alike.
    corners = ",".join(f"{v}" for c in CORNERS for v in c)
    assert without_ms(run_cli(path, "--window", corners, "--seed", SEED)) == without_ms(cli)
    by_corners = tracker.track_video(path, np.array(CORNERS, float), seed=SEED)
    np.testing.assert_array_equal(by_corners.windows, track.windows)
    # The file written by name is the text written to an open file.
    track.to_csv(tmp_path / "track.csv")
    assert (tmp_path / "track.csv").read_text() == csv_of(track)


def test_track_holds_the_frames_results(colour):
    path, decoded, _ = colour
    track = tracker.track_video(path, BOX, seed=SEED)
    t = tracker.Tracker(seed=SEED)
    greys = [tracker.to_grey(f) for f in decoded]
    results = [t.start(greys[0], BOX)] + [t.track(g) for g in greys[1:]]
    np.testing.assert_array_equal(track.frame, np.arange(1, FRAMES + 1))
    np.testing.assert_array_equal(track.windows, [w for w, _ in results])
    np.testing.assert_array_equal(track.windows[0], CORNERS)
    for key in ("motion", "status", "confidence", "inliers", "points", "score", "estimated"):
        np.testing.assert_array_equal(getattr(track, key), [s[key] for _, s in results], key)
    assert len(track) == FRAMES and set(track.status) <= {"tracked", "uncertain", "lost"}
    assert track.windows.shape == (FRAMES, 4, 2) and track.motion.shape == (FRAMES, 3, 3)


def test_start_and_frames_count_as_the_input(colour):
    path, decoded, folder = colour
    greys = [tracker.to_grey(f) for f in decoded]
    for source in (path, folder):
        part = tracker.track_video(source, BOX, start=4, frames=5, seed=2)
        np.testing.assert_array_equal(part.frame, [4, 5, 6, 7, 8])
        np.testing.assert_array_equal(part.windows,
                                      tracker.track_frames(greys[3:8], BOX, seed=2), source)
        # frames past the end: to the end.
        assert list(tracker.track_video(source, BOX, start=10, frames=9).frame) == [10, 11, 12]


def test_progress_counts_the_frames_on_standard_error_when_asked(colour, capsys):
    path = colour[0]
    quiet = tracker.track_video(path, BOX, frames=5, seed=2)
    assert capsys.readouterr().err == ""
    shown = tracker.track_video(path, BOX, frames=5, seed=2, progress=True)
    err = capsys.readouterr().err
    assert "5/5" in err and "frame" in err, err
    np.testing.assert_array_equal(shown.windows, quiet.windows)


def test_folder_in_natural_order(colour):
    path, _, folder = colour
    # frame2 before frame10: the same frames as the video, so the same windows.
    names = [os.path.basename(n) for n in tracker.video.image_files(folder)]
    assert names == [f"frame{k}.png" for k in range(1, FRAMES + 1)]
    np.testing.assert_array_equal(tracker.track_video(folder, BOX, seed=4).windows,
                                  tracker.track_video(path, BOX, seed=4).windows)


@pytest.mark.parametrize("names, order", [
    (["b10.png", "b9.png", "a100.png"], ["a100.png", "b9.png", "b10.png"]),
    (["x.PNG", "frame_0002.jpg", "frame_0010.tif", "notes.txt", "frame_0001.bmp"],
     ["frame_0001.bmp", "frame_0002.jpg", "frame_0010.tif", "x.PNG"]),
    (["2-10.pgm", "2-9.pgm", "10-1.ppm"], ["2-9.pgm", "2-10.pgm", "10-1.ppm"]),
    # Character by character ("." before "1"), equal numbers (001, 01, 1) in plain order.
    (["a1.png", "a.png", "b01.png", "b1.png", "b001.png"],
     ["a.png", "a1.png", "b001.png", "b01.png", "b1.png"]),
])
def test_image_files_order(tmp_path, names, order):
    for n in names:
        (tmp_path / n).write_bytes(b"")
    assert [os.path.basename(n) for n in tracker.video.image_files(str(tmp_path))] == order


def test_several_targets_each_as_alone(colour, monkeypatch):
    path, _, _ = colour
    windows = [BOX, np.array(CORNERS, float) - 10, SECOND_BOX]
    made_grey = []
    with monkeypatch.context() as m:  # each frame made grey once for all the targets
        m.setattr(tracker.video, "to_grey", lambda f: made_grey.append(1) or tracker.to_grey(f))
        tracks = tracker.track_video(path, windows, seed=6, model="affine")
    assert len(made_grey) == FRAMES
    assert isinstance(tracks, list) and len(tracks) == 3
    for window, track in zip(windows, tracks):
        alone = tracker.track_video(path, window, seed=6, model="affine")
        assert without_ms(csv_of(track)) == without_ms(csv_of(alone))
        np.testing.assert_array_equal(track.motion, alone.motion)
    # A list of one window gives a list of one track.
    assert len(tracker.track_video(path, [SECOND_BOX], frames=2)) == 1
    # tracker-track's CSV of several targets: a target column after frame, a row per target.
    out = io.StringIO()
    tracker.tracks_to_csv(tracks, out)
    header, *rows = out.getvalue().splitlines()
    assert header == "frame,target,x1,y1,x2,y2,x3,y3,x4,y4,status,confidence,inliers,score,ms"
    for target, track in enumerate(tracks, 1):
        columns = [r.split(",", 2) for r in rows[target - 1::3]]
        assert [c[1] for c in columns] == [str(target)] * FRAMES
        assert [f"{c[0]},{c[2]}" for c in columns] == csv_of(track).splitlines()[1:]
    with pytest.raises(ValueError, match="the same frames"):
        tracker.tracks_to_csv([tracks[0], tracker.track_video(path, BOX, start=2)], out)


@pytest.mark.parametrize("args, options, error, message", [
    (("missing.avi", BOX), {}, FileNotFoundError, "no such file or folder.*missing.avi"),
    (("notes.avi", BOX), {}, ValueError, "path: cannot read .*not a video OpenCV can open"),
    (("empty", BOX), {}, ValueError, "path: no image files in the folder"),
    (("video", (300, 75, 120, 90)), {}, ValueError, "^window in frame 1: .*lies outside"),
    (("video", [BOX, (300, 75, 120, 90)]), {}, ValueError, "^window 2 in frame 1: "),
    (("video", (100, 75, 1, 90)), {}, ValueError, "^window in frame 1: .*at least 2"),
    (("video", "box"), {}, TypeError, "^window must be 4 x 2 corners"),
    (("video", [(1, 2), (3, 4)]), {}, TypeError, "^window must be"),
    (("video", BOX), {"conf": 1.5}, ValueError, "^conf must "),
    (("video", BOX), {"seed": -1}, ValueError, "^seed must be a whole number from 0 to 4294967295"),
    (("video", BOX), {"max_point": 5}, TypeError, "unexpected keyword argument 'max_point'"),
    (("video", BOX), {"start": 0}, ValueError, "^start must be 1 or more"),
    (("video", BOX), {"frames": 2.0}, TypeError, "^frames must be an int"),
    (("video", BOX), {"start": 13}, ValueError, "^start=13: .* has 12 frames"),
    (("frames", BOX), {"start": 13}, ValueError, "^start=13: .* has 12 frames"),
])
def test_refusals(colour, tmp_path, args, options, error, message):
    (tmp_path / "notes.avi").write_text("not a video\n")
    (tmp_path / "empty").mkdir()
    where = {"video": colour[0], "frames": colour[2]}
    path = where.get(args[0], str(tmp_path / args[0]))
    with pytest.raises(error, match=message):
        tracker.track_video(path, *args[1:], **options)


def test_a_video_cut_short_says_where_reading_stopped(colour, tmp_path):
    path, _, _ = colour
    data = open(path, "rb").read()
    cut = tmp_path / "cut.avi"
    cut.write_bytes(data[:len(data) // 2])
    with pytest.warns(UserWarning, match=r"reading stopped after frame (\d+), of the 12 ") as w:
        track = tracker.track_video(str(cut), BOX)
    assert 1 <= len(track) < FRAMES and str(len(track)) in str(w[0].message)
    # Whole, or stopped before its end on purpose: no word.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tracker.track_video(path, BOX, frames=3)
        tracker.track_video(path, BOX, start=11)


def test_a_frame_of_another_size_names_the_frame(colour, tmp_path):
    _, decoded, _ = colour
    for k, frame in enumerate(decoded[:3], 1):
        cv2.imwrite(str(tmp_path / f"f{k}.png"), frame if k < 3 else frame[:-8])
    with pytest.raises(ValueError, match="^frame 3 of .*f"):
        tracker.track_video(str(tmp_path), BOX)


def expected_grey(frame):
    """0.299 R + 0.587 G + 0.114 B of the samples over their largest value, in that order."""
    scale = {np.uint8: 255, np.uint16: 65535}.get(frame.dtype.type)
    d = frame.astype(np.float64) if scale is None else frame.astype(np.float64) / scale
    if d.ndim == 2 or d.shape[2] == 1:
        return d.reshape(d.shape[:2])
    return 0.299 * d[:, :, 2] + 0.587 * d[:, :, 1] + 0.114 * d[:, :, 0]


def test_to_grey_of_every_sample_type_and_layout():
    rng = np.random.default_rng(3)
    bgr = rng.integers(0, 256, (9, 7, 3)).astype(np.uint8)
    frames = {
        "uint8 colour": bgr,
        "uint8 grey": bgr[:, :, 0].copy(),
        "uint8 one channel": bgr[:, :, :1].copy(),
        "uint16 colour": rng.integers(0, 65536, (9, 7, 3)).astype(np.uint16),
        "float32 with alpha": rng.random((9, 7, 4)).astype(np.float32),
        "float64 grey above 1": rng.random((9, 7)) * 300,
        "reversed channels": bgr[:, :, ::-1],
        "every other column": bgr[:, ::2],
        "Fortran order": np.asfortranarray(bgr),
    }
    for name, frame in frames.items():
        grey = tracker.to_grey(frame)
        assert grey.dtype == np.float64 and grey.shape == frame.shape[:2], name
        np.testing.assert_array_equal(grey, expected_grey(frame), name)


@pytest.mark.parametrize("frame, error, message", [
    (np.zeros((4, 4, 2), np.uint8), ValueError, "frame: expected a grey or a colour image, got 2"),
    (np.zeros((4, 4), np.int16), TypeError, "uint8, uint16, float32 or float64, not int16"),
    (np.zeros((4, 4, 3, 1), np.uint8), ValueError, "not 4-D"),
    ([[0, 1], [2, 3]], TypeError, "NumPy array"),
])
def test_to_grey_refusals(frame, error, message):
    with pytest.raises(error, match=message):
        tracker.to_grey(frame)
