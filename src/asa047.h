#pragma once

namespace tracker::detail {

// Nelder–Mead simplex minimiser in the form of algorithm AS 47, with a context pointer handed to
// the objective and at most three restarts from the local-minimum check.
//
// fault: 0 converged and passed the local-minimum check; 1 invalid arguments (tolerance <= 0,
// n < 1 or checkInterval < 1), nothing evaluated and nothing else written; 2 evaluation limit
// exceeded, or the check still failing after three restarts. On fault 2 bestPoint and bestValue
// are always a point and its value.
//
// start (n values) is working storage: it is overwritten with the restart point on a restart.
// Scratch comes from the standard allocator; std::bad_alloc escapes if it cannot be obtained.
void nelmin(double (*objective)(double* x, void* context), int n, double* start, double* bestPoint,
            double* bestValue, double tolerance, const double* step, int checkInterval,
            int evalLimit, int* evalCount, int* restartCount, int* fault, void* context);

}  // namespace tracker::detail
