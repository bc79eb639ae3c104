/*
 * Checks the 3 x 3 helpers on small column-major matrices whose answers are known by hand:
 * determinant, in-place inverse with its status code, scale and rotation of a similarity, and
 * cross products. Degenerate inputs such as singular, mirrored and NaN matrices fix what callers
 * get back.
 */
#include "matrix3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tracker::detail;

namespace {

// Scale 2, rotation 0.3, translation (5, 7); its determinant is the scale squared, 4.
const double kSim[9] = {
    2 * std::cos(0.3), 2 * std::sin(0.3), 0, -2 * std::sin(0.3), 2 * std::cos(0.3), 0, 5, 7, 1};
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(Matrix3, Determinant) {
  EXPECT_EQ(det3(kIdentity), 1.0);
  const double singular[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
  EXPECT_EQ(det3(singular), 0.0);
  EXPECT_NEAR(det3(kSim), 4.0, 1e-12);
}

TEST(Matrix3, Inverse) {
  struct Case {
    const char* name;
    std::vector<double> m, inverse;
    int status;
  };
  // Status 0 is a plain inverse; 1 still writes the inverse but flags a tiny (1e-18) or negative
  // (-1) determinant; 2 leaves the matrix untouched.
  const Case cases[] = {
      {"diag 2", {2, 0, 0, 0, 2, 0, 0, 0, 2}, {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5}, 0},
      {"tiny determinant", {1e-9, 0, 0, 0, 1e-9, 0, 0, 0, 1}, {1e9, 0, 0, 0, 1e9, 0, 0, 0, 1}, 1},
      {"reflection", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, {-1, 0, 0, 0, 1, 0, 0, 0, 1}, 1},
      {"singular, unchanged", {1, 4, 7, 2, 5, 8, 3, 6, 9}, {1, 4, 7, 2, 5, 8, 3, 6, 9}, 2},
  };
  for (const Case& c : cases) {
    std::vector<double> m = c.m;
    EXPECT_EQ(inv3(m.data()), c.status) << c.name;
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR(m[i], c.inverse[i], 1e-6 * std::fabs(c.inverse[i]) + 1e-15) << c.name << i;
  }
  // A general matrix times its inverse is the identity.
  double m[9] = {2, 1, 0, -1, 3, 1, 4, 0, 1}, inv[9];
  std::copy(m, m + 9, inv);
  // inv3 overwrites its argument, so m stays intact for the product below. The determinant is 11,
  // hence status 0.
  ASSERT_EQ(inv3(inv), 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += m[r + 3 * k] * inv[k + 3 * c];
      EXPECT_NEAR(s, r == c ? 1 : 0, 1e-12);
    }
  // NaN is not reported: the status is 0 and the NaN spreads to entries that were finite, so
  // callers cannot rely on the status to catch it.
  double nan[9] = {NAN, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(inv3(nan), 0);
  EXPECT_TRUE(std::isnan(nan[4]));
}

TEST(Matrix3, ScaleAndRotation) {
  EXPECT_NEAR(getScaleChange(kSim), 2.0, 1e-12);
  EXPECT_NEAR(getRotation(kSim), 0.3, 1e-12);
  EXPECT_NEAR(a2rot(kSim), 0.3, 1e-12);
  EXPECT_EQ(getScaleChange(kIdentity), 1.0);
  EXPECT_EQ(getRotation(kIdentity), 0.0);
  const double reflection[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
  // With determinant -1 the scale is NaN, not 1.
  EXPECT_TRUE(std::isnan(getScaleChange(reflection)));
}

TEST(Matrix3, CrossProducts) {
  // The lines x = 2 and y = 3; their cross product is the homogeneous meeting point (2, 3, 1).
  const double x2[3] = {1, 0, -2}, y3[3] = {0, 1, -3};
  double p[3];
  cross(p, x2, y3);
  EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{2, 3, 1}));
  // Output may alias an input.
  double u[3] = {1, 0, -2};
  cross(u, u, y3);
  EXPECT_EQ(std::vector<double>(u, u + 3), (std::vector<double>{2, 3, 1}));

  // A matrix of six columns of eleven rows, the second 3-vectors of columns 2 and 5 set.
  const unsigned rows = 11;
  std::vector<double> U(rows * 6, 0.0);
  // Columns count from 0, and block 1 starts at row 3, so column 2 begins at element 2 * 11 + 3 =
  // 25.
  U[2 * rows + 3] = 1, U[2 * rows + 4] = 0, U[2 * rows + 5] = -2;
  U[5 * rows + 3] = 0, U[5 * rows + 4] = 1, U[5 * rows + 5] = -3;
  double q[3];
  crossU(q, U.data(), 2, 5, 1, rows);
  EXPECT_EQ(std::vector<double>(q, q + 3), (std::vector<double>{2, 3, 1}));
}

}  // namespace
