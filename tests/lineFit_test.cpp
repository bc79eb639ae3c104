#include "lineFit/lineFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "geometry.h"
#include "lineFit/fw_opt/linear_taylor_solver.h"
#include "lineRecord.h"
#include "random.h"

using namespace tracker::detail;

namespace {

using Vec = std::vector<double>;

const double kWin[8] = {20, 20, 120, 20, 120, 110, 20, 110};

// Records of first lines with normal directions phi through the points (x, y), and their second
// lines carried by the similarity truth (first frame to second).
Vec records(const double* truth, const Vec& phi, const Vec& x, const Vec& y) {
  Vec u(record::kSize * phi.size(), 0.0);
  for (size_t i = 0; i < phi.size(); ++i) {
    double* r = record::at(u.data(), i);
    double* l1 = r + record::kFirstLine;
    l1[0] = std::cos(phi[i]);
    l1[1] = std::sin(phi[i]);
    l1[2] = -(l1[0] * x[i] + l1[1] * y[i]);
    aTInvMultiply(r + record::kSecondLine, truth, l1, 1);
    normLines(r + record::kSecondLine, 1);
    r[record::kPoint] = x[i];
    r[record::kPoint + 1] = y[i];
    r[record::kPoint + 2] = 1;
    r[record::kIndex] = i + 1;
  }
  return u;
}

void similarity(double* A, double s, double theta, double tx, double ty) {
  const double m[9] = {s * std::cos(theta),
                       s * std::sin(theta),
                       0,
                       -s * std::sin(theta),
                       s * std::cos(theta),
                       0,
                       tx,
                       ty,
                       1};
  for (int i = 0; i < 9; ++i) A[i] = m[i];
}

const Vec kPhi = {0.1, 0.7, 1.3, 2.0, 2.6, -0.9};
const Vec kX = {30, 60, 90, 110, 50, 80};
const Vec kY = {40, 100, 30, 70, 60, 90};

TEST(L2aVeskOrig, RecoversSimilarityFromIdentity) {
  double truth[9];
  similarity(truth, 1.02, 0.05, 3, -2);
  const Vec u = records(truth, kPhi, kX, kY);
  double A[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  l2aVeskOrig(A, u.data(), 6, nullptr, kWin, nullptr);
  EXPECT_NEAR(A[0], 1.02 * std::cos(0.05), 0.001);
  EXPECT_NEAR(A[1], 1.02 * std::sin(0.05), 0.001);
  EXPECT_NEAR(A[6], 3, 0.001);
  EXPECT_NEAR(A[7], -2, 0.001);
}

TEST(L2aVeskOrig, WritesAPureSimilarity) {
  double truth[9];
  similarity(truth, 1.02, 0.05, 3, -2);
  const Vec u = records(truth, kPhi, kX, kY);
  double A[9] = {1.1, 0.2, 0.3, 0.1, 0.9, 0.4, 1, 2, 5};  // shear, perspective row
  l2aVeskOrig(A, u.data(), 6, nullptr, kWin, nullptr);
  EXPECT_EQ(A[2], 0);
  EXPECT_EQ(A[5], 0);
  EXPECT_EQ(A[8], 1);
  EXPECT_EQ(A[3], -A[1]);
  EXPECT_EQ(A[4], A[0]);
  EXPECT_TRUE(std::isfinite(A[0]) && std::isfinite(A[1]) && std::isfinite(A[6]) &&
              std::isfinite(A[7]));
}

TEST(L2aVeskOrig, ScratchAndIndexListGiveTheSameFit) {
  double truth[9];
  similarity(truth, 0.97, -0.08, -4, 6);
  const Vec u = records(truth, kPhi, kX, kY);
  const double start[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double plain[9], scratched[9], listed[9];
  std::copy(start, start + 9, plain);
  std::copy(start, start + 9, scratched);
  std::copy(start, start + 9, listed);
  l2aVeskOrig(plain, u.data(), 6, nullptr, kWin, nullptr);
  Vec scratch(12 * 6, -7.0);
  l2aVeskOrig(scratched, u.data(), 6, nullptr, kWin, scratch.data());

  // The same six records scattered among records of garbage, picked by their numbers.
  Vec wide(record::kSize * 12, 1e6);
  const unsigned idx[6] = {1, 3, 5, 7, 9, 11};
  for (int k = 0; k < 6; ++k)
    std::copy(record::at(u.data(), k), record::at(u.data(), k + 1),
              record::at(wide.data(), idx[k]));
  l2aVeskOrig(listed, wide.data(), 6, idx, kWin, nullptr);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(scratched[i], plain[i]) << i;
    EXPECT_EQ(listed[i], plain[i]) << i;
  }
}

TEST(L2aVeskOrig, ExactlyConsistentAnglesStillConverge) {
  // A pure translation: from the identity every angle residual is exactly zero, where the
  // Jacobian's angle rows are 0/0. Those rows then carry nothing, so the first step cannot see a
  // rotation about the window centre and the second step finishes the job.
  double truth[9];
  similarity(truth, 1, 0, 2.5, -1.5);
  const Vec u = records(truth, kPhi, kX, kY);
  double A[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  l2aVeskOrig(A, u.data(), 6, nullptr, kWin, nullptr);
  EXPECT_NEAR(A[0], 1, 1e-3);
  EXPECT_NEAR(A[1], 0, 1e-3);
  EXPECT_NEAR(A[6], 2.5, 0.05);
  EXPECT_NEAR(A[7], -1.5, 0.05);
}

TEST(L2aVeskOrig, StartingAtTheTruthStaysThere) {
  double truth[9];
  similarity(truth, 1.1, 0.3, 7, 4);
  const Vec u = records(truth, kPhi, kX, kY);
  double A[9];
  std::copy(truth, truth + 9, A);
  l2aVeskOrig(A, u.data(), 6, nullptr, kWin, nullptr);
  for (int i : {0, 1, 6, 7}) EXPECT_NEAR(A[i], truth[i], 1e-9) << i;
}

// What a settled fit promises, on which the estimator skips refits: a refit from its map moves
// it by at most 1e-12 of each entry's size. Exact lines settle from the truth (the first step
// moves by rounding alone); noisy lines from the identity do not settle in two steps.
TEST(L2aVeskOrig, SettledFitsStayPut) {
  double truth[9];
  similarity(truth, 1.02, 0.05, 3, -2);
  const Vec exact = records(truth, kPhi, kX, kY);
  Vec noisy = exact;
  for (size_t i = 0; i < kPhi.size(); ++i)
    record::at(noisy.data(), i)[record::kSecondLine + 2] += 0.3 * (i % 2 ? 1 : -1);
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  struct Case {
    const char* name;
    const Vec& u;
    const double* start;
    bool settles;
  };
  const Case cases[] = {
      {"exact lines from the truth", exact, truth, true},
      {"noisy lines from the identity", noisy, identity, false},
  };
  for (const Case& c : cases) {
    double A[9];
    std::copy(c.start, c.start + 9, A);
    const bool settled = l2aVeskOrig(A, c.u.data(), 6, nullptr, kWin, nullptr);
    EXPECT_EQ(settled, c.settles) << c.name;
    if (!settled) continue;
    double again[9];
    std::copy(A, A + 9, again);
    EXPECT_TRUE(l2aVeskOrig(again, c.u.data(), 6, nullptr, kWin, nullptr)) << c.name;
    for (int i : {0, 1, 6, 7})
      EXPECT_NEAR(again[i], A[i], 1e-12 * std::max(1.0, std::fabs(A[i]))) << c.name << " " << i;
  }
}

// The same fit run through the framework: a Linear_taylor_solver with the two function objects,
// whose steps solve with the singular value decomposition, two of them or as many as asked.
void frameworkFit(double* A, const Vec& u, unsigned n, int steps = 2) {
  fw::Linear_taylor_solver solver;
  auto* f = new LineErrorOrigF(u.data(), n, nullptr, kWin, nullptr);
  solver.set_grad_funcs({new LineErrorOrigG(f, f->firstLines(), f->secondLines(), kWin, n)});
  solver.set_max_iters(steps);
  solver.set_num_dimensions(4);
  solver.set_num_equations(4 * static_cast<int>(n));
  const Vec p = solver.optimise({A[0], A[1], A[6], A[7]});
  const double fitted[9] = {p[0], p[1], 0, -p[1], p[0], 0, p[2], p[3], 1};
  std::copy(fitted, fitted + 9, A);
}

// The fit's own factorisation gives the decomposition's answer: within 1e-9 where the system is
// well conditioned (noisy lines, many of them), exactly where it is not (one correspondence, whose
// two angle rows are equal up to rounding; lines the start map already aligns, whose angle rows
// blow up). From the truth of exact lines the first step moves by rounding alone, and the fit
// ends there: the decomposition's answer after one step.
TEST(L2aVeskOrig, AgreesWithTheDecompositionStep) {
  const unsigned seed = 1234;
  // The library's seeded source, glibc's rand() on every platform: the tolerance below holds for
  // these draws, and Windows' rand() (15 bits, another sequence) would give others.
  RandomSource rng(seed);
  auto rnd = [&](double lo, double hi) { return lo + (hi - lo) * (rng.next() / 2147483648.0); };
  for (int trial = 0; trial < 30; ++trial) {
    const unsigned n = trial % 3 == 0 ? 1 : 2 + rng.next() % 40;
    double truth[9];
    similarity(truth, rnd(0.9, 1.1), rnd(-0.1, 0.1), rnd(-5, 5), rnd(-5, 5));
    Vec phi, x, y;
    for (unsigned i = 0; i < n; ++i) {
      phi.push_back(rnd(-3, 3));
      x.push_back(rnd(20, 120));
      y.push_back(rnd(20, 110));
    }
    Vec u = records(truth, phi, x, y);
    const bool exact = trial % 3 == 1;
    if (!exact)
      for (unsigned i = 0; i < n; ++i)
        record::at(u.data(), i)[record::kSecondLine + 2] += rnd(-0.5, 0.5);  // noisy second lines
    double start[9];
    if (exact)
      std::copy(truth, truth + 9, start);
    else
      similarity(start, 1, 0, 0, 0);
    double ours[9], theirs[9];
    std::copy(start, start + 9, ours);
    std::copy(start, start + 9, theirs);
    l2aVeskOrig(ours, u.data(), n, nullptr, kWin, nullptr);
    frameworkFit(theirs, u, n, exact ? 1 : 2);
    for (int i = 0; i < 9; ++i) {
      if (n == 1 || exact)
        EXPECT_EQ(ours[i], theirs[i]) << "seed " << seed << " trial " << trial << " entry " << i;
      else
        EXPECT_NEAR(ours[i], theirs[i], 1e-9)
            << "seed " << seed << " trial " << trial << " entry " << i;
    }
  }
}

// The Jacobian at consistent data holds no 0/0 or not-a-number entry.
TEST(LineErrorOrigG, FiniteWhereResidualsVanish) {
  double truth[9];
  similarity(truth, 1, 0, 2.5, -1.5);
  const Vec u = records(truth, kPhi, kX, kY);
  auto* f = new LineErrorOrigF(u.data(), 6, nullptr, kWin, nullptr);
  const LineErrorOrigG g(f, f->firstLines(), f->secondLines(), kWin, 6);
  for (const Vec& p : {Vec{1, 0, 0, 0}, Vec{1, 0, 2.5, -1.5}}) {
    cv::Mat J(24, 4, CV_64F, cv::Scalar(NAN));
    EXPECT_EQ(g(p, J, 0), 24);
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(J.at<double>(r, c))) << r << "," << c;
  }
}

// Where the map nearly aligns the lines, the angle rows keep the value they have a little further
// off (to the tables' tangents, within a few tenths of a percent there) instead of rounding
// noise divided by powers of the tiny angle.
TEST(LineErrorOrigG, AngleRowsHoldWhereTheLinesNearlyAlign) {
  double truth[9];
  similarity(truth, 1.02, 0.05, 3, -2);
  const Vec u = records(truth, kPhi, kX, kY);
  auto* f = new LineErrorOrigF(u.data(), 6, nullptr, kWin, nullptr);
  const LineErrorOrigG g(f, f->firstLines(), f->secondLines(), kWin, 6);
  auto rotatedBy = [&](double eps) {
    const Vec p = {1.02 * std::cos(0.05 + eps), 1.02 * std::sin(0.05 + eps), 3, -2};
    cv::Mat J(24, 4, CV_64F);
    g(p, J, 0);
    return J;
  };
  for (double sign : {1.0, -1.0}) {
    const cv::Mat near = rotatedBy(sign * 1e-4);
    for (double eps : {1e-11, 1e-13}) {
      const cv::Mat J = rotatedBy(sign * eps);
      for (int i = 0; i < 6; ++i)
        for (int row : {4 * i, 4 * i + 1})
          for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(J.at<double>(row, c), near.at<double>(row, c),
                        1e-2 * std::fabs(near.at<double>(row, c)))
                << "angle " << sign * eps << " row " << row << " column " << c;
    }
  }
}

TEST(LineErrorOrigG, WritesItsRowsFromTheGivenRow) {
  double truth[9];
  similarity(truth, 1.02, 0.05, 3, -2);
  const Vec u = records(truth, kPhi, kX, kY);
  auto* f = new LineErrorOrigF(u.data(), 2, nullptr, kWin, nullptr);
  const LineErrorOrigG g(f, f->firstLines(), f->secondLines(), kWin, 2);
  cv::Mat J(11, 4, CV_64F, cv::Scalar(-123));
  EXPECT_EQ(g({1, 0, 0, 0}, J, 3), 8);
  for (int c = 0; c < 4; ++c) {
    for (int r : {0, 1, 2}) EXPECT_EQ(J.at<double>(r, c), -123);
    for (int r = 3; r < 11; ++r) EXPECT_NE(J.at<double>(r, c), -123) << r;
  }
  // The translation leaves the angles alone.
  for (int r : {3, 4, 7, 8}) {
    EXPECT_EQ(J.at<double>(r, 2), 0);
    EXPECT_EQ(J.at<double>(r, 3), 0);
  }
  auto* none = new LineErrorOrigF(u.data(), 0, nullptr, kWin, nullptr);
  const LineErrorOrigG empty(none, none->firstLines(), none->secondLines(), kWin, 0);
  EXPECT_EQ(empty({1, 0, 0, 0}, J, 0), 0);
  EXPECT_EQ(J.at<double>(0, 0), -123);
}

TEST(LineErrorOrigF, ResidualsVanishAtTheTruthAndNotElsewhere) {
  double truth[9];
  similarity(truth, 1.02, 0.05, 3, -2);
  const Vec u = records(truth, kPhi, kX, kY);
  const LineErrorOrigF f(u.data(), 6, nullptr, kWin, nullptr);
  const Vec atTruth = f({truth[0], truth[1], truth[6], truth[7]});
  ASSERT_EQ(atTruth.size(), 24u);
  for (double r : atTruth) EXPECT_NEAR(r, 0, 1e-6);
  const Vec off = f({1, 0, 0, 0});
  for (size_t i = 0; i < off.size(); ++i) EXPECT_GT(off[i], 0.01) << i;
}

// The analytic Jacobian against central differences of the cost function, at random lines and
// maps away from the kinks of the absolute residuals.
TEST(LineErrorOrigG, MatchesFiniteDifferencesOfTheCost) {
  const unsigned seed = 4711;
  srand(seed);
  auto rnd = [](double lo, double hi) { return lo + (hi - lo) * (rand() / (RAND_MAX + 1.0)); };
  for (int trial = 0; trial < 20; ++trial) {
    double truth[9];
    similarity(truth, rnd(0.9, 1.1), rnd(-0.15, 0.15), rnd(-5, 5), rnd(-5, 5));
    Vec phi, x, y;
    for (int i = 0; i < 5; ++i) {
      // Normals within 1.1 of an axis keep the slopes on the fine part of the arc-tangent table.
      phi.push_back(rnd(-1.1, 1.1) + (rand() % 2) * 3.141592653589793);
      x.push_back(rnd(20, 120));
      y.push_back(rnd(20, 110));
    }
    const Vec u = records(truth, phi, x, y);
    auto* f = new LineErrorOrigF(u.data(), 5, nullptr, kWin, nullptr);
    const LineErrorOrigG g(f, f->firstLines(), f->secondLines(), kWin, 5);
    // Rotated at least 0.05 away from the truth, so no angle residual is near its kink at zero.
    const double dTheta = (rand() % 2 ? 1 : -1) * rnd(0.05, 0.1);
    const double s = rnd(0.9, 1.1), th = std::atan2(truth[1], truth[0]) + dTheta;
    const Vec p = {s * std::cos(th), s * std::sin(th), rnd(-5, 5), rnd(-5, 5)};
    cv::Mat J(20, 4, CV_64F);
    g(p, J, 0);
    const Vec r0 = (*f)(p);
    for (int c = 0; c < 4; ++c) {
      const double h = 1e-6;
      Vec pp = p, pm = p;
      pp[c] += h;
      pm[c] -= h;
      const Vec rp = (*f)(pp), rm = (*f)(pm);
      for (int r = 0; r < 20; ++r) {
        if ((r % 4) >= 2 && std::fabs(r0[r]) < 1e-3) continue;  // a position kink
        const double fd = (rp[r] - rm[r]) / (2 * h);
        // The angle residuals interpolate tables, so their differences are secant slopes.
        const double tol = (r % 4 < 2 ? 2e-3 : 1e-6) * std::fmax(1.0, std::fabs(fd));
        EXPECT_NEAR(J.at<double>(r, c), fd, tol)
            << "seed " << seed << " trial " << trial << " row " << r << " col " << c;
      }
    }
  }
}

}  // namespace
