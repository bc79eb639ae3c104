% The real Octave module: the map among 30% outliers, the record order, the seed, records that are
% not finite, and its refusals.
rand('state', 42);
s = 1.03; th = 0.08;
T = [s * cos(th), -s * sin(th), 4; s * sin(th), s * cos(th), -6; 0 0 1];
n = 120; nr = 200; nc = 200;
win = [50 150 150 50; 50 50 150 150];
c = T * [win; ones(1, 4)];
winOld = c(1:2, :) ./ c([3 3], :);
u = zeros(13, n); evidDist = zeros(nr, nc); evidAng = zeros(nr, nc);
outlier = rand(1, n) < 0.3;
for i = 1:n
  x = 60 + 80 * rand; y = 60 + 80 * rand; phi = 2 * pi * rand - pi;
  l1 = [cos(phi); sin(phi); -(cos(phi) * x + sin(phi) * y)];
  if outlier(i)
    psi = 2 * pi * rand - pi; px = 40 + 120 * rand; py = 40 + 120 * rand;
    l2 = [cos(psi); sin(psi); -(cos(psi) * px + sin(psi) * py)];
  else
    l2 = inv(T)' * l1;
    l2 = l2 / norm(l2(1:2));
    q = T * [x; y; 1];
    evidDist(round(q(2)), round(q(1))) = 1;
    evidAng(round(q(2)), round(q(1))) = phi + th;
  end
  u(:, i) = [l1; l2; x; y; 1; 0; 0; 0; i];
end
u0 = u;
args = {evidDist, evidAng, winOld, win, 1.5, 0.99, s, 0};

[A, inliers, d, score, idx] = evidAffine(u, args{:});
mapped = A * [win; ones(1, 4)];
truth = T * [win; ones(1, 4)];
assert(max(sqrt(sum((mapped(1:2, :) - truth(1:2, :)) .^ 2))) < 0.5);
assert(isequal(u, u0));
assert(isequal(sort(idx), 1:n));
keys = mod(atan2(u(2, idx), u(1, idx)), pi);
assert(all(diff(keys) >= 0));
assert(islogical(inliers) && isequal(size(inliers), [1 n]) && isequal(size(d), [1 n]));
assert(isequal(inliers, d <= 1.5 ^ 2));
assert(all(inliers(~outlier(idx))));
assert(score > 0.5);

A1 = evidAffine(u, args{:});
assert(isequal(size(A1), [3 3]));

% A seed repeats the search exactly, whatever its class; [] is no seed.
[A1, in1, d1, s1, i1] = evidAffine(u, args{:}, 0, 7);
[A2, in2, d2, s2, i2] = evidAffine(u, args{:}, 0, 7);
assert(isequal(A1, A2) && isequal(in1, in2) && isequal(d1, d2) && s1 == s2 && isequal(i1, i2));
assert(isequal(evidAffine(u, args{:}, 0, uint32(7)), A1));
assert(isequal(size(evidAffine(u, args{:}, 0, [])), [3 3]));

% A record that is not finite takes no part and comes back last.
ub = u; ub(2, 5) = NaN; ub(8, 9) = Inf;
[Ab, inb, db, sb, ib] = evidAffine(ub, args{:}, 0, 7);
[Aw, inw, dw, sw, iw] = evidAffine(u(:, [1:4, 6:8, 10:n]), args{:}, 0, 7);
assert(isequal(Ab, Aw) && sb == sw && isequal(ib(1:end - 2), iw) && isequal(ib(end - 1:end), [5 9]));
assert(isequal(inb(1:end - 2), inw) && ~any(inb(end - 1:end)));
assert(isequal(db(1:end - 2), dw) && all(isnan(db(end - 1:end))));

[A, inliers, d, score, idx] = evidAffine(zeros(13, 0), args{:});
assert(isequal(A, eye(3)) && score == 0);
assert(isequal(size(inliers), [1 0]) && isequal(size(d), [1 0]) && isequal(size(idx), [1 0]));

usage = ['usage: [A, inliers, d, score, idx] = evidAffine(u, evidDist, evidAng, winOld, win, ', ...
         'thr, conf, expScaleChange, repair[, verbose[, seed]])'];
expectError(@() evidAffine(u, args{1:7}), usage);
expectError(@() evidAffine(u(1:12, :), args{:}), 'Invalid size of input "U" matrix!');
expectError(@() evidAffine(single(u), args{:}), 'u must be a real double array (it is single)');
expectError(@() evidAffine(u, evidDist, evidAng(:, 1:end - 1), args{3:end}), ...
            'evidAng must have the size of evidDist (200 x 200)');
expectError(@() evidAffine(u, args{1:3}, [1 2 3], args{5:end}), ...
            'win must hold 8 doubles (it holds 3)');
expectError(@() evidAffine(u, args{1:5}, 1, args{7:end}), 'conf must lie strictly between 0 and 1');
expectError(@() evidAffine(u, sparse(evidDist), args{2:end}), ...
            'evidDist must be a real double array (it is sparse double)');
expectError(@() evidAffine(u, args{1:4}, NaN, args{6:end}), 'thr must be a number (it is nan)');
expectError(@() evidAffine(u, args{1:6}, NaN, args{8:end}), ...
            'expScaleChange must be a number (it is nan)');
% Seeds of the one domain only, neither rounded nor taken modulo 2^32.
for seed = {'x', NaN, Inf, 2.5, -1, 2 ^ 32, [1 2], true, 1i}
  expectError(@() evidAffine(u, args{:}, 0, seed{1}), ...
              'seed must be a whole number from 0 to 4294967295');
end
