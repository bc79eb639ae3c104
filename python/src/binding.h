// The parts of the extension module tracker._core.
#pragma once

#include <pybind11/pybind11.h>

void bindConventions(pybind11::module_& m);
void bindModules(pybind11::module_& m);
void bindTracker(pybind11::module_& m);
