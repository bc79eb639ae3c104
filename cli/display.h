// tracker-track's windows on the screen (OpenCV's highgui): drawing the first window with the
// mouse, and watching the tracking.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "tracker/tracker.h"

namespace cli {

// Throws UsageError, naming flag, when there is no display highgui can open.
void requireDisplay(const std::string& flag);

// The window drawn with the mouse on picture (a box: Enter or Space takes it); throws
// std::runtime_error when none is drawn.
tracker::Window selectWindow(const cv::Mat& picture);

// A window on the screen showing the drawn frames as they are tracked.
class LiveView {
 public:
  LiveView();
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;
  // Shows picture; false once q or Esc is pressed.
  bool show(const cv::Mat& picture);
  // Keeps the last picture until a key is pressed or the window closed.
  void hold();
};

}  // namespace cli
