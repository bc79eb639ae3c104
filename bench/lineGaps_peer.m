function lineGaps_peer(n)
  % Times the line-gap measure written as vectorised Octave code and, when the module is on the
  % path, the lineGaps module itself, on n random correspondences. Prints "name value" lines for
  % bench/lines_bench.cpp, which runs this script in a subprocess.
  rand('seed', 7);
  c = cos(0.3); s = sin(0.3);
  A = [1.2 * c, -1.2 * s, 5; 1.2 * s, 1.2 * c, -3; 0 0 1];
  a = 2 * pi * rand(1, n);
  b = a + 0.2 * (rand(1, n) - 0.5);
  l1 = [cos(a); sin(a); 40 * rand(1, n) - 20];
  l2 = [cos(b); sin(b); 40 * rand(1, n) - 20];
  win = [1 30 31 2; 2 1 25 27];

  printf('vectorised_ns %.17g\n', perCall(@() vectorisedGaps(A, l1, l2, win)));
  if exist('lineGaps') == 3
    d = lineGaps(A, l1, l2, win);
    v = vectorisedGaps(A, l1, l2, win);
    % Rounding differs between the two ways of mapping lines, so now and then a value on a table
    % boundary falls to the neighbouring grid point.
    printf('agree %.17g\n', mean(abs(v - d) <= 1e-9 * (1 + abs(d))));
    printf('module_ns %.17g\n', perCall(@() lineGaps(A, l1, l2, win)));
  end
end

function t = perCall(f)
  % Nanoseconds per call, over at least a third of a second.
  f();
  reps = 0;
  start = tic;
  while toc(start) < 0.33
    for k = 1:10
      f();
    end
    reps = reps + 10;
  end
  t = 1e9 * toc(start) / reps;
end

function d = vectorisedGaps(A, l1, l2, win)
  % First-frame lines against the second-frame lines carried back, at the window's centre, plus
  % the second-frame lines against the first-frame lines carried over, at the carried centre.
  w1 = reshape(win(1:8), 2, 4);
  w2 = A * [w1; ones(1, 4)];
  w2 = w2(1:2, :) ./ w2(3, :);
  d = frameGaps(l1, normalised(A' * l2), w1) + frameGaps(l2, normalised(inv(A)' * l1), w2);
end

function l = normalised(l)
  l = l ./ sqrt(l(1, :) .^ 2 + l(2, :) .^ 2);
end

function g = frameGaps(p, q, w)
  c = 0.25 * sum(w, 2);
  delta = gridAtan(p(2, :) ./ p(1, :)) - gridAtan(q(2, :) ./ q(1, :));
  delta(delta < 0) += pi;
  wide = delta > pi / 2;
  delta(wide) = pi - delta(wide);
  t = 100 * tan(0.001 * fix(500 * delta));
  gap = (p(1, :) * c(1) + p(2, :) * c(2) + p(3, :)) - (q(1, :) * c(1) + q(2, :) * c(2) + q(3, :));
  g = gap .^ 2 + t .^ 2;
end

function th = gridAtan(x)
  % The arc tangent at the largest grid argument not above |x|: steps 0.001, 0.1 and 10.
  ax = abs(x);
  g = ax;
  g(ax < 10) = fix(1000 * ax(ax < 10)) * 0.001;
  mid = ax >= 10 & ax < 100;
  g(mid) = fix(10 * ax(mid)) * 0.1;
  far = ax >= 100 & ax < 1000;
  g(far) = 10 * fix(0.1 * ax(far));
  g(ax >= 1000) = Inf;
  th = sign(x) .* atan(g);
end
