/*
 * Turns a frame into an 8-bit BGR picture with the windows outlined on it, and stores such
 * pictures as numbered PNG files or as one video. The target's extension alone decides between the
 * two, in the constructor and again in write. The caller asks due first, as write does not check
 * the interval itself. In a video the first picture fixes the size for the later ones.
 */
#include "drawing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace fs = std::filesystem;

namespace cli {
namespace {

cv::Scalar colourOf(tracker::Status status) {
  // Colours are in OpenCV's blue, green, red order; lost leaves the switch for the red at the end.
  switch (status) {
    case tracker::Status::tracked:
      return {0, 200, 0};
    case tracker::Status::uncertain:
      return {0, 220, 255};
    case tracker::Status::lost:
      break;
  }
  return {0, 0, 255};
}

std::string lowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  return ext;
}

}  // namespace

cv::Mat drawnFrame(const cv::Mat& frame, const std::vector<tracker::Frame>& results) {
  cv::Mat eight, out;
  // 16-bit samples are divided by 257, so 65535 becomes 255; the other depths are multiplied by
  // 255, which suits floats from 0 to 1.
  if (frame.depth() == CV_8U)
    eight = frame;
  else
    frame.convertTo(eight, CV_8U, frame.depth() == CV_16U ? 1.0 / 257 : 255.0);
  // Each branch leaves out with pixels of its own: without the clone, drawing would change the
  // caller's frame, which eight may share.
  if (eight.channels() == 1)
    cv::cvtColor(eight, out, cv::COLOR_GRAY2BGR);
  else if (eight.channels() == 4)
    cv::cvtColor(eight, out, cv::COLOR_BGRA2BGR);
  else
    out = eight.clone();
  const int shift = 4;  // corners to 1/16 pixel
  for (size_t t = 0; t < results.size(); ++t) {
    const tracker::Frame& f = results[t];
    std::vector<cv::Point> poly;
    // polylines takes integers with 4 fractional bits here: x = 10.5 is passed as 168.
    for (const auto& p : f.window)
      poly.emplace_back(static_cast<int>(std::lround(p.x * (1 << shift))),
                        static_cast<int>(std::lround(p.y * (1 << shift))));
    const cv::Scalar colour = colourOf(f.status);
    cv::polylines(out, poly, true, colour, 1, cv::LINE_AA, shift);
    if (results.size() > 1) {
      const cv::Point at(static_cast<int>(std::lround(f.window[0].x)) + 3,
                         static_cast<int>(std::lround(f.window[0].y)) + 14);
      cv::putText(out, std::to_string(t + 1), at, cv::FONT_HERSHEY_SIMPLEX, 0.5, colour, 1,
                  cv::LINE_AA);
    }
  }
  return out;
}

bool isVideoFile(const std::string& path) {
  const std::string ext = lowerExtension(path);
  return ext == ".avi" || ext == ".mp4";
}

Drawing::Drawing(const std::string& target, long every, double fps)
    : target_(target), every_(every), fps_(fps) {
  if (isVideoFile(target)) return;  // opened with the first picture, whose size it takes
  std::error_code ec;
  // The error code is not looked at: is_directory decides, so a folder that already exists is
  // accepted.
  fs::create_directories(target, ec);
  if (!fs::is_directory(target, ec)) throw std::runtime_error("cannot make the folder " + target);
}

void Drawing::write(const cv::Mat& picture, long number) {
  if (!isVideoFile(target_)) {
    char name[32];
    // At least four digits: 7 gives frame_0007.png, 12345 gives frame_12345.png.
    std::snprintf(name, sizeof name, "frame_%04ld.png", number);
    const std::string path = (fs::path(target_) / name).string();
    if (!cv::imwrite(path, picture)) throw std::runtime_error("cannot write " + path);
    return;
  }
  if (!video_.isOpened()) {
    const int codec = lowerExtension(target_) == ".avi"
                          ? cv::VideoWriter::fourcc('M', 'J', 'P', 'G')
                          : cv::VideoWriter::fourcc('m', 'p', '4', 'v');
    if (!video_.open(target_, codec, fps_, picture.size(), true))
      throw std::runtime_error("cannot write the video " + target_);
  }
  video_.write(picture);
}

}  // namespace cli
