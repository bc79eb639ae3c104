// The line-evidence RANSAC and its local optimisation. Maps take first-frame points to the second
// frame; hypotheses are rated by evidenceScore, inliers are records whose squared symmetric line
// distance is within the threshold. `work` is a buffer of 24 doubles per record.
#pragma once

#include <array>
#include <vector>

#include "lineProblem.h"
#include "random.h"

namespace tracker::detail {

// How the estimator searches.
struct RansacSettings {
  double thr = 2;        // inlier distance: squared distance at most thr^2
  double conf = 0.99;    // confidence at which the search stops drawing samples
  bool verbose = false;  // progress lines to standard output
  bool repair = false;   // evidence read with the direction's half turn forgiven
  // The draws; null, or unseeded, for the process-wide rand(). A seeded source makes the search
  // repeat exactly.
  RandomSource* rng = nullptr;
};

// What the estimator found.
struct RansacResult {
  std::array<double, 9> A;  // the best map, column-major (the identity when none scored above 0)
  double score = 0;         // its evidence score
  // Per record, in the final order of the records: squared distance under A, and whether it is
  // within thr^2.
  std::vector<double> distances;
  std::vector<bool> inliers;
  unsigned samples = 0;        // triangles drawn
  unsigned optimisations = 0;  // local optimisations run
};

// Best map near the hypothesis whose distances d holds: five samples of up to five triangles from
// the records within 2t, each refined by iterativeLSq. Writes the best map to A (the identity when
// nothing scored above 0) and returns its score; d is overwritten. Reads repair and rng of
// settings.
double localOptimisation(double* A, double* d, const LineProblem& problem, double t,
                         const RansacSettings& settings, double* work);

// k refits of the similarity to the records within a threshold falling from tHi to tLo, starting
// from A with its distances d. A becomes the best-scoring refit if one beats it; returns the best
// score, at least that of A as it came in. d ends with the distances of the last refit. Reads
// repair of settings.
double iterativeLSq(double* A, double* d, const LineProblem& problem, double tLo, double tHi,
                    unsigned k, const RansacSettings& settings, double* work);

// Estimates A from the records. Records with a value that is not finite in their lines or point
// are moved behind the others and take no part: the search runs on the others as if they were
// absent, sorted in place by line direction. The distances and flags of the records set aside are
// not a number and false.
RansacResult ransac(const LineProblem& problem, const RansacSettings& settings);

}  // namespace tracker::detail
