// The OpenCV KLT loop as a tracker command (the benchmark's peer; the loop in klt_peer.h).
// Settings as a user of OpenCV would pick them, tuned on leuvenA-plain only. Time per frame: the
// tracking, not the reading of the file.
#include <chrono>

#include "klt_peer.h"
#include "peer_cli.h"

using namespace benchtrack;

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  const PeerArgs args = parsePeerArgs(argc, argv, "klt_track");
  const auto files = listFrames(args.dir);
  TrackWriter out(args.out);

  const cv::Mat first = readFrame(files[0]);
  auto t0 = Clock::now();
  KltPeer klt(first, args.window, args.homography);
  out.row(1, klt.window(), klt.points(), 1, msSince(t0));
  for (size_t k = 1; k < files.size(); ++k) {
    const cv::Mat cur = readFrame(files[k]);
    t0 = Clock::now();
    int inliers = 0;
    double score = 0;
    klt.track(cur, inliers, score);
    out.row(int(k + 1), klt.window(), inliers, score, msSince(t0));
  }
  return 0;
}
