function pts = seedPoints(mag, win, existing, spacing, minMag, margin)
%SEEDPOINTS  Strong-gradient pixels inside a window, at most one per grid cell.
%   pts = seedPoints(mag, win, existing, spacing, minMag, margin)
%
%   mag       gradient magnitude plane (the "m" field of slopeField)
%   win       2x4 corners of a convex window
%   existing  2xN points already held; their grid cells get no seed
%   spacing   grid cell size in px
%   minMag    weakest magnitude that is seeded
%   margin    distance in px kept from the image border
%   pts       2xM pixel positions (x; y), the strongest pixel of each free cell (the first in
%             column order among equals), cells in column order
  [rows, cols] = size(mag);
  x0 = max(1 + margin, floor(min(win(1, :))));
  x1 = min(cols - margin, ceil(max(win(1, :))));
  y0 = max(1 + margin, floor(min(win(2, :))));
  y1 = min(rows - margin, ceil(max(win(2, :))));
  pts = zeros(2, 0);
  if x0 > x1 || y0 > y1
    return;
  end
  % The box cut into whole cells (padded with zeros), each cell a column, for one max each.
  ncx = floor((x1 - x0) / spacing) + 1;
  ncy = floor((y1 - y0) / spacing) + 1;
  [X, Y] = meshgrid(x0:x1, y0:y1);
  m = mag(y0:y1, x0:x1);
  m(~(m >= minMag & inWindow(X, Y, win))) = 0;
  padded = zeros(ncy * spacing, ncx * spacing);
  padded(1:size(m, 1), 1:size(m, 2)) = m;
  cellsOf = reshape(permute(reshape(padded, spacing, ncy, spacing, ncx), [1 3 2 4]), ...
                    spacing ^ 2, ncy * ncx);
  [best, at] = max(cellsOf, [], 1);
  free = best > 0;
  if ~isempty(existing)
    cx = floor((existing(1, :) - x0) / spacing);
    cy = floor((existing(2, :) - y0) / spacing);
    in = cx >= 0 & cx < ncx & cy >= 0 & cy < ncy;
    free(cy(in) + ncy * cx(in) + 1) = false;
  end
  c = find(free) - 1;
  at = at(free) - 1;
  pts = [x0 + spacing * floor(c / ncy) + floor(at / spacing); ...
         y0 + spacing * mod(c, ncy) + mod(at, spacing)];
end
