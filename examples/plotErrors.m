function img = plotErrors(err, goal, limit)
%PLOTERRORS  A raster plot of the corner error per frame, no graphics toolkit needed.
%   img = plotErrors(err, goal, limit)
%
%   err    corner error per frame in px (NaN where unknown)
%   goal   drawn as a green level (1 px)
%   limit  drawn as a red level (3 px)
%   img    RGB double image: the error in blue, a grey grid every px, frames along x
  H = 220;
  W = 480;
  left = 34;
  bottom = 22;
  top = 8;
  right = 10;
  img = ones(H, W, 3);
  K = numel(err);
  ymax = max([limit + 0.5, ceil(max(err(isfinite(err))) + 0.25)]);
  fx = @(k) left + (k - 1) / max(K - 1, 1) * (W - left - right);
  fy = @(e) H - bottom - e / ymax * (H - bottom - top);
  for e = 0:floor(ymax)
    img = drawPolyline(img, [fx(1) fx(K); fy(e) fy(e)], [0.85 0.85 0.85], 1);
    img = drawDigits(img, sprintf('%d', e), left - 12, round(fy(e)) - 4, [0 0 0], 2);
  end
  img = drawPolyline(img, [fx(1) fx(K); fy(goal) fy(goal)], [0 0.65 0], 1);
  img = drawPolyline(img, [fx(1) fx(K); fy(limit) fy(limit)], [0.85 0 0], 1);
  img = drawPolyline(img, [fx(1) fx(1) fx(K); fy(ymax) fy(0) fy(0)], [0 0 0], 1);
  for k = unique([1, 10:10:K, K])
    img = drawPolyline(img, [fx(k) fx(k); fy(0) fy(0) + 3], [0 0 0], 1);
    s = sprintf('%d', k);
    img = drawDigits(img, s, round(fx(k)) - 4 * numel(s) + 1, H - bottom + 6, [0 0 0], 2);
  end
  ok = isfinite(err);
  k = find(ok);
  if ~isempty(k)
    img = drawPolyline(img, [fx(k); fy(min(err(k), ymax))], [0 0.2 0.9], 2);
  end
end
