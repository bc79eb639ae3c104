/*
 * Turns a tracker's command line into settings, lists and loads its frames, and writes its results
 * as CSV. Errors end the process here with a message on standard error, with code 2 for bad usage
 * and 1 for files, so the callers need no error paths of their own.
 */
#include "peer_cli.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

namespace fs = std::filesystem;

namespace benchtrack {

PeerArgs parsePeerArgs(int argc, char** argv, const char* name) {
  const std::string usage = std::string("usage: ") + name +
                            " SEQ_DIR --window x1,y1,x2,y2,x3,y3,x4,y4 --out FILE.csv [--seed N]"
                            " [--homography]";
  // Does not return, so the code after a failed check runs only on accepted input.
  const auto fail = [&](const std::string& what) {
    std::cerr << name << ": " << what << "\n" << usage << '\n';
    std::exit(2);
  };
  PeerArgs a;
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    // Moves i past the value it takes, so the loop never sees it as an option: a window may start
    // with a negative number.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(s + " needs a value");
      return argv[++i];
    };
    if (s == "--help" || s == "-h") {
      std::cout << usage << '\n';
      std::exit(0);
    } else if (s == "--window") {
      std::stringstream ss(value());
      std::vector<double> v;
      for (std::string item; std::getline(ss, item, ',');) {
        char* end = nullptr;
        v.push_back(std::strtod(item.c_str(), &end));
        // The first test catches an item with no number in it, the second one with text after the
        // number, such as 12px.
        if (end == item.c_str() || *end) fail("--window takes 8 numbers");
      }
      if (v.size() != 8) fail("--window takes 8 numbers");
      for (int k = 0; k < 4; ++k) a.window.emplace_back(v[2 * k], v[2 * k + 1]);
    } else if (s == "--out") {
      a.out = value();
    } else if (s == "--seed") {
      a.seed = unsigned(std::strtoul(value().c_str(), nullptr, 10));
    } else if (s == "--homography") {
      a.homography = true;
    } else if (!s.empty() && s[0] == '-') {
      fail("unknown option " + s);
    } else if (a.dir.empty()) {
      a.dir = s;
    } else {
      fail("one folder only");
    }
  }
  if (a.dir.empty() || a.window.empty() || a.out.empty())
    fail("SEQ_DIR, --window and --out are needed");
  return a;
}

std::vector<std::string> listFrames(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  // With ec, a folder that cannot be opened gives an empty loop in place of an exception, and the
  // check below reports it.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (e.is_regular_file() && (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tif" ||
                                ext == ".tiff" || ext == ".bmp" || ext == ".pgm" || ext == ".ppm"))
      files.push_back(e.path().string());
  }
  if (ec || files.empty()) {
    std::cerr << "no image files in folder \"" << dir << "\"\n";
    std::exit(1);
  }
  // The directory's own order is unspecified. Names sort as text, frame10.png before frame2.png,
  // so frame numbers need leading zeros.
  std::sort(files.begin(), files.end());
  return files;
}

cv::Mat readFrame(const std::string& file) {
  cv::Mat img = cv::imread(file, cv::IMREAD_GRAYSCALE);
  if (img.empty()) {
    std::cerr << "cannot read " << file << '\n';
    std::exit(1);
  }
  return img;
}

TrackWriter::TrackWriter(const std::string& file) : f_(std::fopen(file.c_str(), "w")) {
  if (!f_) {
    std::cerr << "cannot write " << file << '\n';
    std::exit(1);
  }
  // row writes two cells per corner, so its rows fit these columns only for a window of 4 corners.
  std::fprintf(f_, "frame,x1,y1,x2,y2,x3,y3,x4,y4,inliers,score,ms\n");
}

// f_ is not null here: a failed open ended the process in the constructor.
TrackWriter::~TrackWriter() { std::fclose(f_); }

void TrackWriter::row(int frame, const std::vector<cv::Point2d>& w, int inliers, double score,
                      double ms) {
  std::fprintf(f_, "%d", frame);
  for (const auto& p : w) std::fprintf(f_, ",%.6f,%.6f", p.x, p.y);
  std::fprintf(f_, ",%d,%.6g,%.3f\n", inliers, score, ms);
  std::fflush(f_);
}

}  // namespace benchtrack
