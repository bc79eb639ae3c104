function polishAffine_peer(reps)
  % What a user would otherwise write: the cost of polishAffine in Octave, minimised by
  % fminsearch, on the problem of bench/polishAffine_bench.cpp (500 points, a 640 x 480 field).
  % Prints "name value" lines; the benchmark binary runs this and reads them. With build/mex on
  % the path it also times the polishAffine module called from Octave.
  %   octave-cli --eval "addpath('build/mex'); addpath('bench'); polishAffine_peer"
  if nargin < 1
    reps = 10;
  end
  [W, u, p, A0] = problem();
  x0 = [A0(1, 1); A0(2, 1); A0(1, 3); A0(2, 3)];
  cost = @(x) fitError(x, u, W);
  opts = optimset('TolFun', 1e-5, 'MaxFunEvals', 1000, 'Display', 'off');

  [x, fval, ~, out] = fminsearch(cost, x0, opts);  % warm-up and result check
  tic;
  for i = 1:reps
    fminsearch(cost, x0, opts);
  end
  printf('fminsearch_seconds %.9g\n', toc / reps);
  printf('fminsearch_evals %d\n', out.funcCount);
  printf('fminsearch_score %.9g\n', -fval);
  printf('fminsearch_pixel_error %.9g\n', pixelError(similarity(x), p, u));

  if exist('polishAffine') == 3
    [A, score] = polishAffine(A0, u, W);
    tic;
    for i = 1:reps
      polishAffine(A0, u, W);
    end
    printf('module_seconds %.9g\n', toc / reps);
    printf('module_score %.9g\n', score);
    printf('module_pixel_error %.9g\n', pixelError(A, p, u));
  end
end

function [W, u, p, A0] = problem()
  % A ridge of weight along an ellipse of the first frame, its points carried by a known
  % similarity into the second frame, and a start some pixels off.
  [c, r] = meshgrid(1:640, 1:480);
  rho = sqrt(((c - 320) / 200) .^ 2 + ((r - 240) / 150) .^ 2);
  W = exp(-((rho - 1) / 0.02) .^ 2 / 2);
  t = 2 * pi * (0:499) / 500;
  p = [320 + 200 * cos(t); 240 + 150 * sin(t)];
  truth = similarity([1.02 * cos(0.05); 1.02 * sin(0.05); 6; -4]);
  u = truth(1:2, :) * [p; ones(1, 500)];
  A0 = similarity([1.01 * cos(0.06); 1.01 * sin(0.06); 8; -5.5]);
end

function M = similarity(x)
  M = [x(1) -x(2) x(3); x(2) x(1) x(4); 0 0 1];
end

function c = fitError(x, u, W)
  % Minus the mean weight under the points pulled back into the first frame, rounded to pixels
  % and clamped to the field.
  q = similarity(x) \ [u; ones(1, columns(u))];
  col = min(max(fix(q(1, :) ./ q(3, :) + 0.5), 1), columns(W));
  row = min(max(fix(q(2, :) ./ q(3, :) + 0.5), 1), rows(W));
  c = -mean(W(row + (col - 1) * rows(W)));
end

function e = pixelError(A, p, u)
  q = A(1:2, :) * [p; ones(1, columns(p))];
  e = mean(sqrt(sum((q - u) .^ 2, 1)));
end
