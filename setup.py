"""Builds the Python package tracker (python/tracker) and its extension from the lists and flags
of sources.txt, which the CMake build reads too, at the version of VERSION. Debian's packages
suffice:
    python3 -m venv --system-site-packages .venv && .venv/bin/pip install --no-build-isolation .
"""

import glob
import os
import shutil
import subprocess

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup
from setuptools.command.build_py import build_py

ROOT = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join("build", "setuptools")


def read_sources():
    entries = {}
    with open(os.path.join(ROOT, "sources.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                key, _, values = line.partition(":")
                entries[key.strip()] = values.split()
    return entries


def expand(patterns):
    files = []
    for p in patterns:
        # Relative paths, as setuptools wants; sorted, so that builds are reproducible; ** for
        # any depth of folders, as in CMake.
        files += sorted(os.path.relpath(f, ROOT)
                        for f in glob.glob(os.path.join(ROOT, p), recursive=True))
    return files


# What the library links: core, and features2d and calib3d (with imgproc) to find a lost target.
OPENCV_MODULES = ["opencv_calib3d", "opencv_features2d", "opencv_imgproc", "opencv_core"]


def opencv():
    """Include folders and libraries of OpenCV: pkg-config's include folders when it knows OpenCV,
    else those of Debian's per-module -dev packages, which ship no pkg-config file."""
    if shutil.which("pkg-config"):
        found = subprocess.run(["pkg-config", "--cflags-only-I", "opencv4"], capture_output=True,
                               text=True)
        if found.returncode == 0:
            return [f[2:] for f in found.stdout.split()], OPENCV_MODULES
    return ["/usr/include/opencv4"], OPENCV_MODULES


class build_py_with_version(build_py):
    """Writes tracker/_version.py (tracker.__version__) from VERSION into the build, as the CMake
    build writes it into <build>/python/tracker."""

    def run(self):
        super().run()
        path = os.path.join(self.build_lib, "tracker", "_version.py")
        with open(path, "w") as f:
            f.write(f'__version__ = "{version}"\n')


sources = read_sources()
with open(os.path.join(ROOT, "VERSION")) as f:
    version = f.read().strip()
opencv_includes, opencv_libraries = opencv()
includes = (sources["public-include"] + sources["internal-include"] + sources["python-include"] +
            opencv_includes)
# As the CMake build compiles everything, and the symbols hidden inside the extension.
flags = (["-std=c++17", "-fvisibility=hidden"] + sources["flags"] + sources["release-flags"])

gateways = [(f"tracker_{g}", {"sources": [f"mex/{g}.cpp"], "include_dirs": includes,
                              "macros": [("mexFunction", f"{g}Gateway")], "cflags": flags})
            for g in sources["gateways"]]
library = ("tracker_library", {"sources": expand(sources["library"]), "include_dirs": includes,
                               "cflags": flags + sources["library-flags"]})
# Static archives in link order: the gateways before the library they call.
archives = gateways + [library]

extension = Pybind11Extension(
    "tracker._core", expand(sources["python-binding"]), include_dirs=includes, cxx_std=17,
    extra_compile_args=sources["flags"] + sources["release-flags"],
    libraries=[name for name, _ in archives] + opencv_libraries)

os.makedirs(os.path.join(ROOT, BUILD), exist_ok=True)
setup(
    name="tracker",
    version=version,
    description="Edge-and-line visual tracker: the tracker, its nine modules and whole videos from "
                "NumPy",
    license="GPL-3.0-or-later",
    packages=["tracker"],
    package_dir={"": "python"},
    libraries=archives,
    ext_modules=[extension],
    install_requires=["numpy"],
    python_requires=">=3.9",
    # Everything is compiled anew each time: setuptools would otherwise keep an extension whose
    # own sources are older than it, though the library it links has changed.
    options={"build": {"build_base": BUILD, "force": True}, "egg_info": {"egg_base": BUILD}},
    cmdclass={"build_py": build_py_with_version},
    zip_safe=False,
)
