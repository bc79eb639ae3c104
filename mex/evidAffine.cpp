// [A, inliers, d, score, idx] = evidAffine(u, evidDist, evidAng, winOld, win, thr, conf,
//                                          expScaleChange, repair[, verbose[, seed]])
// The robust estimate of the map from the first frame to the second from line correspondences.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "args.h"
#include "mex.h"
#include "ransac.h"

using namespace tracker::detail;

namespace {

const char kUsage[] =
    "usage: [A, inliers, d, score, idx] = evidAffine(u, evidDist, evidAng, winOld, win, thr, conf, "
    "expScaleChange, repair[, verbose[, seed]])";

unsigned count32(size_t v, const char* what) {
  if (v > UINT32_MAX) refuse("%s is too large", what);
  return static_cast<unsigned>(v);
}

// A 1 x n double output, or null when the host has no slot for it.
double* rowOutput(mxArray** slot, int slots, int k, unsigned n) {
  if (k >= slots) return nullptr;
  slot[k] = mxCreateDoubleMatrix(1, n, mxREAL);
  return mxGetPr(slot[k]);
}

void evidAffine(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 9) refuse(kUsage);
  const bool verbose = nrhs >= 10 && flagScalar(prhs[9], "verbose") > 1e-16;

  if (mxGetM(prhs[0]) != record::kSize) refuse("Invalid size of input \"U\" matrix!");
  const double* u = realDoubles(prhs[0], "u");
  const unsigned n = count32(mxGetN(prhs[0]), "u");

  const double* evidDist = realDoubles(prhs[1], "evidDist");
  const unsigned nr = count32(mxGetM(prhs[1]), "evidDist");
  const unsigned nc = count32(mxGetN(prhs[1]), "evidDist");
  if (nr == 0 || nc == 0) refuse("evidDist must have at least one row and one column");
  count32(static_cast<size_t>(nr) * nc, "evidDist");
  const double* evidAng = realDoubles(prhs[2], "evidAng");
  if (mxGetM(prhs[2]) != nr || mxGetN(prhs[2]) != nc)
    refuse("evidAng must have the size of evidDist (%u x %u)", nr, nc);
  const double* winOld = realDoublesExactly(prhs[3], "winOld", 8);
  const double* win = realDoublesExactly(prhs[4], "win", 8);
  const double thr = numberScalar(prhs[5], "thr");
  const double conf = realScalar(prhs[6], "conf");
  if (!(conf > 0 && conf < 1)) refuse("conf must lie strictly between 0 and 1");
  const double expScaleChange = numberScalar(prhs[7], "expScaleChange");
  const bool repair = flagScalar(prhs[8], "repair") > 1e-16;
  const std::optional<uint32_t> seed = nrhs >= 11 ? seedScalar(prhs[10], "seed") : std::nullopt;

  // The records are sorted in a private copy: the caller's u stays as it was.
  std::vector<double> records(u, u + record::kSize * static_cast<size_t>(n));
  RandomSource rng = seed ? RandomSource(*seed) : RandomSource();
  const LineProblem problem{records.data(), n,   evidDist,      evidAng, nr, nc,
                            winOld,         win, expScaleChange};
  RansacSettings settings;
  settings.thr = thr;
  settings.conf = conf;
  settings.verbose = verbose;
  settings.repair = repair;
  settings.rng = &rng;
  const RansacResult fit = ransac(problem, settings);

  // Only the outputs the host has slots for, and always the first.
  const int slots = std::min(std::max(nlhs, 1), 5);
  plhs[0] = mxCreateDoubleMatrix(3, 3, mxREAL);
  std::copy(fit.A.begin(), fit.A.end(), mxGetPr(plhs[0]));
  if (slots > 1) {
    plhs[1] = mxCreateLogicalMatrix(1, n);
    mxLogical* inliers = mxGetLogicals(plhs[1]);
    for (unsigned i = 0; i < n; ++i) inliers[i] = fit.inliers[i];
  }
  if (double* d = rowOutput(plhs, slots, 2, n))
    std::copy(fit.distances.begin(), fit.distances.end(), d);
  if (slots > 3) plhs[3] = mxCreateDoubleScalar(fit.score);
  if (double* idx = rowOutput(plhs, slots, 4, n))
    for (unsigned i = 0; i < n; ++i) idx[i] = record::at(records.data(), i)[record::kIndex];
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  runGateway([&] { evidAffine(nlhs, plhs, nrhs, prhs); });
}
