function img = drawPolygon(img, corners, colour, width)
%DRAWPOLYGON  Rasterises a closed polygon into an RGB image, no graphics toolkit needed.
%   img = drawPolygon(img, corners, colour, width)
%
%   img      rows x cols x 3 double image in [0, 1]
%   corners  2xN vertices (x; y), the closing edge implied
%   colour   [r g b] in [0, 1]
%   width    line width in px (1)
  if nargin < 4
    width = 1;
  end
  n = size(corners, 2);
  img = drawPolyline(img, corners(:, [1:n 1]), colour, width);
end
