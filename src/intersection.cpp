#include "intersection.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "portable.h"

namespace tracker::detail {

// Both polygons are snapped onto one 64-bit integer grid so that every decision (do two edges
// cross, on which side of an edge does a vertex lie) is exact; only crossing positions use floating
// point. The low bits of the grid coordinates are forced so that no vertex of one polygon can lie
// on an edge of the other: bit 1 tells the polygons apart and bit 0 of x alternates along each
// polygon.

namespace {

struct ipoint {
  std::int64_t x;
  std::int64_t y;
};

struct rng {
  std::int64_t mn;
  std::int64_t mx;
};

struct vertex {
  ipoint ip;
  rng rx;
  rng ry;
  std::int16_t in;
};

using wide = Int128;

struct box {
  point min;
  point max;
};

constexpr double gamut = 500000000.0;
constexpr double mid = gamut / 2;

// Polygons up to this many vertices (the windows of the evidence score among them) are worked on
// in fixed arrays, so that the score allocates nothing.
constexpr int kFixedVertices = 8;

}  // namespace

static void bd(double* X, double y) { *X = y > *X ? *X : y; }

static void bu(double* X, double y) { *X = *X > y ? *X : y; }

static void range(box* B, const point* x, int c) {
  while (c-- > 0) {
    bd(&B->min.x, x[c].x);
    bu(&B->max.x, x[c].x);
    bd(&B->min.y, x[c].y);
    bu(&B->max.y, x[c].y);
  }
}

static std::int64_t snap(double v, double lo, double scl, double mid) {
  return static_cast<std::int64_t>((v - lo) * scl - mid) & ~std::int64_t{7};
}

static rng extent(std::int64_t p, std::int64_t q) { return p < q ? rng{p, q} : rng{q, p}; }

static void fit(const point* x, int cx, vertex* ix, int fudge, double sclx, double scly, double mid,
                box B) {
  for (int c = cx - 1; c >= 0; --c) {
    ix[c].ip.x = snap(x[c].x, B.min.x, sclx, mid) | fudge | (c & 1);
    ix[c].ip.y = snap(x[c].y, B.min.y, scly, mid) | fudge;
  }
  // Keeps the closing edge of an odd polygon off the other polygon's vertices too.
  if (cx & 1) ix[0].ip.y += 1;
  ix[cx].ip = ix[0].ip;
  for (int c = cx - 1; c >= 0; --c) {
    ix[c].rx = extent(ix[c].ip.x, ix[c + 1].ip.x);
    ix[c].ry = extent(ix[c].ip.y, ix[c + 1].ip.y);
    ix[c].in = 0;
  }
}

// Twice the signed area of the triangle a, p, q; positive when it turns counter-clockwise.
static std::int64_t area(ipoint a, ipoint p, ipoint q) {
  return p.x * q.y - p.y * q.x + a.y * (q.x - p.x) + a.x * (p.y - q.y);
}

static int ovl(rng p, rng q) { return p.mn < q.mx && q.mn < p.mx ? 1 : 0; }

// Signed trapezoid under the segment f -> t, weighted by w. The sum is kept in 128 bits: a
// polygon that winds many times weights its edges beyond the range of 64 bits.
static void cntrib(wide* s, ipoint f, ipoint t, std::int64_t w) {
  *s += static_cast<wide>(t.x - f.x) * w * (t.y + f.y) / 2;
}

static ipoint along(ipoint f, ipoint t, double r) {
  return {static_cast<std::int64_t>(f.x + r * (t.x - f.x)),
          static_cast<std::int64_t>(f.y + r * (t.y - f.y))};
}

// Edge a -> b crosses edge c -> d: adds the partial edges from the crossing and records the
// crossing on both edges for the winding counts of inness.
static void int_cross(wide* s, vertex* a, const vertex* b, vertex* c, const vertex* d, double a1,
                      double a2, double a3, double a4) {
  const double r1 = a1 / (a1 + a2);
  cntrib(s, along(a->ip, b->ip, r1), b->ip, 1);
  const double r2 = a3 / (a3 + a4);
  cntrib(s, d->ip, along(c->ip, d->ip, r2), 1);
  a->in += 1;
  c->in -= 1;
}

// Whole edges of P, weighted by how often they lie inside Q: the winding number of P's first vertex
// with respect to Q, kept up to date along P by the crossings recorded on its edges.
static void inness(wide* s, const vertex* P, int cP, const vertex* Q, int cQ) {
  std::int64_t ss = 0;
  const ipoint p = P[0].ip;
  for (int c = cQ - 1; c >= 0; --c) {
    if (Q[c].rx.mn < p.x && p.x < Q[c].rx.mx) {
      const bool sgn = area(p, Q[c].ip, Q[c + 1].ip) > 0;
      const bool rightward = Q[c].ip.x < Q[c + 1].ip.x;
      if (sgn && rightward) {
        ss -= 1;
      } else if (!sgn && !rightward) {
        ss += 1;
      }
    }
  }
  for (int j = 0; j < cP; ++j) {
    if (ss != 0) cntrib(s, P[j].ip, P[j + 1].ip, ss);
    ss += P[j].in;
  }
}

static bool allFinite(const point* x, int c) {
  for (int i = 0; i < c; ++i) {
    if (!std::isfinite(x[i].x) || !std::isfinite(x[i].y)) return false;
  }
  return true;
}

// The n + 1 working vertices of a polygon: the fixed array when they fit, else the heap.
static vertex* workArray(vertex* fixed, std::vector<vertex>& heap, int n) {
  if (n <= kFixedVertices) return fixed;
  heap.resize(n + 1);
  return heap.data();
}

double intersectionArea(int na, const point* a, int nb, const point* b) {
  wide s = 0;
  constexpr double big = std::numeric_limits<double>::max();
  box B = {{big, big}, {-big, -big}};
  if (na < 3 || nb < 3) return 0;
  // Nothing may reach the integer conversions unless the grid is finite.
  if (!allFinite(a, na) || !allFinite(b, nb)) return std::numeric_limits<double>::quiet_NaN();

  range(&B, a, na);
  range(&B, b, nb);
  const double rngx = B.max.x - B.min.x;
  const double rngy = B.max.y - B.min.y;
  if (rngx == 0 || rngy == 0) return 0;
  const double sclx = gamut / rngx;
  const double scly = gamut / rngy;
  if (!std::isfinite(rngx) || !std::isfinite(rngy) || !std::isfinite(sclx) ||
      !std::isfinite(scly)) {
    return std::numeric_limits<double>::quiet_NaN();
  }

  vertex fixedA[kFixedVertices + 1] = {}, fixedB[kFixedVertices + 1] = {};
  std::vector<vertex> heapA, heapB;
  vertex* ipa = workArray(fixedA, heapA, na);
  vertex* ipb = workArray(fixedB, heapB, nb);
  fit(a, na, ipa, 0, sclx, scly, mid, B);
  fit(b, nb, ipb, 2, sclx, scly, mid, B);

  for (int j = 0; j < na; ++j) {
    for (int k = 0; k < nb; ++k) {
      if (!ovl(ipa[j].rx, ipb[k].rx) || !ovl(ipa[j].ry, ipb[k].ry)) continue;
      const std::int64_t a1 = -area(ipa[j].ip, ipb[k].ip, ipb[k + 1].ip);
      const std::int64_t a2 = area(ipa[j + 1].ip, ipb[k].ip, ipb[k + 1].ip);
      const bool o = a1 < 0;
      if ((a2 < 0) != o) continue;
      const std::int64_t a3 = area(ipb[k].ip, ipa[j].ip, ipa[j + 1].ip);
      const std::int64_t a4 = -area(ipb[k + 1].ip, ipa[j].ip, ipa[j + 1].ip);
      if ((a3 < 0) != (a4 < 0)) continue;
      if (o) {
        int_cross(&s, &ipa[j], &ipa[j + 1], &ipb[k], &ipb[k + 1], static_cast<double>(a1),
                  static_cast<double>(a2), static_cast<double>(a3), static_cast<double>(a4));
      } else {
        int_cross(&s, &ipb[k], &ipb[k + 1], &ipa[j], &ipa[j + 1], static_cast<double>(a3),
                  static_cast<double>(a4), static_cast<double>(a1), static_cast<double>(a2));
      }
    }
  }
  inness(&s, ipa, na, ipb, nb);
  inness(&s, ipb, nb, ipa, na);

  // One division by the joint scale, whose rounding polyOverlap's whole numbers depend on; one
  // scale at a time only where the product of extreme but finite boxes leaves the double range.
  const double ascale = sclx * scly;
  if (std::isfinite(ascale) && ascale != 0) return static_cast<double>(s) / ascale;
  return static_cast<double>(s) / sclx / scly;
}

}  // namespace tracker::detail
