// tracker-track: follows a window through a folder of frames or a video file and writes the
// window of every frame as CSV.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tracker/tracker.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: tracker-track INPUT (--window x1,y1,x2,y2,x3,y3,x4,y4 | --box x,y,w,h) [options]\n";

const char kHelp[] =
    "Follows a window through a sequence by its edges and their straight lines.\n"
    "\n"
    "INPUT is a folder of images (png, jpg, jpeg, tif, tiff, bmp, pgm, ppm; read in name order)\n"
    "or a video file. Coordinates are 0-based pixels, x the column, pixel centres at whole\n"
    "numbers (OpenCV's convention).\n"
    "\n"
    "  --window x1,y1,...,x4,y4  the window's corners in the first frame, in order round it\n"
    "  --box x,y,w,h             the w x h pixels from (x, y): corners (x, y), (x+w-1, y),\n"
    "                            (x+w-1, y+h-1), (x, y+h-1)\n"
    "  --out FILE                write the CSV to FILE (default: standard output)\n"
    "  --draw DIR                write every frame with its window drawn into DIR\n"
    "  --help                    print this text\n"
    "\n"
    "Tracker options (trackSequence's, same meanings and defaults):\n";

const char kOutput[] =
    "\n"
    "Output: a header and one row per frame,\n"
    "frame,x1,y1,x2,y2,x3,y3,x4,y4,status,confidence,inliers,score,ms (frame 1 is the first\n"
    "frame, its ms the time of the start; status tracked, uncertain or lost, from the confidence "
    "in\n"
    "[0, 1]). A progress bar goes to standard error when it is a terminal. A first window with "
    "too\n"
    "little texture is refused. Exit status: 0 done, 2 bad usage, 1 any other failure (the rows\n"
    "written until then are kept).\n";

// A tracker option's flag: --max-points, and for a switch the way off its default, --no-polish.
std::string flagOf(const tracker::OptionEntry& entry) {
  const std::string name = tracker::spelled(entry, tracker::Spelling::kebab);
  const auto* on = std::get_if<bool tracker::Options::*>(&entry.member);
  return on ? (tracker::Options().**on ? "--no-" : "--") + name : "--" + name;
}

// A tracker option in --help: the flag with a stand-in for its value, and the help with the
// default.
struct FlagHelp {
  std::string flag, text;
};
FlagHelp helpOf(const tracker::OptionEntry& entry, double v) {
  char text[32];
  std::snprintf(text, sizeof text, " (%g)", v);
  return {flagOf(entry) + " X", entry.help + std::string(text)};
}
FlagHelp helpOf(const tracker::OptionEntry& entry, int v) {
  return {flagOf(entry) + " N", entry.help + (" (" + std::to_string(v) + ")")};
}
FlagHelp helpOf(const tracker::OptionEntry& entry, bool on) {
  return {flagOf(entry), (on ? "turns off: " : "turns on: ") + std::string(entry.help)};
}
FlagHelp helpOf(const tracker::OptionEntry& entry, tracker::Model model) {
  return {flagOf(entry) + " NAME", entry.help + (" (" + std::string(tracker::nameOf(model)) + ")")};
}
FlagHelp helpOf(const tracker::OptionEntry& entry, const std::optional<std::uint32_t>&) {
  return {flagOf(entry) + " N", entry.help + std::string(" (none)")};
}

// The tracker options' part of --help: flags in a column, the help wrapped beside them.
std::string optionsHelp() {
  const size_t column = 20, width = 92;
  std::string out;
  for (const tracker::OptionEntry& entry : tracker::kOptions) {
    const FlagHelp h = std::visit([&](const auto& v) { return helpOf(entry, v); },
                                  tracker::valueOf(entry, tracker::Options()));
    const std::string first = "  " + h.flag;
    const std::vector<std::string> lines = tracker::wrapWords(h.text, width - column);
    for (size_t k = 0; k < lines.size(); ++k)
      out += (k == 0 ? first + std::string(std::max(column, first.size() + 2) - first.size(), ' ')
                     : std::string(column, ' ')) +
             lines[k] + "\n";
  }
  return out;
}

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Settings {
  std::string input;
  std::optional<tracker::Window> window;
  std::string out;
  std::string draw;
  tracker::Options options;
};

std::vector<double> numberList(const std::string& text, const std::string& option) {
  std::vector<double> values;
  size_t pos = 0;
  while (true) {
    const size_t comma = text.find(',', pos);
    const std::string item = text.substr(pos, comma == std::string::npos ? comma : comma - pos);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(item.c_str(), &end);
    if (item.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
      throw UsageError(option + ": \"" + item + "\" is not a number");
    values.push_back(v);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return values;
}

double number(const std::string& text, const std::string& option) {
  const std::vector<double> v = numberList(text, option);
  if (v.size() != 1) throw UsageError(option + " takes one number (got \"" + text + "\")");
  return v[0];
}

long long whole(const std::string& text, const std::string& option, long long lo, long long hi) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi)
    throw UsageError(option + " takes a whole number from " + std::to_string(lo) + " to " +
                     std::to_string(hi) + " (got \"" + text + "\")");
  return v;
}

// A whole number from 0 to 2^64 - 1, as benchmark drivers hand out; the estimator takes it
// modulo 2^32.
std::uint32_t seedOf(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] == '-' || *end != '\0' || errno == ERANGE)
    throw UsageError("--seed takes a whole number from 0 to 18446744073709551615 (got \"" + text +
                     "\")");
  return static_cast<std::uint32_t>(v);
}

// Reads a tracker option's value after its flag; a switch takes none. Whole numbers are taken
// from the lower limit of their range, the other limits are the tracker's to check.
template <class Value>
void read(const tracker::OptionEntry&, const std::string& flag, Value&& value, double& out) {
  out = number(value(), flag);
}
template <class Value>
void read(const tracker::OptionEntry& entry, const std::string& flag, Value&& value, int& out) {
  const double lo = tracker::limitsOf(entry.range).lo;
  out = static_cast<int>(
      whole(value(), flag, std::isfinite(lo) ? static_cast<long long>(lo) : INT_MIN, INT_MAX));
}
template <class Value>
void read(const tracker::OptionEntry&, const std::string& flag, Value&&, bool& out) {
  out = flag.rfind("--no-", 0) != 0;
}
template <class Value>
void read(const tracker::OptionEntry&, const std::string&, Value&& value, tracker::Model& out) {
  out = tracker::modelNamed(value());
}
template <class Value>
void read(const tracker::OptionEntry&, const std::string&, Value&& value,
          std::optional<std::uint32_t>& out) {
  out = seedOf(value());
}

// The tracker option of a flag, or null.
const tracker::OptionEntry* optionOfFlag(const std::string& flag) {
  for (const tracker::OptionEntry& entry : tracker::kOptions)
    if (flag == flagOf(entry)) return &entry;
  return nullptr;
}

Settings parse(int argc, char** argv, bool& help) {
  Settings s;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      help = true;
      return s;
    }
    if (a.rfind("--", 0) != 0) {
      if (!s.input.empty()) throw UsageError("more than one INPUT: \"" + a + "\"");
      s.input = a;
      continue;
    }
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (const tracker::OptionEntry* entry = optionOfFlag(a)) {
      std::visit([&](auto member) { read(*entry, a, value, s.options.*member); }, entry->member);
    } else if (a == "--window" || a == "--box") {
      if (s.window) throw UsageError("give the window once, by --window or --box");
      const std::vector<double> n = numberList(value(), a);
      tracker::Window w;
      if (a == "--window") {
        if (n.size() != 8) throw UsageError("--window takes 8 numbers, x1,y1,...,x4,y4");
        for (int k = 0; k < 4; ++k) w[k] = {n[2 * k], n[2 * k + 1]};
      } else {
        if (n.size() != 4) throw UsageError("--box takes 4 numbers, x,y,w,h");
        if (!(n[2] >= 2 && n[3] >= 2)) throw UsageError("--box: w and h must be at least 2");
        const double x0 = n[0], y0 = n[1], x1 = n[0] + n[2] - 1, y1 = n[1] + n[3] - 1;
        w = {tracker::Point{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
      }
      s.window = w;
    } else if (a == "--out") {
      s.out = value();
    } else if (a == "--draw") {
      s.draw = value();
    } else {
      throw UsageError("unknown option " + a);
    }
  }
  if (s.input.empty()) throw UsageError("no INPUT given");
  if (!s.window) throw UsageError("no window given: use --window or --box");
  return s;
}

// The frames of a folder in name order, or of a video.
class Frames {
 public:
  explicit Frames(const std::string& input) {
    std::error_code ec;
    if (fs::is_directory(input, ec)) {
      for (const auto& e : fs::directory_iterator(input, ec)) {
        if (!e.is_regular_file(ec)) continue;
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        for (const char* known : {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".pgm", ".ppm"})
          if (ext == known) files_.push_back(e.path().string());
      }
      if (ec) throw std::runtime_error("cannot read the folder " + input + ": " + ec.message());
      if (files_.empty()) throw std::runtime_error("no image files in the folder " + input);
      std::sort(files_.begin(), files_.end());
      total_ = static_cast<long>(files_.size());
      return;
    }
    if (!fs::exists(input, ec)) throw std::runtime_error("cannot read " + input + ": no such file");
    if (!video_.open(input) || !video_.isOpened())
      throw std::runtime_error("cannot read " + input + ": not a video OpenCV can open");
    total_ = static_cast<long>(video_.get(cv::CAP_PROP_FRAME_COUNT));
  }

  // The next frame as read, or an empty matrix at the end. `name` says where it came from.
  cv::Mat next(std::string& name) {
    cv::Mat frame;
    ++index_;
    if (!files_.empty()) {
      if (index_ > files_.size()) return frame;
      name = files_[index_ - 1];
      frame = cv::imread(name, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
      if (frame.empty()) throw std::runtime_error("cannot read the image " + name);
      return frame;
    }
    name = "video frame " + std::to_string(index_);
    video_.read(frame);
    return frame;
  }

  long total() const { return total_; }  // 0 or less when unknown

 private:
  std::vector<std::string> files_;
  cv::VideoCapture video_;
  size_t index_ = 0;
  long total_ = 0;
};

// A grey double image in [0, 1] as trackSequence's toGrey makes it (integers over their largest
// value; colour as 0.299 R + 0.587 G + 0.114 B), or the 8-bit grey frame itself.
cv::Mat toGrey(const cv::Mat& frame) {
  if (frame.channels() == 1 && frame.depth() == CV_8U) return frame;
  double scale = 1;
  switch (frame.depth()) {
    case CV_8U:
      scale = 255;
      break;
    case CV_16U:
      scale = 65535;
      break;
    case CV_32F:
    case CV_64F:
      break;
    default:
      throw std::runtime_error("frames of this pixel type are not supported");
  }
  cv::Mat d;
  frame.convertTo(d, CV_64F);
  // Divided one by one: OpenCV's division by a scalar multiplies by its reciprocal.
  if (scale != 1)
    for (int r = 0; r < d.rows; ++r) {
      double* p = d.ptr<double>(r);
      for (int c = 0; c < d.cols * d.channels(); ++c) p[c] = p[c] / scale;
    }
  if (d.channels() == 1) return d;
  if (d.channels() != 3 && d.channels() != 4)
    throw std::runtime_error("expected a grey or a colour image, got " +
                             std::to_string(d.channels()) + " channels");
  cv::Mat grey(d.rows, d.cols, CV_64F);
  const int ch = d.channels();
  for (int r = 0; r < d.rows; ++r) {
    const double* p = d.ptr<double>(r);
    double* g = grey.ptr<double>(r);
    for (int c = 0; c < d.cols; ++c, p += ch) g[c] = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
  }
  return grey;
}

tracker::Image view(const cv::Mat& grey) {
  if (grey.depth() == CV_8U)
    return tracker::greyU8(grey.ptr<std::uint8_t>(), grey.rows, grey.cols, grey.step);
  return tracker::greyF64(grey.ptr<double>(), grey.rows, grey.cols, grey.step);
}

void drawFrame(const std::string& dir, long k, const cv::Mat& frame, const tracker::Window& w) {
  cv::Mat out;
  cv::Mat eight;
  if (frame.depth() == CV_8U)
    eight = frame;
  else
    frame.convertTo(eight, CV_8U, frame.depth() == CV_16U ? 1.0 / 257 : 255.0);
  if (eight.channels() == 1)
    cv::cvtColor(eight, out, cv::COLOR_GRAY2BGR);
  else if (eight.channels() == 4)
    cv::cvtColor(eight, out, cv::COLOR_BGRA2BGR);
  else
    out = eight.clone();
  const int shift = 4;  // corners to 1/16 pixel
  std::vector<cv::Point> poly;
  for (const auto& p : w)
    poly.emplace_back(static_cast<int>(std::lround(p.x * (1 << shift))),
                      static_cast<int>(std::lround(p.y * (1 << shift))));
  cv::polylines(out, poly, true, cv::Scalar(0, 0, 255), 1, cv::LINE_AA, shift);
  char name[32];
  std::snprintf(name, sizeof name, "frame_%04ld.png", k);
  const std::string path = (fs::path(dir) / name).string();
  if (!cv::imwrite(path, out)) throw std::runtime_error("cannot write " + path);
}

void progress(long k, long total, double fps) {
  const int width = 30;
  if (total > 0) {
    const int filled = static_cast<int>(width * std::min(1.0, double(k) / total));
    std::fprintf(stderr, "\r[%s%s] %ld/%ld frames, %.1f fps ", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), k, total, fps);
  } else {
    std::fprintf(stderr, "\r%ld frames, %.1f fps ", k, fps);
  }
  std::fflush(stderr);
}

int run(const Settings& s) {
  Frames frames(s.input);
  std::ofstream file;
  if (!s.out.empty()) {
    file.open(s.out);
    if (!file) throw std::runtime_error("cannot write " + s.out);
  }
  std::ostream& out = s.out.empty() ? std::cout : file;
  if (!s.draw.empty()) {
    std::error_code ec;
    fs::create_directories(s.draw, ec);
    if (!fs::is_directory(s.draw)) throw std::runtime_error("cannot make the folder " + s.draw);
  }
  const bool bar = isatty(STDERR_FILENO);
  tracker::Tracker t(s.options);
  out << "frame,x1,y1,x2,y2,x3,y3,x4,y4,status,confidence,inliers,score,ms\n";
  const auto t0 = std::chrono::steady_clock::now();
  long k = 0;
  std::string name;
  while (true) {
    const cv::Mat frame = frames.next(name);
    if (frame.empty()) break;
    ++k;
    const cv::Mat grey = toGrey(frame);
    tracker::Frame f;
    try {
      f = k == 1 ? t.start(view(grey), *s.window) : t.track(view(grey));
    } catch (const std::invalid_argument& e) {
      if (bar) std::fputc('\n', stderr);
      throw std::runtime_error(name + ": " + e.what());
    }
    char row[512];
    int len = std::snprintf(row, sizeof row, "%ld", k);
    for (const auto& p : f.window)
      len += std::snprintf(row + len, sizeof row - len, ",%.6f,%.6f", p.x, p.y);
    std::snprintf(row + len, sizeof row - len, ",%s,%.4f,%d,%.6f,%.3f\n", tracker::name(f.status),
                  f.confidence, f.inliers, f.score, f.ms);
    out << row << std::flush;
    if (!out) throw std::runtime_error("cannot write the output");
    if (!s.draw.empty()) drawFrame(s.draw, k, frame, f.window);
    if (bar) {
      const double sec =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      progress(k, frames.total(), sec > 0 ? k / sec : 0);
    }
  }
  if (bar) std::fputc('\n', stderr);
  if (k == 0) throw std::runtime_error("no frames in " + s.input);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // OpenCV's readers log every backend they try; our own line says what went wrong.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  Settings settings;
  try {
    bool help = false;
    settings = parse(argc, argv, help);
    if (help) {
      std::cout << kUsage << '\n' << kHelp << optionsHelp() << kOutput;
      return 0;
    }
    tracker::Tracker check(settings.options);  // refuses bad option values before any work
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
