/*
 * Draws random camera motions and returns each as a function from time to a homography, with the
 * measures that tell where such a path puts the window's corners. The tilted path is found by
 * trial: keyed curves are drawn, largestStep sizes the fast oscillation, and inFrame accepts or
 * rejects the result. Spin and shake are built in one go, without that test. The random draws come
 * from the caller's generator, so their order decides what a seed yields; the returned paths hold
 * copies of what was drawn.
 */
#include "camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/calib3d.hpp>
#include <stdexcept>

namespace benchtrack {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;
constexpr double kFocalPerWidth = 1.0;  // f = frame width: 53 deg across, a common lens

struct Key {
  double t, v;
};

// Cosine easing between successive keys: smooth, at rest on every key.
double eased(const std::vector<Key>& keys, double t) {
  // Needs at least one key, with rising times. Past this line t lies after the first key, so
  // keys[i - 1] below starts before t and u falls in (0, 1].
  if (t <= keys.front().t) return keys.front().v;
  for (size_t i = 1; i < keys.size(); ++i)
    if (t <= keys[i].t) {
      const double u = (t - keys[i - 1].t) / (keys[i].t - keys[i - 1].t);
      // The weight goes from 0 to 1 with no slope at either end: u = 0.25 gives (1 - cos 45 deg) /
      // 2 = 0.146, u = 0.5 gives 0.5.
      return keys[i - 1].v + (keys[i].v - keys[i - 1].v) * (1 - std::cos(kPi * u)) / 2;
    }
  return keys.back().v;
}

// The plane z = 0 seen by a camera of focal f, principal point c, looking along R's third
// column from the aim point (ax, ay) at distance d; R is the tilt by theta about the in-plane
// axis at azimuth phi + 90 deg, after the roll psi about the optical axis.
cv::Matx33d pinhole(double f, cv::Point2d c, double theta, double phi, double psi, double d,
                    double ax, double ay) {
  const cv::Vec3d axis(-std::sin(phi), std::cos(phi), 0);
  cv::Matx33d tilt;
  cv::Rodrigues(axis * theta, tilt);
  const cv::Matx33d roll(std::cos(psi), -std::sin(psi), 0, std::sin(psi), std::cos(psi), 0, 0, 0,
                         1);
  const cv::Matx33d R = tilt * roll;
  // The optical axis in the world. Backing off by d along it puts the aim point at depth d, so the
  // scale there is f / d.
  const cv::Vec3d z(R(0, 2), R(1, 2), R(2, 2));
  const cv::Vec3d C = cv::Vec3d(ax, ay, 0) - d * z;
  const cv::Matx33d M = R.t();
  const cv::Vec3d t = -(M * C);
  // The columns of R are the camera's axes, so its transpose M turns world into camera
  // coordinates. On the plane z = 0 the third column of M has no effect, and t takes its place.
  const cv::Matx33d Rt(M(0, 0), M(0, 1), t[0], M(1, 0), M(1, 1), t[1], M(2, 0), M(2, 1), t[2]);
  const cv::Matx33d K(f, 0, c.x, 0, f, c.y, 0, 0, 1);
  return K * Rt;
}

std::string degrees(double rad) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", rad / kDeg);
  return buf;
}

}  // namespace

bool windowCorners(const cv::Matx33d& H, const Frame& f, cv::Point2d out[4]) {
  const double u[4][2] = {
      {-f.halfW, -f.halfH}, {f.halfW, -f.halfH}, {f.halfW, f.halfH}, {-f.halfW, f.halfH}};
  for (int i = 0; i < 4; ++i) {
    const cv::Vec3d p = H * cv::Vec3d(u[i][0], u[i][1], 1);
    // For a pinhole path p[2] is the depth; dividing by a negative one would mirror the corner
    // into view. On false, the corners from this one on are not written.
    if (p[2] <= 1e-9) return false;
    out[i] = {p[0] / p[2], p[1] / p[2]};
  }
  return true;
}

bool inFrame(const Path& path, int n, int substeps, const Frame& f) {
  // Both ends count: n = 3 with 4 substeps tests j = 0..8, the times 0, 0.25 ... 2.
  for (int j = 0; j <= (n - 1) * substeps; ++j) {
    cv::Point2d c[4];
    if (!windowCorners(path(double(j) / substeps), f, c)) return false;
    for (const auto& p : c)
      if (p.x < f.margin || p.y < f.margin || p.x > f.width - 1 - f.margin ||
          p.y > f.height - 1 - f.margin)
        return false;
  }
  return true;
}

double largestStep(const Path& path, int n, const Frame& f) {
  double step = 0;
  cv::Point2d a[4], b[4];
  windowCorners(path(0), f, a);
  for (int k = 1; k < n; ++k) {
    windowCorners(path(k), f, b);
    for (int i = 0; i < 4; ++i) step = std::max(step, std::hypot(b[i].x - a[i].x, b[i].y - a[i].y));
    std::copy(b, b + 4, a);
  }
  return step;
}

Path perspectivePath(cv::RNG& rng, int n, const Frame& f, double fastPx, int substeps,
                     std::string& about) {
  const double T = n - 1, focal = kFocalPerWidth * f.width;
  const cv::Point2d c((f.width - 1) / 2.0, (f.height - 1) / 2.0);
  for (int attempt = 0; attempt < 5000; ++attempt) {
    const bool growFirst = rng.uniform(0, 2) == 1;
    const double big = std::log(1.5), small = std::log(0.5);
    // Eased as a logarithm, so that growing and shrinking are alike: midway between 1.5 and 0.5
    // the scale is sqrt(0.75) = 0.87. The middle keys' ranges do not overlap, which keeps the
    // times rising.
    const std::vector<Key> logScale = {{0, 0},
                                       {T * rng.uniform(0.2, 0.35), growFirst ? big : small},
                                       {T * rng.uniform(0.6, 0.75), growFirst ? small : big},
                                       {T, 0}};
    const std::vector<Key> tilt = {{0, 0},
                                   {T * rng.uniform(0.35, 0.5), 60 * kDeg},
                                   {T * rng.uniform(0.65, 0.8), rng.uniform(15., 35.) * kDeg},
                                   {T, rng.uniform(40., 55.) * kDeg}};
    // Any starting azimuth will do, since the tilt is 0 at t = 0: with scale 1, no roll and no
    // offset, the path starts as a plain shift to the frame's centre.
    const double phi0 = rng.uniform(0., 2 * kPi);
    const double turn = rng.uniform(30., 90.) * kDeg * (rng.uniform(0, 2) ? 1 : -1);
    const std::vector<Key> azimuth = {{0, phi0}, {T, phi0 + turn}};
    const std::vector<Key> roll = {
        {0, 0}, {T, rng.uniform(10., 30.) * kDeg * (rng.uniform(0, 2) ? 1 : -1)}};
    const std::vector<Key> aimX = {
        {0, 0}, {T / 2, rng.uniform(-15., 15.)}, {T, rng.uniform(-15., 15.)}};
    const std::vector<Key> aimY = {
        {0, 0}, {T / 2, rng.uniform(-15., 15.)}, {T, rng.uniform(-15., 15.)}};
    // The fast sideways oscillation, about as large in the frame at every scale.
    const double w[2] = {rng.uniform(0.25, 0.45), rng.uniform(0.25, 0.45)};
    const double ph[2] = {rng.uniform(0., 2 * kPi), rng.uniform(0., 2 * kPi)};
    const auto make = [=](double amp) -> Path {
      return [=](double t) {
        const double s = std::exp(eased(logScale, t));
        // Subtracting sin(ph) makes the offset 0 at t = 0. Dividing by s undoes the zoom: a swing
        // of 10 at s = 0.5 is 20 px in the world, about 10 in the frame.
        const double ox = amp * (std::sin(w[0] * t + ph[0]) - std::sin(ph[0])) / s;
        const double oy = amp * (std::sin(w[1] * t + ph[1]) - std::sin(ph[1])) / s;
        return pinhole(focal, c, eased(tilt, t), eased(azimuth, t), eased(roll, t), focal / s,
                       eased(aimX, t) + ox, eased(aimY, t) + oy);
      };
    };
    double amp = 0;
    if (fastPx > 0) {
      if (largestStep(make(0), n, f) >= fastPx) continue;
      // lo stays an amplitude whose largest step is at most fastPx, hi one that exceeds it. 40
      // halvings of a bracket 8 wide leave about 7e-12, and taking lo keeps the step from passing
      // fastPx.
      double lo = 0, hi = 8;
      while (largestStep(make(hi), n, f) <= fastPx) hi *= 2;
      for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (largestStep(make(mid), n, f) <= fastPx ? lo : hi) = mid;
      }
      amp = lo;
    }
    const Path path = make(amp);
    // Tested once the amplitude is set, since the oscillation itself can push a corner out.
    if (!inFrame(path, n, substeps, f)) continue;
    about = "tilt: up to 60 deg, axis turning from " + degrees(phi0 + kPi / 2) + " deg by " +
            degrees(turn) + " deg\nscale: 1 to " + (growFirst ? "1.5 to 0.5" : "0.5 to 1.5") +
            " to 1\nroll: 0 to " + degrees(roll.back().v) +
            " deg\nfocal length: " + std::to_string(int(focal)) + " px\n";
    return path;
  }
  throw std::runtime_error("no camera path keeps the window in view");
}

Path spinPath(cv::RNG& rng, const Frame& f, double radPerFrame, std::string& about) {
  const double w = radPerFrame * (rng.uniform(0, 2) ? 1 : -1);
  const double cx = (f.width - 1) / 2.0, cy = (f.height - 1) / 2.0;
  about = "rotation: " + degrees(w) + " deg per frame\n";
  return [=](double t) {
    const double c = std::cos(w * t), s = std::sin(w * t);
    return cv::Matx33d(c, -s, cx, s, c, cy, 0, 0, 1);
  };
}

Path shakePath(cv::RNG& rng, int n, double cx, double cy, double zoom, double stepPx, double roomX,
               double roomY, std::string& about) {
  std::vector<cv::Point2d> o(static_cast<size_t>(n));
  // A step that would leave the room is taken the other way: from 8 with room 10, u = 5 gives 3,
  // not 13. Were room smaller than stepPx, the turned step could leave too: from 0 with room 3, u
  // = 4 gives -4.
  const auto step = [&](double prev, double room) {
    const double u = rng.uniform(-stepPx, stepPx);
    return std::abs(prev + u) <= room ? prev + u : prev - u;
  };
  for (int k = 1; k < n; ++k) {
    o[k].x = step(o[k - 1].x, roomX);
    o[k].y = step(o[k - 1].y, roomY);
  }
  char buf[96];
  std::snprintf(buf, sizeof buf, "shake: up to %.1f px a frame in x and in y, within %.1f, %.1f\n",
                stepPx, roomX, roomY);
  about = buf;
  return [=](double t) {
    // Times outside 0..n - 1 hold the offset of the nearest end. Between offsets 2 and 6, a = 0.25
    // gives 3.
    const int k = std::clamp(int(std::floor(t)), 0, n - 1), k1 = std::min(k + 1, n - 1);
    const double a = std::clamp(t - k, 0., 1.);
    const cv::Point2d p = o[k] * (1 - a) + o[k1] * a;
    return cv::Matx33d(zoom, 0, cx + p.x, 0, zoom, cy + p.y, 0, 0, 1);
  };
}

}  // namespace benchtrack
