% The sub-pixel edge of straight edges at known offsets, slanted and diagonal: a sharp step
% (one pixel's ramp, as a bilinear warp leaves it) and a blurred one, no noise.
here = fileparts(mfilename('fullpath'));
[X, Y] = meshgrid(1:41, 1:41);
for theta = [0.6, pi / 4, 3 * pi / 4 + 0.2]
  for sigma = [0, 0.7]
    n = [cos(theta); sin(theta)];
    worst = 0;
    for d = 0:0.1:0.9
      I = 0.2 + 0.5 * min(max((X - 21) * n(1) + (Y - 21) * n(2) - d + 0.5, 0), 1);
      if sigma > 0
        h = exp(-(-3:3) .^ 2 / (2 * sigma ^ 2));
        I = conv2(h / sum(h), h / sum(h), I, 'same');
      end
      gr = slopeField(I);
      % the strongest pixel of each row across the middle
      [~, x] = max(gr.m(16:26, 11:31), [], 2);
      p = [x' + 10; 16:26];
      l = [repmat(n, 1, 11); -n' * p];
      [l2, q] = edgePeak(l, p, gr);
      err = n' * (q - 21) - d;  % signed distance of the peak from the true edge
      assert(abs(l2(1:2, :) - l(1:2, :)) < 1e-12);
      assert(abs(sum(l2(1:2, :) .* q, 1) + l2(3, :)) < 1e-12);  % q lies on its line
      worst = max(worst, max(abs(err)));
    end
    assert(worst < 0.1, 'edge at %.2f rad, blur %.1f: off by up to %.3f px', theta, sigma, worst);
  end
end

% A point without room for its neighbours, or on a flat patch, stays where it is.
gr = slopeField(zeros(8));
[l, q] = edgePeak([1; 0; -1], [1; 4], gr);
assert(q, [1; 4]);
assert(l, [1; 0; -1]);

% Edges of a photo resampled at fractions of a pixel (bilinear, as a warp does it) must move
% with the shift: the common displacement of all sub-pixel edges of the frame against those
% of the photo itself stays small at every fraction.
file = fullfile(here, '..', 'data', 'board_crop.png');
if ~exist(file, 'file')
  printf('SKIPPED: the test photo %s is missing\n', file);
  return;  % the cases above have run
end
P = double(imread(file)) / 255;
[X, Y] = meshgrid(1:160, 1:120);
off = round(([size(P, 2); size(P, 1)] - [160; 120]) / 2);

% The edge points of a frame: strong pixels that are peaks along the axis nearest their
% gradient, moved onto the sub-pixel peak.
function [q, l] = edges(I)
  gr = slopeField(I);
  rows = size(I, 1);
  inner = false(size(I));
  inner(6:end - 5, 6:end - 5) = true;
  [y, x] = find(gr.m > 0.05 & inner);
  p = [x'; y'];
  i = y' + rows * (x' - 1);
  e = abs(cos(gr.a(i))) >= abs(sin(gr.a(i)));
  e = [e; ~e];
  at = @(p) gr.m(p(2, :) + rows * (p(1, :) - 1));
  p = p(:, at(p) >= at(p - e) & at(p) > at(p + e));
  B = false(size(I));
  B(p(2, :) + rows * (p(1, :) - 1)) = true;
  lines = borderSegments(B, gr);
  n = numel(I);
  i = p(2, :) + rows * (p(1, :) - 1);
  [l, q] = edgePeak([lines(i); lines(i + n); lines(i + 2 * n)], p, gr);
end

[q0, l0] = edges(P(off(2) + (1:120), off(1) + (1:160)));
for d = 0.1:0.2:0.9
  [q, l] = edges(interp2(P, X + off(1) - d, Y + off(2), 'linear'));  % the photo moved by d
  q = q - [d; 0];  % back onto the photo
  % each point against the line of the nearest edge point of the photo itself
  r = zeros(1, size(q, 2));
  N = zeros(2, size(q, 2));
  near = false(size(r));
  for j = 1:size(q, 2)
    [d2, k] = min(sum((q0 - q(:, j)) .^ 2, 1));
    near(j) = d2 < 1 && l0(1:2, k)' * l(1:2, j) > 0.9;
    r(j) = l0(:, k)' * [q(:, j); 1];
    N(:, j) = l0(1:2, k);
  end
  near = near & abs(r) < 0.7;
  shift = -(N(:, near) * N(:, near)') \ (N(:, near) * r(near)');
  assert(nnz(near) > 500);
  assert(norm(shift) < 0.08, 'moved by %.1f px: the edges are off by (%.3f, %.3f) px', d, shift);
end
