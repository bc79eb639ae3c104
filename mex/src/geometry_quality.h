// Carrying the per-pixel point quality from the previous frame into the current one.
#pragma once

// Fills the M x N plane ptQuality (every element written): the old plane pulled back through A
// (previous to current frame) by bilinear interpolation and scaled by ptQualityDec, then, for each
// of the count points (rows 1 and 2 of the 4 x count correspFull, which must lie inside the
// image), the larger of that and its own decayed quality plus the evidence strength at the pixel
// it maps to, weighted by how well its line normal, turned by A's rotation, agrees with the
// evidence direction there. lines holds one (a, b, c) per point; only a and b are read.
void updatePtQuality(double* ptQuality, const double* ptQualityOld, const unsigned* correspFull,
                     const double* lines, const double* A, double ptQualityDec,
                     const double* strength, const double* direction, unsigned M, unsigned N,
                     unsigned count);
