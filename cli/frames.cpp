/*
 * Reads frames one at a time from a folder of images or a video, and turns them into grey images
 * for the tracker. The constructor fills files_ for a folder or opens video_ otherwise, and an
 * empty files_ is what marks a video from then on. skipTo and next share number_, the count of
 * frames passed so far: skipTo stops one short of the wanted frame, and next reads it. Opening,
 * skipping and reading run under QuietDecoders.
 */
#include "frames.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "tracker/conventions.h"

namespace fs = std::filesystem;

namespace cli {
namespace {

// Standard error closed to the decoders while one lives: libpng prints its warnings (an iCCP
// profile it does not like) and ffmpeg its complaints about a damaged stream there, with no
// way to turn them off through OpenCV. Our own line says what went wrong.
class QuietDecoders {
 public:
  // Standard error is pointed at /dev/null and a duplicate kept for the way back; without the
  // duplicate nothing is redirected, since it could not be undone.
  QuietDecoders() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietDecoders() {
    // Anything the decoders left in the buffer goes to /dev/null before the real stream returns.
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietDecoders(const QuietDecoders&) = delete;
  QuietDecoders& operator=(const QuietDecoders&) = delete;

 private:
  int saved_ = -1;
};

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool isImageFile(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  for (const char* known : {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".pgm", ".ppm"})
    if (ext == known) return true;
  return false;
}

tracker::SampleType sampleTypeOf(int depth) {
  switch (depth) {
    case CV_8U:
      return tracker::SampleType::u8;
    case CV_16U:
      return tracker::SampleType::u16;
    case CV_32F:
      return tracker::SampleType::f32;
    case CV_64F:
      return tracker::SampleType::f64;
  }
  throw std::runtime_error("frames of this pixel type are not supported");
}

}  // namespace

bool naturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  // Both names are walked in step. For frame2 and frame10 the letters match, then the runs have 1
  // and 2 digits, so frame2 comes first. The runs are never converted to integers, so a long one
  // cannot overflow.
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && isDigit(a[ie])) ++ie;
      while (je < b.size() && isDigit(b[je])) ++je;
      // Without leading zeros, the longer number is the larger, else the digits decide.
      size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      if (ie - is != je - js) return ie - is < je - js;
      const int c = a.compare(is, ie - is, b, js, je - js);
      if (c != 0) return c < 0;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // The name that is used up first comes first: frame before frame2.
  if (i < a.size() || j < b.size()) return i == a.size() && j < b.size();
  // Equal but for leading zeros: plain order puts frame01 before frame1, and identical names give
  // false, as std::sort requires.
  return a < b;
}

Frames::Frames(const std::string& input) : input_(input) {
  std::error_code ec;
  if (fs::is_directory(input, ec)) {
    for (const auto& e : fs::directory_iterator(input, ec))
      if (e.is_regular_file(ec) && isImageFile(e.path())) files_.push_back(e.path().string());
    if (ec) throw std::runtime_error("cannot read the folder " + input + ": " + ec.message());
    // With an empty list, isVideo would take the folder for a video.
    if (files_.empty()) throw std::runtime_error("no image files in the folder " + input);
    std::sort(files_.begin(), files_.end(), naturalLess);
    announced_ = static_cast<long>(files_.size());
    return;
  }
  if (!fs::exists(input, ec)) throw std::runtime_error("cannot read " + input + ": no such file");
  {
    QuietDecoders quiet;
    video_.open(input);
  }
  if (!video_.isOpened())
    throw std::runtime_error("cannot read " + input + ": not a video OpenCV can open");
  // A count that is not a positive whole number is none (live streams, some containers).
  const double count = video_.get(cv::CAP_PROP_FRAME_COUNT);
  if (count >= 1 && count < 1e12 && count == std::floor(count))
    announced_ = static_cast<long>(count);
}

bool Frames::skipTo(long number) {
  if (!isVideo()) {
    // For frame 5 of 10, number_ becomes 4, the index next reads; a number far past the end is
    // held at the file count.
    number_ = std::min(number - 1, static_cast<long>(files_.size()));
    return number_ == number - 1;
  }
  QuietDecoders quiet;
  while (number_ + 1 < number) {
    if (!video_.grab()) return false;
    ++number_;
  }
  return true;
}

cv::Mat Frames::next() {
  cv::Mat frame;
  if (!isVideo()) {
    if (number_ >= static_cast<long>(files_.size())) return frame;
    name_ = files_[number_++];
    {
      QuietDecoders quiet;
      frame = cv::imread(name_, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    }
    if (frame.empty()) throw std::runtime_error("cannot read the image " + name_);
    return frame;
  }
  {
    QuietDecoders quiet;
    video_.read(frame);
  }
  // number_ moves only when a frame came, so at the end it still gives the last one.
  if (!frame.empty()) name_ = input_ + ", frame " + std::to_string(++number_);
  return frame;
}

double Frames::fps() const {
  // The 0 of a folder falls to 25 below, as do zero, negative or non-finite rates of a video.
  const double fps = isVideo() ? video_.get(cv::CAP_PROP_FPS) : 0;
  return std::isfinite(fps) && fps > 0 ? fps : 25;
}

tracker::Image trackerImage(const cv::Mat& frame, std::vector<double>& grey) {
  if (frame.channels() == 1 && frame.depth() == CV_8U)
    return tracker::greyU8(frame.ptr<std::uint8_t>(), frame.rows, frame.cols, frame.step);
  const tracker::SampleType type = sampleTypeOf(frame.depth());
  // One double per pixel, whatever the channels. The buffer is the caller's, so the pointer passed
  // to greyF64 stays valid after the return, until grey is resized or destroyed.
  grey.resize(frame.total());
  try {
    tracker::toGrey(frame.data, type, frame.rows, frame.cols, frame.channels(), frame.step,
                    grey.data());
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(e.what());
  }
  return tracker::greyF64(grey.data(), frame.rows, frame.cols);
}

}  // namespace cli
