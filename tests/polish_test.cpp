/*
 * Tests the search that polishes a similarity between two frames so that points of the second
 * frame fall on heavy pixels of a weight field. The cost refineFitError is checked first, by
 * itself: which pixel a point reads, the mean, and the case without points. refineA is then run on
 * single peaks, smooth blobs, a faint ramp and random fields. Many of these tests rebuild the four
 * parameters from the returned matrix and feed them to refineFitError again, so the score is
 * checked against the cost of the map handed back.
 */
#include "polish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "asa047.h"

using namespace tracker::detail;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Column-major field whose weight at 1-based (column c, row r) is 100·c + r, so every pixel is
// told apart by its value.
std::vector<double> labelledField(unsigned rows, unsigned cols) {
  std::vector<double> W(static_cast<size_t>(rows) * cols);
  // Columns and rows count from 1, as the points do, hence the - 1 in each index. The labels stay
  // distinct while there are fewer than 100 rows.
  for (unsigned c = 1; c <= cols; ++c)
    for (unsigned r = 1; r <= rows; ++r) W[(r - 1) + (c - 1) * rows] = 100.0 * c + r;
  return W;
}

// The similarity x = (a, b, tx, ty) applied to the pixel (x, y).
void similarity(const double* x, double px, double py, double* out) {
  // The matrix is (a, -b; b, a), so a = s cos(t) and b = s sin(t) for a scale s and an angle t.
  // This is the forward way, first frame to second; the cost goes back through the inverse.
  out[0] = x[0] * px - x[1] * py + x[2];
  out[1] = x[1] * px + x[0] * py + x[3];
}

// A[0], A[1], A[6] and A[7] carry a, b, tx and ty; the other entries must follow from them
// exactly.
void expectSimilarityForm(const double* A, const std::string& where) {
  EXPECT_EQ(A[2], 0.0) << where;
  EXPECT_EQ(A[5], 0.0) << where;
  EXPECT_EQ(A[8], 1.0) << where;
  EXPECT_EQ(A[3], -A[1]) << where;
  EXPECT_EQ(A[4], A[0]) << where;
}

struct Lookup {
  const char* name;
  double x[4];      // the similarity tried
  double px, py;    // the one point of the second frame
  double expected;  // the weight it reads
};
// Field of 3 rows by 4 columns, weight 100·column + row.
const Lookup kLookups[] = {
    {"inside", {1, 0, 0, 0}, 2, 3, 203},
    {"rounds half up", {1, 0, 0, 0}, 1.5, 2.49, 202},
    {"just below a half", {1, 0, 0, 0}, 1.49, 2.5, 103},
    {"rounds to column 0", {1, 0, 0, 0}, 0.4, 2, 102},
    {"rounds to a negative column", {1, 0, 0, 0}, -5, 2, 102},
    {"truncates towards zero", {1, 0, 0, 0}, -0.6, 2, 102},
    {"right of the field", {1, 0, 0, 0}, 100, 2, 402},
    {"above the field", {1, 0, 0, 0}, 2, -7, 201},
    {"below the field", {1, 0, 0, 0}, 2, 50, 203},
    {"far corner", {1, 0, 0, 0}, 1e300, 1e300, 403},
    {"not-a-number position", {1, 0, 0, 0}, kNaN, 2, 101},
    {"pulled back through the inverse", {2, 0, 1, 1}, 7, 5, 302},
    {"pulled back through a rotation", {0, 1, 0, 0}, -3, 2, 203},
    {"tiny scale sends points far out", {1e-150, 0, 0, 0}, 2, 2, 403},
    {"singular map is used as it is", {0, 0, 2, 3}, 9, 9, 203},
    {"not-a-number map", {kNaN, 0, 0, 0}, 2, 2, 101},
};

TEST(RefineFitError, ReadsRoundedClampedPixel) {
  const std::vector<double> W = labelledField(3, 4);
  // The point is pulled back, rounded and clamped to the field. With (2, 0, 1, 1), the point (7,
  // 5) comes from ((7 - 1) / 2, (5 - 1) / 2) = (3, 2) and reads 302. A map with no inverse is
  // applied forward instead: (0, 0, 2, 3) sends any finite point to (2, 3), which reads 203. A
  // position that is not a number reads the first pixel, 101.
  for (const auto& c : kLookups) {
    const double u[2] = {c.px, c.py};
    RefineContext context{W.data(), u, 3, 4, 1};
    double x[4] = {c.x[0], c.x[1], c.x[2], c.x[3]};
    // The cost is the negated weight, since the search looks for a minimum.
    EXPECT_EQ(refineFitError(x, &context), -c.expected) << c.name;
  }
}

TEST(RefineFitError, IsMinusTheMeanWeight) {
  const std::vector<double> W = labelledField(3, 4);
  // Under the identity these three points read the pixels labelled 101, 403 and 202.
  const double u[6] = {1, 1, 4, 3, 2, 2};
  RefineContext context{W.data(), u, 3, 4, 3};
  double x[4] = {1, 0, 0, 0};
  EXPECT_DOUBLE_EQ(refineFitError(x, &context), -(101.0 + 403.0 + 202.0) / 3.0);
}

TEST(RefineFitError, NoPointsIsNotANumber) {
  const std::vector<double> W = labelledField(3, 4);
  // With a count of 0 the point array may be null, so the cost must not read from it.
  RefineContext context{W.data(), nullptr, 3, 4, 0};
  double x[4] = {1, 0, 0, 0};
  EXPECT_TRUE(std::isnan(refineFitError(x, &context)));
}

TEST(RefineA, KeepsPointOnSinglePeak) {
  const unsigned rows = 480, cols = 640;
  std::vector<double> W(rows * cols, 0.0);
  const double peakX = 100, peakY = 50;
  W[(50 - 1) + (100 - 1) * rows] = 1.0;
  // Scale 1.1, a turn of 0.1 radians and a small shift. The point is put where this map sends the
  // peak, so the start is already the best map there is.
  const double x0[4] = {1.1 * std::cos(0.1), 1.1 * std::sin(0.1), 5, -3};
  double u[2];
  similarity(x0, peakX, peakY, u);
  double A[9] = {x0[0], x0[1], 0, -x0[1], x0[0], 0, x0[2], x0[3], 1};
  double score = 0;
  refineA(A, &score, u, W.data(), rows, cols, 1);
  // No mean can exceed the single weight of 1, and nearly the whole field is flat at 0, so a
  // search that let go of its start would have little to lead it back.
  EXPECT_EQ(score, 1.0);
  expectSimilarityForm(A, "peak");
  double x[4] = {A[0], A[1], A[6], A[7]};
  RefineContext context{W.data(), u, rows, cols, 1};
  EXPECT_EQ(refineFitError(x, &context), -1.0) << "the returned map pulls the point onto the peak";
}

TEST(RefineA, StartsFromFirstColumnAndReturnsSimilarity) {
  // Only (A0, A1, A6, A7) = (2, 0, 10, 20) enter: the peak is where that similarity, not the
  // sheared input, takes the point from.
  const unsigned rows = 60, cols = 50;
  std::vector<double> W(rows * cols, 0.0);
  W[(40 - 1) + (30 - 1) * rows] = 1.0;
  const double x0[4] = {2, 0, 10, 20};
  double u[2];
  // Gives (70, 100). The full sheared matrix would instead send (30, 40) to (90, 140), and pulling
  // (70, 100) back through it misses the peak.
  similarity(x0, 30, 40, u);
  double A[9] = {2, 0, 0, 0.5, 3, 0, 10, 20, 1};
  double score = 0;
  refineA(A, &score, u, W.data(), rows, cols, 1);
  EXPECT_EQ(score, 1.0);
  expectSimilarityForm(A, "sheared start");
  // A whole range of maps rounds to the peak pixel, so the parameters are only held near the
  // start.
  EXPECT_NEAR(A[0], 2, 0.5);
  EXPECT_NEAR(A[1], 0, 0.5);
}

TEST(RefineA, NoPointsGivesNotANumberScore) {
  const std::vector<double> W = labelledField(3, 4);
  double A[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double score = 0;
  // The cost is not a number at each step here; the search must still end and write a well-formed
  // similarity.
  refineA(A, &score, nullptr, W.data(), 3, 4, 0);
  EXPECT_TRUE(std::isnan(score));
  expectSimilarityForm(A, "no points");
}

TEST(RefineA, RecoversSimilarityOnSmoothField) {
  const unsigned seed = 4711;
  srand(seed);
  const unsigned rows = 240, cols = 320;
  for (int rep = 0; rep < 5; ++rep) {
    const std::string where = "seed " + std::to_string(seed) + " rep " + std::to_string(rep);
    // Blobs of weight around a few first-frame points.
    std::vector<double> px(12), py(12);
    for (size_t k = 0; k < px.size(); ++k) {
      // Centres lie at x from 60 to 260 and y from 40 to 200, well inside the 320 x 240 field, so
      // the blobs are not cut off at its border.
      px[k] = 60 + 200.0 * rand() / RAND_MAX;
      py[k] = 40 + 160.0 * rand() / RAND_MAX;
    }
    std::vector<double> W(rows * cols);
    for (unsigned c = 1; c <= cols; ++c)
      for (unsigned r = 1; r <= rows; ++r) {
        double w = 0;
        for (size_t k = 0; k < px.size(); ++k) {
          const double d2 = (c - px[k]) * (c - px[k]) + (r - py[k]) * (r - py[k]);
          // Taking the largest blob rather than the sum keeps weights at 1 or below even where
          // blobs overlap, so the score has a known ceiling.
          w = std::max(w, std::exp(-d2 / (2 * 4.0 * 4.0)));
        }
        W[(r - 1) + (c - 1) * rows] = w;
      }
    // The true map turns by up to 0.1 radians either way, scales by 0.9 to 1.1 and shifts by up to
    // 10 pixels along each axis.
    const double angle = 0.2 * rand() / RAND_MAX - 0.1;
    const double scale = 0.9 + 0.2 * rand() / RAND_MAX;
    const double truth[4] = {scale * std::cos(angle), scale * std::sin(angle),
                             20.0 * rand() / RAND_MAX - 10, 20.0 * rand() / RAND_MAX - 10};
    std::vector<double> u(2 * px.size());
    for (size_t k = 0; k < px.size(); ++k) similarity(truth, px[k], py[k], &u[2 * k]);
    // The start is the truth with a made 1% larger and the shift off by (2, -1.5). At (160, 120)
    // with a near 1, that puts the point off by about (3.6, -0.3), still within reach of a blob of
    // width 4.
    const double start[9] = {truth[0] * 1.01, truth[1],       0, -truth[1], truth[0] * 1.01, 0,
                             truth[2] + 2,    truth[3] - 1.5, 1};
    double A[9];
    std::copy(start, start + 9, A);
    double score = 0;
    refineA(A, &score, u.data(), W.data(), rows, cols, static_cast<unsigned>(px.size()));
    expectSimilarityForm(A, where);
    // A weight of exp(-d2 / 32) stays above 0.9 up to a distance of about 1.8 pixels. Rounding to
    // a pixel costs little: at half a pixel on both axes the weight is still 0.98.
    EXPECT_GT(score, 0.9) << where;
    // The refined map takes the blob centres close to their points, much closer than the start.
    auto meanError = [&](const double* M, double* worst) {
      const double x[4] = {M[0], M[1], M[6], M[7]};
      double sum = 0;
      *worst = 0;
      for (size_t k = 0; k < px.size(); ++k) {
        double q[2];
        similarity(x, px[k], py[k], q);
        const double e = std::hypot(q[0] - u[2 * k], q[1] - u[2 * k + 1]);
        sum += e;
        *worst = std::max(*worst, e);
      }
      return sum / px.size();
    };
    double worst = 0, worstStart = 0;
    const double error = meanError(A, &worst), errorStart = meanError(start, &worstStart);
    EXPECT_LT(error, 1.0) << where;
    EXPECT_LT(worst, 2.0) << where;
    // An absolute bound alone could be met by a start that was already close; this one demands
    // real progress.
    EXPECT_LT(error, 0.5 * errorStart) << where;
  }
}

TEST(RefineA, ScoreMatchesReturnedMapWhenRestartsRunOut) {
  // A faint ramp over a wide field and points at every sub-pixel offset: every convergence test
  // passes, and a probe always finds a lower cost, so the search ends by its restart limit.
  const unsigned rows = 10, cols = 4000, N = 2000;
  std::vector<double> W(rows * cols);
  for (unsigned c = 1; c <= cols; ++c)
    for (unsigned r = 1; r <= rows; ++r) W[(r - 1) + (c - 1) * rows] = 1e-6 * c;
  std::vector<double> u;
  // The points run along row 5 from x = 1 to just below 2 in steps of 1 / 2000, so a tiny shift
  // moves some of them across a rounding border and changes the cost.
  for (unsigned k = 0; k < N; ++k) u.insert(u.end(), {1 + k / double(N), 5});
  RefineContext context{W.data(), u.data(), rows, cols, N};

  // The same search as refineA's, to show that this case does end by the restart limit.
  double start[4] = {1, 0, 0, 0}, best[4], value;
  // Start, steps, tolerance and limits have to equal those refineA uses, or the two searches would
  // part ways and the asserts below would prove nothing about it.
  const double step[4] = {0.1, 0.1, 1.0, 1.0};
  int evals, restarts, fault;
  nelmin(refineFitError, 4, start, best, &value, 1e-5, step, 10, 1000, &evals, &restarts, &fault,
         &context);
  ASSERT_EQ(restarts, 4);
  ASSERT_EQ(fault, 2);

  double A[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double score = 0;
  refineA(A, &score, u.data(), W.data(), rows, cols, N);
  double x[4] = {A[0], A[1], A[6], A[7]};
  // Equal parameters show that refineA followed the same path, and so ended by the restart limit
  // as well.
  EXPECT_EQ(x[0], best[0]);
  EXPECT_EQ(x[2], best[2]);
  // The score has to belong to the map handed back, even when the search stops without settling.
  EXPECT_EQ(score, -refineFitError(x, &context));
}

TEST(RefineA, ScoreIsMeanWeightUnderReturnedMapAndNoWorseThanStart) {
  const unsigned seed = 1234;
  srand(seed);
  for (int rep = 0; rep < 40; ++rep) {
    const std::string where = "seed " + std::to_string(seed) + " rep " + std::to_string(rep);
    // N is at least 1 here, because a score that is not a number would fail the comparisons below.
    const unsigned rows = 5 + rand() % 40, cols = 5 + rand() % 40, N = 1 + rand() % 30;
    std::vector<double> W(rows * cols);
    // Whole weights from 0 to 7 make the cost a staircase with flat steps, a hard case for the
    // search, while their sums stay exact.
    for (double& w : W) w = static_cast<double>(rand() % 8);
    std::vector<double> u(2 * N);
    for (double& v : u) v = 60.0 * rand() / RAND_MAX - 10;
    const double angle = 0.6 * rand() / RAND_MAX - 0.3;
    const double x0[4] = {std::cos(angle), std::sin(angle), 6.0 * rand() / RAND_MAX - 3,
                          6.0 * rand() / RAND_MAX - 3};
    double A[9] = {x0[0], x0[1], 0, -x0[1], x0[0], 0, x0[2], x0[3], 1};
    double score = 0;
    refineA(A, &score, u.data(), W.data(), rows, cols, N);
    RefineContext context{W.data(), u.data(), rows, cols, N};
    double x[4] = {A[0], A[1], A[6], A[7]};
    double start[4] = {x0[0], x0[1], x0[2], x0[3]};
    expectSimilarityForm(A, where);
    EXPECT_EQ(score, -refineFitError(x, &context)) << where;
    EXPECT_GE(score, -refineFitError(start, &context)) << where;
    // Clamping makes each point read a pixel of the field, so the mean cannot leave the range of
    // its weights.
    EXPECT_GE(score, *std::min_element(W.begin(), W.end())) << where;
    EXPECT_LE(score, *std::max_element(W.begin(), W.end())) << where;
  }
}

}  // namespace
