/*
 * Tests the simplex minimiser nelmin on small objectives: where it ends, which fault it returns,
 * how many evaluations it reports and in which order it makes them. Most tests call minimise,
 * which passes nelmin the callback recorded with a Recorder as its context, so each evaluated
 * point and value is logged on the way to the objective. The Outcome then holds that log beside
 * nelmin's own outputs, and the tests check one against the other. shiftedBowl also reads the
 * global gCentre, which has to be filled before the run.
 */
#include "asa047.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace tracker::detail;

namespace {

// Wraps an objective and records every evaluation, so tests can check order and count.
struct Recorder {
  double (*f)(const double* x, int n);
  // The callback receives no length, so the number of coordinates to copy from x is kept here.
  int n;
  std::vector<std::vector<double>> points;
  std::vector<double> values;
};

// Logs point and value at the same index, so points[k] and values[k] belong to evaluation k. The
// context must point to a Recorder that outlives the run.
double recorded(double* x, void* context) {
  Recorder& r = *static_cast<Recorder*>(context);
  r.points.emplace_back(x, x + r.n);
  r.values.push_back(r.f(x, r.n));
  return r.values.back();
}

double quadratic(const double* x, int) { return (x[0] - 1) * (x[0] - 1) + (x[1] + 2) * (x[1] + 2); }
double offsetSquare(const double* x, int) { return (x[0] - 3) * (x[0] - 3); }
double nearSquare(const double* x, int) { return (x[0] - 1.2) * (x[0] - 1.2); }
double bowl(const double* x, int) { return x[0] * x[0] + x[1] * x[1]; }
double exactAtVertex(const double* x, int) { return (x[0] - 1) * (x[0] - 1) + x[1] * x[1]; }
// Has no minimum: it falls without bound as x[0] falls.
double linear(const double* x, int) { return x[0]; }
// A spike halfway between the first two vertices forces a shrink.
double spiked(const double* x, int) {
  // From 0 with step 1 the values are 1 at 0, 0.01 at 1 and 1.02 at the reflection 2. The
  // contraction at 0.5 hits the spike (2.255), worse than both vertices, so only a shrink is left.
  return (x[0] - 1) * (x[0] - 1) + 0.01 * x[0] + (std::fabs(x[0] - 0.5) < 0.1 ? 2.0 : 0.0);
}
// With n = 1 the loop does not run and the function is 0 everywhere.
double rosenbrock(const double* x, int n) {
  double s = 0;
  for (int i = 0; i + 1 < n; ++i)
    s += 100 * (x[i + 1] - x[i] * x[i]) * (x[i + 1] - x[i] * x[i]) + (1 - x[i]) * (1 - x[i]);
  return s;
}
// Objectives are plain function pointers, so a centre that changes between runs has to be a
// global. It needs at least n entries.
std::vector<double> gCentre;
double shiftedBowl(const double* x, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += (x[i] - gCentre[i]) * (x[i] - gCentre[i]);
  return s;
}

struct Outcome {
  std::vector<double> start, best;
  // The starting values here and below are ones a run should not produce, so an output that nelmin
  // leaves unwritten shows up in the checks.
  double value = -12345;
  int evals = -1, restarts = -1, fault = -1;
  Recorder rec;
};

// Takes the dimension from start, so step must have as many entries. nelmin works on the copy
// r.start, which lets tests see what it leaves there.
Outcome minimise(double (*f)(const double*, int), std::vector<double> start,
                 std::vector<double> step, double tolerance, int checkInterval, int evalLimit) {
  Outcome r;
  const int n = static_cast<int>(start.size());
  r.start = start;
  r.best.assign(n, -12345);
  r.rec = Recorder{f, n, {}, {}};
  nelmin(recorded, n, r.start.data(), r.best.data(), &r.value, tolerance, step.data(),
         checkInterval, evalLimit, &r.evals, &r.restarts, &r.fault, &r.rec);
  return r;
}

struct BadArgs {
  const char* name;
  int n;
  double tolerance;
  int checkInterval;
};
// Each row breaks one argument and keeps the others valid, so a missing check cannot hide behind
// another.
const BadArgs kBadArgs[] = {
    {"zero tolerance", 2, 0.0, 10}, {"negative tolerance", 2, -1e-6, 10},
    {"no variables", 0, 1e-6, 10},  {"negative count", -1, 1e-6, 10},
    {"zero interval", 2, 1e-6, 0},  {"negative interval", 2, 1e-6, -3},
};

TEST(Nelmin, InvalidArgumentsEvaluateAndWriteNothing) {
  for (const auto& c : kBadArgs) {
    double start[2] = {0, 0}, step[2] = {1, 1}, best[2] = {7, 7}, value = 7;
    int evals = 7, restarts = 7, fault = 7;
    Recorder rec{quadratic, 2, {}, {}};
    // Called directly, because minimise takes n from a vector's size and could not pass -1.
    nelmin(recorded, c.n, start, best, &value, c.tolerance, step, c.checkInterval, 1000, &evals,
           &restarts, &fault, &rec);
    EXPECT_EQ(fault, 1) << c.name;
    EXPECT_TRUE(rec.values.empty()) << c.name;
    EXPECT_EQ(evals, 7) << c.name;
    EXPECT_EQ(restarts, 7) << c.name;
    EXPECT_EQ(value, 7) << c.name;
    EXPECT_EQ(best[0], 7) << c.name;
    EXPECT_EQ(best[1], 7) << c.name;
  }
}

TEST(Nelmin, ConvergesOnQuadratic) {
  const Outcome r = minimise(quadratic, {0, 0}, {1, 1}, 1e-10, 10, 100000);
  EXPECT_EQ(r.fault, 0);
  EXPECT_NEAR(r.best[0], 1, 1e-4);
  EXPECT_NEAR(r.best[1], -2, 1e-4);
  // Exact equality: the value must be the one computed at the returned point, not at a neighbour.
  EXPECT_EQ(r.value, quadratic(r.best.data(), 2));
  EXPECT_EQ(r.evals, static_cast<int>(r.rec.values.size()));
  EXPECT_EQ(r.start, (std::vector<double>{0, 0})) << "start is restored when no restart happens";
}

TEST(Nelmin, ConvergesOnRandomBowls) {
  const unsigned seed = 20240601;
  srand(seed);
  for (int rep = 0; rep < 50; ++rep) {
    const int n = 1 + rand() % 5;
    gCentre.resize(n);
    for (double& c : gCentre) c = 10.0 * rand() / RAND_MAX - 5.0;
    const Outcome r = minimise(shiftedBowl, std::vector<double>(n, 0.0),
                               std::vector<double>(n, 1.0), 1e-14, 10, 100000);
    // The bound below rests on the probes having passed, hence the assert. For an error d, (d -
    // 0.001)^2 >= d^2 gives d <= 0.0005.
    ASSERT_EQ(r.fault, 0) << "seed " << seed << " rep " << rep;
    // Passing probes of +-0.001 on a unit bowl pins every coordinate to within half a probe.
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(r.best[i], gCentre[i], 5e-4 + 1e-12)
          << "seed " << seed << " rep " << rep << " i " << i;
    EXPECT_EQ(r.evals, static_cast<int>(r.rec.values.size()));
  }
}

// Evaluation traces worked out by hand, one per kind of move.
struct Trace {
  const char* name;
  double (*f)(const double*, int);
  std::vector<double> start, step;
  // Only the first evaluations; the run may go on after them.
  std::vector<std::vector<double>> expected;
};
// In the first trace, 0, 1 and the reflection 2 give 9, 4 and 1, so the step is stretched to 3,
// which gives 0. Reflecting 1 about 3 gives 5, whose value 4 only ties with that of 1; a tie is no
// gain, so the contraction goes to the inner side, at 2. In the second, the reflection 2 (0.64)
// beats 0 (1.44) but not 1 (0.04), so the contraction lies on its side, at 1.5.
const Trace kTraces[] = {
    {"simplex, expansion, inner contractions",
     offsetSquare,
     {0},
     {1},
     {{0}, {1}, {2}, {3}, {5}, {2}, {4}, {2.5}}},
    {"contraction on the reflection side", nearSquare, {0}, {1}, {{0}, {1}, {2}, {1.5}}},
    {"shrink towards the lowest vertex", spiked, {0}, {1}, {{0}, {1}, {2}, {0.5}, {1}, {0.5}}},
    {"reflection kept, then expansion",
     bowl,
     {1, 1},
     {1, 1},
     {{1, 1}, {2, 1}, {1, 2}, {0, 2}, {0, 1}, {-0.5, 0.5}}},
    {"steps scale each axis", quadratic, {3, 4}, {0.5, -2}, {{3, 4}, {3.5, 4}, {3, 2}}},
};

TEST(Nelmin, EvaluationOrder) {
  for (const auto& c : kTraces) {
    const Outcome r = minimise(c.f, c.start, c.step, 1e-10, 10, 1000);
    // Guards the indexing below against a run that stopped early.
    ASSERT_GE(r.rec.points.size(), c.expected.size()) << c.name;
    for (size_t k = 0; k < c.expected.size(); ++k)
      EXPECT_EQ(r.rec.points[k], c.expected[k]) << c.name << ", evaluation " << k;
    EXPECT_EQ(r.evals, static_cast<int>(r.rec.values.size())) << c.name;
  }
}

TEST(Nelmin, LimitBelowSimplexSizeStillBuildsIt) {
  const Outcome r = minimise(rosenbrock, {-1, 2, 0.5}, {1, 1, 1}, 1e-10, 10, 2);
  EXPECT_EQ(r.fault, 2);
  EXPECT_EQ(r.evals, 4);
  EXPECT_EQ(r.rec.values.size(), 4u);
  EXPECT_EQ(r.restarts, 0);
  // The lowest of the four vertices is returned with its own value.
  size_t lowest = 0;
  for (size_t k = 1; k < 4; ++k)
    if (r.rec.values[k] < r.rec.values[lowest]) lowest = k;
  // Here the last vertex, (-1, 2, 1.5), wins with 730 against 1330 at the start.
  EXPECT_EQ(r.best, r.rec.points[lowest]);
  EXPECT_EQ(r.value, r.rec.values[lowest]);
}

TEST(Nelmin, LimitOfSimplexSizeStillChecksMinimum) {
  // The second vertex, (1, 0), is the exact minimum: all four probes pass.
  const Outcome r = minimise(exactAtVertex, {0, 0}, {1, 1}, 1e-10, 10, 3);
  EXPECT_EQ(r.fault, 0);
  // Three vertices, then two probes on each of the two axes.
  EXPECT_EQ(r.evals, 7);
  EXPECT_EQ(r.best, (std::vector<double>{1, 0}));
  EXPECT_EQ(r.value, 0);
  const std::vector<std::vector<double>> probes = {{1.001, 0}, {0.999, 0}, {1, 0.001}, {1, -0.001}};
  ASSERT_EQ(r.rec.points.size(), 7u);
  for (size_t k = 0; k < probes.size(); ++k) {
    EXPECT_DOUBLE_EQ(r.rec.points[3 + k][0], probes[k][0]) << "probe " << k;
    EXPECT_DOUBLE_EQ(r.rec.points[3 + k][1], probes[k][1]) << "probe " << k;
  }
}

TEST(Nelmin, EvaluationLimitEndsSearch) {
  // The tolerance is so small that the limit, not convergence, ends the run.
  const Outcome r = minimise(rosenbrock, {-1.2, 1}, {1, 1}, 1e-300, 10, 50);
  EXPECT_EQ(r.fault, 2);
  EXPECT_EQ(r.restarts, 0);
  EXPECT_GT(r.evals, 50);
  EXPECT_LE(r.evals, 50 + 2 + 2);  // at most one iteration beyond the limit
  EXPECT_EQ(r.evals, static_cast<int>(r.rec.values.size()));
  EXPECT_EQ(r.value, rosenbrock(r.best.data(), 2));
}

TEST(Nelmin, NoMinimumEndsWithFault) {
  // A short budget: far out, the probes would vanish below the spacing of the doubles.
  const Outcome r = minimise(linear, {0, 0}, {1, 1}, 1e-10, 10, 60);
  EXPECT_EQ(r.fault, 2);
  EXPECT_EQ(r.evals, static_cast<int>(r.rec.values.size()));
}

TEST(Nelmin, RestartLimitReturnsLastTrialWithItsValue) {
  // A huge tolerance passes every convergence test after one iteration, far from the minimum,
  // so every local-minimum check fails.
  const Outcome r = minimise(quadratic, {0, 0}, {1, 1}, 1e10, 1, 100000);
  EXPECT_EQ(r.fault, 2);
  // Each restart follows a failed check; after the fourth, one more failure ends the run.
  EXPECT_EQ(r.restarts, 4);
  ASSERT_FALSE(r.rec.points.empty());
  EXPECT_EQ(r.best, r.rec.points.back());
  EXPECT_EQ(r.value, r.rec.values.back());
  EXPECT_EQ(r.start, r.best) << "start holds the last restart point";
  EXPECT_EQ(r.evals, static_cast<int>(r.rec.values.size()));
}

TEST(Nelmin, RestartsFromFailedCheckPoint) {
  // The first simplex stops at (1, 0) whose probe (1, -0.001) is lower: the restart simplex is
  // built around that probe with steps scaled by 0.001.
  const Outcome r = minimise(quadratic, {0, 0}, {1, 1}, 1e-10, 10, 3);
  EXPECT_EQ(r.fault, 2);
  EXPECT_EQ(r.restarts, 1);
  // Three vertices, four probes and three restart vertices. The first simplex uses up the limit of
  // 3 without passing it, so the check still runs: (1, 0) gives 4 and the last probe 3.996001.
  // After the restart simplex the limit is passed, hence fault 2.
  ASSERT_EQ(r.rec.points.size(), 10u);
  const std::vector<std::vector<double>> expected = {{1, -0.001}, {1.001, -0.001}, {1, 0}};
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_DOUBLE_EQ(r.rec.points[7 + k][0], expected[k][0]) << k;
    EXPECT_DOUBLE_EQ(r.rec.points[7 + k][1], expected[k][1]) << k;
  }
}

TEST(Nelmin, CountMatchesAndStaysNearLimit) {
  const unsigned seed = 977;
  srand(seed);
  for (int rep = 0; rep < 200; ++rep) {
    const int n = 1 + rand() % 4;
    const int limit = rand() % 300;
    const int interval = 1 + rand() % 12;
    std::vector<double> start(n), step(n);
    for (int i = 0; i < n; ++i) {
      start[i] = 4.0 * rand() / RAND_MAX - 2.0;
      // Kept at 0.1 or more, since a zero step would make two vertices coincide.
      step[i] = 0.1 + 2.0 * rand() / RAND_MAX;
    }
    const Outcome r = minimise(rosenbrock, start, step, 1e-8, interval, limit);
    const std::string where = "seed " + std::to_string(seed) + " rep " + std::to_string(rep);
    ASSERT_EQ(r.evals, static_cast<int>(r.rec.values.size())) << where;
    // Holds even for a limit of 0, as the first simplex is built regardless; the upper bound
    // therefore starts from the larger of limit and n + 1. For n = 2, four probes and three
    // restart vertices fit in its allowance of 8.
    EXPECT_GE(r.evals, n + 1) << where;
    // One iteration (at most n + 3 evaluations), or the probes and one restart simplex.
    EXPECT_LE(r.evals, std::max(limit, n + 1) + 3 * n + 2) << where;
    EXPECT_EQ(r.value, rosenbrock(r.best.data(), n)) << where;
    // The arguments drawn above are all valid, so fault 1 must not occur.
    EXPECT_TRUE(r.fault == 0 || r.fault == 2) << where;
    EXPECT_LE(r.restarts, 4) << where;
  }
}

}  // namespace
