/*
 * Checks that a display can be opened, lets the user drag a box that becomes a tracker window, and
 * shows pictures during a run. requireDisplay has to come before the others, since a toolkit
 * without a display ends the process instead of throwing. LiveView holds no data: its methods find
 * the window through the title kLive.
 */
#include "display.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <opencv2/highgui.hpp>
#include <stdexcept>

#include "arguments.h"
#include "tracker/conventions.h"

namespace cli {
namespace {

const char kLive[] = "tracker-track";
const char kSelect[] = "tracker-track: draw a window, then Enter";
const int kPlain = cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL;  // the picture alone, 1:1

bool isSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Whether highgui can open a window. Its toolkit ends the process when the display cannot be
// reached, so a child tries it first.
bool displayOpens() {
  // Output still buffered would be copied into the child and could be printed twice if the toolkit
  // ends it through exit().
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    try {
      cv::namedWindow("display probe", kPlain);
      cv::destroyAllWindows();
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void requireDisplay(const std::string& flag) {
  if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
    throw UsageError(flag + " needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set");
  if (!displayOpens()) {
    const char* name = isSet("DISPLAY") ? "DISPLAY" : "WAYLAND_DISPLAY";
    throw UsageError(flag + " needs a display: OpenCV's highgui cannot open " + name + "=" +
                     std::getenv(name));
  }
}

tracker::Window selectWindow(const cv::Mat& picture) {
  cv::namedWindow(kSelect, kPlain);
  const cv::Rect box = cv::selectROI(kSelect, picture, true, false);
  cv::destroyWindow(kSelect);
  // A cancelled selection comes back as 0 x 0 and ends here too.
  if (box.width < 2 || box.height < 2)
    throw std::runtime_error(
        "--select: no window drawn (drag a box of at least 2 x 2 pixels, "
        "then press Enter)");
  return tracker::boxWindow(box.x, box.y, box.width, box.height);
}

LiveView::LiveView() { cv::namedWindow(kLive, kPlain); }

LiveView::~LiveView() { cv::destroyAllWindows(); }

bool LiveView::show(const cv::Mat& picture) {
  cv::imshow(kLive, picture);
  // waitKey also runs the event loop that paints the picture; without a key it returns -1, which
  // counts as going on.
  const int key = cv::waitKey(1);
  return key != 'q' && key != 27;
}

void LiveView::hold() {
  // Waiting in steps of 50 ms lets the loop notice a closed window as well as a key.
  while (cv::getWindowProperty(kLive, cv::WND_PROP_VISIBLE) > 0)
    if (cv::waitKey(50) >= 0) return;
}

}  // namespace cli
