function edges_peer(reps)
  % What a user would otherwise write: the gradient planes of slopeField as vectorised Octave code,
  % on the 640 x 480 image of bench/edges_bench.cpp. Prints "name value" lines; the benchmark
  % binary runs this and reads them. With build/mex on the path it also times the slopeField
  % module called from Octave and reports how far the two results lie apart.
  %   octave-cli --eval "addpath('build/mex'); addpath('bench'); edges_peer"
  if nargin < 1
    reps = 20;
  end
  [c, r] = meshgrid(1:640, 1:480);
  img = 50 + 150 * ((r - 240) .^ 2 + (c - 320) .^ 2 < 150 ^ 2) + mod(r .* c * 37, 17);

  [x, y, m, a] = gradient(img);  % warm-up
  best = inf;
  for i = 1:reps
    tic;
    [x, y, m, a] = gradient(img);
    best = min(best, toc);
  end
  printf('octave_seconds %.9g\n', best);

  if exist('slopeField') == 3
    gr = slopeField(img);
    best = inf;
    for i = 1:reps
      tic;
      gr = slopeField(img);
      best = min(best, toc);
    end
    printf('module_seconds %.9g\n', best);
    apart = max([max(abs(gr.x(:) - x(:))), max(abs(gr.y(:) - y(:))), ...
                 max(abs(gr.m(:) - m(:))), max(abs(gr.a(:) - a(:)))]);
    printf('module_max_difference %.9g\n', apart);
  end
end

function [x, y, m, a] = gradient(img)
  % One-sided differences on the border, halved central differences inside.
  x = [img(:, 2) - img(:, 1), (img(:, 3:end) - img(:, 1:end - 2)) * 0.5, img(:, end) - img(:, end - 1)];
  y = [img(2, :) - img(1, :); (img(3:end, :) - img(1:end - 2, :)) * 0.5; img(end, :) - img(end - 1, :)];
  m = sqrt(x .^ 2 + y .^ 2);
  a = atan2(y, x);
end
