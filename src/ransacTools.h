// Line-correspondence records (lineRecord.h), triangle samples and similarity hypotheses, and the
// evidence score of a hypothesis. Maps take first-frame points to the second frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lineProblem.h"
#include "random.h"

namespace tracker::detail {

// qsort comparator of records by the direction of the first line's normal modulo pi. A record
// whose direction is not a number sorts after all others.
int compareAngle(const void* a, const void* b);
// Sorts the n records of u by compareAngle, records of equal keys keeping their order (the order
// of a stable sort, as glibc's qsort gives it for arrays that fit in memory).
void sortByAngle(double* u, unsigned n);

// Flag i is set when d[i] <= thr; returns the number set.
unsigned getInliers(bool* inliers, const double* d, double thr, unsigned n);
// Writes the indices i with d[i] <= thr in ascending order; returns how many.
unsigned getInlierList(uint32_t* list, const double* d, double thr, unsigned n);
// Moves the records holding a value that is not finite in their lines or point (the first nine
// doubles) behind the others, each group keeping its order; returns the number of the others.
unsigned setAsideNotFinite(double* u, unsigned n);

// Draws `count` triangles of record indices below N (N >= 1) from rng, each corner about a third
// of the records after the previous one.
void getRandTriangle(uint32_t* triangles, unsigned N, unsigned count, RandomSource& rng);
// Least-squares similarity (stored as an affine matrix) taking the corners of m triangles of
// first lines onto the corners of their second lines; returns the status of the inversion. A
// scratch buffer of triangle2AScratchSize(m) doubles spares every allocation.
uint32_t triangle2A(double* A, const double* u, const uint32_t* triangles, unsigned m,
                    double* scratch = nullptr);
// Doubles of scratch triangle2A needs for m triangles.
std::size_t triangle2AScratchSize(unsigned m);
// Samples needed to draw s inliers out of N with probability conf; at most 4000000000.
uint32_t nSamples(unsigned N, unsigned inliers, unsigned s, double conf);

// Mean direction-weighted evidence of the problem's records carried by A into its evidence
// images, discounted by the departure of A's scale from the expected one and by the overlap of
// A(win) with winOld. Not-a-number for a hypothesis that is not finite. A caller that scores many
// hypotheses on the same records may pass their columns (recordColumns) instead of having them
// worked out at every call; the score is the same.
double evidenceScore(const double* A, const LineProblem& problem, bool repair,
                     const double* columns = nullptr);
// 8n values: the first lines of the n records (3n), their second lines (3n), then the table arc
// tangent (tabledAtan) of each first line and of each second line.
void recordLines(double* out, const double* u, unsigned n);
// The squared symmetric line distances aLineDistSqU gives for the records under A, to the bit,
// from their lines as recordLines lays them out; work holds 7n doubles.
void hypothesisDistances(double* d, const double* A, const double* lines, unsigned n,
                         const double* win, double* work);
// 4n values: the direction atan2(b, a) of the normal of each record's first line, then the x, y
// and w of each record's point.
void recordColumns(double* out, const double* u, unsigned n);

}  // namespace tracker::detail
