"""The nine modules from Python against the Octave modules on the same inputs, their refusals, and
arguments no Octave module could receive."""

import subprocess
import sys
import threading

import numpy as np
import pytest

import octave
import scene
from tracker import modules

WIN = np.array([[90.0, 230, 230, 90], [70, 70, 170, 170]])


@pytest.fixture(scope="module")
def frames():
    first, second = scene.sequence(2, 0)[0]
    return first, second


def strong_points(gr, count):
    """The COUNT pixels of largest gradient magnitude as a 4 x count uint32 point array (1-based),
    previous and current position alike."""
    flat = np.argsort(gr["m"].ravel(order="F"), kind="stable")[::-1][:count]
    rows = gr["m"].shape[0]
    x, y = flat // rows + 1, flat % rows + 1
    return np.array([x, y, x, y], dtype=np.uint32)


def similarity_records(n, A, rng):
    """n line-correspondence records whose second-frame lines are the first-frame lines carried by
    A (first frame to second), so that A fits them all."""
    u = np.zeros((13, n))
    angles = rng.uniform(0, 2 * np.pi, n)
    points = np.vstack([rng.uniform(100, 220, n), rng.uniform(80, 160, n), np.ones(n)])
    l1 = np.vstack([np.cos(angles), np.sin(angles), np.zeros(n)])
    l1[2] = -(l1[0] * points[0] + l1[1] * points[1])
    l2 = np.linalg.inv(A).T @ l1
    l2 /= np.hypot(l2[0], l2[1])
    u[0:3], u[3:6], u[6:9], u[12] = l1, l2, points, np.arange(1, n + 1)
    return u


@pytest.fixture(scope="module")
def agreement_cases(frames):
    """(module, args) pairs whose outputs Octave and Python must give alike, to the bit."""
    first, second = frames
    gr1, gr2 = modules.slope_field(first), modules.slope_field(second)
    cf = strong_points(gr1, 300)
    shifted = cf.copy()
    shifted[2:] += np.uint32(1)
    border, traced = modules.free_trace(shifted, gr1, 1.5)
    lines, _ = modules.border_segments(border, gr1)
    rng = np.random.default_rng(7)
    A = scene.similarity(np.radians(0.8), 1.005, 1.5, -1)
    l1 = rng.normal(size=(3, 40))
    l1 /= np.hypot(l1[0], l1[1])
    l2 = l1 + rng.normal(scale=0.05, size=l1.shape)
    l2 /= np.hypot(l2[0], l2[1])
    evid = np.dstack([gr2["m"] / gr2["m"].max(), gr2["a"]])
    grey = lambda im: im.reshape(1, -1, order="F")
    return [
        ("slopeField", [first]),
        ("slopeField", [second, [10.7, 20, 200, 150]]),
        ("slopeField", [np.ascontiguousarray(first[::2, ::3])]),
        ("freeTrace", [shifted, gr1, 1.5]),
        ("steeredTrace", [cf, gr1, gr2, grey(first), grey(second), A, 2.0, False]),
        ("steeredTrace", [cf, gr1, gr2, grey(first), grey(second), A, 1.0, True]),
        ("borderSegments", [border, gr1]),
        ("trustDecay", [np.full(first.shape, 0.5), traced, lines, A, 0.9, evid]),
        ("polishAffine", [A, cf[:2].astype(float), gr2["m"]]),
        ("lineGaps", [A, l1, l2, WIN]),
        ("polyOverlap", [WIN, WIN + [[30.0], [20.0]]]),
        ("polyOverlap", [np.array([[0.0, 2, 2, 0], [0, 0, 2, 2]]),
                         np.array([[1.0, 3, 3, 1], [1, 1, 3, 3]])]),
    ]


# Refusals: each must raise with the Octave module's message.
P = np.array([[0.0, 2, 2, 0], [0, 0, 2, 2]])
CF = np.array([[3], [3], [3], [3]], dtype=np.uint32)
IMG = np.tile(np.arange(8.0), (6, 1))
REFUSALS = [
    ("slopeField", []),
    ("slopeField", [np.zeros((4, 4, 3))]),
    ("slopeField", [IMG.astype(np.uint8)]),
    ("slopeField", [IMG, [0, 1, 3, 3]]),
    ("freeTrace", [CF, {"a": IMG}]),
    ("freeTrace", [CF.astype(float), {"m": IMG, "a": IMG}, 1.0]),
    ("freeTrace", [CF[:3], {"m": IMG, "a": IMG}, 1.0]),
    ("freeTrace", [CF, {"a": IMG}, 1.0]),
    ("freeTrace", [CF, {"m": IMG, "a": IMG}, [1.0, 2.0]]),
    ("steeredTrace", [CF, {"a": IMG}, {"a": IMG, "m": IMG}, IMG.reshape(1, -1),
                      IMG.reshape(1, -1), np.eye(3), 1.0, 1.0]),
    ("steeredTrace", [CF, {"m": IMG}, {"a": IMG, "m": IMG}, IMG.reshape(1, -1),
                      IMG.reshape(1, -1), np.eye(3), 1.0, False]),
    ("borderSegments", [IMG > 3, {"m": IMG, "a": IMG, "y": IMG}]),
    ("evidAffine", [np.zeros((12, 1)), IMG, IMG, P, P, 1.0, 0.99, 1.0, 0.0]),
    ("evidAffine", [np.zeros((13, 0)), IMG, IMG, P, P, 1.0, 0.99, 1.0]),
    ("polishAffine", [np.eye(3).reshape(1, 9), P, IMG]),
    ("polishAffine", [np.eye(3), np.zeros((3, 4)), IMG]),
    ("lineGaps", [np.eye(3), P, P]),
    ("trustDecay", [IMG, CF.astype(float), np.zeros((6, 8, 3)), np.eye(3), 0.9,
                    np.zeros((6, 8, 2))]),
    ("trustDecay", [IMG, CF, np.zeros((6, 8, 2)), np.eye(3), 0.9, np.zeros((6, 8, 2))]),
    ("trustDecay", [IMG, CF, np.zeros((6, 8, 3)), np.eye(3, dtype=np.float32), 0.9,
                    np.zeros((6, 8, 2))]),
    ("polyOverlap", [P.astype(np.float32), P]),
    ("polyOverlap", [P]),
    ("polyOverlap", [P + 1j, P]),
]

FUNCTIONS = {"slopeField": modules.slope_field, "freeTrace": modules.free_trace,
             "steeredTrace": modules.steered_trace, "borderSegments": modules.border_segments,
             "evidAffine": modules.evid_affine, "polishAffine": modules.polish_affine,
             "lineGaps": modules.line_gaps, "trustDecay": modules.trust_decay,
             "polyOverlap": modules.poly_overlap}
OUTPUTS = {"slopeField": 1, "freeTrace": 2, "steeredTrace": 2, "borderSegments": 2,
           "evidAffine": 5, "polishAffine": 2, "lineGaps": 1, "trustDecay": 1, "polyOverlap": 1}


def as_list(result):
    return list(result) if isinstance(result, tuple) else [result]


def assert_same(python, expected, where):
    """Python's output equals Octave's: same values to the bit, dtype and shape (a 1-D array for a
    1 x n row, a float for a 1 x 1)."""
    if isinstance(expected, dict):
        assert isinstance(python, dict) and python.keys() == expected.keys(), where
        for key in expected:
            assert_same(python[key], expected[key], f"{where}.{key}")
        return
    if isinstance(python, float):
        assert expected.shape == (1, 1), where
        python = np.array([[python]])
    elif python.ndim == 1:
        assert expected.shape == (1, python.size), where
        expected = expected.reshape(-1)
    assert python.dtype == expected.dtype, where
    assert python.shape == expected.shape, where
    np.testing.assert_array_equal(python, expected, err_msg=where)


needs_octave = pytest.mark.skipif(not octave.AVAILABLE, reason="the Octave modules are not built")


@needs_octave
def test_outputs_equal_octave(agreement_cases, tmp_path):
    expected = octave.run([(n, a, OUTPUTS[n]) for n, a in agreement_cases], str(tmp_path))
    for k, ((name, args), want) in enumerate(zip(agreement_cases, expected)):
        assert not isinstance(want, str), f"case {k} ({name}) failed in Octave: {want}"
        got = as_list(FUNCTIONS[name](*args))
        for j, (g, w) in enumerate(zip(got, want)):
            assert_same(g, w, f"case {k} ({name}) output {j + 1}")


@needs_octave
def test_refusals_match_octave(tmp_path):
    expected = octave.run([(n, a, OUTPUTS[n]) for n, a in REFUSALS], str(tmp_path))
    for k, ((name, args), message) in enumerate(zip(REFUSALS, expected)):
        assert isinstance(message, str), f"case {k} ({name}) was accepted by Octave"
        with pytest.raises(modules.ModuleError) as raised:
            FUNCTIONS[name](*args)
        # Octave puts the module's name before the message.
        assert message.endswith(str(raised.value)), f"case {k} ({name})"


@needs_octave
def test_evid_affine_as_octave(tmp_path, frames):
    rng = np.random.default_rng(3)
    A = scene.similarity(np.radians(2), 1.02, 3, -2)
    u = similarity_records(60, A, rng)
    u[:6, 50:] += rng.normal(scale=0.3, size=(6, 10))  # ten outliers
    gr = modules.slope_field(frames[1])
    args = [u, gr["m"] / gr["m"].max(), gr["a"], WIN, WIN, 1.0, 0.99, 1.02, 1.0]
    seeded = args + [False, 17]
    unseeded, exact = octave.run([("evidAffine", args, 5), ("evidAffine", seeded, 5)],
                                 str(tmp_path))
    # Seeded, the search draws from a generator of its own: equal to the bit.
    for j, (g, w) in enumerate(zip(modules.evid_affine(*seeded), exact)):
        assert_same(g, w, f"seeded output {j + 1}")
    assert_same(modules.evid_affine(*args[:9], seed=17)[0], exact[0], "verbose left out")
    np.testing.assert_allclose(exact[0], A, atol=1e-6)
    # Without a seed both draw from rand(), whose state neither controls: the search may miss
    # (one time in a hundred at conf 0.99), so only what holds for every draw is checked.
    got = modules.evid_affine(*args)
    assert np.isfinite(got[0]).all() and np.isfinite(unseeded[0]).all()
    assert sorted(got[4]) == sorted(unseeded[4].ravel()) == list(range(1, 61))


def test_shapes_and_classes():
    gr = modules.slope_field(IMG)
    assert set(gr) == {"x", "y", "m", "a"}
    assert all(v.shape == (6, 8) and v.dtype == np.float64 for v in gr.values())
    A, inliers, d, score, idx = modules.evid_affine(np.zeros((13, 0)), IMG, IMG, P, P, 1.0, 0.99,
                                                    1.0, False)
    np.testing.assert_array_equal(A, np.eye(3))
    assert inliers.shape == d.shape == idx.shape == (0,) and inliers.dtype == bool
    assert score == 0.0 and isinstance(score, float)
    # Keywords name the Octave arguments; None leaves an optional one out.
    assert modules.poly_overlap(p2=P, p1=P) == 3.0
    np.testing.assert_array_equal(modules.slope_field(IMG, None)["x"], gr["x"])
    # Any layout and byte order in: the same matrix gives the same planes.
    image = np.random.default_rng(1).random((7, 9))
    expected = modules.slope_field(image)["m"]
    for same in (np.asfortranarray(image), image.astype(">f8"), image[::-1, ::-1].copy()[::-1, ::-1],
                 np.pad(image, 2)[2:-2, 2:-2]):
        np.testing.assert_array_equal(modules.slope_field(same)["m"], expected)


@pytest.mark.parametrize("call, error", [
    (lambda: modules.slope_field("image"), TypeError),
    (lambda: modules.slope_field(np.zeros((4, 4), dtype=object)), TypeError),
    (lambda: modules.slope_field(np.zeros((4, 4), dtype=np.float16)), TypeError),
    (lambda: modules.slope_field(np.zeros((4, 4), dtype="datetime64[s]")), TypeError),
    (lambda: modules.free_trace(CF, {1: IMG}, 1.0), TypeError),
    (lambda: modules.free_trace(CF, [{"m": IMG, "a": IMG}] * 2, 1.0), modules.ModuleError),
    (lambda: modules.free_trace(CF, [{"m": IMG}, {"a": IMG}], 1.0), TypeError),
    (lambda: modules.poly_overlap(P, P, P), TypeError),
    (lambda: modules.poly_overlap(P, q=P), TypeError),
    (lambda: modules.line_gaps(np.eye(3), P, P, np.zeros(7)), modules.ModuleError),
    (lambda: modules.steered_trace(CF + 100, {"a": IMG}, {"a": IMG, "m": IMG},
                                   IMG.reshape(1, -1), IMG.reshape(1, -1), np.eye(3), 1.0, False),
     modules.ModuleError),
])
def test_arguments_octave_cannot_pass(call, error):
    with pytest.raises(error):
        call()


def test_module_errors_are_value_and_type_errors():
    for error in (ValueError, TypeError):
        with pytest.raises(error, match="Not doubles"):
            modules.poly_overlap(P.astype(np.float32), P)


def test_calls_from_threads_agree_with_one_thread(frames):
    u = similarity_records(40, scene.similarity(0.02, 1.01, 2, 1), np.random.default_rng(5))
    evid = np.ones(frames[0].shape)

    def work(k):
        # A mix of calls, refusals among them, each thread with its own frame and seed.
        gr = modules.slope_field(frames[k % 2])
        try:
            modules.poly_overlap(P.astype(np.float32), P)
        except modules.ModuleError as e:
            refusal = str(e)
        A = modules.evid_affine(u, evid, gr["a"], WIN, WIN, 1.0, 0.99, 1.0, False, False, k)[0]
        return gr["a"], refusal, A

    expected = [work(k) for k in range(8)]
    results = [None] * 8

    def run(k):
        for _ in range(5):
            results[k] = work(k)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for want, got in zip(expected, results):
        np.testing.assert_array_equal(got[0], want[0])
        assert got[1] == want[1]
        np.testing.assert_array_equal(got[2], want[2])


FUZZ = """
import sys
import numpy as np
from tracker import modules as m
rng = np.random.default_rng(int(sys.argv[1]))
img = rng.random((6, 8))
pool = [None, 0, 1.5, -1, np.nan, np.inf, True, 1e300, 1j, [], [[]], {}, {"a": img},
        {"m": img, "a": img, "x": img, "y": img}, [{"m": img}], img, img.astype(np.float32),
        img > 0.5, np.zeros((0, 0)), np.zeros((4, 0), np.uint32), np.ones((4, 1), np.uint32),
        np.array([[9], [9], [99], [99]], np.uint32), np.full((4, 3), 2**31, np.uint32), np.eye(3),
        rng.random((13, 5)), np.zeros((6, 8, 3)), np.zeros((6, 8, 2)), np.zeros((2, 4)),
        np.full((2, 4), np.nan), np.zeros((3, 5)), np.array([2**40]), np.zeros((2, 2, 2, 2))]
functions = [getattr(m, name) for name in m.__all__[1:]]
for _ in range(2000):
    f = functions[rng.integers(len(functions))]
    args = [pool[i] for i in rng.integers(len(pool), size=rng.integers(0, 12))]
    try:
        f(*args)
    except (ValueError, TypeError):
        pass
"""


@pytest.mark.parametrize("seed", [1, 2])
def test_random_arguments_never_crash(seed):
    # In a process of its own, so that a crash fails the test; any error but a refusal fails too.
    subprocess.run([sys.executable, "-c", FUZZ, str(seed)], check=True, timeout=120)
