// The line-evidence RANSAC and its local optimisation. Maps take first-frame points to the second
// frame; hypotheses are rated by evidenceScore, inliers are records whose squared symmetric line
// distance is within the threshold. `work` is a buffer of 24 doubles per record. The searches draw
// from rng, or from the process-wide rand() when it is null.
#pragma once

#include "random.h"

// Best map near the hypothesis whose distances d holds: five samples of up to five triangles from
// the records within 2t, each refined by iterativeLSq. Writes the best map to A (the identity when
// nothing scored above 0) and returns its score; d is overwritten.
double localOptimisation(double* A, double* d, const double* u, double t, const double* evidDist,
                         const double* evidAng, const double* winOld, const double* win, double e,
                         unsigned nr, unsigned nc, unsigned n, double* work, bool repair,
                         RandomSource* rng = nullptr);

// k refits of the similarity to the records within a threshold falling from tHi to tLo, starting
// from A with its distances d. A becomes the best-scoring refit if one beats it; returns the best
// score, at least that of A as it came in. d ends with the distances of the last refit.
double iterativeLSq(double* A, double* d, const double* u, double tLo, double tHi, unsigned k,
                    const double* evidDist, const double* evidAng, const double* winOld,
                    const double* win, double e, unsigned nr, unsigned nc, unsigned n, double* work,
                    bool repair);

// Estimates A from the n records u. Records with a value that is not finite in their lines or
// point are moved behind the others and take no part: the search runs on the others as if they
// were absent, sorted in place by line direction. Writes the inlier flags (squared distance at
// most thr^2) and the distances of every record under A in the final order of u, false and not a
// number for the records set aside, and the score of A; prints progress lines to standard output
// when verbose. A seeded rng makes the search repeat exactly.
void ransac(double* A, bool* inliers, double* d, double* score, double* u, const double* evidDist,
            const double* evidAng, const double* winOld, const double* win, double thr, double conf,
            double expScaleChange, bool verbose, unsigned nr, unsigned nc, unsigned n, bool repair,
            RandomSource* rng = nullptr);
