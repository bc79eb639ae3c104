"""Rendered test sequences: a canvas of random overlapping polygons seen through a frame that
moves by small similarities, with a little noise. Coordinates are 0-based (x, y), as in OpenCV."""

import cv2
import numpy as np

SIZE = (240, 320)  # rows, cols


def canvas(seed):
    """Polygons of random grey levels on a canvas three frames wide and high, float64 in [0, 1]."""
    rng = np.random.default_rng(seed)
    rows, cols = 3 * SIZE[0], 3 * SIZE[1]
    image = np.full((rows, cols), 128, np.uint8)
    for _ in range(220):
        cx, cy = rng.uniform(0, cols), rng.uniform(0, rows)
        corners, radius = rng.integers(3, 6), rng.uniform(10, 60)
        angles = 2 * np.pi * (np.arange(corners) + rng.uniform(0, 0.6, corners)) / corners
        poly = np.stack([cx + radius * np.cos(angles), cy + radius * np.sin(angles)], 1)
        cv2.fillPoly(image, [np.round(poly).astype(np.int32)], int(rng.integers(20, 236)),
                     cv2.LINE_AA)
    return cv2.GaussianBlur(image, (0, 0), 0.8).astype(np.float64) / 255


def similarity(angle, scale, tx, ty):
    c, s = scale * np.cos(angle), scale * np.sin(angle)
    return np.array([[c, -s, tx], [s, c, ty], [0.0, 0.0, 1.0]])


def view(image, pose, rng):
    """The frame whose pixel p shows canvas point pose @ p, with noise of 1 grey level."""
    frame = cv2.warpAffine(image, pose[:2], SIZE[::-1],
                           flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP)
    return np.clip(frame + rng.normal(0, 1 / 255, frame.shape), 0, 1)


def sequence(frames, seed):
    """FRAMES frames moving by at most 0.5 degrees, 2 px and 0.5 % a frame, float64 in [0, 1],
    and the true window in each, (frames, 4, 2): a 120 x 90 rectangle in the middle of the first."""
    image = canvas(seed)
    rng = np.random.default_rng(seed + 1000)
    first = np.array([[100, 75, 1], [219, 75, 1], [219, 164, 1], [100, 164, 1]], float).T
    angle, scale, tx, ty = 0.0, 1.0, SIZE[1], SIZE[0]
    start = similarity(angle, scale, tx, ty)
    images, truth = [], []
    for _ in range(frames):
        pose = similarity(angle, scale, tx, ty)
        images.append(view(image, pose, rng))
        truth.append((np.linalg.inv(pose) @ start @ first)[:2].T)
        angle += np.radians(rng.uniform(-0.5, 0.5))
        scale *= 1 + rng.uniform(-0.005, 0.005)
        tx += rng.uniform(-2, 2)
        ty += rng.uniform(-2, 2)
    return images, np.array(truth)
