// tracker-track's command line: what a run is asked to do, read from the arguments, and --help.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tracker/tracker.h"

namespace cli {

// Bad usage: one line naming the argument and the right form; exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Settings {
  std::string input;
  // The targets in the order given; an empty entry is the one drawn with the mouse (--select).
  std::vector<std::optional<tracker::Window>> targets;
  std::string out;
  std::string draw;  // a folder, or a video file (.avi, .mp4)
  long drawEvery = 1;
  long start = 1;   // the first frame to track, numbered from 1 as in the input
  long frames = 0;  // how many frames to track; 0: to the end
  bool show = false;
  tracker::Options options;
};

// The settings of argv, or nullopt for --help. Throws UsageError.
std::optional<Settings> parse(int argc, char** argv);

// The text of --help.
std::string helpText();

}  // namespace cli
