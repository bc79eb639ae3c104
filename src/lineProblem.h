// The problem the line-evidence estimator and its score work on.
#pragma once

#include "lineRecord.h"

namespace tracker::detail {

// What the estimator fits: the records, the evidence images of the second frame and the windows.
struct LineProblem {
  double* records;  // n records (lineRecord.h); ransac reorders them in place
  unsigned n;
  const double* evidDist;  // evidence strength, nr x nc, column-major
  const double* evidAng;   // evidence direction, the same size
  unsigned nr, nc;
  const double* winOld;   // the window in the second frame, which A(win) should overlap, 8 doubles
  const double* win;      // the window in the first frame, 8 doubles
  double expScaleChange;  // the scale the map is expected to have
};

}  // namespace tracker::detail
