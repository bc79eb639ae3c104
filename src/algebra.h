// Small 3x3 algebra and random sources, least squares, and the two estimators built on the
// minimisers: the affine refinement against a weights field and the line fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "fw_opt/grad_func.h"
#include "fw_opt/opt_func.h"
#include "random.h"

double det3(const double* m);
void cross(double* out, const double* u, const double* v);
// Cross product of the k-th 3-vector of columns i and j of a column-major matrix with `stride`
// rows.
void crossU(double* out, const double* U, unsigned i, unsigned j, unsigned k, unsigned stride);
// out = adj(m) / d, the inverse when d is the determinant; out must not alias m.
void adjugateOver(double* out, const double* m, double d);
// 0 inverted, 1 inverted with a determinant below 1e-16, 2 left alone (determinant exactly 0).
unsigned char inv3(double* m);
double getScaleChange(const double* A);
double getRotation(const double* A);
double a2rot(const double* A);
// A value of rng in (0, 1]: (r + 1) / 2^31.
double drand(RandomSource& rng);
// One standard normal deviate from two values of rng.
double randNorm(RandomSource& rng);

// Least-squares solution x (P entries) of M x = r through the normal equations,
// x = (M^T M)^-1 M^T r. M is E x P and passed transposed: Mt is row-major P x E, one row of
// coefficients per unknown. Returns 0, or 4294967295 when M^T M is singular (x is then
// meaningless). A scratch buffer of lsqPInvScratchSize(E, P) doubles spares every allocation.
uint32_t lsqPInv(double* x, const double* Mt, const double* r, uint32_t E, uint32_t P,
                 double* scratch = nullptr);
// Doubles of scratch lsqPInv needs: M, the normal matrix, then room for the matrix routines.
std::size_t lsqPInvScratchSize(uint32_t E, uint32_t P);

// What refineFitError reads through its context pointer.
struct RefineContext {
  const double* W;  // weights field, rows x cols, column-major
  const double* u;  // N points (x, y) of the second frame, 1-based pixel coordinates
  uint32_t rows;
  uint32_t cols;
  uint32_t N;
};

// Refines the affine map A (nine doubles, column-major, first frame to second) to the similarity
// that carries the points u back onto the highest mean weight of W. A's first column and
// translation give the start; A is overwritten with (a, b, 0, -b, a, 0, tx, ty, 1) and score
// receives the mean weight under it (not a number when N is 0).
void refineA(double* A, double* score, const double* u, const double* W, unsigned rows,
             unsigned cols, unsigned N);

// Cost of the similarity x = (a, b, tx, ty) for a RefineContext: minus the mean weight of W at
// the points u pulled back through its inverse. Positions outside the field read the nearest
// border pixel.
double refineFitError(double* x, void* context);

// Gauss-Newton refit of a similarity to line correspondences.
// Refits the similarity A (only entries 0, 1, 6 and 7 are read) to the n line-correspondence
// records (lineRecord.h) listed in idx (null: the first n), by two Gauss-Newton steps on the four
// residuals of every correspondence. scratch, if not null, holds at least 12n doubles and spares
// the allocation of the line buffer.
void l2aVeskOrig(double* A, const double* u, unsigned n, const unsigned* idx, const double* win,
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
