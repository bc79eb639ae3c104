function [border, correspFull] = freeTrace(correspFull, gr, biPrefLen)
%FREETRACE  Moves edge points onto nearby strong edges along their own gradient direction.
%   [border, correspFull] = freeTrace(correspFull, gr, biPrefLen)
%
%   correspFull  4 x N uint32, one point per column, 1-based pixels:
%                rows 1-2 x and y in the previous frame (passed through unchanged),
%                rows 3-4 x and y in the current frame (the positions that are moved).
%   gr           gradient structure of the current frame (slopeField); "m" and "a" are read.
%   biPrefLen    preferred length in px: each point looks 3*biPrefLen px to either side
%                along its gradient direction for the largest magnitude, weighted by a
%                Gaussian of the distance, and repeats from there until it stays put.
%
%   border       logical image of the size of gr.a, true at every final position.
%   correspFull  the points with rows 3-4 moved onto the edges.
%
%   Example:
%     [border, c] = freeTrace(uint32([20; 30; 20; 30]), slopeField(I), 2);
error('freeTrace:notBuilt', 'freeTrace: the compiled module is missing; build it (make build) and add build/mex to the path');
