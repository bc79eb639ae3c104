#include "sequences.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <stdexcept>

#include "camera.h"

namespace fs = std::filesystem;

namespace benchtrack {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfW = 60, kHalfH = 45;  // the 120x90 window at 320x240
constexpr double kNoiseSigma = 2;           // grey levels
// The occluder's texture: painted strokes, or fur over the painting itself.
constexpr const char* kOccluderPhoto = "starry_night.jpg";
constexpr const char* kOccluderPhotoOwn = "baboon.jpg";
constexpr const char* kVideo = "vtest.avi";

// Largest motion per frame: rotation, translation, relative scale change.
struct Limits {
  double deg, px, scale;
};
constexpr Limits kPlain{1.5, 3, 0.01};
constexpr Limits kHard{4, 8, 0.03};

// The window's pose in a frame: its corners are centre + scale * Rot(angle) * (+-kHalfW, +-kHalfH).
struct Pose {
  double cx, cy, angle, scale;
};

std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string stem(const std::string& file) { return fs::path(file).stem().string(); }

std::vector<cv::Point2d> corners(const Pose& p, double zoom) {
  const double c = std::cos(p.angle), s = std::sin(p.angle);
  const double u[4][2] = {
      {-kHalfW, -kHalfH}, {kHalfW, -kHalfH}, {kHalfW, kHalfH}, {-kHalfW, kHalfH}};
  std::vector<cv::Point2d> out;
  for (const auto& q : u) {
    const double x = p.scale * (c * q[0] - s * q[1]), y = p.scale * (s * q[0] + c * q[1]);
    out.emplace_back(zoom * (p.cx + x), zoom * (p.cy + y));
  }
  return out;
}

constexpr Pose kCentre{159.5, 119.5, 0, 1};

bool inside(const Pose& p, int width, int height, double margin) {
  for (const auto& c : corners(p, 1))
    if (c.x < margin || c.y < margin || c.x > width - 1 - margin || c.y > height - 1 - margin)
      return false;
  return true;
}

// A smooth similarity motion at 320x240 geometry: every degree of freedom a sine of its own
// frequency and phase, started at zero so that the first window is upright at the base scale,
// its centre drawn within +-jitter of the base; its amplitude makes the steepest step reach
// 85-100% of the limit. Drawn again until every pose passes ok; the frequencies rise when the
// excursions do not fit.
template <class Ok>
std::vector<Pose> smoothMotion(cv::RNG& rng, const Limits& lim, int n, double wLo, double wHi,
                               const Pose& base, double jitterX, double jitterY, Ok ok) {
  for (int attempt = 0;; ++attempt) {
    if (attempt == 5000) throw std::runtime_error("no motion keeps the window in view");
    if (attempt > 0 && attempt % 200 == 0) {
      wLo *= 1.2;
      wHi *= 1.2;
    }
    const double a = rng.uniform(0.55, 0.95);
    const bool swap = rng.uniform(0, 2) == 1;
    const double peak[4] = {lim.px * (swap ? std::sqrt(1 - a * a) : a),
                            lim.px * (swap ? a : std::sqrt(1 - a * a)), lim.deg * kPi / 180,
                            std::log1p(lim.scale)};
    double w[4], phase[4], amp[4];
    for (int d = 0; d < 4; ++d) {
      w[d] = rng.uniform(wLo, wHi);
      phase[d] = rng.uniform(0., 2 * kPi);
      amp[d] = peak[d] * rng.uniform(0.85, 1.0) / w[d];
    }
    const double cx = base.cx + rng.uniform(-jitterX, jitterX);
    const double cy = base.cy + rng.uniform(-jitterY, jitterY);
    std::vector<Pose> poses;
    bool fits = true;
    for (int k = 0; k < n && fits; ++k) {
      double q[4];
      for (int d = 0; d < 4; ++d)
        q[d] = amp[d] * (std::sin(w[d] * k + phase[d]) - std::sin(phase[d]));
      poses.push_back({cx + q[0], cy + q[1], q[2], base.scale * std::exp(q[3])});
      fits = ok(poses.back());
    }
    if (fits) return poses;
  }
}

// Bilinear sample with the border reflected (OpenCV's BORDER_REFLECT_101), in double precision.
float sample(const cv::Mat& img, double x, double y) {
  const auto reflect = [](int i, int n) {
    if (n == 1) return 0;
    const int period = 2 * (n - 1);
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - i;
  };
  const double fx = std::floor(x), fy = std::floor(y);
  const double ax = x - fx, ay = y - fy;
  const int x0 = reflect(int(fx), img.cols), x1 = reflect(int(fx) + 1, img.cols);
  const int y0 = reflect(int(fy), img.rows), y1 = reflect(int(fy) + 1, img.rows);
  const float* r0 = img.ptr<float>(y0);
  const float* r1 = img.ptr<float>(y1);
  return float((1 - ay) * ((1 - ax) * r0[x0] + ax * r0[x1]) +
               ay * ((1 - ax) * r1[x0] + ax * r1[x1]));
}

// The frame that shows the world window (centre P, upright, scale 1) at pose p: each frame
// pixel x samples the world at P + Rot(-angle) (x / zoom - c) / scale, with exact coordinates
// (OpenCV's warpAffine rounds them to 1/32 px, which would blur the truth).
cv::Mat view(const cv::Mat& world, cv::Point2d P, const Pose& p, double zoom, int width,
             int height) {
  cv::Mat out(height, width, CV_32F);
  const double c = std::cos(p.angle), s = std::sin(p.angle);
  for (int y = 0; y < height; ++y) {
    float* row = out.ptr<float>(y);
    for (int x = 0; x < width; ++x) {
      const double dx = x - zoom * p.cx, dy = y - zoom * p.cy;
      const double wx = (c * dx + s * dy) / p.scale, wy = (-s * dx + c * dy) / p.scale;
      row[x] = sample(world, P.x + wx, P.y + wy);
    }
  }
  return out;
}

cv::Mat readGrey(const std::string& file) {
  cv::Mat img = cv::imread(file, cv::IMREAD_GRAYSCALE);
  if (img.empty()) throw std::runtime_error("cannot read " + file);
  cv::Mat f;
  img.convertTo(f, CV_32F);
  return f;
}

// The window's place in the photo: of a few random candidates in its middle, the one with the
// most texture (the largest median gradient magnitude), so that no window is blank.
cv::Point2d windowInPhoto(const cv::Mat& photo, std::uint64_t seed) {
  cv::Mat gx, gy, mag;
  cv::Sobel(photo, gx, CV_32F, 1, 0);
  cv::Sobel(photo, gy, CV_32F, 0, 1);
  cv::magnitude(gx, gy, mag);
  cv::RNG rng(seed);
  cv::Point2d best;
  double bestScore = -1;
  for (int i = 0; i < 24; ++i) {
    const double x = rng.uniform(0.3, 0.7) * photo.cols, y = rng.uniform(0.3, 0.7) * photo.rows;
    cv::Rect r(int(x - kHalfW), int(y - kHalfH), int(2 * kHalfW), int(2 * kHalfH));
    r &= cv::Rect(0, 0, photo.cols, photo.rows);
    cv::Mat m = mag(r).clone().reshape(1, 1);
    std::nth_element(m.begin<float>(), m.begin<float>() + m.total() / 2, m.end<float>());
    const double score = m.at<float>(int(m.total() / 2));
    if (score > bestScore) {
      bestScore = score;
      best = {std::round(x), std::round(y)};
    }
  }
  return best;
}

// A motion blur of length len px along the angle, centred (the content does not move).
cv::Mat motionBlur(const cv::Mat& img, double len, double angle) {
  const int half = int(std::ceil(len / 2)) + 1, size = 2 * half + 1;
  cv::Mat k = cv::Mat::zeros(size, size, CV_32F);
  const int steps = int(std::ceil(len * 8));
  for (int i = 0; i <= steps; ++i) {
    const double t = (double(i) / steps - 0.5) * (len - 1);
    const double x = half + t * std::cos(angle), y = half + t * std::sin(angle);
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double ax = x - x0, ay = y - y0;
    k.at<float>(y0, x0) += float((1 - ax) * (1 - ay));
    k.at<float>(y0, x0 + 1) += float(ax * (1 - ay));
    k.at<float>(y0 + 1, x0) += float((1 - ax) * ay);
    k.at<float>(y0 + 1, x0 + 1) += float(ax * ay);
  }
  k /= cv::sum(k)[0];
  cv::Mat out;
  cv::filter2D(img, out, CV_32F, k, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
  return out;
}

void writeFrames(const std::string& dir, int k, const cv::Mat& f) {
  cv::Mat u8;
  f.convertTo(u8, CV_8U);  // rounds and saturates
  char name[32];
  std::snprintf(name, sizeof name, "frame_%04d.png", k + 1);
  if (!cv::imwrite((fs::path(dir) / name).string(), u8))
    throw std::runtime_error("cannot write " + (fs::path(dir) / name).string());
}

void writeTruth(const std::string& dir, const std::vector<std::vector<cv::Point2d>>& wins) {
  const std::string file = (fs::path(dir) / "truth.csv").string();
  std::ofstream out(file + ".part");
  out << "frame,x1,y1,x2,y2,x3,y3,x4,y4\n";
  char buf[64];
  for (size_t k = 0; k < wins.size(); ++k) {
    out << k + 1;
    for (const auto& c : wins[k]) {
      std::snprintf(buf, sizeof buf, ",%.6f,%.6f", c.x, c.y);
      out << buf;
    }
    out << '\n';
  }
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file);
  fs::rename(file + ".part", file);
}

void writeTruth(const std::string& dir, const std::vector<Pose>& poses, double zoom) {
  std::vector<std::vector<cv::Point2d>> wins;
  for (const auto& p : poses) wins.push_back(corners(p, zoom));
  writeTruth(dir, wins);
}

void writeInfo(const Sequence& s, const std::string& dir, const std::string& extra) {
  std::ofstream out(fs::path(dir) / "info.txt");
  out << (s.video ? "video: " : "photo: ") << s.source << "\nvariant: " << s.variant
      << "\nsize: " << s.width << "x" << s.height << "\nframes: " << s.frames
      << "\nseed: " << s.seed << "\ntuning: " << (s.tuning ? "yes" : "no") << '\n'
      << extra;
}

void renderPhoto(const Sequence& s, const std::string& dataDir, const std::string& dir) {
  const cv::Mat photo = readGrey(dataDir + "/" + s.source);
  const cv::Point2d P = windowInPhoto(photo, s.sceneSeed);
  cv::RNG rng(s.seed);
  const int n = s.frames;
  const auto inFrame = [](const Pose& p) { return inside(p, 320, 240, 2); };
  std::vector<Pose> poses;
  if (s.variant == "static")
    poses.assign(n, Pose{159.5, 119.5, 0, 1});
  else if (s.variant == "hard")
    poses = smoothMotion(rng, kHard, n, 0.2, 0.45, kCentre, 20, 12, inFrame);
  else
    poses = smoothMotion(rng, kPlain, n, 0.1, 0.3, kCentre, 20, 12, inFrame);

  // Light: gain and bias drifting about once over the sequence, a shading edge sweeping across.
  const double gainF = rng.uniform(0.75, 1.25), gainP = rng.uniform(0., 2 * kPi);
  const double biasF = rng.uniform(0.75, 1.25), biasP = rng.uniform(0., 2 * kPi);
  const double shadeA = rng.uniform(0., 2 * kPi), shadeW = 60, shadeDepth = 0.5;
  const double shadeR = 0.5 * std::hypot(s.width, s.height) + shadeW;
  // Occlusion: a square of 30% of the window's area slides in from one side and out again.
  const int occStart = rng.uniform(15, 31), occLen = 15, occSide = rng.uniform(0, 4);
  const double occAlong = rng.uniform(-1., 1.);
  cv::Mat occluder;
  cv::Point2d occCentre;
  if (s.variant == "occlusion") {
    occluder =
        readGrey(dataDir + "/" + (s.source == kOccluderPhoto ? kOccluderPhotoOwn : kOccluderPhoto));
    occCentre = windowInPhoto(occluder, s.seed);
  }

  cv::Mat noise(s.height, s.width, CV_32F);
  for (int k = 0; k < n; ++k) {
    const Pose& p = poses[k];
    cv::Mat f = view(photo, P, p, 1, s.width, s.height);
    if (s.variant == "light") {
      const double t = 2 * kPi * k / (n - 1);
      const double gain = 1 + 0.4 * std::sin(gainF * t + gainP);
      const double bias = 40 * std::sin(biasF * t + biasP);
      const double edge = -shadeR + 2 * shadeR * k / (n - 1);
      for (int y = 0; y < f.rows; ++y) {
        float* row = f.ptr<float>(y);
        for (int x = 0; x < f.cols; ++x) {
          const double along = std::cos(shadeA) * (x - s.width / 2.0) +
                               std::sin(shadeA) * (y - s.height / 2.0) - edge;
          const double u = std::clamp(along / shadeW + 0.5, 0.0, 1.0);
          const double shade = 1 - shadeDepth * u * u * (3 - 2 * u);
          row[x] = float(gain * row[x] * shade + bias);
        }
      }
    } else if (s.variant == "blur" && (k + 1) % 3 == 0) {
      const Pose& q = poses[k - 1];
      const double dx = p.cx - q.cx, dy = p.cy - q.cy;
      const double angle = (dx == 0 && dy == 0) ? rng.uniform(0., kPi) : std::atan2(dy, dx);
      f = motionBlur(f, rng.uniform(3, 10), angle);
    } else if (s.variant == "occlusion" && k >= occStart && k < occStart + occLen) {
      const double depth = std::sin(kPi * (k - occStart) / (occLen - 1));
      const double side = std::sqrt(0.3 * 4 * kHalfW * kHalfH);
      double ux, uy;  // the square's centre in the window's own coordinates
      const double sweepX = occAlong * (kHalfW - side / 2), sweepY = occAlong * (kHalfH - side / 2);
      switch (occSide) {
        case 0:
          ux = -kHalfW - side / 2 + depth * side, uy = sweepY;
          break;
        case 1:
          ux = kHalfW + side / 2 - depth * side, uy = sweepY;
          break;
        case 2:
          ux = sweepX, uy = -kHalfH - side / 2 + depth * side;
          break;
        default:
          ux = sweepX, uy = kHalfH + side / 2 - depth * side;
          break;
      }
      const double c = std::cos(p.angle), sn = std::sin(p.angle);
      const double qx = p.cx + p.scale * (c * ux - sn * uy),
                   qy = p.cy + p.scale * (sn * ux + c * uy);
      const double h = p.scale * side / 2;
      for (int y = std::max(0, int(std::ceil(qy - h))); y <= std::min(f.rows - 1, int(qy + h)); ++y)
        for (int x = std::max(0, int(std::ceil(qx - h))); x <= std::min(f.cols - 1, int(qx + h));
             ++x)
          f.at<float>(y, x) = sample(occluder, occCentre.x + x - qx, occCentre.y + y - qy);
    }
    rng.fill(noise, cv::RNG::NORMAL, 0, kNoiseSigma);
    writeFrames(dir, k, f + noise);
  }
  writeInfo(
      s, dir,
      "window in photo (centre, px): " + std::to_string(P.x) + "," + std::to_string(P.y) + "\n");
  writeTruth(dir, poses, 1);
}

// The camera zoomed in by kCameraZoom and moving smoothly with the plain limits over the
// footage (its 320x240 view is the world), the window in view and every frame pixel on the
// footage: no border is made up.
constexpr double kCameraZoom = 1.25;

// The window's centres in the 320x240 frame, upright at kCameraZoom, that keep the window in
// the frame (2 px margin) and every frame pixel on the footage.
struct CentreRange {
  double x0, x1, y0, y1;
};

CentreRange centreRange(const Sequence& s) {
  constexpr double kW = 320, kH = 240;
  const double z = kCameraZoom;
  const double x0 = std::max(kHalfW * z + 2, kW - 1 - (kW - 1 - s.winX) * z);
  const double x1 = std::min(kW - 3 - kHalfW * z, s.winX * z);
  const double y0 = std::max(kHalfH * z + 2, kH - 1 - (kH - 1 - s.winY) * z);
  const double y1 = std::min(kH - 3 - kHalfH * z, s.winY * z);
  if (x0 > x1 || y0 > y1) throw std::runtime_error("the window leaves no room to move the camera");
  return {x0, x1, y0, y1};
}

std::vector<Pose> cameraMotion(cv::RNG& rng, const Sequence& s) {
  constexpr double kW = 320, kH = 240;
  const auto onFootage = [&](const Pose& p) {
    const double c = std::cos(p.angle), sn = std::sin(p.angle);
    for (double x : {0., kW - 1})
      for (double y : {0., kH - 1}) {
        const double dx = x - p.cx, dy = y - p.cy;
        const double wx = s.winX + (c * dx + sn * dy) / p.scale;
        const double wy = s.winY + (-sn * dx + c * dy) / p.scale;
        if (wx < 0 || wy < 0 || wx > kW - 1 || wy > kH - 1) return false;
      }
    return inside(p, int(kW), int(kH), 2);
  };
  // The first pose in the middle of the centres both conditions allow.
  const CentreRange r = centreRange(s);
  const Pose base{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 0, kCameraZoom};
  return smoothMotion(rng, kPlain, s.frames, 0.06, 0.2, base, (r.x1 - r.x0) / 4, (r.y1 - r.y0) / 4,
                      onFootage);
}

void renderVideo(const Sequence& s, const std::string& dataDir, const std::string& dir) {
  cv::VideoCapture cap(dataDir + "/" + s.source);
  if (!cap.isOpened()) throw std::runtime_error("cannot open " + dataDir + "/" + s.source);
  cv::Mat frame;
  for (int k = 0; k < s.start; ++k)  // read through: seeking is not exact in every codec
    if (!cap.read(frame)) throw std::runtime_error("video ends before frame " + std::to_string(k));
  cv::RNG rng(s.seed);
  std::vector<Pose> poses;
  if (s.variant == "still")
    poses.assign(s.frames, Pose{s.winX, s.winY, 0, 1});
  else
    poses = cameraMotion(rng, s);
  const cv::Point2d P(s.winX * s.zoom, s.winY * s.zoom);
  for (int k = 0; k < s.frames; ++k) {
    cv::Mat grey, world;
    if (!cap.read(frame)) throw std::runtime_error("video ends before frame " + std::to_string(k));
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(world, CV_32F);
    if (world.cols != int(std::lround(320 * s.zoom)))
      cv::resize(world, world,
                 cv::Size(int(std::lround(320 * s.zoom)), int(std::lround(240 * s.zoom))), 0, 0,
                 cv::INTER_AREA);
    writeFrames(dir, k, view(world, P, poses[k], s.zoom, s.width, s.height));
  }
  writeInfo(s, dir,
            "footage frames: " + std::to_string(s.start + 1) + "-" +
                std::to_string(s.start + s.frames) + "\nwindow in footage at 320x240 (centre): " +
                std::to_string(s.winX) + "," + std::to_string(s.winY) + "\n");
  writeTruth(dir, poses, s.zoom);
}

// The homography variants. Every frame pixel integrates the world over its footprint: its
// world point and the largest stretch of the map there (the Jacobian's largest singular value)
// choose a pyramid level on which that stretch is at most kMaxSamples, and as many samples a
// side within the pixel on it; beyond the horizon the frame shows the world's mean grey.
constexpr int kMaxSamples = 4;
constexpr int kPerspectiveFrames = 120, kShakeVideoFrames = 200;
constexpr double kFastPx = 20;     // perspective-fast: largest corner motion per frame
constexpr double kShutter = 0.5;   // perspective-fast: exposure, in frame intervals
constexpr int kExposureSteps = 4;  // substeps per frame at which the window must be in view
constexpr double kSpinRad = kPi / 2 / 50;
constexpr double kShakePhotoPx = 12, kShakeVideoPx = 6;

std::vector<cv::Mat> worldPyramid(const cv::Mat& world) {
  std::vector<cv::Mat> pyr = {world};
  while (std::min(pyr.back().cols, pyr.back().rows) >= 8) {
    cv::Mat next;
    cv::pyrDown(pyr.back(), next);
    pyr.push_back(next);
  }
  return pyr;
}

// The frame of the world under Hinv (frame px -> world px).
cv::Mat viewPlane(const std::vector<cv::Mat>& pyr, const cv::Matx33d& Hinv, int width, int height,
                  float sky) {
  cv::Mat out(height, width, CV_32F);
  // The world point of a frame point; false beyond the horizon (or so near it that the point
  // is lost in the distance).
  const auto toWorld = [&](double x, double y, double& wx, double& wy, double& s) {
    s = Hinv(2, 0) * x + Hinv(2, 1) * y + Hinv(2, 2);
    wx = (Hinv(0, 0) * x + Hinv(0, 1) * y + Hinv(0, 2)) / s;
    wy = (Hinv(1, 0) * x + Hinv(1, 1) * y + Hinv(1, 2)) / s;
    return s > 1e-12 && std::abs(wx) < 1e6 && std::abs(wy) < 1e6;
  };
  for (int y = 0; y < height; ++y) {
    float* row = out.ptr<float>(y);
    for (int x = 0; x < width; ++x) {
      double wx, wy, s;
      if (!toWorld(x, y, wx, wy, s)) {
        row[x] = sky;
        continue;
      }
      const double a = (Hinv(0, 0) - wx * Hinv(2, 0)) / s, b = (Hinv(0, 1) - wx * Hinv(2, 1)) / s;
      const double c = (Hinv(1, 0) - wy * Hinv(2, 0)) / s, d = (Hinv(1, 1) - wy * Hinv(2, 1)) / s;
      const double sum = a * a + b * b + c * c + d * d, det = a * d - b * c;
      double stretch = std::sqrt((sum + std::sqrt(std::max(0., sum * sum - 4 * det * det))) / 2);
      size_t level = 0;
      while (stretch > kMaxSamples && level + 1 < pyr.size()) stretch /= 2, ++level;
      const double f = std::ldexp(1.0, -int(level));
      const int m = std::clamp(int(std::ceil(stretch)), 1, kMaxSamples);
      if (m == 1) {
        row[x] = sample(pyr[level], wx * f, wy * f);
        continue;
      }
      double acc = 0;
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
          double ux, uy, us;
          acc += toWorld(x + (j + 0.5) / m - 0.5, y + (i + 0.5) / m - 0.5, ux, uy, us)
                     ? sample(pyr[level], ux * f, uy * f)
                     : sky;
        }
      row[x] = float(acc / (m * m));
    }
  }
  return out;
}

// The frame at time t, its exposure (shutter, in frame intervals) integrated over the motion:
// as many instants as the window's corners move px during it, up to 16.
cv::Mat exposure(const std::vector<cv::Mat>& pyr, const Path& path, cv::Point2d P, double t,
                 double shutter, const Frame& fr, float sky) {
  const auto Hinv = [&](double u) {
    return cv::Matx33d(1, 0, P.x, 0, 1, P.y, 0, 0, 1) * path(u).inv();
  };
  int steps = 1;
  if (shutter > 0) {
    cv::Point2d a[4], b[4];
    windowCorners(path(t - shutter / 2), fr, a);
    windowCorners(path(t + shutter / 2), fr, b);
    double len = 0;
    for (int i = 0; i < 4; ++i) len = std::max(len, std::hypot(b[i].x - a[i].x, b[i].y - a[i].y));
    steps = std::clamp(int(std::ceil(len)), 1, 16);
  }
  if (steps == 1) return viewPlane(pyr, Hinv(t), fr.width, fr.height, sky);
  cv::Mat acc = cv::Mat::zeros(fr.height, fr.width, CV_32F);
  for (int j = 0; j < steps; ++j)
    acc += viewPlane(pyr, Hinv(t + shutter * ((j + 0.5) / steps - 0.5)), fr.width, fr.height, sky);
  return acc / steps;
}

std::vector<std::vector<cv::Point2d>> pathCorners(const Path& path, int n, const Frame& fr) {
  std::vector<std::vector<cv::Point2d>> wins;
  for (int k = 0; k < n; ++k) {
    cv::Point2d c[4];
    windowCorners(path(k), fr, c);
    wins.emplace_back(c, c + 4);
  }
  return wins;
}

std::string largestStepLine(const Path& path, int n, const Frame& fr) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "largest corner motion: %.2f px a frame\n",
                largestStep(path, n, fr));
  return buf;
}

void renderPlanePhoto(const Sequence& s, const std::string& dataDir, const std::string& dir) {
  const cv::Mat photo = readGrey(dataDir + "/" + s.source);
  const cv::Point2d P = windowInPhoto(photo, s.sceneSeed);
  const std::vector<cv::Mat> pyr = worldPyramid(photo);
  const float sky = float(cv::mean(photo)[0]);
  cv::RNG rng(s.seed);
  const Frame fr{s.width, s.height, kHalfW, kHalfH, 2};
  std::string about;
  Path path;
  double shutter = 0;
  if (s.variant == "perspective") {
    path = perspectivePath(rng, s.frames, fr, 0, kExposureSteps, about);
  } else if (s.variant == "perspective-fast") {
    path = perspectivePath(rng, s.frames, fr, kFastPx, kExposureSteps, about);
    shutter = kShutter;
  } else if (s.variant == "spin") {
    path = spinPath(rng, fr, kSpinRad, about);
  } else {
    const double cx = (s.width - 1) / 2.0, cy = (s.height - 1) / 2.0;
    path =
        shakePath(rng, s.frames, cx, cy, 1, kShakePhotoPx, cx - kHalfW - 2, cy - kHalfH - 2, about);
  }
  cv::Mat noise(s.height, s.width, CV_32F);
  for (int k = 0; k < s.frames; ++k) {
    const cv::Mat f = exposure(pyr, path, P, k, shutter, fr, sky);
    rng.fill(noise, cv::RNG::NORMAL, 0, kNoiseSigma);
    writeFrames(dir, k, f + noise);
  }
  writeInfo(s, dir,
            "window in photo (centre, px): " + std::to_string(P.x) + "," + std::to_string(P.y) +
                "\n" + about + (shutter > 0 ? "exposure: half the frame interval\n" : "") +
                largestStepLine(path, s.frames, fr));
  writeTruth(dir, pathCorners(path, s.frames, fr));
}

// The facade shaken: the camera zoomed in by kCameraZoom over the footage, as the moving
// sequences, every frame pixel on the footage.
void renderShakeVideo(const Sequence& s, const std::string& dataDir, const std::string& dir) {
  cv::VideoCapture cap(dataDir + "/" + s.source);
  if (!cap.isOpened()) throw std::runtime_error("cannot open " + dataDir + "/" + s.source);
  cv::Mat frame;
  for (int k = 0; k < s.start; ++k)
    if (!cap.read(frame)) throw std::runtime_error("video ends before frame " + std::to_string(k));
  cv::RNG rng(s.seed);
  const Frame fr{s.width, s.height, kHalfW, kHalfH, 2};
  const CentreRange r = centreRange(s);
  std::string about;
  const Path path = shakePath(rng, s.frames, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, kCameraZoom,
                              kShakeVideoPx, (r.x1 - r.x0) / 2, (r.y1 - r.y0) / 2, about);
  for (int k = 0; k < s.frames; ++k) {
    cv::Mat grey, world;
    if (!cap.read(frame)) throw std::runtime_error("video ends before frame " + std::to_string(k));
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(world, CV_32F);
    if (world.cols != 320) cv::resize(world, world, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
    writeFrames(dir, k, exposure({world}, path, {s.winX, s.winY}, k, 0, fr, 0));
  }
  writeInfo(s, dir,
            "footage frames: " + std::to_string(s.start + 1) + "-" +
                std::to_string(s.start + s.frames) +
                "\nwindow in footage at 320x240 (centre): " + std::to_string(s.winX) + "," +
                std::to_string(s.winY) + "\n" + about + largestStepLine(path, s.frames, fr));
  writeTruth(dir, pathCorners(path, s.frames, fr));
}

bool isPlaneVariant(const std::string& v) {
  return v == "perspective" || v == "perspective-fast" || v == "spin" || v == "shake";
}

}  // namespace

const std::vector<std::string>& photos() {
  static const std::vector<std::string> list = {
      "leuvenA.jpg", "board.jpg",  "baboon.jpg",       "sudoku.png",       "aero1.jpg",
      "fruits.jpg",  "left01.jpg", "text_defocus.jpg", "starry_night.jpg", "building.jpg",
      "home.jpg",    "graf1.png",  "messi5.jpg",       "box_in_scene.png"};
  return list;
}

bool isTuningPhoto(const std::string& photo) {
  return photo == "leuvenA.jpg" || photo == "board.jpg" || photo == "baboon.jpg";
}

std::vector<Sequence> allSequences(std::uint64_t baseSeed) {
  std::vector<Sequence> out;
  for (const auto& photo : photos()) {
    for (const char* v : {"plain", "hard", "light", "blur", "occlusion", "static"}) {
      Sequence s;
      s.name = stem(photo) + "-" + v;
      s.source = photo;
      s.variant = v;
      s.tuning = isTuningPhoto(photo);
      s.seed = fnv1a(s.name) ^ baseSeed;
      s.sceneSeed = fnv1a(photo) ^ baseSeed;
      out.push_back(s);
    }
  }
  struct Win {
    const char* name;
    double x, y;
    int start;
  };
  // Windows on the footage's 320x240 view: the facade with people passing below it, the road
  // people cross, the lawn, the car park corner.
  const Win wins[] = {{"facade", 190, 62, 0},
                      {"road", 240, 150, 200},
                      {"lawn", 90, 170, 0},
                      {"corner", 75, 60, 400}};
  for (const auto& w : wins) {
    for (const char* v : {"still", "moving"}) {
      Sequence s;
      s.name = std::string("vtest-") + w.name + "-" + v;
      s.source = kVideo;
      s.variant = v;
      s.video = true;
      s.frames = 200;
      s.winX = w.x;
      s.winY = w.y;
      s.start = w.start;
      s.seed = fnv1a(s.name) ^ baseSeed;
      out.push_back(s);
    }
  }
  // The facade under camera motion at the footage's own size, for the time in proportion.
  Sequence big = *std::find_if(out.begin(), out.end(),
                               [](const Sequence& s) { return s.name == "vtest-facade-moving"; });
  big.name += "-768";
  big.width = 768;
  big.height = 576;
  big.zoom = 2.4;
  out.push_back(big);
  // The homography variants: truth from the true homography of every frame.
  for (const auto& photo : photos()) {
    for (const char* v : {"perspective", "perspective-fast", "spin", "shake"}) {
      Sequence s;
      s.name = stem(photo) + "-" + v;
      s.source = photo;
      s.variant = v;
      s.tuning = isTuningPhoto(photo);
      s.frames = s.variant == "perspective" ? kPerspectiveFrames : 60;
      s.seed = fnv1a(s.name) ^ baseSeed;
      s.sceneSeed = fnv1a(photo) ^ baseSeed;
      out.push_back(s);
    }
  }
  // The facade's repeated windows shaken.
  Sequence shake = *std::find_if(out.begin(), out.end(),
                                 [](const Sequence& s) { return s.name == "vtest-facade-still"; });
  shake.name = "vtest-facade-shake";
  shake.variant = "shake";
  shake.frames = kShakeVideoFrames;
  shake.seed = fnv1a(shake.name) ^ baseSeed;
  out.push_back(shake);
  return out;
}

std::string groupOf(const Sequence& s) {
  if (!s.video) return s.variant;
  if (s.width != 320) return "768x576";
  return "video " + s.variant;
}

void render(const Sequence& s, const std::string& dataDir, const std::string& dir) {
  fs::create_directories(dir);
  fs::remove(fs::path(dir) / "truth.csv");
  if (s.video && isPlaneVariant(s.variant))
    renderShakeVideo(s, dataDir, dir);
  else if (s.video)
    renderVideo(s, dataDir, dir);
  else if (isPlaneVariant(s.variant))
    renderPlanePhoto(s, dataDir, dir);
  else
    renderPhoto(s, dataDir, dir);
}

}  // namespace benchtrack
