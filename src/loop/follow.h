// The prediction of the points' places in the new frame and the guided search for them there.
#pragma once

#include <cstddef>
#include <vector>

#include "loop/state.h"

namespace tracker::detail {

// The motion from the frame the points are followed from to the new one, gap blurred frames
// between them: the last motion between two frames, step, repeated (step ^ (gap + 1)).
Mat predictedMotion(const Mat& step, int gap);

// The points `from` ((x, y) pairs) whose places under the map P round to a pixel in the frame:
// their indices (in) and the 4 x n correspondences C of their pixels and those places.
void predictPixels(const FrameSize& size, const Mat& P, const std::vector<double>& from,
                   std::vector<size_t>& in, std::vector<unsigned>& C);
// The records of dim values of v at the indices in.
std::vector<double> pick(const std::vector<double>& v, const std::vector<size_t>& in, int dim);

// The two frames the guided search works between: the one the points are followed from (its
// gradient and looks) and the new one. Not const: the library's gradient records point at
// writable planes.
struct SearchFrames {
  Planes& gr;
  const std::vector<double>& looks;
  Prepared& next;
};

// The guided search for the points of the 4 x n correspondences C around their predictions under
// the motion M, the points carrying the lines pl and kl.
Followed follow(const SearchFrames& at, Scratch& scratch, std::vector<unsigned> C,
                const std::vector<double>& pl, const std::vector<double>& kl, const Mat& M,
                double prefLen);

// The first search of a frame: the points the prediction M keeps in the frame, with their lines,
// followed from their pixels around their predicted places.
struct FirstSearch {
  std::vector<unsigned> C;          // 4 x n: the points' pixels and their predicted places
  std::vector<double> pts, pl, kl;  // those points and their lines
  Followed f;                       // found (f.ok over the columns of C)
};
FirstSearch firstSearch(const std::vector<double>& pts, const std::vector<double>& pl,
                        const std::vector<double>& kl, const Mat& M, const SearchFrames& at,
                        Scratch& scratch, double prefLen);

}  // namespace tracker::detail
