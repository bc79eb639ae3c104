/*
 * Parses per-frame corner tracks from CSV and measures a tracker's track against the truth.
 * readTrack finds columns by header name and fills parallel vectors, one entry per row for each
 * column it keeps. score then pairs the two tracks purely by index, so it relies on the frame
 * order and equal lengths that readTrack enforces. Structural errors throw, while a corner cell
 * that is not a number travels on as NaN and ends as an infinite error.
 */
#include "score.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace benchtrack {
namespace {

double cornerDistance(const Corners& a, const Corners& b) {
  double d = 0;
  for (int i = 0; i < 4; ++i) d += std::hypot(a.x[i] - b.x[i], a.y[i] - b.y[i]);
  return d / 4;
}

}  // namespace

const char* statusName(Status s) {
  return s == Status::tracked ? "tracked" : s == Status::uncertain ? "uncertain" : "lost";
}

// Upper edges are inclusive: 1.0 gives band 0, 5.0 gives 1 and 5.01 gives 2. Infinity lands in 2
// as well.
int bandOf(double error) { return error <= 1 ? 0 : error <= kLostPx ? 1 : 2; }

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
  const auto column = [&](const std::string& name) {
    const auto it = std::find(header.begin(), header.end(), name);
    return it == header.end() ? -1 : int(it - header.begin());
  };
  int corner[8];
  bool complete = column("frame") >= 0 && (!withMs || column("ms") >= 0);
  for (int i = 0; i < 8; ++i) {
    // Even i is an x and odd i a y, two per corner: i = 5 looks up "y3".
    corner[i] = column((i % 2 ? "y" : "x") + std::to_string(i / 2 + 1));
    complete = complete && corner[i] >= 0;
  }
  if (!complete)
    throw std::runtime_error(file + ": expected a header frame,x1,y1,...,x4,y4" +
                             (withMs ? ",...,ms" : ""));
  const int frameCol = column("frame"), msCol = column("ms");
  const int statusCol = column("status"), confCol = column("confidence");
  Track t;
  for (int row = 2; std::getline(in, line); ++row) {
    if (line.empty()) continue;
    const std::string where = file + ":" + std::to_string(row);
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, ',');) f.push_back(cell);
    // Extra cells are tolerated, but a short row would leave a header index pointing past the end
    // of f.
    if (f.size() < header.size()) throw std::runtime_error(where + ": malformed row");
    const auto number = [&](int c) {
      char* end = nullptr;
      const double v = std::strtod(f[c].c_str(), &end);
      return end == f[c].c_str() ? NAN : v;
    };
    // Frame numbers must run 1, 2, 3 without gaps or repeats, which lets wins[k] stand for frame k
    // + 1.
    if (int(number(frameCol)) != int(t.wins.size()) + 1)
      throw std::runtime_error(where + ": malformed row");
    Corners c;
    for (int i = 0; i < 4; ++i) c.x[i] = number(corner[2 * i]), c.y[i] = number(corner[2 * i + 1]);
    t.wins.push_back(c);
    if (withMs) t.ms.push_back(number(msCol));
    if (statusCol >= 0) {
      const std::string& st = f[statusCol];
      if (st != "tracked" && st != "uncertain" && st != "lost")
        throw std::runtime_error(where + ": status is tracked, uncertain or lost, not \"" + st +
                                 "\"");
      t.status.push_back(st == "tracked"     ? Status::tracked
                         : st == "uncertain" ? Status::uncertain
                                             : Status::lost);
    }
    if (confCol >= 0) t.confidence.push_back(number(confCol));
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
  if (!tracked.status.empty())
    s.status.assign(tracked.status.begin(), tracked.status.begin() + s.tracked);
  if (!tracked.confidence.empty())
    s.confidence.assign(tracked.confidence.begin(), tracked.confidence.begin() + s.tracked);
  // With 100 true frames and 60 good tracked ones, lost becomes 40 and firstLost 61.
  if (s.tracked < s.frames) {  // a tracker that stopped early has no error to show
    s.lost += s.frames - s.tracked;
    if (!s.firstLost) s.firstLost = s.tracked + 1;
    s.mean = s.largest = INFINITY;
  }

  double ms = 0;
  int steps = 0;
  // Skips index 0, the start call; with fewer than two timings the mean is NaN rather than zero.
  for (size_t k = 1; k < tracked.ms.size(); ++k) ms += tracked.ms[k], ++steps;
  s.msPerFrame = steps ? ms / steps : NAN;

  // Each frame is compared with the first, not its predecessor, so a slow drift cannot pass as
  // static. A single frame never counts as static.
  s.staticTruth = s.frames > 1;
  for (int k = 1; k < s.frames; ++k)
    if (cornerDistance(truth.wins[k], truth.wins[0]) > 1e-9) s.staticTruth = false;
  if (s.staticTruth) {
    double jsum = 0;
    for (int k = 1; k < s.tracked; ++k) {
      const double j = cornerDistance(tracked.wins[k], tracked.wins[k - 1]);
      jsum += j;
      s.jitterLargest = std::max(s.jitterLargest, j);
    }
    // n tracked frames give n - 1 steps between neighbours.
    s.jitterMean = s.tracked > 1 ? jsum / (s.tracked - 1) : 0;
  }
  return s;
}

}  // namespace benchtrack
