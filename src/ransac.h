// The line-evidence RANSAC and its local optimisation. Maps take first-frame points to the second
// frame; hypotheses are rated by evidenceScore, inliers are records whose squared symmetric line
// distance is within the threshold. `work` is a buffer of 24 doubles per record.
#pragma once

// Best map near the hypothesis whose distances d holds: five samples of up to five triangles from
// the records within 2t, each refined by iterativeLSq. Writes the best map to A (the identity when
// nothing scored above 0) and returns its score; d is overwritten.
double localOptimisation(double* A, double* d, const double* u, double t, const double* evidDist,
                         const double* evidAng, const double* winOld, const double* win, double e,
                         unsigned nr, unsigned nc, unsigned n, double* work, bool repair);

// k refits of the similarity to the records within a threshold falling from tHi to tLo, starting
// from A with its distances d. A becomes the best-scoring refit if one beats it; returns the best
// score, at least that of A as it came in. d ends with the distances of the last refit.
double iterativeLSq(double* A, double* d, const double* u, double tLo, double tHi, unsigned k,
                    const double* evidDist, const double* evidAng, const double* winOld,
                    const double* win, double e, unsigned nr, unsigned nc, unsigned n, double* work,
                    bool repair);

// Estimates A from the n records u (sorted in place by line direction). Writes the inlier flags
// (squared distance at most thr^2) and the distances of every record under A, in sorted order,
// and the score of A; prints progress lines to standard output when verbose.
void ransac(double* A, bool* inliers, double* d, double* score, double* u, const double* evidDist,
            const double* evidAng, const double* winOld, const double* win, double thr, double conf,
            double expScaleChange, bool verbose, unsigned nr, unsigned nc, unsigned n, bool repair);
