function in = inWindow(x, y, win)
%INWINDOW  Which points lie in a convex window (its border included).
%   in = inWindow(x, y, win)
%
%   x, y  point coordinates, arrays of one size
%   win   2x4 corners of a convex quadrilateral, in order round it (either way)
%   in    logical array of the size of x
  s = zeros([size(x), 4]);
  for e = 1:4
    a = win(:, e);
    b = win(:, mod(e, 4) + 1);
    s(:, :, e) = (b(1) - a(1)) * (y - a(2)) - (b(2) - a(2)) * (x - a(1));
  end
  in = all(s >= 0, 3) | all(s <= 0, 3);
end
