// Test helper for the program's tests: renders a short sequence of known motion, turns it into a
// video or into a folder whose frames change size, and checks a CSV the program wrote.
//   tracker_seqtool render DIR FRAMES      frame_0001.png ..., truth.csv (0-based corners)
//   tracker_seqtool video DIR FILE.avi     the frames of DIR as a Motion-JPEG video
//   tracker_seqtool mixed DIR OUT          frames 1-3 of DIR, then frame 4 at half the size
//   tracker_seqtool colour DIR OUT         the frames of DIR as colour images (a tint added)
//   tracker_seqtool truncated DIR FILE.avi the video of DIR with its last quarter cut off
//   tracker_seqtool iccp DIR OUT           the frames of DIR with an iCCP chunk libpng warns about
//   tracker_seqtool renamed DIR OUT        the frames of DIR as f1.png, f2.png, ... (unpadded)
//   tracker_seqtool count FILE             prints how many frames the video FILE reads
//   tracker_seqtool read FILE              reads the image FILE (its decoder's warnings show)
//   tracker_seqtool check CSV TRUTH ROWS MAXERR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// video opens its writer with this size, so the frames it reads must be 320x240; mixed halves both
// numbers for its odd frame.
const int kRows = 240, kCols = 320;

// Numbers start at 1 and are padded to four digits: 7 gives frame_0007.png. video and colour count
// up until a name is missing, so a gap in the numbering ends the sequence there.
std::string frameName(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%04d.png", k);
  return name;
}

// A scene of overlapping polygons of different grey levels on a canvas larger than the frames.
cv::Mat scene() {
  // The fixed seed makes each render draw the same scene. Adding, removing or reordering a draw
  // below changes all the polygons that follow it.
  cv::RNG rng(7);
  // 720 rows by 960 columns. Frame 1 sees the middle third each way, which leaves a margin of one
  // whole frame on each side for the motion to move into.
  cv::Mat canvas(3 * kRows, 3 * kCols, CV_8U, cv::Scalar(128));
  for (int i = 0; i < 220; ++i) {
    const cv::Point c(rng.uniform(0, canvas.cols), rng.uniform(0, canvas.rows));
    // The upper bound is exclusive for integers, so a polygon has 3 to 5 corners.
    const int corners = rng.uniform(3, 6), radius = rng.uniform(10, 60);
    std::vector<cv::Point> poly;
    for (int j = 0; j < corners; ++j) {
      // Corner j gets an angle between j and j + 0.6 parts of a full turn. With 3 corners the
      // first falls in 0 to 72 degrees and the second in 120 to 192, so the corners stay in order
      // round the centre and the outline does not cross itself.
      const double a = 2 * CV_PI * (j + rng.uniform(0.0, 0.6)) / corners;
      poly.emplace_back(c.x + static_cast<int>(radius * std::cos(a)),
                        c.y + static_cast<int>(radius * std::sin(a)));
    }
    cv::fillPoly(canvas, std::vector<std::vector<cv::Point>>{poly},
                 cv::Scalar(rng.uniform(20, 235)), cv::LINE_AA);
  }
  // A size of (0, 0) lets OpenCV derive the kernel from the sigma of 0.8. The softened edges let a
  // shift of part of a pixel show in the grey levels.
  cv::GaussianBlur(canvas, canvas, cv::Size(0, 0), 0.8);
  return canvas;
}

// The map from frame k's pixels to the canvas: a smooth similarity about the frame's centre.
cv::Matx23d frameToCanvas(int k) {
  // In frame 1 t is 0, so the angle is 0, the scale is 1 and the map is a plain shift by (320,
  // 240).
  const double t = k - 1;
  const double angle = 0.004 * t + 0.003 * std::sin(t / 3);
  const double scale = 1 + 0.002 * t;
  const double cx = (kCols - 1) / 2.0, cy = (kRows - 1) / 2.0;
  const double ox = kCols + cx + 1.2 * t + std::sin(t / 2), oy = kRows + cy + 0.7 * t;
  const double c = scale * std::cos(angle), s = scale * std::sin(angle);
  // The last column takes off the turned and scaled centre, so (cx, cy) lands exactly on (ox, oy)
  // whatever the angle and scale. Without that the frame would turn about its top left pixel.
  return {c, -s, ox - c * cx + s * cy, s, c, oy - s * cx - c * cy};
}

cv::Point2d applyMap(const cv::Matx23d& m, cv::Point2d p) {
  return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)};
}

cv::Matx23d invert(const cv::Matx23d& m) {
  cv::Matx23d r;
  cv::invertAffineTransform(m, r);
  return r;
}

int render(const fs::path& dir, int frames) {
  fs::create_directories(dir);
  const cv::Mat canvas = scene();
  // Corners run clockwise on the screen from the top left, on 0-based pixel centres, so the window
  // covers 120x90 pixels.
  const std::vector<cv::Point2d> window = {{100, 75}, {219, 75}, {219, 164}, {100, 164}};
  std::ofstream truth(dir / "truth.csv");
  truth << "frame,x1,y1,x2,y2,x3,y3,x4,y4\n";
  // The noise has its own generator, drawn from frame after frame. Changing the number of draws in
  // scene() leaves it alone, and a longer render begins with the same frames as a shorter one.
  cv::RNG rng(11);
  for (int k = 1; k <= frames; ++k) {
    const cv::Matx23d toCanvas = frameToCanvas(k);
    cv::Mat warped;
    // WARP_INVERSE_MAP says that the matrix already leads from output pixels to the canvas.
    // Without the flag OpenCV would invert it first and the frames would move against the truth.
    cv::warpAffine(canvas, warped, toCanvas, cv::Size(kCols, kRows),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    cv::Mat noisy(warped.size(), CV_64F);
    // The noise is added in floating point because it has both signs; the conversion back to 8
    // bits rounds and clips to 0..255.
    warped.convertTo(noisy, CV_64F);
    cv::Mat noise(warped.size(), CV_64F);
    rng.fill(noise, cv::RNG::NORMAL, 0, 2);
    cv::Mat frame;
    cv::Mat(noisy + noise).convertTo(frame, CV_8U);
    cv::imwrite((dir / frameName(k)).string(), frame);
    // The window's points of the first frame, carried through the canvas into frame k.
    const cv::Matx23d toFrame = invert(toCanvas);
    truth << k;
    for (const auto& p : window) {
      const cv::Point2d q = applyMap(toFrame, applyMap(frameToCanvas(1), p));
      char text[64];
      // Six decimals keep the rounding in the truth far below the 1e-5 px that check() allows in
      // the first row.
      std::snprintf(text, sizeof text, ",%.6f,%.6f", q.x, q.y);
      truth << text;
    }
    truth << '\n';
  }
  std::ofstream info(dir / "info.txt");
  info << "scene: random polygons (seed 7), size " << kCols << "x" << kRows << ", " << frames
       << " frames, noise 2 grey levels\n";
  return 0;
}

int video(const fs::path& dir, const fs::path& file) {
  // The last argument asks for a single-channel video, which matches the greyscale frames written
  // below.
  cv::VideoWriter out(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                      cv::Size(kCols, kRows), false);
  if (!out.isOpened()) {
    std::cerr << "cannot write " << file << '\n';
    return 1;
  }
  out.set(cv::VIDEOWRITER_PROP_QUALITY, 100);
  for (int k = 1; fs::exists(dir / frameName(k)); ++k)
    out.write(cv::imread((dir / frameName(k)).string(), cv::IMREAD_GRAYSCALE));
  return 0;
}

int mixed(const fs::path& dir, const fs::path& out) {
  fs::create_directories(out);
  for (int k = 1; k <= 3; ++k)
    fs::copy_file(dir / frameName(k), out / frameName(k), fs::copy_options::overwrite_existing);
  cv::Mat small;
  // DIR must hold at least four frames. This one keeps its picture but is 160x120, so a reader
  // meets a change of size after three good frames.
  cv::resize(cv::imread((dir / frameName(4)).string(), cv::IMREAD_GRAYSCALE), small,
             cv::Size(kCols / 2, kRows / 2));
  cv::imwrite((out / frameName(4)).string(), small);
  return 0;
}

// Three flat frames of the rendered size: nothing to track (a video that starts on a blank).
int flat(const fs::path& out) {
  fs::create_directories(out);
  for (int k = 1; k <= 3; ++k)
    cv::imwrite((out / frameName(k)).string(), cv::Mat(kRows, kCols, CV_8UC1, cv::Scalar(128)));
  return 0;
}

int colour(const fs::path& dir, const fs::path& out) {
  fs::create_directories(out);
  for (int k = 1; fs::exists(dir / frameName(k)); ++k) {
    const cv::Mat grey = cv::imread((dir / frameName(k)).string(), cv::IMREAD_GRAYSCALE);
    cv::Mat bgr;
    // The order is blue, green, red. A grey of 100 becomes (80, 100, 110), which the usual luma
    // weights turn back into about 101, and even 255 stays below the limit in the red channel
    // (249.5).
    cv::merge(std::vector<cv::Mat>{grey * 0.8, grey, grey * 0.9 + 20}, bgr);
    cv::imwrite((out / frameName(k)).string(), bgr);
  }
  return 0;
}

int truncated(const fs::path& dir, const fs::path& file) {
  const fs::path whole = file.string() + ".whole.avi";
  if (video(dir, whole) != 0) return 1;
  std::ifstream in(whole, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(file, std::ios::binary).write(bytes.data(), bytes.size() * 3 / 4);
  return 0;
}

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t c = 0xffffffffu;
  for (const unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

std::string bigEndian(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// An iCCP chunk too short to hold a profile, after the IHDR chunk (8 + 25 bytes into the file):
// libpng reads on with a warning of its own.
int iccp(const fs::path& dir, const fs::path& out) {
  fs::create_directories(out);
  const std::string chunk = "iCCPx";
  const std::string inserted = bigEndian(chunk.size() - 4) + chunk + bigEndian(crc32(chunk));
  for (int k = 1; fs::exists(dir / frameName(k)); ++k) {
    std::ifstream in(dir / frameName(k), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.insert(33, inserted);
    std::ofstream(out / frameName(k), std::ios::binary).write(bytes.data(), bytes.size());
  }
  return 0;
}

int renamed(const fs::path& dir, const fs::path& out) {
  fs::create_directories(out);
  for (int k = 1; fs::exists(dir / frameName(k)); ++k)
    fs::copy_file(dir / frameName(k), out / ("f" + std::to_string(k) + ".png"),
                  fs::copy_options::overwrite_existing);
  return 0;
}

int count(const fs::path& file) {
  cv::VideoCapture in(file.string());
  int frames = 0;
  for (cv::Mat f; in.read(f);) ++frames;
  std::printf("%d\n", frames);
  return 0;
}

int read(const fs::path& file) { return cv::imread(file.string()).empty() ? 1 : 0; }

// A status as a number: tracked 0, uncertain 1, lost 2.
double statusNumber(const std::string& field) {
  const char* names[] = {"tracked", "uncertain", "lost"};
  for (int k = 0; k < 3; ++k)
    if (field == names[k]) return k;
  throw std::runtime_error("\"" + field + "\" is no status");
}

// The rows of a CSV of numbers, with the header given; the field `status` (if any) holds a status.
std::vector<std::vector<double>> readCsv(const fs::path& file, const std::string& header,
                                         int status = -1) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line) || line != header)
    throw std::runtime_error(file.string() + ": the header is not \"" + header + "\"");
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, ','))
      row.push_back(static_cast<int>(row.size()) == status ? statusNumber(field)
                                                           : std::stod(field));
    rows.push_back(row);
  }
  return rows;
}

int check(const fs::path& csv, const fs::path& truthFile, size_t expected, double maxErr) {
  const auto rows =
      readCsv(csv, "frame,x1,y1,x2,y2,x3,y3,x4,y4,status,confidence,inliers,score,ms", 9);
  const auto truth = readCsv(truthFile, "frame,x1,y1,x2,y2,x3,y3,x4,y4");
  if (rows.size() != expected)
    throw std::runtime_error(std::to_string(rows.size()) + " rows, expected " +
                             std::to_string(expected));
  double worst = 0, sum = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    const auto& r = rows[k];
    const std::string where = "row " + std::to_string(k + 1) + ": ";
    if (r.size() != 14) throw std::runtime_error(where + "not 14 fields");
    if (r[0] != static_cast<double>(k + 1)) throw std::runtime_error(where + "wrong frame number");
    // The rendered sequences are tracked well throughout: every frame says so.
    if (r[9] != 0) throw std::runtime_error(where + "not reported tracked");
    if (!(r[10] >= 0.9 && r[10] <= 1)) throw std::runtime_error(where + "confidence below 0.9");
    if (k > 0 && !(r[11] > 3)) throw std::runtime_error(where + "too few inliers");
    if (!(r[12] >= 0 && r[12] <= 1)) throw std::runtime_error(where + "score outside [0, 1]");
    if (!(r[13] >= 0)) throw std::runtime_error(where + "no time");
    double err = 0;
    for (int c = 0; c < 4; ++c)
      err += std::hypot(r[1 + 2 * c] - truth[k][1 + 2 * c], r[2 + 2 * c] - truth[k][2 + 2 * c]) / 4;
    if (k == 0 && err > 1e-5) throw std::runtime_error(where + "not the window given");
    worst = std::max(worst, err);
    sum += err;
  }
  std::printf("%zu rows, corner error mean %.3f px, largest %.3f px\n", rows.size(),
              sum / rows.size(), worst);
  if (worst > maxErr) throw std::runtime_error("corner error above " + std::to_string(maxErr));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "render" && argc == 4) return render(argv[2], std::atoi(argv[3]));
    if (command == "video" && argc == 4) return video(argv[2], argv[3]);
    if (command == "mixed" && argc == 4) return mixed(argv[2], argv[3]);
    if (command == "colour" && argc == 4) return colour(argv[2], argv[3]);
    if (command == "flat" && argc == 3) return flat(argv[2]);
    if (command == "truncated" && argc == 4) return truncated(argv[2], argv[3]);
    if (command == "iccp" && argc == 4) return iccp(argv[2], argv[3]);
    if (command == "renamed" && argc == 4) return renamed(argv[2], argv[3]);
    if (command == "count" && argc == 3) return count(argv[2]);
    if (command == "read" && argc == 3) return read(argv[2]);
    if (command == "check" && argc == 6)
      return check(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10), std::atof(argv[5]));
  } catch (const std::exception& e) {
    std::cerr << "tracker_seqtool: " << e.what() << '\n';
    return 1;
  }
  std::cerr << "usage: tracker_seqtool "
               "render|video|mixed|colour|flat|truncated|iccp|renamed|count|read|check ...\n";
  return 2;
}
