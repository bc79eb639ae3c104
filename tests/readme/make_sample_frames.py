"""Writes tests/data/aero_pan/: 20 grey JPEG frames of 240x180, a camera panning, turning and
zooming slowly over tests/data/aero1_crop.png. The README's quick starts track them.
    /usr/bin/python3 tests/readme/make_sample_frames.py
"""
import math
import os

import cv2
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FRAMES, COLS, ROWS = 20, 240, 180

photo = cv2.imread(os.path.join(ROOT, "tests", "data", "aero1_crop.png"), cv2.IMREAD_GRAYSCALE)
out = os.path.join(ROOT, "tests", "data", "aero_pan")
os.makedirs(out, exist_ok=True)
for k in range(FRAMES):
    t = k / (FRAMES - 1)
    angle = math.radians(2.0 * math.sin(math.pi * t))       # up to 2 degrees
    scale = 1 + 0.03 * t                                      # a 3 % zoom in all
    cx = photo.shape[1] / 2 - 18 + 36 * t                     # 36 px across
    cy = photo.shape[0] / 2 + 10 * math.sin(2 * math.pi * t)  # and 10 px up and down
    # The frame's pixel (x, y) shows the photo's point centre + R * S * ((x, y) - frame centre).
    c, s = math.cos(angle) / scale, math.sin(angle) / scale
    fx, fy = (COLS - 1) / 2, (ROWS - 1) / 2
    to_photo = np.array([[c, -s, cx - c * fx + s * fy], [s, c, cy - s * fx - c * fy]])
    frame = cv2.warpAffine(photo, to_photo, (COLS, ROWS),
                           flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP)
    cv2.imwrite(os.path.join(out, f"frame_{k + 1:02d}.jpg"), frame,
                [cv2.IMWRITE_JPEG_QUALITY, 90])
