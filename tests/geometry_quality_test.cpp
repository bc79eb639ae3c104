#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry.h"

using namespace tracker::detail;

namespace {

using Vec = std::vector<double>;

const unsigned M = 6, N = 8;  // rows, cols
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

size_t at(unsigned x, unsigned y) { return (y - 1) + (x - 1) * M; }

// Q(x, y) = x + 10 y: bilinear interpolation reproduces it exactly.
Vec ramp() {
  Vec q(M * N);
  for (unsigned x = 1; x <= N; ++x)
    for (unsigned y = 1; y <= M; ++y) q[at(x, y)] = x + 10.0 * y;
  return q;
}

struct Frame {
  Vec old = ramp(), strength = Vec(M * N, 0.0), direction = Vec(M * N, 0.0);
  std::vector<unsigned> points;  // 4 per point; rows 3 and 4 are not read
  Vec lines;

  void add(unsigned x, unsigned y, double a, double b) {
    points.insert(points.end(), {x, y, 0, 0});
    lines.insert(lines.end(), {a, b, 0});
  }
  Vec update(const double* A, double dec) const {
    Vec out(M * N, -1.0);
    updatePtQuality(out.data(), old.data(), points.data(), lines.data(), A, dec, strength.data(),
                    direction.data(), M, N, static_cast<unsigned>(points.size() / 4));
    return out;
  }
};

TEST(PtQualityCarry, MapsThePlaneBack) {
  struct Case {
    const char* name;
    double A[9];
    double dec;
    double dx, dy;  // where the map sends each pixel back to, as an offset
  };
  const Case cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 0, 0},
      {"identity, half decay", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.5, 0, 0},
      {"sub-pixel shift", {1, 0, 0, 0, 1, 0, -0.25, -0.5, 1}, 1, 0.25, 0.5},
      {"whole-pixel shift", {1, 0, 0, 0, 1, 0, 2, -1, 1}, 2, -2, 1},
  };
  for (const Case& c : cases) {
    const Vec q = Frame().update(c.A, c.dec);
    for (unsigned x = 1; x <= N; ++x)
      for (unsigned y = 1; y <= M; ++y) {
        const double xb = x + c.dx, yb = y + c.dy;
        // The upper ends are strict: with the identity the last row and column receive 0.
        const bool inside = xb >= 1 && xb < N && yb >= 1 && yb < M;
        const double want = inside ? c.dec * (xb + 10 * yb) : 0.0;
        EXPECT_NEAR(q[at(x, y)], want, 1e-12) << c.name << " at " << x << "," << y;
      }
  }
}

TEST(PtQualityCarry, DegenerateMapsGiveZerosOrTheMapItself) {
  const double far[9] = {1, 0, 0, 0, 1, 0, 1e3, -1e3, 1};
  const double huge[9] = {1, 0, 0, 0, 1, 0, 1e300, 1e300, 1};
  const double undefined[9] = {1, 0, 0, 0, NAN, 0, 0, 0, 1};
  Frame f;
  f.add(3, 3, 1, 0);
  f.strength.assign(M * N, 5.0);
  for (const double* A : {far, huge, undefined}) EXPECT_EQ(f.update(A, 1), Vec(M * N, 0.0));

  // Determinant exactly 0: the copy stays as it is, so every pixel is carried from (3, 2).
  const double singular[9] = {0, 0, 0, 0, 0, 0, 3, 2, 1};
  EXPECT_EQ(Frame().update(singular, 0.5), Vec(M * N, 0.5 * (3 + 10 * 2)));
}

TEST(PtQualityEvidence, AgreementWeightsTheStrength) {
  const double pi = std::acos(-1.0);
  struct Case {
    const char* name;
    double a, b, phi, strength, want;
  };
  // Point at (4, 3), identity map, decay 0.5: carried 0.5 * 34 = 17 there, candidate
  // 17 + agreement * strength.
  const Case cases[] = {
      {"normal along the evidence", 1, 0, 0, 2, 19},
      {"normal at a quarter turn", 0, 1, 0, 2, 18},
      {"normal opposite: carried value stays", -1, 0, 0, 2, 17},
      {"agreement after the direction", 0.6, 0.8, std::atan2(0.8, 0.6), 3, 20},
      {"opposite by the direction", 0, 1, -pi / 2, 2, 17},
  };
  for (const Case& c : cases) {
    Frame f;
    f.add(4, 3, c.a, c.b);
    f.strength[at(4, 3)] = c.strength;
    f.direction[at(4, 3)] = c.phi;
    const Vec q = f.update(kIdentity, 0.5);
    EXPECT_NEAR(q[at(4, 3)], c.want, 1e-12) << c.name;
    EXPECT_EQ(q[at(5, 3)], 0.5 * 35) << c.name;
  }
}

TEST(PtQualityEvidence, NormalIsTurnedByTheRotation) {
  // A rotation by 0.3 about (5, 4): the point stays on its pixel and its normal (1, 0) turns to
  // the direction 0.3.
  const double r = 0.3, c = std::cos(r), s = std::sin(r);
  const double A[9] = {c, s, 0, -s, c, 0, 5 - (c * 5 - s * 4), 4 - (s * 5 + c * 4), 1};
  for (const double phi : {0.3, 0.3 + std::acos(-1.0)}) {
    Frame f;
    f.old.assign(M * N, 0.0);
    f.add(5, 4, 1, 0);
    f.strength[at(5, 4)] = 2;
    f.direction[at(5, 4)] = phi;
    EXPECT_NEAR(f.update(A, 1)[at(5, 4)], phi == 0.3 ? 2 : 0, 1e-12) << phi;
  }
}

TEST(PtQualityEvidence, LandingPixelAndMaxima) {
  struct Case {
    const char* name;
    double tx;
    unsigned x;        // the point's column; row 2
    unsigned landsOn;  // 0 when skipped
  };
  // x' = x + tx, rounded with halves up; 0.4 gives column 0, N + 0.49 column N.
  const Case cases[] = {
      {"x' = 0.4 is skipped", -0.6, 1, 0},
      {"x' = 0.5 lands on 1", -0.5, 1, 1},
      {"x' = N + 0.49 lands on N", 0.49, N, N},
      {"x' = N + 0.5 is skipped", 0.5, N, 0},
  };
  for (const Case& c : cases) {
    Frame f;
    f.old.assign(M * N, 0.0);
    f.strength.assign(M * N, 1.0);
    f.add(c.x, 2, 1, 0);
    const double A[9] = {1, 0, 0, 0, 1, 0, c.tx, 0, 1};
    const Vec q = f.update(A, 1);
    double sum = 0;
    for (double v : q) sum += v;
    EXPECT_EQ(sum, c.landsOn ? 1.0 : 0.0) << c.name;
    if (c.landsOn) {
      EXPECT_EQ(q[at(c.landsOn, 2)], 1.0) << c.name;
    }
  }

  // Several points on one pixel leave the largest candidate.
  Frame f;
  f.old.assign(M * N, 0.0);
  f.strength[at(3, 3)] = 4;
  f.add(3, 3, 0, 1);   // quarter turn: 2
  f.add(3, 3, 1, 0);   // along: 4
  f.add(3, 3, -1, 0);  // opposite: 0
  EXPECT_EQ(f.update(kIdentity, 1)[at(3, 3)], 4.0);
}

}  // namespace
