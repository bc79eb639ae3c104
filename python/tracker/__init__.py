"""The edge-and-line visual tracker from NumPy.

``tracker.modules`` holds the nine modules with the arguments and outputs of their Octave calls.
"""

from . import modules

__all__ = ["modules"]
