function [A, inliers, d, score, idx] = evidAffine(u, evidDist, evidAng, winOld, win, thr, conf, expScaleChange, repair, verbose, seed)
%EVIDAFFINE  Robust map between two frames from line correspondences (line-evidence RANSAC).
%   [A, inliers, d, score, idx] = evidAffine(u, evidDist, evidAng, winOld, win, thr, conf, expScaleChange, repair)
%   [...] = evidAffine(..., repair, verbose)
%   [...] = evidAffine(..., repair, verbose, seed)
%
%   The first frame is the current one (of win and the first lines), the second the previous
%   one (of winOld, the second lines and the evidence images). Hypotheses are similarities
%   fitted to triangles of lines, rated by the edge evidence their points find in the second
%   frame, by how well the scale meets expScaleChange and by the overlap of the windows.
%
%   u               13 x n double, one correspondence per column: rows 1-3 the line
%                   (a, b, c) in the first frame, rows 4-6 the same edge's line in the second
%                   frame (both with a^2 + b^2 = 1, normals along the gradient), rows 7-9 the
%                   point (x, y, 1) of the first frame where its evidence is read, rows 10-12
%                   unused, row 13 any number of yours (given back as idx).
%   evidDist        second-frame evidence image, rows x cols double (for example a
%                   normalised gradient magnitude).
%   evidAng         second-frame edge direction image in radians (for example gr.a).
%   winOld, win     2x4 window corners in the second and the first frame, same orientation.
%   thr             inlier distance; records with squared distance up to thr^2 are inliers
%                   (NaN is refused).
%   conf            confidence of the adaptive sample count, in (0, 1), e.g. 0.99.
%   expScaleChange  expected scale change from the first frame to the second (1: none; NaN
%                   is refused).
%   repair          nonzero ignores edge polarity; verbose nonzero prints progress lines.
%   seed            optional whole number from 0 to 4294967295, of any numeric class
%                   (anything else is refused): the search draws from a generator of its own
%                   seeded with it, so the same call gives the same outputs every time, on
%                   every platform and host, and the C library's rand() is neither read nor
%                   changed. It yields exactly the numbers glibc's rand() yields after
%                   srand(seed). Without it, or with [], the search draws from the C library's
%                   rand(), and repeated calls differ.
%
%   A record holding a NaN or Inf in rows 1-9 takes no part: the search runs on the others as
%   if it were absent, and it comes back after them (inliers false, d NaN, idx its row 13).
%
%   A        3x3 similarity taking first-frame points to the second frame, p2 = A * [p1; 1];
%            the identity when nothing scored.
%   inliers  1 x n logical, d 1 x n squared line distances, idx 1 x n row 13: all three in the
%            estimator's order, so the inliers of your columns are idx(inliers).
%   score    evidence score of A.
%
%   Examples:
%     [A, in, d, s, idx] = evidAffine(u, min(gr.m/0.15, 1), gr.a, winOld, win, 2, 0.99, 1, 0);
%     A = evidAffine(u, min(gr.m/0.15, 1), gr.a, winOld, win, 2, 0.99, 1, 0, 0, 7);  % same A every time
error('evidAffine:notBuilt', 'evidAffine: the compiled module is missing; build it (make build) and add build/mex to the path');
