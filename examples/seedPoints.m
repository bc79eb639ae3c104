function pts = seedPoints(mag, win, existing, spacing, minMag, margin)
%SEEDPOINTS  Strong-gradient pixels inside a window, at most one per grid cell.
%   pts = seedPoints(mag, win, existing, spacing, minMag, margin)
%
%   mag       gradient magnitude plane (the "m" field of slopeField)
%   win       2x4 window corners
%   existing  2xN points already held; their grid cells get no seed
%   spacing   grid cell size in px
%   minMag    weakest magnitude that is seeded
%   margin    distance in px kept from the image border
%   pts       2xM pixel positions (x; y), the strongest pixel of each free cell
  [rows, cols] = size(mag);
  x0 = max(1 + margin, floor(min(win(1, :))));
  x1 = min(cols - margin, ceil(max(win(1, :))));
  y0 = max(1 + margin, floor(min(win(2, :))));
  y1 = min(rows - margin, ceil(max(win(2, :))));
  pts = zeros(2, 0);
  if x0 > x1 || y0 > y1
    return;
  end
  [X, Y] = meshgrid(x0:x1, y0:y1);
  m = mag(y0:y1, x0:x1);
  keep = m >= minMag & inWindow(X, Y, win);
  X = X(keep);
  Y = Y(keep);
  m = m(keep);
  if isempty(m)
    return;
  end
  ncx = floor((x1 - x0) / spacing) + 1;
  cellOf = @(x, y) floor((y - y0) / spacing) * ncx + floor((x - x0) / spacing);
  [~, order] = sort(m, 'descend');
  cells = cellOf(X(order), Y(order));
  [cells, first] = unique(cells, 'first');
  cand = order(first);
  if ~isempty(existing)
    taken = cellOf(existing(1, :), existing(2, :));
    cand = cand(~ismember(cells, taken));
  end
  pts = [X(cand)'; Y(cand)'];
end
