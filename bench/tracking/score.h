// Scores a tracker's output against a sequence's truth.
#pragma once

#include <string>
#include <vector>

namespace benchtrack {

constexpr double kLostPx = 5;  // a frame is lost when its corner error is above this

struct Corners {
  double x[4], y[4];
};

// What a tracker says of its window in a frame, where it says it.
enum class Status { tracked, uncertain, lost };
constexpr int kStatuses = 3;
const char* statusName(Status s);

struct Track {
  std::vector<Corners> wins;
  std::vector<double> ms;          // per frame, frame 1 = the start call
  std::vector<Status> status;      // per frame where the file has a status column, else empty
  std::vector<double> confidence;  // per frame in [0, 1] where it has that column, else empty
};

struct Score {
  int frames = 0;                // of the truth
  int tracked = 0;               // frames the tracker gave (fewer when it stopped early)
  std::vector<double> error;     // per tracked frame: mean corner distance to the truth, px
  double mean = 0, largest = 0;  // infinite when frames are missing
  int lost = 0;                  // frames above kLostPx, and frames not given
  int firstLost = 0;             // 1-based, 0 when none
  double msPerFrame = 0;         // mean over frames 2.. (the steps, not the start)
  double jitterMean = 0, jitterLargest = 0;  // corner motion per frame (static truth only)
  bool staticTruth = false;
  std::vector<Status> status;      // per tracked frame, as the tracker gave it (or empty)
  std::vector<double> confidence;  // the same
};

// The corner-error bands the statuses are judged by: up to 1 px, up to kLostPx, above.
constexpr int kBands = 3;
int bandOf(double error);

// Reads a header naming frame and x1,y1,...,x4,y4, then a row per frame from 1; the ms column
// when withMs, and the status (tracked|uncertain|lost) and confidence columns where the header
// has them, wherever they stand. Throws std::runtime_error with the file name on malformed
// input.
Track readTrack(const std::string& file, bool withMs);

Score score(const Track& truth, const Track& tracked);

}  // namespace benchtrack
