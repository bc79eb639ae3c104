/*
 * Minimises a function of n variables without derivatives by moving a simplex of n + 1 points
 * downhill. Each outer pass builds a simplex round start and improves it until its values agree or
 * the evaluation limit stops it. Unless the limit was passed, the lowest point is then probed
 * along each axis, and a lower probe becomes the start of a much smaller simplex. Vertices and
 * values sit in parallel arrays, and lo must index the lowest at the top of each inner step.
 */
#include "asa047.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tracker::detail {

namespace {

constexpr double kReflect = 1.0;
constexpr double kExpand = 2.0;
constexpr double kContract = 0.5;
// Relative size of the local-minimum probes, and the scale of a restarted simplex.
constexpr double kProbe = 0.001;
constexpr int kMaxRestarts = 3;

// First index of the smallest value; later ties do not displace it.
int firstLowest(const double* y, int count) {
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (y[i] < y[best]) best = i;
  return best;
}

// First index of the largest value; later ties do not displace it.
int firstHighest(const double* y, int count) {
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (y[best] < y[i]) best = i;
  return best;
}

}  // namespace

void nelmin(double (*objective)(double* x, void* context), int n, double* start, double* bestPoint,
            double* bestValue, double tolerance, const double* step, int checkInterval,
            int evalLimit, int* evalCount, int* restartCount, int* fault, void* context) {
  if (tolerance <= 0.0 || n < 1 || checkInterval < 1) {
    *fault = 1;
    return;
  }
  const std::size_t dim = static_cast<std::size_t>(n);
  std::vector<double> simplex((dim + 1) * dim), y(dim + 1);
  std::vector<double> centroid(dim), reflected(dim), trial(dim);
  auto vertex = [&](int j) { return simplex.data() + static_cast<std::size_t>(j) * dim; };
  // Counts probes and initial vertices too. The limit is tested only between steps, so a shrink
  // can overrun it by several evaluations.
  auto evaluate = [&](double* x) {
    ++*evalCount;
    return objective(x, context);
  };

  *evalCount = 0;
  *restartCount = 0;
  int countdown = checkInterval;  // not reset by a restart
  double scale = 1.0;

  for (;;) {
    // Vertex n is start itself; vertex j steps from it along axis j.
    std::copy(start, start + n, vertex(n));
    y[n] = evaluate(vertex(n));
    for (int j = 0; j < n; ++j) {
      double* v = vertex(j);
      std::copy(start, start + n, v);
      v[j] += step[j] * scale;
      y[j] = evaluate(v);
    }
    int lo = firstLowest(y.data(), n + 1);

    while (*evalCount < evalLimit) {
      const int hi = firstHighest(y.data(), n + 1);
      *bestValue = y[hi];
      double* worst = vertex(hi);
      for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = 0; j <= n; ++j) sum += vertex(j)[i];
        // The mean of the n vertices other than the worst. With n = 2 and coordinates 1, 2 and 6,
        // 6 being the worst, it is (9 - 6) / 2 = 1.5; reflection then gives -3, expansion -7.5,
        // and contraction -0.75 on the reflected side or 3.75 on the worst side.
        centroid[i] = (sum - worst[i]) / n;
      }
      auto replaceWorst = [&](const std::vector<double>& x, double value) {
        std::copy(x.begin(), x.end(), worst);
        y[hi] = value;
      };

      for (int i = 0; i < n; ++i) reflected[i] = centroid[i] + kReflect * (centroid[i] - worst[i]);
      const double yReflected = evaluate(reflected.data());

      if (yReflected < y[lo]) {
        for (int i = 0; i < n; ++i) trial[i] = centroid[i] + kExpand * (reflected[i] - centroid[i]);
        const double yExpanded = evaluate(trial.data());
        if (yExpanded <= yReflected)
          replaceWorst(trial, yExpanded);
        else
          replaceWorst(reflected, yReflected);
        lo = hi;
      } else {
        int above = 0;
        for (int j = 0; j <= n; ++j)
          if (y[j] > yReflected) ++above;
        // With two or more values above it, the reflected point is not the new worst, so the next
        // step moves another vertex instead of reflecting straight back.
        if (above >= 2) {
          replaceWorst(reflected, yReflected);
        } else if (above == 1) {
          // Only the worst vertex is higher, so the reflected point would be the next worst; a
          // point halfway back to the centroid is tried first.
          for (int i = 0; i < n; ++i)
            trial[i] = centroid[i] + kContract * (reflected[i] - centroid[i]);
          const double yContracted = evaluate(trial.data());
          if (yContracted <= yReflected)
            replaceWorst(trial, yContracted);
          else
            replaceWorst(reflected, yReflected);
        } else {
          for (int i = 0; i < n; ++i) trial[i] = centroid[i] + kContract * (worst[i] - centroid[i]);
          const double yContracted = evaluate(trial.data());
          if (yContracted > y[hi]) {
            // Shrink towards the lowest vertex; it is re-evaluated in its turn like the others.
            const double* best = vertex(lo);
            for (int j = 0; j <= n; ++j) {
              double* v = vertex(j);
              if (j != lo)
                for (int i = 0; i < n; ++i) v[i] = (v[i] + best[i]) / 2.0;
              y[j] = evaluate(v);
            }
            lo = firstLowest(y.data(), n + 1);
            // Skips the countdown as well, so shrinks do not count towards checkInterval.
            continue;
          }
          replaceWorst(trial, yContracted);
        }
        if (y[hi] < y[lo]) lo = hi;
      }

      if (--countdown > 0) continue;
      if (*evalCount > evalLimit) break;
      countdown = checkInterval;
      double mean = 0.0;
      for (int j = 0; j <= n; ++j) mean += y[j];
      mean /= n + 1;
      double spread = 0.0;
      for (int j = 0; j <= n; ++j) spread += (y[j] - mean) * (y[j] - mean);
      // spread / n is the sample variance of the n + 1 values. With n = 4 and tolerance 0.01, the
      // search stops once the five squared deviations sum to 0.04 or less.
      if (spread <= tolerance * n) break;
    }

    std::copy(vertex(lo), vertex(lo) + n, bestPoint);
    *bestValue = y[lo];
    if (*evalCount > evalLimit) {
      *fault = 2;
      return;
    }

    // Local-minimum check: probe each axis on both sides of the returned point.
    *fault = 0;
    for (int i = 0; i < n && *fault == 0; ++i) {
      const double h = step[i] * kProbe;
      const double centre = bestPoint[i];
      for (const double probe : {centre + h, centre - h}) {
        bestPoint[i] = probe;
        const double value = evaluate(bestPoint);
        if (value < *bestValue) {
          // bestPoint stays at the trial; its value goes with it.
          *bestValue = value;
          *fault = 2;
          break;
        }
      }
      if (*fault == 0) bestPoint[i] = centre;
    }
    if (*fault == 0) return;

    std::copy(bestPoint, bestPoint + n, start);
    ++*restartCount;
    scale = kProbe;
    // The fourth failed check returns here, with fault still 2 and the improved probe in
    // bestPoint.
    if (*restartCount > kMaxRestarts) return;
  }
}

}  // namespace tracker::detail
