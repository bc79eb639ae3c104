// tracker-track's input: the frames of a folder (in natural order) or of a video, and the
// tracker's grey view of a frame.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "tracker/tracker.h"

namespace cli {

// Whether name a comes before b with the runs of digits compared as numbers (frame2 before
// frame10); names equal so (frame01, frame1) in plain order.
bool naturalLess(const std::string& a, const std::string& b);

// The frames of a folder of images or of a video file, numbered from 1.
class Frames {
 public:
  // Throws std::runtime_error when the input cannot be read.
  explicit Frames(const std::string& input);

  // Moves on to frame `number` (past frames skipped without decoding where possible); false when
  // the input ends before it.
  bool skipTo(long number);
  // The next frame as read, or an empty matrix at the end. Throws for an unreadable image.
  cv::Mat next();

  long number() const { return number_; }            // of the frame last read (0: none yet)
  const std::string& name() const { return name_; }  // where it came from, for messages
  // How many frames the folder holds or the video's container announces; 0 when unknown.
  long announced() const { return announced_; }
  bool isVideo() const { return files_.empty(); }
  double fps() const;  // of the video, or 25 for a folder

 private:
  std::string input_, name_;
  std::vector<std::string> files_;
  cv::VideoCapture video_;
  long number_ = 0;
  long announced_ = 0;
};

// The tracker's view of a frame: an 8-bit grey frame as it is (the tracker takes it on the scale
// of the others), any other made grey (tracker::toGrey) into `grey`. Throws std::runtime_error
// for a sample type toGrey does not take.
tracker::Image trackerImage(const cv::Mat& frame, std::vector<double>& grey);

}  // namespace cli
