function img = drawPolyline(img, pts, colour, width)
%DRAWPOLYLINE  Rasterises an open polyline into an RGB image, no graphics toolkit needed.
%   img = drawPolyline(img, pts, colour, width)
%
%   img     rows x cols x 3 double image in [0, 1]
%   pts     2xN vertices (x; y)
%   colour  [r g b] in [0, 1]
%   width   line width in px (1)
  if nargin < 4
    width = 1;
  end
  [rows, cols, ~] = size(img);
  xs = [];
  ys = [];
  for e = 1:size(pts, 2) - 1
    a = pts(:, e);
    b = pts(:, e + 1);
    steps = max(1, ceil(4 * norm(b - a)));
    t = (0:steps) / steps;
    xs = [xs, a(1) + t * (b(1) - a(1))];
    ys = [ys, a(2) + t * (b(2) - a(2))];
  end
  r = (width - 1) / 2;
  [dx, dy] = meshgrid(-ceil(r):ceil(r));
  brush = dx .^ 2 + dy .^ 2 <= r ^ 2 + 0.5;
  dx = dx(brush);
  dy = dy(brush);
  x = round(xs(:)' + dx(:));
  y = round(ys(:)' + dy(:));
  ok = x >= 1 & x <= cols & y >= 1 & y <= rows;
  p = unique(y(ok) + (x(ok) - 1) * rows);
  for c = 1:3
    img(p + (c - 1) * rows * cols) = colour(c);
  end
end
