// Tracks a window through a folder of frames with the tracker library and prints the window of
// every frame (a box x y w h means the w x h pixels from (x, y), as on every face). Build it
// against an installed tracker (examples/CMakeLists.txt):
//   cmake -S examples -B build-example -DCMAKE_PREFIX_PATH=/where/tracker/is/installed
//   cmake --build build-example && build-example/track_folder FOLDER [x y w h]
#include <tracker/conventions.h>
#include <tracker/tracker.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 6) {
    std::fprintf(stderr, "usage: track_folder FOLDER [x y w h]\n");
    return 2;
  }
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
    if (entry.path().extension() == ".png") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());

  // The window: the box given, or the middle half of the first frame.
  tracker::Options options;
  options.seed = 1;  // the same windows on every run
  tracker::Tracker tracker(options);
  std::vector<double> grey;
  try {
    for (size_t k = 0; k < files.size(); ++k) {
      // 8 bits, grey or B G R.
      const cv::Mat frame = cv::imread(files[k], cv::IMREAD_ANYCOLOR);
      if (frame.empty()) throw std::runtime_error("cannot read " + files[k]);
      // Grey as every face makes it, the tracker's image in [0, 1].
      grey.resize(frame.total());
      tracker::toGrey(frame.data, tracker::SampleType::u8, frame.rows, frame.cols, frame.channels(),
                      frame.step, grey.data());
      const tracker::Image image = tracker::greyF64(grey.data(), frame.rows, frame.cols);
      tracker::Frame f;
      if (k == 0) {
        double x = frame.cols / 4.0, y = frame.rows / 4.0, w = frame.cols / 2.0,
               h = frame.rows / 2.0;
        if (argc == 6) {
          x = std::atof(argv[2]);
          y = std::atof(argv[3]);
          w = std::atof(argv[4]);
          h = std::atof(argv[5]);
        }
        // The w x h pixels from (x, y), corners on the corner pixels' centres.
        f = tracker.start(image, tracker::boxWindow(x, y, w, h));
      } else {
        f = tracker.track(image);
      }
      std::printf("%zu:", k + 1);
      for (const tracker::Point& p : f.window) std::printf(" %.6f %.6f", p.x, p.y);
      std::printf("  %d inliers, %.2f ms\n", f.inliers, f.ms);
    }
  } catch (const std::exception& e) {  // std::invalid_argument for a bad frame, box or window
    std::fprintf(stderr, "track_folder: %s\n", e.what());
    return 1;
  }
  const tracker::Window last = tracker.window();
  std::printf("%zu frames, last window (%.2f, %.2f) (%.2f, %.2f) (%.2f, %.2f) (%.2f, %.2f)\n",
              files.size(), last[0].x, last[0].y, last[1].x, last[1].y, last[2].x, last[2].y,
              last[3].x, last[3].y);
  return 0;
}
