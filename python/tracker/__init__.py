"""The edge-and-line visual tracker from NumPy and OpenCV.

    import tracker
    track = tracker.track_video("video.avi", (100, 75, 120, 90), seed=1)   # a box (x, y, w, h)
    track.windows          # (frames, 4, 2) corners (x, y) of every frame's window
    track.to_csv("out.csv")                                                # tracker-track's CSV

    t = tracker.Tracker(seed=1)                                            # frame by frame
    window, stats = t.start(first_grey_frame, (100, 75, 120, 90))          # or 4 x 2 corners
    window, stats = t.track(next_grey_frame)                               # 4 x 2 array of (x, y)

A box (x, y, w, h) is the w x h pixels from pixel (x, y): its corners are (x, y), (x + w - 1, y),
(x + w - 1, y + h - 1), (x, y + h - 1), as tracker-track's --box takes it (before, Python took
x + w and y + h). Frames are 2-D arrays (rows, cols), uint8 (0-255) or float (0-1; a float frame
whose largest value is above 1 is read on the 0-255 scale); ``to_grey`` makes a colour frame grey
as tracker-track does. Coordinates are 0-based (x the column, y the row, pixel centres at whole
numbers), as in OpenCV. Seeds are whole numbers from 0 to 4294967295. ``track_frames`` tracks a
list or iterator of frames; ``read_video`` yields a video's frames as the tracker is given them.

``tracker.modules`` holds the nine modules with the arguments and outputs of their Octave calls
(1-based coordinates there, as in Octave).
"""

import numpy as np

from . import modules
from ._core import Tracker, to_grey
from ._version import __version__
from .video import Track, read_video, track_video, tracks_to_csv

__all__ = ["Tracker", "Track", "track_video", "tracks_to_csv", "track_frames", "read_video",
           "to_grey", "modules"]


def track_frames(frames, window, **options):
    """Tracks WINDOW (4 x 2 corners or a box (x, y, w, h)) from the first of FRAMES (a list or
    any iterable of grey frames) through the rest with a Tracker(**options); returns every
    frame's window, a (frames, 4, 2) float64 array of (x, y) corners, the first being WINDOW's."""
    t = Tracker(**options)
    windows = []
    for k, frame in enumerate(frames):
        w, _ = t.track(frame) if k else t.start(frame, window)
        windows.append(w)
    if not windows:
        raise ValueError("no frames to track")
    return np.array(windows)
