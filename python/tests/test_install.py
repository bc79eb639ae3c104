"""pip install --no-build-isolation . into a fresh virtual environment that sees Debian's packages,
as the README says, then the installed package from another folder."""

import os
import subprocess
import sys
import venv

import pytest

ROOT = os.environ.get("TRACKER_SOURCE_DIR",
                      os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


@pytest.mark.install
def test_pip_install_into_a_venv(tmp_path):
    env_dir = tmp_path / "venv"
    venv.create(env_dir, system_site_packages=True, with_pip=True)
    python = str(env_dir / "bin" / "python")
    # No index: everything must come from Debian's packages already installed.
    quiet = {"PIP_NO_INPUT": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1"}
    subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "-q",
                    ROOT], check=True, timeout=900, env={**os.environ, **quiet})
    script = ("import numpy as np, tracker, tracker.modules as m\n"
              "assert tracker.__file__.startswith(%r)\n"
              "print(m.poly_overlap(np.array([[0., 2, 2, 0], [0, 0, 2, 2]]),"
              " np.array([[1., 3, 3, 1], [0.5, 0.5, 3, 3]])))\n" % str(env_dir))
    out = subprocess.run([python, "-c", script], cwd=tmp_path, check=True, capture_output=True,
                         text=True, env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
    assert out.stdout.strip() == "1.0"
