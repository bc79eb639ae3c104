// The line fit: Gauss-Newton refits of a similarity to line correspondences, and its residuals
// and their Jacobian as functions of the optimisation framework in fw_opt/, which serves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "lineFit/fw_opt/grad_func.h"
#include "lineFit/fw_opt/opt_func.h"

namespace tracker::detail {

// Refits the similarity A (only entries 0, 1, 6 and 7 are read) to the n line-correspondence
// records (lineRecord.h) listed in idx (null: the first n), by two Gauss-Newton steps on the four
// residuals of every correspondence. scratch, if not null, holds at least 12n doubles and spares
// the allocation of the line buffer. Returns true when the last step moved no parameter by more
// than 1e-12 of its size (of 1 for parameters below 1): A is then a fixed point of the steps, to
// that share, and a refit of the same records from it would end where it starts.
bool l2aVeskOrig(double* A, const double* u, unsigned n, const unsigned* idx, const double* win,
                 double* scratch);

// Residuals at p = (p0, p1, tx, ty) of the map [p0 -p1 tx; p1 p0 ty; 0 0 1]: for every
// correspondence the angle in the first frame, the angle in the second frame, then the position
// difference in the first and in the second frame.
class LineErrorOrigF : public fw::Opt_func {
 public:
  // Copies the two lines of each correspondence into the line buffer: scratch (12n doubles) when
  // given, otherwise a buffer of its own.
  LineErrorOrigF(const double* u, unsigned n, const unsigned* idx, const double* win,
                 double* scratch);
  std::vector<double> operator()(const std::vector<double>& p) const override;

  const double* firstLines() const { return L1; }
  const double* secondLines() const { return L2; }

 private:
  std::vector<double> own;  // empty when the caller's scratch is the buffer
  double* L1;               // 3n first-frame lines
  double* L2;               // 3n second-frame lines
  const double* win;
  unsigned n;
  double* work;  // 6n doubles: the lines carried across, rewritten at every evaluation
};

// The analytic Jacobian of LineErrorOrigF, which it owns as its base function.
class LineErrorOrigG : public fw::Grad_func {
 public:
  LineErrorOrigG(LineErrorOrigF* base, const double* L1, const double* L2, const double* win,
                 unsigned n);
  int operator()(const std::vector<double>& p, cv::Mat& J, int row) const override;

 private:
  const double* L1;
  const double* L2;
  const double* win;
  unsigned n;
};

}  // namespace tracker::detail
