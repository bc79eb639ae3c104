% The sub-pixel edge of straight edges at known offsets, slanted and diagonal: a sharp step
% (one pixel's ramp, as a bilinear warp leaves it) and a blurred one, no noise.
addpath(fullfile(fileparts(mfilename('fullpath')), '..', '..', 'examples'));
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
      [l2, q] = edgePeak(l, p, gr.m);
      err = n' * (q - 21) - d;  % signed distance of the peak from the true edge
      assert(abs(l2(1:2, :) - l(1:2, :)) < 1e-12);
      assert(abs(sum(l2(1:2, :) .* q, 1) + l2(3, :)) < 1e-12);  % q lies on its line
      worst = max(worst, max(abs(err)));
    end
    assert(worst < 0.05, 'edge at %.2f rad, blur %.1f: off by up to %.3f px', theta, sigma, worst);
  end
end

% A point without room for its neighbours, or on a flat patch, stays where it is.
gr = slopeField(zeros(8));
[l, q] = edgePeak([1; 0; -1], [1; 4], gr.m);
assert(q, [1; 4]);
assert(l, [1; 0; -1]);
