// The map from the new frame to the key frame fitted to the line evidence of the followed points:
// from the last motion repeated, the frames' phase correlation and the robust estimate of the
// step, and once more after a second search around where the fitted map puts the points.
#pragma once

#include <array>
#include <vector>

#include "loop/follow.h"
#include "loop/state.h"
#include "tracker/tracker.h"

namespace tracker::detail {

// The similarity from the current frame to the key frame that puts the points q on their key
// lines kl, by reweighted least squares of the point-line distances from the start T. A point
// weighs by Tukey's biweight of its distance, the scale shrinking over the passes so that the
// start need only be within a couple of pixels. Returns the map; w gets the weights. For the
// other models the edges still fit a similarity only: the start T (an affine map or a homography)
// corrected by the similarity fitted in the key frame to the points T puts there.
Mat fitToKey(Mat T, const std::vector<double>& q, const std::vector<double>& kl,
             const std::array<double, 2>& centre, std::vector<double>& w,
             Model model = Model::similarity);

// How clearly the points, weighted by w, show the move from map T0 to map T: the squared change
// of their distances to their key lines, in the variance of a distance at T (for a similarity,
// the squared change of its parameters measured by their covariance in the least-squares fit).
double moveShown(const Mat& T, const Mat& T0, const std::vector<double>& q,
                 const std::vector<double>& kl, const std::array<double, 2>& centre,
                 const std::vector<double>& w, Model model = Model::similarity);

// A map of the new frame to the key frame fitted to the points' lines.
struct LineFit {
  Mat toKey = kIdentity;
  std::vector<double> w;   // the points' weights in the fit
  Followed f;              // the points it was fitted to
  Win winPred{};           // the window where the prediction the searches started from puts it
  double score = 0;        // the robust estimate's evidence score (0 when it did not run)
  bool estimated = false;  // the robust estimate ran
  bool fromC0 = true;      // f as the first search found it (not a farther search)
};

// The map to the key frame fitted to the key lines of the points of the first search, from the
// prediction M (the window there winPred) in frame k; reads the frame the points are followed
// from, the new one (s.next) and the map s.toKey, writes only s's scratch and evidence.
LineFit fitLines(State& s, const FirstSearch& first, Mat M, Win winPred,
                 const std::array<double, 2>& centre, long k, const Options& o);

// The points searched for once more around where the fitted map puts them, and the map fitted
// again to those found, where that fits better; fromToKey maps the frame the points are followed
// from to the key frame.
void refollow(LineFit& lineFit, const FirstSearch& first, const Mat& fromToKey,
              const std::array<double, 2>& centre, const SearchFrames& at, Scratch& scratch,
              const Options& o);

}  // namespace tracker::detail
