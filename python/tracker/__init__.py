"""The edge-and-line visual tracker from NumPy and OpenCV.

    import cv2, tracker
    t = tracker.Tracker(seed=1)
    window, stats = t.start(first_grey_frame, (100, 75, 120, 90))   # or 4 x 2 corners
    window, stats = t.track(next_grey_frame)                        # 4 x 2 array of (x, y)

Frames are 2-D arrays (rows, cols), uint8 (0-255) or float (0-1; a float frame whose largest
value is above 1 is read on the 0-255 scale), as cv2.imread(..., cv2.IMREAD_GRAYSCALE) or
cv2.cvtColor(frame, cv2.COLOR_BGR2GRAY) give them. Coordinates are 0-based (x the column, y the
row, pixel centres at whole numbers), as in OpenCV. ``track_frames`` tracks a whole list or
iterator of frames; ``read_video`` yields the grey frames of a video.

``tracker.modules`` holds the nine modules with the arguments and outputs of their Octave calls
(1-based coordinates there, as in Octave).
"""

import numpy as np

from . import modules
from ._core import Tracker
from ._version import __version__

__all__ = ["Tracker", "track_frames", "read_video", "modules"]


def track_frames(frames, window, **options):
    """Tracks WINDOW from the first of FRAMES (a list or any iterable of grey frames) through the
    rest with a Tracker(**options); returns every frame's window, a (frames, 4, 2) float64 array
    of (x, y) corners, the first being WINDOW itself."""
    t = Tracker(**options)
    windows = []
    for k, frame in enumerate(frames):
        w, _ = t.track(frame) if k else t.start(frame, window)
        windows.append(w)
    if not windows:
        raise ValueError("no frames to track")
    return np.array(windows)


def read_video(source):
    """Yields the frames of a video file name (or an opened cv2.VideoCapture) as grey uint8
    arrays, converted with cv2.cvtColor."""
    import cv2

    capture = source if isinstance(source, cv2.VideoCapture) else cv2.VideoCapture(source)
    if not capture.isOpened():
        raise ValueError(f"cannot open the video {source!r}")
    while True:
        ok, frame = capture.read()
        if not ok:
            return
        yield frame if frame.ndim == 2 else cv2.cvtColor(frame, cv2.COLOR_BGR2GRAY)
