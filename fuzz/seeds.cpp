// Writes the seed corpora of the gateway fuzzers: a few valid calls per gateway, in the fuzzers'
// byte format, so that fuzzing starts inside the algorithms rather than at the argument checks.
// Usage: fuzz_seeds OUTDIR [MODULEDIR]: one folder per gateway below OUTDIR; with MODULEDIR, each
// seed is also called on the gateway's module there, when it is built.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "format.h"

namespace {

using fuzz::array;
using fuzz::Node;
using fuzz::scalar;
using fuzz::structOf;

const double kPi = 3.141592653589793;

// A grey image with a bright disc, a vertical step and a little texture, column-major. Whole
// grey levels keep the seeds short (one byte per pixel).
std::vector<double> image(unsigned rows, unsigned cols, double shiftX) {
  std::vector<double> v(rows * cols);
  for (unsigned c = 0; c < cols; ++c)
    for (unsigned r = 0; r < rows; ++r) {
      // Coordinates count from 1. Subtracting shiftX moves the pattern right: in 15 columns a
      // shift of 2 takes the disc's centre from x = 7.5 to 9.5. The texture below uses r and c, so
      // it stays in place.
      const double x = c + 1 - shiftX, y = r + 1;
      const double dx = x - cols / 2.0, dy = y - rows / 2.0;
      // The sum is at most 20 + 120 + 50 + 4 = 194, below 208, the first whole number that no
      // longer fits the format's one-byte values. A fractional shift still gives whole levels, as
      // x only enters comparisons.
      v[r + c * rows] = 20 + (dx * dx + dy * dy < rows * cols / 10.0 ? 120 : 0) +
                        (x > cols * 0.75 ? 50 : 0) + (r * 7 + c * 3) % 5;
    }
  return v;
}

// Central differences clamped at the border: close enough to a real gradient structure.
Node gradient(const std::vector<double>& img, unsigned rows, unsigned cols) {
  std::vector<double> gx(img.size()), gy(img.size()), m(img.size()), a(img.size());
  // The parameters are int on purpose: r - 1 at r = 0 wraps in unsigned arithmetic and arrives
  // here as -1, which the clamp turns into 0. With unsigned parameters the lower test could never
  // hold.
  auto at = [&](int r, int c) {
    r = r < 0 ? 0 : r >= static_cast<int>(rows) ? rows - 1 : r;
    c = c < 0 ? 0 : c >= static_cast<int>(cols) ? cols - 1 : c;
    return img[r + c * rows];
  };
  for (unsigned c = 0; c < cols; ++c)
    for (unsigned r = 0; r < rows; ++r) {
      const size_t i = r + c * rows;
      // At a border one of the two samples is the pixel itself, so the result there is half the
      // one-sided difference.
      gx[i] = (at(r, c + 1) - at(r, c - 1)) * 0.5;
      gy[i] = (at(r + 1, c) - at(r - 1, c)) * 0.5;
      m[i] = std::sqrt(gx[i] * gx[i] + gy[i] * gy[i]);
      // Radians; a flat pixel gets atan2(0, 0) = 0.
      a[i] = std::atan2(gy[i], gx[i]);
    }
  // The format stores a field name as an index into its table of 16 names, so a new field here
  // must be in that table.
  return structOf({{"x", array(fuzz::kDouble, {rows, cols}, gx)},
                   {"y", array(fuzz::kDouble, {rows, cols}, gy)},
                   {"m", array(fuzz::kDouble, {rows, cols}, m)},
                   {"a", array(fuzz::kDouble, {rows, cols}, a)}});
}

// A 4 x n point array: previous (x, y), then current (x, y) moved by (dx, dy).
Node points(const std::vector<std::pair<unsigned, unsigned>>& xy, int dx, int dy) {
  std::vector<double> v;
  for (const auto& p : xy) {
    // The sums are made in int so that a negative dx or dy works: (8, 3) moved by (2, 0) gives the
    // column 8, 3, 10, 3. The uint32 class would saturate a negative result to 0.
    v.insert(v.end(), {double(p.first), double(p.second), double(int(p.first) + dx),
                       double(int(p.second) + dy)});
  }
  return array(fuzz::kUint32, {4, unsigned(xy.size())}, v);
}

Node similarity(double scale, double angle, double tx, double ty) {
  // Values are listed column by column, so the matrix reads (a, -b, tx), (b, a, ty), (0, 0, 1) by
  // rows and maps p to scale * R(angle) * p + t.
  const double a = scale * std::cos(angle), b = scale * std::sin(angle);
  return array(fuzz::kDouble, {3, 3}, {a, b, 0, -b, a, 0, tx, ty, 1});
}

// The corners run around the box, one column each: (x0, y0), (x1, y0), (x1, y1), (x0, y1).
// Swapping two neighbours would make the outline cross itself.
Node window(double x0, double y0, double x1, double y1) {
  return array(fuzz::kDouble, {2, 4}, {x0, y0, x1, y0, x1, y1, x0, y1});
}

Node logicalScalar(bool v) { return array(fuzz::kLogical, {1, 1}, {v ? 1.0 : 0.0}); }

// Normalised lines through (x, y) with normal direction t, as 3 x n.
std::vector<double> lineThrough(double x, double y, double t) {
  // The normal has unit length, so a * px + b * py + c is the signed distance of (px, py) from the
  // line. For (5, 3) and t = 0 the result is (1, 0, -5), the line x = 5.
  const double a = std::cos(t), b = std::sin(t);
  return {a, b, -(a * x + b * y)};
}

// The normalised line l = (n, c) of the first frame in the second frame under the similarity
// p' = s R p + t: (R n, s c - (R n).t).
std::vector<double> mapLine(const std::vector<double>& l, double scale, double angle, double tx,
                            double ty) {
  const double ca = std::cos(angle), sa = std::sin(angle);
  // Rotating keeps the normal at unit length, so only the offset takes the scale. With scale 1,
  // angle 0 and tx = 2, the line (1, 0, -5) becomes (1, 0, -7), that is x = 7.
  const double na = ca * l[0] - sa * l[1], nb = sa * l[0] + ca * l[1];
  return {na, nb, scale * l[2] - (na * tx + nb * ty)};
}

std::vector<std::vector<uint8_t>> slopeField() {
  std::vector<std::vector<uint8_t>> s;
  const std::vector<double> img = image(16, 16, 0);
  s.push_back(fuzz::encode(1, {array(fuzz::kDouble, {16, 16}, img)}));
  s.push_back(fuzz::encode(
      1, {array(fuzz::kDouble, {16, 16}, img), array(fuzz::kDouble, {1, 4}, {1, 1, 16, 16})}));
  s.push_back(fuzz::encode(
      1, {array(fuzz::kDouble, {16, 16}, img), array(fuzz::kDouble, {1, 4}, {3, 2, 10, 12})}));
  // Unequal sides, so that rows and columns taken for each other do not go unnoticed as they could
  // on a square image.
  s.push_back(fuzz::encode(1, {array(fuzz::kDouble, {9, 20}, image(9, 20, 0))}));
  s.push_back(fuzz::encode(1, {array(fuzz::kDouble, {2, 2}, {0, 1, 2, 3})}));
  return s;
}

std::vector<std::vector<uint8_t>> freeTrace() {
  const std::vector<double> img = image(16, 16, 0);
  const Node gr = gradient(img, 16, 16);
  // The points (1, 1) and (16, 16) sit on the image's corners, where a trace has neighbours on two
  // sides only. With no shift, previous and current positions are equal.
  const Node pts = points({{5, 5}, {8, 3}, {12, 9}, {1, 1}, {16, 16}, {13, 2}}, 0, 0);
  // The third call passes a 4 x 0 array, a valid call with no points at all.
  return {fuzz::encode(2, {pts, gr, scalar(2)}), fuzz::encode(2, {pts, gr, scalar(1)}),
          fuzz::encode(2, {array(fuzz::kUint32, {4, 0}), gr, scalar(2)}),
          fuzz::encode(1, {points({{3, 4}, {10, 10}}, 0, 0), gr, scalar(0.5)})};
}

std::vector<std::vector<uint8_t>> steeredTrace() {
  std::vector<std::vector<uint8_t>> s;
  // The images are passed flattened, so their pixel count has to be a size the dims can hold: 15 x
  // 15 = 225 fits a dim byte as it is, while from 250 up only six sizes exist.
  const unsigned rows = 15, cols = 15;
  // The second image is shifted by 2 pixels, the same motion as the points' (2, 0) and the first
  // call's similarity, so that call is consistent throughout.
  const std::vector<double> oldImg = image(rows, cols, 0), newImg = image(rows, cols, 2);
  const Node grOld = gradient(oldImg, rows, cols), grNew = gradient(newImg, rows, cols);
  // Appearance on a 0..1 scale, where the similarity measure is meant to work.
  std::vector<double> oldLook(oldImg), newLook(newImg);
  // The levels end at 194 / 200 = 0.97 at most. The scaling works on copies, as the gradients
  // above belong to the unscaled images.
  for (double& v : oldLook) v /= 200;
  for (double& v : newLook) v /= 200;
  const Node imOld = array(fuzz::kDouble, {1, rows * cols}, oldLook);
  const Node imNew = array(fuzz::kDouble, {1, rows * cols}, newLook);
  const Node pts = points({{5, 8}, {8, 4}, {11, 7}, {12, 12}, {2, 2}}, 2, 0);
  s.push_back(fuzz::encode(2, {pts, grOld, grNew, imOld, imNew, similarity(1, 0, 2, 0), scalar(2),
                               logicalScalar(false)}));
  // Here the similarity also turns by 0.1 radians while the points are only shifted, so the
  // prediction and the points differ a little.
  s.push_back(fuzz::encode(2, {pts, grOld, grNew, imOld, imNew, similarity(1, 0.1, 2, 0), scalar(1),
                               logicalScalar(true)}));
  // Three channels: the grey values, their square and a constant.
  std::vector<double> old3, new3;
  for (size_t i = 0; i < oldLook.size(); ++i) {
    // One pixel's three channels are appended together, which makes each pixel a column of the
    // column-major 3 x 225 array.
    old3.insert(old3.end(), {oldLook[i], oldLook[i] * oldLook[i], 0.5});
    new3.insert(new3.end(), {newLook[i], newLook[i] * newLook[i], 0.5});
  }
  s.push_back(fuzz::encode(2, {pts, grOld, grNew, array(fuzz::kDouble, {3, rows * cols}, old3),
                               array(fuzz::kDouble, {3, rows * cols}, new3), similarity(1, 0, 0, 0),
                               scalar(1.5), logicalScalar(false)}));
  return s;
}

std::vector<std::vector<uint8_t>> borderSegments() {
  const unsigned rows = 16, cols = 16;
  const Node gr = gradient(image(rows, cols, 0), rows, cols);
  std::vector<double> border(rows * cols, 0);
  // Index 11 is x = 12, the last column before the step, which begins where x > 16 * 0.75 = 12.
  for (unsigned r = 2; r < 14; ++r) border[r + 11 * rows] = 1;            // the vertical step
  // Runs from row 4, column 3 to row 11, column 10 (from 0), where it touches the vertical run in
  // column 11, so the border has a junction.
  for (unsigned k = 0; k < 8; ++k) border[(4 + k) + (3 + k) * rows] = 1;  // a diagonal
  std::vector<double> one(rows * cols, 0);
  one[5 + 5 * rows] = 1;
  // The full border is called with two outputs and with one; then come a lone pixel and an array
  // without values, which encodes as all zeros.
  return {fuzz::encode(2, {array(fuzz::kLogical, {rows, cols}, border), gr}),
          fuzz::encode(1, {array(fuzz::kLogical, {rows, cols}, border), gr}),
          fuzz::encode(2, {array(fuzz::kLogical, {rows, cols}, one), gr}),
          fuzz::encode(2, {array(fuzz::kLogical, {rows, cols}), gr})};
}

// Line correspondences of a known similarity, their evidence images and windows.
std::vector<Node> evidCall(unsigned n, double repair, bool verbose) {
  const double scale = 1.05, angle = 0.08, tx = 1.5, ty = -1;
  const unsigned nr = 32, nc = 32;
  std::vector<double> u, second;
  for (unsigned i = 0; i < n; ++i) {
    // Normals turn by 0.77 pi from line to line, so directions are well spread, and the remainders
    // keep x in 8..24 and y in 7..25, inside the 32 x 32 image.
    const double t = i * kPi * 0.77, x = 8 + (i * 5) % 17, y = 7 + (i * 11) % 19;
    const std::vector<double> l1 = lineThrough(x, y, t);
    const std::vector<double> l2 = mapLine(l1, scale, angle, tx, ty);
    u.insert(u.end(), l1.begin(), l1.end());
    u.insert(u.end(), l2.begin(), l2.end());
    // Completes the 13 values of a correspondence: 3 for each of the two lines, then these 7,
    // ending in its number counted from 1. The {13, n} below depends on this count.
    u.insert(u.end(), {x, y, 1, 0, 0, 0, double(i + 1)});
    second.insert(second.end(), l2.begin(), l2.end());
  }
  // Evidence: closeness to the nearest second-frame line, and that line's normal direction.
  std::vector<double> dist(nr * nc), ang(nr * nc);
  for (unsigned c = 0; c < nc; ++c)
    for (unsigned r = 0; r < nr; ++r) {
      // With no lines (n = 0) best stays at 1e9, so the exponential below is 0 everywhere and the
      // direction 0: valid evidence images that support nothing.
      double best = 1e9, dir = 0;
      for (unsigned i = 0; i < n; ++i) {
        const double* l = &second[3 * i];
        // The lines have unit normals, so this is the distance in pixels from the pixel at (c + 1,
        // r + 1).
        const double d = std::fabs(l[0] * (c + 1) + l[1] * (r + 1) + l[2]);
        if (d < best) best = d, dir = std::atan2(l[1], l[0]);
      }
      // Falls from 1 on the line to 0.61 at one pixel and 0.14 at two.
      dist[r + c * nr] = std::exp(-best * best / 2);
      ang[r + c * nr] = dir;
    }
  std::vector<Node> in = {array(fuzz::kDouble, {13, n}, u),
                          array(fuzz::kDouble, {nr, nc}, dist),
                          array(fuzz::kDouble, {nr, nc}, ang),
                          window(4, 4, 28, 28),
                          window(5, 5, 27, 26),
                          scalar(2),
                          scalar(0.99),
                          scalar(1),
                          scalar(repair)};
  // Optional arguments go by position: this is the tenth, so it may only follow the nine above.
  if (verbose) in.push_back(scalar(1));
  return in;
}

std::vector<std::vector<uint8_t>> evidAffine() {
  // A seeded search repeats, so what the fuzzer finds from it replays.
  std::vector<Node> seeded = evidCall(12, 0, false);
  // Built with verbose false, so the 0 takes the tenth place and the 7 the eleventh. Eleven inputs
  // is also the most the format holds: its count is taken mod 12, and a twelfth would wrap to 0.
  seeded.insert(seeded.end(), {scalar(0), scalar(7)});
  // The calls range from 12 lines down to 3 and none, so that well-determined, scarce and empty
  // inputs are all among the seeds.
  return {fuzz::encode(5, evidCall(12, 0, false)), fuzz::encode(5, evidCall(7, 1, false)),
          fuzz::encode(1, evidCall(3, 0, false)),  fuzz::encode(5, evidCall(0, 0, false)),
          fuzz::encode(5, evidCall(5, 0, true)),   fuzz::encode(5, seeded)};
}

std::vector<std::vector<uint8_t>> polishAffine() {
  const unsigned rows = 24, cols = 24;
  std::vector<double> w(rows * cols);
  for (unsigned c = 0; c < cols; ++c)
    for (unsigned r = 0; r < rows; ++r) {
      const double dx = c + 1 - 13.0, dy = r + 1 - 12.0;
      // A smooth peak of height 1 at x = 13, y = 12. The points below lie within 4 pixels of it,
      // the last one on top; (10, 10) reads exp(-13 / 20) = 0.52.
      w[r + c * rows] = std::exp(-(dx * dx + dy * dy) / 20);
    }
  const Node field = array(fuzz::kDouble, {rows, cols}, w);
  const Node u = array(fuzz::kDouble, {2, 6}, {10, 10, 14, 11, 12, 15, 11, 13, 15, 14, 13, 12});
  // The calls start from the identity, from a transform that is off in scale, angle and shift, and
  // with no points.
  return {fuzz::encode(2, {similarity(1, 0, 0, 0), u, field}),
          fuzz::encode(2, {similarity(1.1, 0.05, -1, 0.5), u, field}),
          fuzz::encode(1, {similarity(1, 0, 0, 0), array(fuzz::kDouble, {2, 0}), field})};
}

std::vector<std::vector<uint8_t>> lineGaps() {
  std::vector<double> l1, l2;
  for (unsigned i = 0; i < 6; ++i) {
    const std::vector<double> a = lineThrough(5 + i, 3 + 2 * i, i * 0.9);
    // The second call below repeats these four numbers so that its transform maps l1 exactly onto
    // l2; change them together.
    const std::vector<double> b = mapLine(a, 1.02, 0.03, 0.5, -0.5);
    l1.insert(l1.end(), a.begin(), a.end());
    l2.insert(l2.end(), b.begin(), b.end());
  }
  const Node win = window(2, 2, 20, 18);
  return {fuzz::encode(1, {similarity(1, 0, 0, 0), array(fuzz::kDouble, {3, 6}, l1),
                           array(fuzz::kDouble, {3, 6}, l1), win}),
          fuzz::encode(1, {similarity(1.02, 0.03, 0.5, -0.5), array(fuzz::kDouble, {3, 6}, l1),
                           array(fuzz::kDouble, {3, 6}, l2), win}),
          fuzz::encode(1, {similarity(1, 0, 0, 0), array(fuzz::kDouble, {3, 0}),
                           array(fuzz::kDouble, {3, 0}), win})};
}

std::vector<std::vector<uint8_t>> trustDecay() {
  const unsigned rows = 12, cols = 14;
  const size_t mn = rows * cols;
  std::vector<double> q(mn), lines(3 * mn, 0), evid(2 * mn);
  for (size_t i = 0; i < mn; ++i) {
    q[i] = 0.5 + 0.4 * std::sin(i * 0.3);
    // The first plane runs from 0.2 to 0.83 and the second, offset by mn, from -3 to 2.4, so the
    // second has both signs.
    evid[i] = 0.2 + 0.7 * ((i * 13) % 10) / 10.0;
    evid[mn + i] = (i % 7) * 0.9 - 3;
  }
  const std::vector<std::pair<unsigned, unsigned>> xy = {{3, 4}, {7, 2}, {10, 9}, {14, 12}};
  for (const auto& p : xy) {
    // Column-major index of a point counted from 1: (3, 4) gives 2 * 12 + 3 = 27 and (14, 12)
    // gives 167, the last of the 168 elements. A point outside 14 x 12 would write to a wrong
    // place.
    const size_t i = (p.first - 1) * rows + p.second - 1;
    const std::vector<double> l = lineThrough(p.first, p.second, p.first * 0.4);
    // The three coefficients lie in separate planes, mn apart; pixels without a point keep the
    // line (0, 0, 0).
    lines[i] = l[0], lines[mn + i] = l[1], lines[2 * mn + i] = l[2];
  }
  const Node old = array(fuzz::kDouble, {rows, cols}, q);
  const Node li = array(fuzz::kDouble, {rows, cols, 3}, lines);
  const Node ev = array(fuzz::kDouble, {rows, cols, 2}, evid);
  // The second call moves the points by 1 in x, which puts (14, 12) at x = 15, past the last of
  // the 14 columns.
  return {fuzz::encode(1, {old, points(xy, 0, 0), li, similarity(1, 0, 0, 0), scalar(0.9), ev}),
          fuzz::encode(1, {old, points(xy, 1, 0), li, similarity(1, 0.05, 1, 0), scalar(0.5), ev}),
          fuzz::encode(
              1, {old, array(fuzz::kUint32, {4, 0}), li, similarity(1, 0, 0, 0), scalar(0.9), ev})};
}

Node text(const std::string& s) {
  return array(fuzz::kChar, {1, static_cast<unsigned>(s.size())},
               std::vector<double>(s.begin(), s.end()));
}

// A start, then frames for the tracker it opens (the fuzzer's first; the ids count up from 1).
std::vector<std::vector<uint8_t>> windowTracker() {
  // 48 * 64 = 3072 elements stay under the format's cap of 4096. A 64 x 80 image would have its 80
  // halved on decoding and no longer be the image written here.
  const unsigned rows = 48, cols = 64;
  const Node win = array(fuzz::kDouble, {2, 4}, {12, 10, 52, 10, 52, 38, 12, 38});
  const Node opts = structOf({{"seed", scalar(3)}, {"maxPoints", scalar(60)}});
  // The order matters: the second and third calls name tracker 1, which exists only once the first
  // has run in the same loaded module.
  return {fuzz::encode(2, {text("start"), array(fuzz::kDouble, {rows, cols}, image(rows, cols, 0)),
                           win, opts}),
          fuzz::encode(2, {text("track"), scalar(1),
                           array(fuzz::kDouble, {rows, cols}, image(rows, cols, 1.5))}),
          fuzz::encode(0, {text("stop"), scalar(1)})};
}

std::vector<std::vector<uint8_t>> polyOverlap() {
  const Node square = array(fuzz::kDouble, {2, 4}, {0, 0, 2, 0, 2, 2, 0, 2});
  // The square traced 250 times: overlaps weighted by large winding numbers.
  std::vector<double> wound;
  // 250 rounds of 4 corners make 1000 columns, one of the few sizes above 249 that a dim byte can
  // stand for; another number of rounds may not be encodable.
  for (int k = 0; k < 250; ++k) wound.insert(wound.end(), {0, 0, 2, 0, 2, 2, 0, 2});
  // After a plain overlap of 1 x 1.5 come a triangle, a polygon with a notch at (2, 1) that a tall
  // box cuts through, a two-point outline without area and the wound square.
  return {fuzz::encode(1, {square, array(fuzz::kDouble, {2, 4}, {1, 0.5, 3, 0.5, 3, 3, 1, 3})}),
          fuzz::encode(1, {square, array(fuzz::kDouble, {2, 3}, {-1, -1, 3, 0, 0, 3})}),
          fuzz::encode(1, {array(fuzz::kDouble, {2, 5}, {0, 0, 4, 0, 4, 4, 2, 1, 0, 4}),
                           array(fuzz::kDouble, {2, 4}, {1, -1, 3, -1, 3, 5, 1, 5})}),
          fuzz::encode(1, {square, array(fuzz::kDouble, {2, 2}, {0, 0, 1, 1})}),
          fuzz::encode(1, {array(fuzz::kDouble, {2, 1000}, wound),
                           array(fuzz::kDouble, {2, 4}, {1, 1, 3, 1, 3, 3, 1, 3})})};
}

void writeAll(const std::string& dir, const char* name,
              const std::vector<std::vector<uint8_t>>& seeds) {
  const std::string sub = dir + "/" + name;
  std::filesystem::create_directories(sub);
  for (size_t k = 0; k < seeds.size(); ++k) {
    const std::string path = sub + "/seed-" + std::to_string(k + 1);
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed open or a short write ends the whole program with status 1, so an incomplete corpus
    // is not taken for a finished one. The null test comes first, as fwrite needs an open file.
    if (!f || std::fwrite(seeds[k].data(), 1, seeds[k].size(), f) != seeds[k].size()) {
      std::perror(path.c_str());
      std::exit(1);
    }
    std::fclose(f);
  }
}

// A seed that the gateway refuses only exercises its checks: say so, so the seed gets mended.
void check(const std::string& moduleDir, const char* name,
           const std::vector<std::vector<uint8_t>>& seeds) {
  const std::string path = moduleDir + "/" + name + TRACKER_HOST_MODULE_SUFFIX;
  if (!std::filesystem::exists(path)) return;
  // One module serves all seeds of a gateway in order, so what one call leaves in it is there for
  // the next, as the windowTracker seeds need.
  const host::Module module(path);
  for (size_t k = 0; k < seeds.size(); ++k) {
    const fuzz::Call call = fuzz::decode(seeds[k].data(), seeds[k].size());
    std::vector<const mxArray*> inputs;
    // These are borrowed pointers: call.inputs owns the arrays and must live until the call
    // returns.
    for (const host::Array& a : call.inputs) inputs.push_back(a.get());
    const host::Result r = module.call(inputs, call.nlhs);
    // Only a warning: the remaining seeds are still called, and the exit status does not change.
    if (r.failed)
      std::fprintf(stderr, "warning: seed-%zu of %s ends in an error: %s\n", k + 1, name,
                   r.error.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUTDIR [MODULEDIR]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Each name serves as both the corpus folder and the module's file name, so it must match the
  // gateway's. All seeds are built in memory before the first file is written.
  const std::pair<const char*, std::vector<std::vector<uint8_t>>> all[] = {
      {"slopeField", slopeField()},     {"freeTrace", freeTrace()},
      {"steeredTrace", steeredTrace()}, {"borderSegments", borderSegments()},
      {"evidAffine", evidAffine()},     {"polishAffine", polishAffine()},
      {"lineGaps", lineGaps()},         {"trustDecay", trustDecay()},
      {"polyOverlap", polyOverlap()},   {"windowTracker", windowTracker()}};
  for (const auto& g : all) {
    writeAll(dir, g.first, g.second);
    if (argc == 3) check(argv[2], g.first, g.second);
  }
  return 0;
}
