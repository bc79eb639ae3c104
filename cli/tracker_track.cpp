// tracker-track: follows windows through a folder of frames or a video file and writes the
// window of every frame as CSV.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <opencv2/core/utils/logger.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arguments.h"
#include "display.h"
#include "drawing.h"
#include "frames.h"
#include "progress.h"
#include "tracker/tracker.h"

namespace {

using cli::Settings;

// The target column appears only for more than one target, so row() must get target 0 for a single
// one, or the columns and this line would disagree.
std::string header(size_t targets) {
  return targets > 1 ? "frame,target,x1,y1,x2,y2,x3,y3,x4,y4,status,confidence,inliers,score,ms\n"
                     : "frame,x1,y1,x2,y2,x3,y3,x4,y4,status,confidence,inliers,score,ms\n";
}

// A CSV row; target 0 has no column (a single-target run).
std::string row(long frame, size_t target, const tracker::Frame& f) {
  char text[512];
  int len = std::snprintf(text, sizeof text, "%ld", frame);
  if (target > 0) len += std::snprintf(text + len, sizeof text - len, ",%zu", target);
  for (const auto& p : f.window)
    len += std::snprintf(text + len, sizeof text - len, ",%.6f,%.6f", p.x, p.y);
  std::snprintf(text + len, sizeof text - len, ",%s,%.4f,%d,%.6f,%.3f\n", tracker::name(f.status),
                f.confidence, f.inliers, f.score, f.ms);
  return text;
}

std::string sizeText(const cv::Size& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// The frames a run tracks, for the progress bar: 0 when not known.
long framesToTrack(const cli::Frames& frames, const Settings& s) {
  // Without a positive announced count the only bound left is --frames, whose 0 (no limit) then
  // doubles as "not known".
  if (frames.announced() <= 0) return s.frames;
  // The start frame itself is tracked, hence the + 1: 100 announced frames from --start 11 leave
  // 90. A start past the end gives 0, not a negative total.
  const long left = std::max(0L, frames.announced() - s.start + 1);
  return s.frames > 0 ? std::min(left, s.frames) : left;
}

// Why a video's frames ended before its container's count, or "" when they did not.
std::string shortfall(const cli::Frames& frames, const std::string& input) {
  // Only a video can fall short; a folder, or a video read up to its announced count, gives "".
  if (!frames.isVideo() || frames.announced() <= frames.number()) return "";
  return "reading " + input + " stopped after frame " + std::to_string(frames.number()) +
         " of the " + std::to_string(frames.announced()) +
         " its container announces (a truncated or damaged video)";
}

// Takes its own copy of the settings because windows picked on the first frame are filled into
// s.targets. Failures leave as exceptions, which main turns into exit status 1.
int run(Settings s) {
  cli::Frames frames(s.input);
  std::ofstream file;
  if (!s.out.empty()) {
    // Opened before any frame is skipped or tracked, so an unwritable path fails early. An
    // existing file is emptied here, even if the start frame then turns out to be missing.
    file.open(s.out);
    if (!file) throw std::runtime_error("cannot write " + s.out);
  }
  std::ostream& out = s.out.empty() ? std::cout : file;
  std::optional<cli::Drawing> drawing;
  if (!s.draw.empty()) drawing.emplace(s.draw, s.drawEvery, frames.fps());
  if (!frames.skipTo(s.start)) {
    const std::string why = shortfall(frames, s.input);
    throw std::runtime_error("--start " + std::to_string(s.start) + ": " + s.input +
                             " ends after frame " + std::to_string(frames.number()) +
                             (why.empty() ? "" : "; " + why));
  }
  std::unique_ptr<cli::Progress> bar;
  if (cli::wantProgress(s.out.empty()))
    bar = std::make_unique<cli::Progress>(framesToTrack(frames, s));
  std::unique_ptr<cli::LiveView> live;
  if (s.show) live = std::make_unique<cli::LiveView>();

  const size_t n = s.targets.size();
  std::deque<tracker::Tracker> trackers;  // a tracker is neither copied nor moved
  for (size_t t = 0; t < n; ++t) trackers.emplace_back(s.options);
  std::vector<tracker::Frame> results(n);
  std::vector<double> grey;
  cv::Size size;
  long count = 0;
  bool stopped = false;  // by --frames or a key, not by the end of the input
  out << header(n);
  while (!stopped) {
    const cv::Mat frame = frames.next();
    // An empty frame marks the end of the input. Leaving by break keeps stopped false, which is
    // what lets the shortfall check after the loop run.
    if (frame.empty()) break;
    ++count;
    // The first tracked frame fixes the size for the run and fills in targets without a window;
    // this must happen before start() below dereferences them.
    if (count == 1) {
      size = frame.size();
      for (auto& target : s.targets)
        if (!target) target = cli::selectWindow(cli::drawnFrame(frame, {}));
    } else if (frame.size() != size) {
      throw std::runtime_error(frames.name() + ": the frame is " + sizeText(frame.size()) +
                               " pixels, the first was " + sizeText(size));
    }
    // Made grey once for every target.
    const tracker::Image image = cli::trackerImage(frame, grey);
    for (size_t t = 0; t < n; ++t) {
      try {
        // The first frame starts each tracker on its own window; later frames go only to track(),
        // which carries on from there.
        results[t] =
            count == 1 ? trackers[t].start(image, *s.targets[t]) : trackers[t].track(image);
      } catch (const std::invalid_argument& e) {
        // Adds the frame and, with several targets, the target's number counted from 1. Other
        // exceptions pass through unchanged.
        throw std::runtime_error(frames.name() + ": " +
                                 (n > 1 ? "target " + std::to_string(t + 1) + ": " : "") +
                                 e.what());
      }
      out << row(frames.number(), n > 1 ? t + 1 : 0, results[t]);
    }
    // Flushing per frame lets a reader of a pipe follow the run and brings a write error, such as
    // a full disk, to the test below on the same frame.
    out << std::flush;
    if (!out) throw std::runtime_error("cannot write the output");
    // due() counts tracked frames while write() gets the input's own number: after --start 11, the
    // first frame is count 1 but number 11.
    const bool draw = drawing && drawing->due(count);
    if (draw || live) {
      const cv::Mat picture = cli::drawnFrame(frame, results);
      if (draw) drawing->write(picture, frames.number());
      if (live && !live->show(picture)) stopped = true;
    }
    if (bar) bar->update(count);
    // count is at least 1 here, so a limit of 0 never matches and the run goes on to the end of
    // the input.
    if (count == s.frames) stopped = true;
  }
  // The bar goes before any error below is thrown and before the live view holds.
  bar.reset();
  if (count == 0) throw std::runtime_error("no frames in " + s.input);
  // A run ended by --frames or a key says nothing about the input's length, so only a natural end
  // is checked for a shortfall or holds the last picture.
  if (!stopped) {
    const std::string why = shortfall(frames, s.input);
    if (!why.empty()) throw std::runtime_error(why);
    if (live) live->hold();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // OpenCV's readers log every backend they try; our own line says what went wrong.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  // Declared outside the try so that the two phases fail differently: bad arguments exit with 2
  // and a pointer to --help, a failed run exits with 1.
  Settings settings;
  try {
    const std::optional<Settings> parsed = cli::parse(argc, argv);
    if (!parsed) {
      std::cout << cli::helpText();
      return 0;
    }
    settings = *parsed;
    tracker::Tracker check(settings.options);  // refuses bad option values before any work
    for (const auto& target : settings.targets)
      if (!target) cli::requireDisplay("--select");
    if (settings.show) cli::requireDisplay("--show");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tracker-track: %s (see tracker-track --help)\n", e.what());
    return 2;
  }
  try {
    return run(settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tracker-track: %s\n", e.what());
    return 1;
  }
}
