function [border, correspFull] = steeredTrace(correspFull, grOld, grNew, imOld, imNew, A, biPrefLen, repair)
%STEEREDTRACE  Follows edge points from the previous frame into the current one.
%   [border, correspFull] = steeredTrace(correspFull, grOld, grNew, imOld, imNew, A, biPrefLen, repair)
%
%   Each point looks along three short lines through its predicted position (the predicted
%   gradient direction and 18 degrees to either side) for local maxima of the new gradient
%   magnitude, and takes the one that best combines closeness to the prediction, agreement
%   of gradient direction and a similar appearance profile across the edge.
%
%   correspFull  4 x N uint32: rows 1-2 x, y of the point in the previous frame, rows 3-4
%                its predicted x, y in the current frame (all inside the image).
%   grOld        gradient structure of the previous frame (slopeField); "a" is read.
%   grNew        gradient structure of the current frame; "a" and "m" are read.
%   imOld        appearance of the previous frame, depth x (rows*cols) double, one column per
%                pixel in column-major order; for a grey image I in [0, 1] that is I(:)'.
%   imNew        appearance of the current frame, of the same depth.
%   A            3x3 map from previous-frame to current-frame points; only its rotation,
%                asin(A(2,1) / sqrt(A(1,1) A(2,2) - A(1,2) A(2,1))), is used (the positions to
%                search around are rows 3-4), and a map whose rotation is not a number (a
%                reflection, a NaN) is refused.
%   biPrefLen    preferred length in px: the radius of the appearance profiles, and a third
%                of the half-length of each search line.
%   repair       logical scalar: true ignores the polarity of the edges.
%
%   border       logical image, true at every point's new position.
%   correspFull  rows 3-4 replaced by the positions found (a point without a candidate
%                keeps its prediction).
%
%   Example:
%     [b, c] = steeredTrace(c, gr1, gr2, I1(:)', I2(:)', eye(3), 2, false);
error('steeredTrace:notBuilt', 'steeredTrace: the compiled module is missing; build it (make build) and add build/mex to the path');
