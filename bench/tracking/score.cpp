/*
 * Parses per-frame window corners from CSV and rates a tracked run against the true one. readTrack
 * turns a file into a Track whose index k is frame k + 1; score pairs two such tracks by that
 * index, so both must start at frame 1. Errors, lost frames, timing and jitter all come from that
 * pairing or from the tracked run alone.
 */
#include "score.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace benchtrack {
namespace {

// Corners are paired by index, so the same window listed from another corner scores badly. A shift
// of (3, 4) gives 5, which is not yet lost because the test is strict.
double cornerDistance(const Corners& a, const Corners& b) {
  double d = 0;
  for (int i = 0; i < 4; ++i) d += std::hypot(a.x[i] - b.x[i], a.y[i] - b.y[i]);
  return d / 4;
}

}  // namespace

Track readTrack(const std::string& file, bool withMs) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  {
    std::stringstream ss(line);
    for (std::string h; std::getline(ss, h, ',');) header.push_back(h);
  }
  // Equals header.size() when there is no ms column.
  const auto msCol = std::find(header.begin(), header.end(), "ms") - header.begin();
  if (header.size() < 9 || header[0] != "frame" || (withMs && msCol == long(header.size())))
    throw std::runtime_error(file + ": expected a header frame,x1,y1,...,x4,y4" +
                             (withMs ? ",...,ms" : ""));
  Track t;
  for (int row = 2; std::getline(in, line); ++row) {
    if (line.empty()) continue;
    std::vector<double> v;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, ',');) {
      char* end = nullptr;
      v.push_back(std::strtod(f.c_str(), &end));
      // An unparsable cell becomes NaN, which score later turns into a lost frame.
      if (end == f.c_str()) v.back() = NAN;
    }
    // Frames must run 1, 2, 3 without gaps; the length check also keeps v[msCol] in range.
    if (v.size() < header.size() || int(v[0]) != int(t.wins.size()) + 1)
      throw std::runtime_error(file + ":" + std::to_string(row) + ": malformed row");
    Corners c;
    for (int i = 0; i < 4; ++i) c.x[i] = v[1 + 2 * i], c.y[i] = v[2 + 2 * i];
    t.wins.push_back(c);
    if (withMs) t.ms.push_back(v[msCol]);
  }
  return t;
}

Score score(const Track& truth, const Track& tracked) {
  Score s;
  s.frames = int(truth.wins.size());
  s.tracked = int(std::min(truth.wins.size(), tracked.wins.size()));
  double sum = 0;
  for (int k = 0; k < s.tracked; ++k) {
    double e = cornerDistance(truth.wins[k], tracked.wins[k]);
    // NaN > kLostPx is false, so without this the frame would pass as tracked.
    if (!std::isfinite(e)) e = INFINITY;  // no window given counts as lost
    s.error.push_back(e);
    sum += e;
    s.largest = std::max(s.largest, e);
    if (e > kLostPx) {
      ++s.lost;
      if (!s.firstLost) s.firstLost = k + 1;
    }
  }
  s.mean = s.tracked ? sum / s.tracked : INFINITY;
  if (s.tracked < s.frames) {  // a tracker that stopped early has no error to show
    // With 60 true frames and 40 tracked, this adds 20, and firstLost becomes 41 if still 0.
    s.lost += s.frames - s.tracked;
    if (!s.firstLost) s.firstLost = s.tracked + 1;
    s.mean = s.largest = INFINITY;
  }

  double ms = 0;
  int steps = 0;
  for (size_t k = 1; k < tracked.ms.size(); ++k) ms += tracked.ms[k], ++steps;
  s.msPerFrame = steps ? ms / steps : NAN;

  s.staticTruth = s.frames > 1;
  // Compared with the first frame, not the previous one, so slow drift also counts as motion.
  for (int k = 1; k < s.frames; ++k)
    if (cornerDistance(truth.wins[k], truth.wins[0]) > 1e-9) s.staticTruth = false;
  if (s.staticTruth) {
    double jsum = 0;
    for (int k = 1; k < s.tracked; ++k) {
      const double j = cornerDistance(tracked.wins[k], tracked.wins[k - 1]);
      jsum += j;
      s.jitterLargest = std::max(s.jitterLargest, j);
    }
    s.jitterMean = s.tracked > 1 ? jsum / (s.tracked - 1) : 0;
  }
  return s;
}

}  // namespace benchtrack
