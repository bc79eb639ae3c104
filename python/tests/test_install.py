"""pip install --no-build-isolation . into a fresh virtual environment that sees Debian's packages,
as the README says; the installed package then tracks as the one of the CMake build does."""

import os
import subprocess
import venv

import numpy as np
import pytest

import scene
import tracker

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.environ.get("TRACKER_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))

SCRIPT = """
import sys
import numpy as np
import tracker
sys.path.insert(0, {here!r})
import scene
assert tracker.__file__.startswith({env!r}), tracker.__file__
assert tracker.__version__ == {version!r}, tracker.__version__
frames, truth = scene.sequence(12, 0)
gr = tracker.modules.slope_field(frames[0])
np.savez({out!r}, windows=tracker.track_frames(frames, truth[0], seed=5), m=gr["m"])
"""


@pytest.mark.install
def test_pip_install_into_a_venv(tmp_path):
    env_dir = tmp_path / "venv"
    venv.create(env_dir, system_site_packages=True, with_pip=True)
    python = str(env_dir / "bin" / "python")
    # No index: everything must come from Debian's packages already installed.
    quiet = {"PIP_NO_INPUT": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1"}
    subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "-q",
                    ROOT], check=True, timeout=900, env={**os.environ, **quiet})
    out = str(tmp_path / "out.npz")
    alone = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    # Both builds take the version from the file VERSION.
    with open(os.path.join(ROOT, "VERSION")) as f:
        version = f.read().strip()
    assert tracker.__version__ == version
    subprocess.run([python, "-c", SCRIPT.format(here=HERE, env=str(env_dir), out=out,
                                                version=version)],
                   cwd=tmp_path, check=True, env=alone)
    installed = np.load(out)
    # Both builds compile the same sources with the same flags: equal to the bit.
    frames, truth = scene.sequence(12, 0)
    np.testing.assert_array_equal(installed["m"], tracker.modules.slope_field(frames[0])["m"])
    np.testing.assert_array_equal(installed["windows"],
                                  tracker.track_frames(frames, truth[0], seed=5))
