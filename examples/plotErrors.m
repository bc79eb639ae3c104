function img = plotErrors(err, goal, limit, heading)
%PLOTERRORS  A raster plot of the corner error per frame, no graphics toolkit needed.
%   img = plotErrors(err, goal, limit, heading)
%
%   err      corner error per frame in px (NaN where unknown)
%   goal     drawn as a green level (1 px)
%   limit    drawn as a red level (3 px)
%   heading  title above the plot ('corner error per frame')
%   img      RGB double image: the error in blue, a grey grid every px, frames along x, with
%            labelled axes and a legend
  if nargin < 4
    heading = 'corner error per frame';
  end
  H = 260;
  W = 520;
  left = 48;
  bottom = 40;
  top = 26;
  right = 10;
  black = [0 0 0];
  blue = [0 0.2 0.9];
  green = [0 0.65 0];
  red = [0.85 0 0];
  img = ones(H, W, 3);
  K = numel(err);
  ymax = max([limit + 0.5, ceil(max(err(isfinite(err))) + 0.25)]);
  fx = @(k) left + (k - 1) / max(K - 1, 1) * (W - left - right);
  fy = @(e) H - bottom - e / ymax * (H - bottom - top);
  step = max(1, ceil(ymax / 10));  % at most about ten grid lines
  for e = 0:step:floor(ymax)
    img = drawPolyline(img, [fx(1) fx(K); fy(e) fy(e)], [0.85 0.85 0.85], 1);
    s = sprintf('%d', e);
    img = drawText(img, s, left - 4 - 8 * numel(s), round(fy(e)) - 4, black, 2);
  end
  img = drawPolyline(img, [fx(1) fx(K); fy(goal) fy(goal)], green, 1);
  img = drawPolyline(img, [fx(1) fx(K); fy(limit) fy(limit)], red, 1);
  img = drawPolyline(img, [fx(1) fx(1) fx(K); fy(ymax) fy(0) fy(0)], black, 1);
  for k = unique([1, 10:10:K, K])
    img = drawPolyline(img, [fx(k) fx(k); fy(0) fy(0) + 3], black, 1);
    s = sprintf('%d', k);
    img = drawText(img, s, round(fx(k)) - 4 * numel(s) + 1, H - bottom + 6, black, 2);
  end
  ok = isfinite(err);
  k = find(ok);
  if ~isempty(k)
    img = drawPolyline(img, [fx(k); fy(min(err(k), ymax))], blue, 2);
  end

  % Title, axis labels (the vertical one turned a quarter) and the legend.
  img = drawText(img, heading, left, 6, black, 2);
  xlabel = 'frame';
  img = drawText(img, xlabel, round((left + W - right) / 2 - 4 * numel(xlabel)), H - 14, black, 2);
  ylabel = 'corner error (px)';
  strip = drawText(ones(10, 8 * numel(ylabel), 3), ylabel, 1, 1, black, 2);
  strip = rot90(strip);
  y0 = round((top + H - bottom - size(strip, 1)) / 2);
  img(y0 + (1:size(strip, 1)), 4 + (1:size(strip, 2)), :) = strip;
  entries = {'error', blue; sprintf('goal %g px', goal), green; sprintf('limit %g px', limit), red};
  x = W - right - 130;
  for i = 1:size(entries, 1)
    y = top + 4 + 14 * (i - 1);
    img = drawPolyline(img, [x x + 16; y + 4 y + 4], entries{i, 2}, 2);
    img = drawText(img, entries{i, 1}, x + 22, y, black, 2);
  end
end
