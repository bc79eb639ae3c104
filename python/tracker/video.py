"""Tracking a whole video file or folder of frames: track_video, its result Track, and read_video.

Frames are read as tracker-track reads them (OpenCV, folders in natural order) and made grey as
it makes them: an 8-bit grey frame as it is, any other through to_grey, so that the same file,
window and seed give tracker-track's windows to the bit.
"""

import errno
import functools
import inspect
import os
import re
import sys
import warnings

import numpy as np

from ._core import Tracker, _option_table, to_grey

# The images of a folder tracker-track reads, by extension (in any case).
IMAGE_EXTENSIONS = (".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".pgm", ".ppm")
CSV_HEADER = "frame,x1,y1,x2,y2,x3,y3,x4,y4,status,confidence,inliers,score,ms"
_OPTION_NAMES = frozenset(o["name"] for o in _option_table())


def tracked_grey(frame):
    """FRAME as the tracker is given it: an 8-bit grey frame itself, any other (colour, 16-bit,
    float) its to_grey, float64 in [0, 1]."""
    if frame.dtype == np.uint8 and (frame.ndim == 2 or frame.shape[2] == 1):
        return frame if frame.ndim == 2 else frame[:, :, 0]
    return to_grey(frame)


def _natural_order(a, b):
    """-1, 0 or 1 as A sorts before, with or after B, tracker-track's order of a folder: character
    by character, but runs of digits compared as numbers (frame2 before frame10); a name that
    is the start of the other first; names equal so far (frame01 and frame1) in plain order."""
    i = j = 0
    while i < len(a) and j < len(b):
        if "0" <= a[i] <= "9" and "0" <= b[j] <= "9":
            x, y = _DIGITS.match(a, i).group(), _DIGITS.match(b, j).group()
            i, j = i + len(x), j + len(y)
            x, y = x.lstrip("0") or "0", y.lstrip("0") or "0"
            if (len(x), x) != (len(y), y):
                return -1 if (len(x), x) < (len(y), y) else 1
        elif a[i] != b[j]:
            return -1 if a[i] < b[j] else 1
        else:
            i, j = i + 1, j + 1
    if i < len(a) or j < len(b):
        return -1 if i == len(a) else 1
    return (a > b) - (a < b)


_DIGITS = re.compile(r"[0-9]+")


def image_files(folder):
    """The image files of FOLDER that tracker-track reads, in natural order."""
    names = [e.name for e in os.scandir(folder)
             if e.is_file() and os.path.splitext(e.name)[1].lower() in IMAGE_EXTENSIONS]
    if not names:
        raise ValueError(f"path: no image files in the folder {folder!r} "
                         f"(read: {', '.join(e[1:] for e in IMAGE_EXTENSIONS)})")
    names.sort(key=functools.cmp_to_key(_natural_order))
    return [os.path.join(folder, n) for n in names]


def _open_video(path):
    import cv2

    capture = cv2.VideoCapture(path)
    if not capture.isOpened():
        raise ValueError(f"path: cannot read {path!r}: not a video OpenCV can open")
    return capture


def _past_the_end(path, start, count):
    return ValueError(f"path: no frames in {path!r}" if count == 0 else
                      f"start={start}: {path!r} has {count} frames")


def _frames(path, start):
    """Yields (number, frame as read) from frame START (1-based) of a folder or a video."""
    import cv2

    if os.path.isdir(path):
        files = image_files(path)
        if start > len(files):
            raise _past_the_end(path, start, len(files))
        for k, name in enumerate(files[start - 1:], start):
            frame = cv2.imread(name, cv2.IMREAD_ANYDEPTH | cv2.IMREAD_ANYCOLOR)
            if frame is None:
                raise ValueError(f"cannot read the image {name!r}")
            yield k, frame
        return
    capture = _open_video(path)
    announced = int(capture.get(cv2.CAP_PROP_FRAME_COUNT))
    k = 1
    while k < start and capture.grab():  # decoded in order, as tracker-track reads them
        k += 1
    while k >= start:
        ok, frame = capture.read()
        if not ok:
            break
        yield k, frame
        k += 1
    if k - 1 < announced:  # a video cut short, or one whose container miscounts
        warnings.warn(f"{path!r}: reading stopped after frame {k - 1}, of the {announced} the "
                      "video announces", stacklevel=3)
    if k <= start:
        raise _past_the_end(path, start, k - 1)


def read_video(source):
    """Yields the frames of a video (a file name or an opened cv2.VideoCapture) as the tracker is
    given them by track_video and tracker-track: 8-bit grey frames as uint8 arrays, colour (and
    any other) frames as to_grey makes them, float64 in [0, 1]. (Before, colour frames were
    converted to uint8 with cv2.cvtColor, which tracks up to some tenths of a pixel apart.)"""
    import cv2

    capture = source if isinstance(source, cv2.VideoCapture) else cv2.VideoCapture(source)
    if not capture.isOpened():
        raise ValueError(f"cannot open the video {source!r}")
    while True:
        ok, frame = capture.read()
        if not ok:
            return
        yield tracked_grey(frame)


class Track:
    """One target's track through a video: per tracked frame (K of them), the arrays

    frame       (K,) int, the frame's number in the input (1 is its first frame)
    windows     (K, 4, 2) float64, the window's corners (x, y), 0-based
    motion      (K, 3, 3) float64, the map from the previous frame (see Tracker.start)
    status      (K,) str, 'tracked', 'uncertain' or 'lost'
    confidence  (K,) float64 in [0, 1]
    inliers, points  (K,) int
    score, ms   (K,) float64
    estimated   (K,) bool

    the frame's statistics as Tracker.track gives them. to_csv writes tracker-track's CSV.
    """

    def __init__(self, numbers, results):
        stats = [s for _, s in results]
        self.frame = np.array(numbers, dtype=np.int64)
        self.windows = np.array([w for w, _ in results], dtype=np.float64).reshape(-1, 4, 2)
        self.motion = np.array([s["motion"] for s in stats], dtype=np.float64).reshape(-1, 3, 3)
        self.status = np.array([s["status"] for s in stats], dtype="<U9")
        for key, dtype in (("confidence", np.float64), ("inliers", np.int64),
                           ("points", np.int64), ("score", np.float64), ("ms", np.float64),
                           ("estimated", bool)):
            setattr(self, key, np.array([s[key] for s in stats], dtype=dtype))

    def __len__(self):
        return len(self.frame)

    def __repr__(self):
        first = f", frames {self.frame[0]}-{self.frame[-1]}" if len(self) else ""
        counts = ", ".join(f"{n} {s}" for s in ("tracked", "uncertain", "lost")
                           if (n := int(np.sum(self.status == s))))
        return f"<Track of {len(self)} frames{first}: {counts}>"

    def csv_row(self, k, target=None):
        """Row K of tracker-track's CSV, with the column target when it is given."""
        corners = "".join(",%.6f,%.6f" % (x, y) for x, y in self.windows[k])
        return "%d%s%s,%s,%.4f,%d,%.6f,%.3f\n" % (
            self.frame[k], "" if target is None else ",%d" % target, corners, self.status[k],
            self.confidence[k], self.inliers[k], self.score[k], self.ms[k])

    def to_csv(self, path_or_file):
        """Writes the track as tracker-track writes it (same header, columns and number formats)
        to a file name (path-like) or an open text file."""
        tracks_to_csv([self], path_or_file)


def _csv_lines(tracks):
    if len(tracks) == 1:
        yield CSV_HEADER + "\n"
        yield from (tracks[0].csv_row(k) for k in range(len(tracks[0])))
        return
    yield CSV_HEADER.replace("frame,", "frame,target,", 1) + "\n"
    for k in range(len(tracks[0])):
        yield from (t.csv_row(k, target) for target, t in enumerate(tracks, 1))


def tracks_to_csv(tracks, path_or_file):
    """Writes TRACKS (a list of Tracks of the same frames, as track_video gives them for several
    windows) as tracker-track writes a run with several targets: the column target (1, 2, ...)
    after frame, and for each frame a row per target. One Track is written as Track.to_csv
    writes it, without that column."""
    tracks = list(tracks)
    if not tracks:
        raise ValueError("tracks: no track to write")
    if any(not np.array_equal(t.frame, tracks[0].frame) for t in tracks):
        raise ValueError("tracks: the tracks of one CSV must have the same frames")
    if hasattr(path_or_file, "write"):
        path_or_file.writelines(_csv_lines(tracks))
        return
    with open(os.fspath(path_or_file), "w", newline="") as f:
        f.writelines(_csv_lines(tracks))


def _window_shape(value):
    """'one' for one window (4 x 2 corners or a box), 'many' for a list of them, else None."""
    try:
        a = np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError):  # ragged (or not numbers): perhaps a list of windows
        a = None
    if a is not None:
        if a.shape in ((4,), (4, 2)):
            return "one"
        if (a.ndim == 3 and a.shape[1:] == (4, 2)) or (a.ndim == 2 and a.shape[1] == 4):
            return "many" if len(a) else None
        return None
    if isinstance(value, (list, tuple)) and value and \
            all(_window_shape(w) == "one" for w in value):
        return "many"
    return None


def _count(name, value, none_ok=False):
    if value is None and none_ok:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an int, not {value!r}")
    if value < 1:
        raise ValueError(f"{name} must be 1 or more, not {value}")
    return int(value)


def _progress_bar(frames):
    """A bar of frames tracked on standard error; its total only where the count is known."""
    from tqdm import tqdm  # only where a bar is asked for
    return tqdm(total=frames, unit="frame", file=sys.stderr)


def track_video(path, window, *, start=1, frames=None, progress=False, **options):
    """Tracks WINDOW through the video file or folder of frames PATH; returns a Track (see its
    help), or a list of Tracks, one per window, when WINDOW is a list of windows.

    path     a video file OpenCV reads, or a folder of images (png, jpg, jpeg, tif, tiff, bmp,
             pgm, ppm) read in natural order (frame2 before frame10), as tracker-track reads them.
    window   in the first frame tracked: 4 x 2 corners (x, y) in order round it, or a box
             (x, y, w, h), the w x h pixels from pixel (x, y), whose corners are (x, y),
             (x + w - 1, y), (x + w - 1, y + h - 1), (x, y + h - 1) as tracker-track's --box;
             or a list of such windows, each frame then read and made grey once for them all.
             Coordinates are 0-based, x the column.
    start    the first frame tracked, numbered as in the input (1: its first frame).
    frames   how many frames to track at most, counting the first (None: to the end).
    progress True: a bar of the frames tracked, with their rate, on standard error (tqdm).
    options  the Tracker's options (see help(tracker.Tracker)), model and seed among them; with
             a seed the windows equal tracker-track's on the same input to the bit.

    Colour and 16-bit frames are made grey by to_grey, 8-bit grey frames tracked as they are.
    Raises FileNotFoundError for a missing path, ValueError for an input it cannot read, a start
    past the input's end, a window outside the frame or too little textured, or an option out
    of its range, TypeError for an unknown option or a value of the wrong type.
    """
    shape = _window_shape(window)
    if shape is None:
        raise TypeError("window must be 4 x 2 corners (x, y), a box (x, y, w, h) or a list of "
                        f"them, not {window!r}")
    windows = list(window) if shape == "many" else [window]
    start, frames = _count("start", start), _count("frames", frames, none_ok=True)
    for name in options:
        if name not in _OPTION_NAMES:
            raise TypeError(f"track_video() got an unexpected keyword argument '{name}'")
    trackers = [Tracker(**options) for _ in windows]
    path = os.fspath(path)
    if not os.path.exists(path):
        raise FileNotFoundError(errno.ENOENT, "no such file or folder", path)
    numbers, results = [], [[] for _ in windows]
    bar = _progress_bar(frames) if progress else None
    for k, frame in _frames(path, start):
        grey = tracked_grey(frame)
        for t, w, r, label in zip(trackers, windows, results, range(1, len(windows) + 1)):
            try:
                r.append(t.track(grey) if numbers else t.start(grey, w))
            except (ValueError, TypeError) as e:  # the window, or a frame of another size
                name = f"window {label}" if shape == "many" else "window"
                raise type(e)(f"{name} in frame {k}: {e}" if not numbers else
                              f"frame {k} of {path!r}: {e}") from None
        numbers.append(k)
        if bar is not None:
            bar.update(1)
        if frames is not None and len(numbers) == frames:
            break
    if bar is not None:
        bar.close()
    tracks = [Track(numbers, r) for r in results]
    return tracks if shape == "many" else tracks[0]


# Editors and help() show the tracker's options among track_video's keywords.
track_video.__signature__ = inspect.Signature(
    [inspect.Parameter("path", inspect.Parameter.POSITIONAL_OR_KEYWORD),
     inspect.Parameter("window", inspect.Parameter.POSITIONAL_OR_KEYWORD),
     inspect.Parameter("start", inspect.Parameter.KEYWORD_ONLY, default=1),
     inspect.Parameter("frames", inspect.Parameter.KEYWORD_ONLY, default=None),
     inspect.Parameter("progress", inspect.Parameter.KEYWORD_ONLY, default=False)] +
    list(inspect.signature(Tracker).parameters.values()))
