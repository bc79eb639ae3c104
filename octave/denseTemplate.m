function tpl = denseTemplate(I, win, step)
%DENSETEMPLATE  The grey levels of the key frame in the window, for alignDense.
%   tpl = denseTemplate(I, win, step)
%
%   I     the key frame, grey levels
%   win   2x4 corners of the window, in order round it
%   step  spacing of the samples in px (1: every pixel)
%
%   The samples are the pixels of a grid of that spacing inside the window and at least a
%   pixel in from the frame's border. Each keeps its grey level brought to zero mean and unit
%   spread, its derivatives along x and y (central differences, on the same scale), and the
%   Jacobian of the sample in a similarity about the window's centre.
  [rows, cols] = size(I);
  lo = max(floor(min(win, [], 2)), 2);
  hi = min(ceil(max(win, [], 2)), [cols - 1; rows - 1]);
  [x, y] = meshgrid(lo(1):step:hi(1), lo(2):step:hi(2));
  x = x(:)';
  y = y(:)';
  in = inWindow(x, y, win);
  x = x(in);
  y = y(in);
  i = y + rows * (x - 1);
  T = I(i);
  sd = max(std(T), 1e-6);
  gx = (I(i + rows) - I(i - rows)) / (2 * sd);
  gy = (I(i + 1) - I(i - 1)) / (2 * sd);
  c = sum(win, 2) / 4;
  X = x - c(1);
  Y = y - c(2);
  tpl.X = [x; y];
  tpl.T = (T - mean(T)) / sd;
  % what the grey levels of a frame are fitted to: gain, brightness and a ramp of brightness
  tpl.G = [tpl.T; ones(size(X)); X / 100; Y / 100];
  % the derivatives of the samples in a, b, tx, ty of ((1 + a) X - b Y + tx, b X + (1 + a) Y + ty)
  tpl.J = [gx .* X + gy .* Y; gy .* X - gx .* Y; gx; gy];
  tpl.Tc = [1 0 c(1); 0 1 c(2); 0 0 1];
  tpl.radius = max([sqrt(X .^ 2 + Y .^ 2), 0]);
end
