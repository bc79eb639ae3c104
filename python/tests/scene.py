"""Rendered test sequences: a patterned plate moving by small similarities over a quiet
background, anti-aliased by supersampling. Coordinates are 0-based (x, y), as in OpenCV."""

import numpy as np

PLATE = (140.0, 100.0)  # width and height of the plate in its own coordinates


def _plate(u, v):
    """Grey values at plate coordinates (u, v): a bright plate with two dark bars and a square."""
    w, h = PLATE
    inside = (u >= 0) & (u <= w) & (v >= 0) & (v <= h)
    value = np.where(inside, 0.8, 0.2 + 0.05 * np.sin(0.02 * u + 0.015 * v))
    bars = inside & (((u > 20) & (u < 35)) | ((v > 60) & (v < 72))) & (u < 110)
    square = inside & (u > 80) & (u < 120) & (v > 15) & (v < 45)
    return np.where(bars | square, 0.3, value)


def similarity(angle, scale, tx, ty):
    c, s = scale * np.cos(angle), scale * np.sin(angle)
    return np.array([[c, -s, tx], [s, c, ty], [0.0, 0.0, 1.0]])


def render(pose, size=(240, 320), samples=3):
    """The frame (rows, cols) float64 in [0, 1] with the plate at POSE (plate to image)."""
    rows, cols = size
    offsets = (np.arange(samples) + 0.5) / samples - 0.5
    inv = np.linalg.inv(pose)
    y, x = np.mgrid[0:rows, 0:cols].astype(float)
    total = np.zeros(size)
    for dy in offsets:
        for dx in offsets:
            px, py = x + dx, y + dy
            u = inv[0, 0] * px + inv[0, 1] * py + inv[0, 2]
            v = inv[1, 0] * px + inv[1, 1] * py + inv[1, 2]
            total += _plate(u, v)
    return total / samples ** 2


def window(pose):
    """The plate's corners at POSE, a (4, 2) array of (x, y)."""
    w, h = PLATE
    corners = np.array([[0, 0, 1], [w, 0, 1], [w, h, 1], [0, h, 1]], float).T
    return (pose @ corners)[:2].T


def sequence(frames, seed, size=(240, 320)):
    """FRAMES frames of a plate that moves by at most 1 degree, 2 px and 1 % a frame; returns the
    frames and the true windows, (frames, 4, 2)."""
    rng = np.random.default_rng(seed)
    angle, scale = 0.0, 1.0
    tx, ty = (size[1] - PLATE[0]) / 2, (size[0] - PLATE[1]) / 2
    images, truth = [], []
    for _ in range(frames):
        pose = similarity(angle, scale, tx, ty)
        images.append(render(pose, size))
        truth.append(window(pose))
        angle += np.radians(rng.uniform(-1, 1))
        scale *= 1 + rng.uniform(-0.01, 0.01)
        tx += rng.uniform(-2, 2)
        ty += rng.uniform(-2, 2)
    return images, np.array(truth)
