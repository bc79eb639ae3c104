function d = lineGaps(A, l1, l2, win)
%LINEGAPS  Symmetric squared distance of line correspondences under a map.
%   d = lineGaps(A, l1, l2, win)
%
%   A    3x3 map from first-frame to second-frame points.
%   l1   3 x n normalised lines (a, b, c) of the first frame, a^2 + b^2 = 1.
%   l2   3 x n corresponding normalised lines of the second frame.
%   win  2x4 window corners in the first frame.
%
%   d    1 x n: for each pair, compared once in each frame at the window centre (carried by
%        A into the second frame), the squared difference of the centre's signed distances
%        plus (100*tan(angle/2))^2, summed over both frames. The measure of evidAffine.
%
%   Example:
%     lineGaps(eye(3), [1; 0; -5], [1; 0; -6], [0 10 10 0; 0 0 10 10])   % 2
error('lineGaps:notBuilt', 'lineGaps: the compiled module is missing; build it (make build) and add build/mex to the path');
