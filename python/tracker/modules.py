"""The nine modules of the tracker, called as from Octave.

Each function takes the arguments of the Octave call of the same module, in the same order and
with the same meanings, and returns its outputs as a tuple (or the one output alone), so that an
Octave script ports line by line::

    gr = slopeField(img);                       gr = modules.slope_field(img)
    [border, cf] = freeTrace(cf, gr, 2);        border, cf = modules.free_trace(cf, gr, 2)

Conventions, as in Octave:

* Coordinates are 1-based (x the column, y the row), unlike the 0-based ``tracker.Tracker``.
* An Octave M x N matrix is a NumPy array of shape (M, N); any layout is accepted (it is copied).
  A 1-D array of n values is a 1 x n row, a number a 1 x 1 double.
* Classes follow the dtype: float64 is double, float32 single, uint32 uint32, bool logical and so
  on; nothing is cast, so a module refuses a wrong class as Octave's does. Python's int and float
  (and lists of them) are doubles, True and False logical.
* A structure (the gradient structure of ``slope_field``) is a dict of arrays; a list of dicts is
  a 1 x n structure array.
* Row outputs (1 x n) come back as 1-D arrays, 1 x 1 outputs as Python floats.

A refusal raises ``ModuleError`` (a ``ValueError`` and a ``TypeError``) with the Octave module's own
message. The GIL is released while a module runs, so calls from several threads run at once.
"""

import inspect
import sys

from . import _core

__all__ = ["ModuleError", "slope_field", "free_trace", "steered_trace", "border_segments",
           "evid_affine", "polish_affine", "line_gaps", "trust_decay", "poly_overlap"]


class ModuleError(ValueError, TypeError):
    """A module refused its arguments; the text is the Octave module's message."""


def _scalar(a):
    return float(a.reshape(-1)[0])


def _row(a):
    return a.reshape(-1)


def _keep(a):
    return a


def _module(name, params, outputs, fills=None):
    """A function calling the Octave module NAME with the parameters PARAMS (names, the optional
    ones last after a '['), whose outputs are shaped by OUTPUTS (one function per output). FILLS
    gives the value an optional parameter left out takes when a later one is given."""
    optional = params.index("[") if "[" in params else len(params)
    names = [p for p in params if p != "["]
    fills = fills or {}
    signature = inspect.Signature(
        [inspect.Parameter(n, inspect.Parameter.POSITIONAL_OR_KEYWORD,
                           default=inspect.Parameter.empty if k < optional else None)
         for k, n in enumerate(names)])

    def decorate(doc_function):
        def call(*args, **kwargs):
            if len(args) > len(names):
                raise TypeError(f"{doc_function.__name__}() takes at most {len(names)} arguments "
                                f"({len(args)} given)")
            given = list(args) + [None] * (len(names) - len(args))
            for key, value in kwargs.items():
                if key not in names:
                    raise TypeError(f"{doc_function.__name__}() got an unexpected keyword argument "
                                    f"'{key}'")
                if names.index(key) < len(args):
                    raise TypeError(f"{doc_function.__name__}() got multiple values for argument "
                                    f"'{key}'")
                given[names.index(key)] = value
            last = max((k for k, v in enumerate(given) if v is not None), default=-1)
            for k in range(last):
                if given[k] is None and names[k] in fills:
                    given[k] = fills[names[k]]
            # The arguments up to the first one left out, as Octave passes them: a missing one
            # gets the module's own usage message.
            count = next((k for k, v in enumerate(given) if v is None), len(given))
            out, error, printed = _core.call(name, given[:count], len(outputs))
            if printed:
                sys.stdout.write(printed)
            if error is not None:
                raise ModuleError(error)
            shaped = tuple(f(a) for f, a in zip(outputs, out))
            return shaped[0] if len(shaped) == 1 else shaped

        call.__name__ = call.__qualname__ = doc_function.__name__
        call.__doc__ = doc_function.__doc__
        call.__signature__ = signature
        call.__module__ = __name__
        return call

    return decorate


@_module("slopeField", ["img", "[", "limits"], [_keep])
def slope_field():
    """gr = slope_field(img[, limits]), Octave's gr = slopeField(img [, limits]).

    The gradient of a grey image. img: (M, N) float64, M, N >= 2. limits: optional
    [x_min, y_min, x_max, y_max], 1-based and inclusive (fractions truncated); the gradient is
    computed inside it and pixels outside read 0.

    Returns the gradient structure, a dict of four (M, N) float64 planes: "x" and "y" the
    derivatives along x (the columns) and y (the rows), "m" the magnitude and "a" the direction
    atan2(y, x) in radians. It is what free_trace, steered_trace and border_segments read.
    """


@_module("freeTrace", ["corresp_full", "gr", "bi_pref_len"], [_keep, _keep])
def free_trace():
    """border, corresp_full = free_trace(corresp_full, gr, bi_pref_len), Octave's
    [border, correspFull] = freeTrace(correspFull, gr, biPrefLen).

    Moves points along their own gradient direction onto nearby strong edges.
    corresp_full: (4, n) uint32, rows 0-1 the previous-frame x, y and rows 2-3 the current-frame
    x, y, 1-based; rows 2-3 are refined. gr: the gradient structure (dict with "m" and "a").
    bi_pref_len: the preferred length in pixels (search lines reach 3 * bi_pref_len).

    Returns border, an (M, N) bool image true at every new position, and the new (4, n) uint32
    corresp_full.
    """


@_module("steeredTrace", ["corresp_full", "gr_old", "gr_new", "im_old", "im_new", "A",
                          "bi_pref_len", "repair"], [_keep, _keep])
def steered_trace():
    """border, corresp_full = steered_trace(corresp_full, gr_old, gr_new, im_old, im_new, A,
    bi_pref_len, repair), Octave's [border, correspFull] = steeredTrace(...).

    Follows edge points from the previous frame into the current one around their predicted
    positions. corresp_full: (4, n) uint32, rows 0-1 the previous-frame x, y, rows 2-3 the
    predicted current-frame x, y (1-based, inside the image). gr_old, gr_new: gradient
    structures of the two frames. im_old, im_new: appearance, (depth, M*N) float64 with one
    column per pixel in column-major order (for a grey frame I: I.reshape(1, -1, order="F")).
    A: (3, 3) float64 map from the previous to the current frame (its rotation is used).
    bi_pref_len: preferred length in pixels. repair: bool, True ignores edge polarity.

    Returns border, an (M, N) bool image, and the new (4, n) uint32 corresp_full.
    """


@_module("borderSegments", ["border", "gr"], [_keep, _scalar])
def border_segments():
    """lines, reversions = border_segments(border, gr), Octave's
    [lines, reversions] = borderSegments(border, gr).

    The local straight line of every border pixel. border: (M, N) bool image. gr: the gradient
    structure (dict with "x", "y", "a").

    Returns lines, (M, N, 3) float64: at a border pixel (row Y, column X, 1-based in Octave) the
    coefficients a, b, c of its normalised line a*x + b*y + c = 0 in 1-based coordinates, zero
    elsewhere; and reversions, the number of lines turned to follow the gradient (a float).
    """


@_module("evidAffine", ["u", "evid_dist", "evid_ang", "win_old", "win", "thr", "conf",
                        "exp_scale_change", "repair", "[", "verbose", "seed"],
         [_keep, _row, _row, _scalar, _row], fills={"verbose": False})
def evid_affine():
    """A, inliers, d, score, idx = evid_affine(u, evid_dist, evid_ang, win_old, win, thr, conf,
    exp_scale_change, repair[, verbose[, seed]]), Octave's
    [A, inliers, d, score, idx] = evidAffine(...).

    The robust map between two frames from line correspondences (line-evidence RANSAC). u:
    (13, n) float64 records, one per column (rows 0-2 the first-frame line, 3-5 the second-frame
    line, 6-8 the first-frame point (x, y, 1), row 12 any number given back as idx).
    evid_dist, evid_ang: (rows, cols) float64 second-frame evidence and edge direction.
    win_old, win: (2, 4) window corners in the second and first frame. thr: inlier distance.
    conf: in (0, 1). exp_scale_change: expected scale change. repair, verbose: numbers or bools;
    verbose prints progress lines. seed: a whole number from 0 to 2**32 - 1 for a generator of
    the call's own, so that a call repeats exactly (and calls on threads are independent);
    without it the search draws from the C library's rand() and repeated calls differ.

    Returns A (3, 3) float64, first frame to second; inliers (n,) bool, d (n,) float64 squared
    distances and idx (n,) float64 row 12 of u, all three in the estimator's order; score, a
    float.
    """


@_module("polishAffine", ["A", "u", "weights_field"], [_keep, _scalar])
def polish_affine():
    """A, score = polish_affine(A, u, weights_field), Octave's
    [A, score] = polishAffine(A, u, weightsField).

    Refines a map against a weights field by a Nelder-Mead search. A: (3, 3) float64 start.
    u: (2, n) float64 points (x, y) of the second frame, 1-based. weights_field: (rows, cols)
    float64.

    Returns the refined similarity A, (3, 3) float64, and score, the mean weight reached.
    """


@_module("lineGaps", ["A", "l1", "l2", "win"], [_row])
def line_gaps():
    """d = line_gaps(A, l1, l2, win), Octave's [d] = lineGaps(A, l1, l2, win).

    The symmetric squared distance of line correspondences under a map. A: (3, 3) float64,
    first frame to second. l1, l2: (3, n) float64 normalised lines (a, b, c), one per column.
    win: the first-frame window, 8 values (a (2, 4) array of corners).

    Returns d, (n,) float64.
    """


@_module("trustDecay", ["pt_quality_old", "corresp_full", "lines", "A", "pt_quality_dec",
                        "evid"], [_keep])
def trust_decay():
    """pt_quality = trust_decay(pt_quality_old, corresp_full, lines, A, pt_quality_dec, evid),
    Octave's ptQuality = trustDecay(ptQualityOld, correspFull, lines, A, ptQualityDec, evid).

    Carries the point-quality plane from the previous frame into the current one.
    pt_quality_old: (M, N) float64. corresp_full: (4, n) uint32 (rows 0-1, the previous-frame
    positions, are read). lines: (M, N, 3) float64 line image of border_segments. A: (3, 3)
    float64, previous frame to current. pt_quality_dec: the decay factor. evid: (M, N, 2)
    float64, evidence strength and direction of the current frame.

    Returns pt_quality, (M, N) float64.
    """


@_module("polyOverlap", ["p1", "p2"], [_scalar])
def poly_overlap():
    """inter = poly_overlap(p1, p2), Octave's inter = polyOverlap(p1, p2).

    The area of overlap of two polygons, truncated to a whole number. p1, p2: (2, n) float64,
    x in row 0 and y in row 1, one vertex per column. Returns inter, a float.
    """
