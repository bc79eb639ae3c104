"""Runs module calls through the Octave modules in one octave-cli session, for comparing them with
the Python package on the same inputs (octave_bridge.m holds the Octave half)."""

import os
import subprocess

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OCTAVE = os.environ.get("TRACKER_OCTAVE")
MEX = os.environ.get("TRACKER_OCTAVE_MEX")
AVAILABLE = bool(OCTAVE and MEX and os.path.isdir(MEX))

_CLASSES = {"f8": "double", "f4": "single", "c16": "double", "c8": "single", "b1": "logical",
            "u1": "uint8", "u2": "uint16", "u4": "uint32", "u8": "uint64",
            "i1": "int8", "i2": "int16", "i4": "int32", "i8": "int64"}
_DTYPES = {"double": np.float64, "single": np.float32, "logical": np.uint8, "uint8": np.uint8,
           "uint16": np.uint16, "uint32": np.uint32, "uint64": np.uint64, "int8": np.int8,
           "int16": np.int16, "int32": np.int32, "int64": np.int64}


def _as_octave(value):
    """The array Octave gets for a Python argument, by the package's own rules."""
    if isinstance(value, (bool, np.bool_)):
        return np.array([[value]])
    if isinstance(value, (int, float)):
        return np.array([[float(value)]])
    a = np.asarray(value)
    if not isinstance(value, (np.ndarray, np.generic)) and a.dtype.kind in "iu":
        a = a.astype(float)
    if a.ndim == 0:
        return a.reshape(1, 1)
    return a.reshape(1, -1) if a.ndim == 1 else a


def _write(folder, args):
    lines = []
    for index, value in enumerate(args, 1):
        items = value.items() if isinstance(value, dict) else [("-", value)]
        for field, v in items:
            a = _as_octave(v)
            cls = _CLASSES[f"{a.dtype.kind}{a.dtype.itemsize}"]
            complex_ = a.dtype.kind == "c"
            lines.append(f"{index} {field} {cls} {int(complex_)} {a.ndim} "
                         + " ".join(str(d) for d in a.shape))
            data = a.astype(_DTYPES[cls] if not complex_ else a.dtype).ravel(order="F")
            with open(os.path.join(folder, f"in{len(lines) - 1}.bin"), "wb") as f:
                if complex_:
                    f.write(np.ascontiguousarray(data.real).tobytes())
                    f.write(np.ascontiguousarray(data.imag).tobytes())
                else:
                    f.write(data.tobytes())
    with open(os.path.join(folder, "in.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def _read(folder):
    """The outputs of a case (structures as dicts), or the refusal's message as a str."""
    error = os.path.join(folder, "error.txt")
    if os.path.exists(error):
        with open(error) as f:
            return f.read()
    outputs = {}
    with open(os.path.join(folder, "out.txt")) as f:
        for j, line in enumerate(f.read().split("\n")):
            if not line.strip():
                continue
            p = line.split()
            index, field, cls, dims = int(p[0]), p[1], p[2], [int(d) for d in p[5:]]
            v = np.fromfile(os.path.join(folder, f"out{j}.bin"), dtype=_DTYPES[cls])
            v = v.reshape(dims, order="F")
            if cls == "logical":
                v = v.astype(bool)
            if field == "-":
                outputs[index] = v
            else:
                outputs.setdefault(index, {})[field] = v
    return [outputs.get(k) for k in sorted(outputs)]


def run(cases, root):
    """Runs CASES, a list of (Octave module name, args, number of outputs), in ROOT; returns per
    case the list of outputs or the message of the refusal."""
    with open(os.path.join(root, "cases.txt"), "w") as f:
        for k, (name, args, nout) in enumerate(cases):
            folder = os.path.join(root, f"case{k:03d}")
            os.makedirs(folder)
            _write(folder, args)
            f.write(f"{name} {nout} {len(args)}\n")
    subprocess.run([OCTAVE, "--no-gui", "--norc", "--no-history", "--quiet", "--eval",
                    f"addpath('{MEX}'); addpath('{HERE}'); octave_bridge('{root}')"],
                   check=True, timeout=600)
    return [_read(os.path.join(root, f"case{k:03d}")) for k in range(len(cases))]
