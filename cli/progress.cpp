/*
 * Draws a one-line progress display on standard error, rewritten in place by a carriage return;
 * the destructor adds the newline only if something was drawn.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace cli {

bool wantProgress(bool csvToStdout) {
  return isatty(STDERR_FILENO) && !(csvToStdout && isatty(STDOUT_FILENO));
}

Progress::~Progress() {
  if (drawn_) std::fputc('\n', stderr);
}

void Progress::update(long done) {
  const double sec =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double fps = sec > 0 ? done / sec : 0;
  // A container's count can be an estimate: once passed, it is no total.
  if (done > total_) total_ = 0;
  const int width = 30;
  if (total_ > 0) {
    // At 50 of 200 frames, 30 * 0.25 = 7.5 is cut to 7 '#' and 23 dots.
    const int filled = static_cast<int>(width * std::min(1.0, double(done) / total_));
    std::fprintf(stderr, "\r[%s%s] %ld/%ld frames, %.1f fps ", std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), done, total_, fps);
  } else {
    // The trailing blanks cover what a longer line left behind.
    std::fprintf(stderr, "\r%ld frames, %.1f fps              ", done, fps);
  }
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace cli
