function ptQuality = trustDecay(ptQualityOld, correspFull, lines, A, ptQualityDec, evid)
%TRUSTDECAY  Carries the per-pixel point-quality plane into the current frame.
%   ptQuality = trustDecay(ptQualityOld, correspFull, lines, A, ptQualityDec, evid)
%
%   ptQualityOld  M x N quality plane of the previous frame.
%   correspFull   4 x count uint32 points; rows 1-2 are their previous-frame x, y.
%   lines         M x N x 3 line image of the previous frame (borderSegments).
%   A             3x3 map from previous-frame to current-frame points.
%   ptQualityDec  decay factor of every carried value, e.g. 0.8; finite.
%   evid          M x N x 2 current-frame evidence: strength, then direction in radians.
%
%   ptQuality     M x N: the old plane carried through A (bilinear) times ptQualityDec; where
%                 a point lands, the larger of that and ptQualityDec * its old quality plus
%                 the evidence there, weighted by how well its turned line agrees with the
%                 evidence direction.
%
%   Example:
%     Q = trustDecay(Q, c, lines, M, 0.8, cat(3, min(gr.m/0.15, 1), gr.a));
error('trustDecay:notBuilt', 'trustDecay: the compiled module is missing; build it (make build) and add build/mex to the path');
