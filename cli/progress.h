// tracker-track's progress bar on standard error.
#pragma once

#include <chrono>

namespace cli {

// Whether a bar is wanted: standard error is a terminal, and the CSV does not go to one too
// (the two would interleave).
bool wantProgress(bool csvToStdout);

// The frames done, out of a total when it is known (0: not), and the speed. The line is ended
// when the bar is done with.
class Progress {
 public:
  explicit Progress(long total) : total_(total) {}
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void update(long done);

 private:
  long total_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace cli
