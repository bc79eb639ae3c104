function [l, q] = edgePeak(l, p, mag)
%EDGEPEAK  Edge points and their lines moved onto the peak of the gradient magnitude.
%   [l, q] = edgePeak(l, p, mag)
%
%   l    3xN lines (a; b; c) of the points, normalised, (a, b) the edge's normal
%   p    2xN whole-pixel points (x; y) on the edges
%   mag  the gradient magnitude plane
%   l    the lines moved along their normals onto the peak, at most half a pixel
%   q    2xN the points on the peak
%
%   The peak is that of a Gaussian (a parabola through the logarithms) through the
%   magnitude at the point and at the pixels on either side of it along the axis nearest
%   the normal, scaled onto the normal. Whole pixels, not samples interpolated along the
%   normal itself: interpolation smooths the magnitude beside a slanted edge more than at
%   the point, which pulls the peak of a diagonal edge by up to a tenth of a pixel.
  [rows, cols] = size(mag);
  n = l(1:2, :);
  along = abs(n(1, :)) >= abs(n(2, :));  % the axis nearest the normal: x, or else y
  e = [along; ~along] .* sign(n(1, :) .* along + n(2, :) .* ~along);
  lo = p - e;
  hi = p + e;
  ok = all(lo >= 1 & hi >= 1, 1) & lo(1, :) <= cols & hi(1, :) <= cols & ...
       lo(2, :) <= rows & hi(2, :) <= rows;
  at = @(P) log(max(mag(P(2, ok) + rows * (P(1, ok) - 1)), 1e-6));
  m0 = at(p);
  m1 = at(lo);
  m2 = at(hi);
  curv = m1 - 2 * m0 + m2;
  s = zeros(size(m0));
  peak = curv < 0;
  s(peak) = min(max(0.5 * (m1(peak) - m2(peak)) ./ curv(peak), -0.5), 0.5);
  t = zeros(1, size(p, 2));
  t(ok) = s .* abs(sum(e(:, ok) .* n(:, ok), 1));  % the step along the axis, onto the normal
  l(3, :) = l(3, :) - t;
  q = p + t .* n;
end
