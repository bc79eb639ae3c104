function inter = polyOverlap(p1, p2)
%POLYOVERLAP  Area of overlap of two polygons, as a whole number.
%   inter = polyOverlap(p1, p2)
%
%   p1, p2  2 x n double vertices (x; y) in order round each polygon, the closing edge
%           implied; fewer than three vertices overlap nothing.
%
%   inter   the overlap area truncated to a whole number, whatever the orientations.
%
%   Example:
%     polyOverlap([0 2 2 0; 0 0 2 2], [1 3 3 1; 0.5 0.5 3 3])   % 1 (the area is 1.5)
error('polyOverlap:notBuilt', 'polyOverlap: the compiled module is missing; build it (make build) and add build/mex to the path');
