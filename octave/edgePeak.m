function [l, q] = edgePeak(l, p, gr)
%EDGEPEAK  Edge points and their lines moved onto the middle of their edges.
%   [l, q] = edgePeak(l, p, gr)
%
%   l    3xN lines (a; b; c) of the points, normalised, (a, b) the edge's normal
%   p    2xN whole-pixel points (x; y) on the edges
%   gr   the gradient structure of the frame (slopeField)
%   l    the lines moved along their normals onto the middle of the edge, at most a pixel
%   q    2xN the points there
%
%   The middle is the centroid of the gradient along the normal (its negative part cut
%   off: an edge of the other sense beside it) over the point and the two whole pixels on
%   either side along the axis nearest the normal, scaled onto the normal. A resampled frame
%   (a warp at a fraction of a pixel) keeps its finest detail on the old grid, which pulls a
%   peak fitted to the magnitude the same way for all edges of the frame; the centroid of the
%   gradient moves with the shift. Whole pixels, as interpolation along a slanted normal
%   would smooth the samples beside the point more than the point.
  [rows, cols] = size(gr.m);
  n = l(1:2, :);
  along = abs(n(1, :)) >= abs(n(2, :));  % the axis nearest the normal: x, or else y
  e = [along; ~along] .* sign(n(1, :) .* along + n(2, :) .* ~along);
  lo = p - 2 * e;
  hi = p + 2 * e;
  ok = all(lo >= 1 & hi >= 1, 1) & lo(1, :) <= cols & hi(1, :) <= cols & ...
       lo(2, :) <= rows & hi(2, :) <= rows;
  j = (-2:2)';
  i = p(2, ok) + rows * (p(1, ok) - 1) + j * (e(2, ok) + rows * e(1, ok));  % 5 x n pixels
  g = max(gr.x(i) .* n(1, ok) + gr.y(i) .* n(2, ok), 0);
  s = (j' * g) ./ max(sum(g, 1), 1e-12);  % along the axis, within a pixel
  t = zeros(1, size(p, 2));
  t(ok) = max(min(s, 1), -1) .* abs(sum(e(:, ok) .* n(:, ok), 1));  % onto the normal
  l(3, :) = l(3, :) - t;
  q = p + t .* n;
end
