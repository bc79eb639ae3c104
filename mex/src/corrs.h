// The tracker's edge points and the unguided edge search.
//
// correspFull: 4 x count unsigned 32-bit integers, column-major, one column per edge point, as
// 1-based pixel coordinates: rows 1 and 2 the point (x, y) in the previous frame, rows 3 and 4 in
// the current one. border: a rows x cols image of one byte per element, column-major.
#pragma once

#include <cstddef>

#include "geometry_edges.h"

// Moves the current position (rows 3 and 4) of every point along its own gradient direction onto
// the sample of largest Gaussian-weighted magnitude within 3 biPrefLen, repeated until it stays.
// Reads the planes a and m of gr (rows x cols); every current position must lie in the image and
// biPrefLen must be at least 0 with 2 ceil(3 biPrefLen) + 1 below 2^32.
void unguidedEdgeSearchIteration(unsigned* correspFull, Gradient gr, double biPrefLen,
                                 unsigned rows, unsigned cols, unsigned count);

// Sets the byte of the current position of every point to 1; leaves the others as they are.
void markBorder(unsigned char* border, const unsigned* correspFull, unsigned rows, unsigned count);

// The first point whose position at 0-based row `row` and row + 1 (0 previous, 2 current) lies
// outside a rows x cols image, or count when they all lie inside.
size_t firstPointOutside(const unsigned* correspFull, unsigned count, unsigned row, unsigned rows,
                         unsigned cols);
