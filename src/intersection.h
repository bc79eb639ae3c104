#pragma once

namespace tracker::detail {

// A position in double precision; polygons and windows are arrays of it.
struct point {
  double x;
  double y;
};

// Signed area of the intersection of two simple polygons, given by their vertices in order with the
// closing edge implied. Positive when both have the same orientation, negative otherwise. Fewer
// than three vertices in either polygon, or a joint bounding box of zero width or height, give 0; a
// coordinate or joint extent that is not finite gives not-a-number. Allocates nothing when
// neither polygon has more than eight vertices.
double intersectionArea(int na, const point* a, int nb, const point* b);

}  // namespace tracker::detail
