function [lines, reversions] = borderSegments(border, gr)
%BORDERSEGMENTS  The local straight line of every pixel of a traced border.
%   [lines, reversions] = borderSegments(border, gr)
%
%   border      M x N logical image (from freeTrace or steeredTrace).
%   gr          gradient structure of the same image (slopeField); "x", "y", "a" are read.
%
%   lines       M x N x 3 double, zero except at border pixels; at row Y, column X the line
%               a*x + b*y + c = 0 through (X, Y) with [a b c] = squeeze(lines(Y, X, :))',
%               a^2 + b^2 = 1, its normal the gradient summed over the 3x3 neighbourhood and
%               turned to within a quarter turn of the pixel's own gradient direction.
%   reversions  how many lines had to be turned round (only with two outputs).
%
%   Example:
%     lines = borderSegments(border, gr);  l = squeeze(lines(y, x, :));
error('borderSegments:notBuilt', 'borderSegments: the compiled module is missing; build it (make build) and add build/mex to the path');
