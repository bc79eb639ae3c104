// tracker._core: the compiled half of the tracker package.
#include <pybind11/pybind11.h>

#include "binding.h"

PYBIND11_MODULE(_core, m) {
  m.doc() = "Compiled part of the tracker package; use tracker and tracker.modules instead.";
  bindConventions(m);
  bindModules(m);
  bindTracker(m);
}
