% The real Octave module on a small image: the structure, its planes against the same gradient
% written in Octave, the rectangle of interest and the refusals.
img = mod((1:7)' * (1:9) * 37, 101) / 7;
[M, N] = size(img);
gr = slopeField(img);
assert(fieldnames(gr), {'x'; 'y'; 'm'; 'a'});

gx = [img(:, 2) - img(:, 1), (img(:, 3:N) - img(:, 1:N - 2)) * 0.5, img(:, N) - img(:, N - 1)];
gy = [img(2, :) - img(1, :); (img(3:M, :) - img(1:M - 2, :)) * 0.5; img(M, :) - img(M - 1, :)];
assert(gr.x, gx);
assert(gr.y, gy);
assert(gr.m, sqrt(gx .^ 2 + gy .^ 2));
ref = atan2(gy, gx);
assert(all(abs(gr.a(:) - ref(:)) <= eps(ref(:))));  % within one unit in the last place

assert(slopeField(img, [1 1 N M]), gr);
assert(slopeField(img, [1.9, 1.2, 4.7, 3.99]), slopeField(img, [1 1 4 3]));
inner = slopeField(img, [3 2 5 4]);
outside = true(M, N);
outside(2:4, 3:5) = false;
for f = {'x', 'y', 'm', 'a'}
  plane = inner.(f{1});
  assert(all(plane(outside) == 0));
  assert(plane(~outside), gr.(f{1})(~outside));
end

expectError(@() slopeField(), ...
            sprintf('Usage: [gr] = slopeField(img [, limits])\n  (''limits'' are in format [xMin, yMin, xMax, yMax])'));
expectError(@() slopeField(ones(3, 3, 2)), 'Grayscale image not supplied!');
expectError(@() slopeField(uint8(img)), 'img must be a real double array (it is uint8)');
expectError(@() slopeField(ones(1, 5)), 'img must be at least 2x2 (it is 1x5)');
expectError(@() slopeField(img, [1 1 2]), 'limits must hold at least 4 doubles (it holds 3)');
expectError(@() slopeField(img, [1 1 N + 1 M]), 'limits [1, 1, 10, 7] lie outside the 7x9 image');
expectError(@() slopeField(sparse(img)), 'img must be a real double array (it is sparse double)');
