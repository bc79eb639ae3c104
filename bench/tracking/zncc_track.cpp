// A dense template tracker as a tracker command (the benchmark's second peer; the loop, its
// settings and why, in zncc_peer.h and zncc_peer.cpp).
#include <chrono>

#include "peer_cli.h"
#include "zncc_peer.h"

using namespace benchtrack;

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  const PeerArgs args = parsePeerArgs(argc, argv, "zncc_track");
  const auto files = listFrames(args.dir);
  TrackWriter out(args.out);
  const cv::Mat first = readFrame(files[0]);
  auto t0 = Clock::now();
  ZnccPeer zncc(first, args.window, args.homography);
  out.row(1, args.window, zncc.samples(), 1, msSince(t0));
  for (size_t k = 1; k < files.size(); ++k) {
    const cv::Mat img = readFrame(files[k]);
    t0 = Clock::now();
    int valid = 0;
    double score = 0;
    zncc.track(img, valid, score);
    out.row(int(k + 1), zncc.window(), valid, score, msSince(t0));
  }
  return 0;
}
