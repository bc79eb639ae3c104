// The C++ tracker against the loop written out in trackSequence.m on the same frames (written by
// agreementRuns.m): every corner of every frame within 1e-12 px, after the shift of one pixel
// between Octave's 1-based and our 0-based coordinates, the same points followed and inliers in
// every frame, as the README states, and the same status with a confidence within 1e-12 (the
// grey levels it correlates are read where the corners, a few 1e-13 px apart, put them).
//
// The tracker repeats the loop's arithmetic operation for operation, with three exceptions that
// leave the corners a few 1e-13 px apart: the shift by one pixel each way at the interface (in the
// last bits of the corners), the phase correlation, done here by OpenCV's DFT and in Octave by
// FFTW (only the position of its peak is used, so the two differ only if two peaks are within
// rounding of each other), and the sums over the refinement's samples, which Octave leaves to
// BLAS. Anything beyond that is a step of the loop done differently.
//   tracker_agreement DIR     (DIR/demo, DIR/photo, DIR/shaken, DIR/edges: shaken without the
//                              refinement on grey levels, and DIR/capped: photo with maxPoints 150)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tracker/tracker.h"

namespace {

const double kTolerance = 1e-12;

struct Run {
  int rows = 0, cols = 0;
  std::vector<std::vector<double>> frames;  // row-major
  // 8 corners (1-based), points, inliers, score, status (as the enumeration), confidence
  std::vector<std::vector<double>> octave;
};

bool load(const std::string& dir, Run& run) {
  std::ifstream bin(dir + "/frames.bin", std::ios::binary);
  std::int32_t head[3];
  if (!bin.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  run.rows = head[0];
  run.cols = head[1];
  run.frames.assign(head[2], std::vector<double>(static_cast<size_t>(head[0]) * head[1]));
  for (auto& f : run.frames)
    if (!bin.read(reinterpret_cast<char*>(f.data()), f.size() * sizeof(double))) return false;
  std::ifstream txt(dir + "/octave.txt");
  for (size_t k = 0; k < run.frames.size(); ++k) {
    std::vector<double> row(13);
    for (double& v : row)
      if (!(txt >> v)) return false;
    run.octave.push_back(row);
  }
  return true;
}

// Returns the number of frames out of tolerance or with other counts.
int compare(const std::string& name, const Run& run, bool dense, int maxPoints) {
  tracker::Options options;
  options.seed = 5;
  options.model = tracker::Model::similarity;  // the loop written out follows a similarity only
  options.dense = dense;
  options.maxPoints = maxPoints;
  tracker::Tracker t(options);
  int far = 0, countsDiffer = 0, estimated = 0, statusDiffers = 0;
  double worst = 0;
  for (size_t k = 0; k < run.frames.size(); ++k) {
    const tracker::Image im = tracker::greyF64(run.frames[k].data(), run.rows, run.cols);
    const std::vector<double>& o = run.octave[k];
    tracker::Window start;
    for (int c = 0; c < 4; ++c) start[c] = {o[2 * c] - 1, o[2 * c + 1] - 1};
    const tracker::Frame f = k == 0 ? t.start(im, start) : t.track(im);
    estimated += f.estimated;
    double err = 0;
    for (int c = 0; c < 4; ++c)
      err =
          std::max(err, std::hypot(f.window[c].x + 1 - o[2 * c], f.window[c].y + 1 - o[2 * c + 1]));
    worst = std::max(worst, err);
    if (err > kTolerance && far++ < 5)
      std::printf("%s frame %zu: a corner is %.4g px from trackSequence's\n", name.c_str(), k + 1,
                  err);
    if ((f.points != o[8] || f.inliers != o[9]) && countsDiffer++ < 5)
      std::printf("%s frame %zu: %d points, %d inliers; trackSequence %g and %g\n", name.c_str(),
                  k + 1, f.points, f.inliers, o[8], o[9]);
    if ((static_cast<int>(f.status) != o[11] || !(std::fabs(f.confidence - o[12]) <= kTolerance)) &&
        statusDiffers++ < 5)
      std::printf("%s frame %zu: %s with confidence %.17g; trackSequence status %g, %.17g\n",
                  name.c_str(), k + 1, tracker::name(f.status), f.confidence, o[11], o[12]);
  }
  std::printf(
      "%s: %zu frames (the step estimated in %d), largest corner difference %.3g px, %d frames "
      "beyond %g px, %d with other point or inlier counts, %d with another status or confidence\n",
      name.c_str(), run.frames.size(), estimated, worst, far, kTolerance, countsDiffer,
      statusDiffers);
  return far + countsDiffer + statusDiffers;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tracker_agreement DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  int bad = 0;
  const struct {
    const char* name;
    bool dense;
    int maxPoints;
  } runs[] = {{"demo", true, 600},
              {"photo", true, 600},
              {"shaken", true, 600},
              {"edges", false, 600},
              {"capped", true, 150}};
  for (const auto& [name, dense, maxPoints] : runs) {
    Run run;
    if (!load(dir + "/" + name, run)) {
      std::printf("cannot read the %s run in %s\n", name, dir.c_str());
      return 1;
    }
    bad += compare(name, run, dense, maxPoints);
  }
  return bad ? 1 : 0;
}
