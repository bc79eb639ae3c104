% The real Octave module: the carried plane, one point's evidence and the refusals.
M = 5; N = 7;
old = reshape(0:M * N - 1, M, N);
lines = zeros(M, N, 3);
lines(2, 3, :) = [1 0 -3];  % normal along +x at (x, y) = (3, 2)
evid = zeros(M, N, 2);
evid(2, 3, 1) = 10;
cf = uint32([3; 2; 3; 2]);
q = trustDecay(old, cf, lines, eye(3), 0.5, evid);
want = zeros(M, N);
want(1:M - 1, 1:N - 1) = 0.5 * old(1:M - 1, 1:N - 1);
want(2, 3) = 0.5 * old(2, 3) + 10;
assert(q, want);
% A shift by (1, 2) pixels pulls each pixel from (x - 1, y - 2) and moves the point's evidence.
A = [1 0 1; 0 1 2; 0 0 1];
q = trustDecay(old, cf, lines, A, 1, evid);
assert(q(4, 5), old(2, 4));
assert(q(4, 4), old(2, 3));
assert(q(1, 1), 0);
assert(trustDecay(old, zeros(4, 0, 'uint32'), lines, [1 0 1e12; 0 1 NaN; 0 0 1], 1, evid), ...
       zeros(M, N));
expectError(@() trustDecay(old, cf, lines, eye(3), 0.5), ...
            sprintf(['usage: [ptQuality] = updatePtQuality(ptQualityOld, correspFull, lines, A, ' ...
                     'ptQualityDec, evid)\nNeed 6 arguments, got only 5!']));  % the host drops the final newline
expectError(@() trustDecay(old, double(cf), lines, eye(3), 0.5, evid), ...
            sprintf('Invalid array of correspondences!\nExpected 4xLEN of class UINT32, got 4x1 of class double!'));
expectError(@() trustDecay(old, cf, evid, eye(3), 0.5, evid), ...
            sprintf('Invalid evid array!\nExpected 5x7x3 of class DOUBLE, got 5x7x2 of class double!'));
expectError(@() trustDecay(old, cf, lines, single(eye(3)), 0.5, evid), ...
            'Invalid transformation matrix A!');
expectError(@() trustDecay(old, cf, lines, sparse(eye(3)), 0.5, evid), ...
            'Invalid transformation matrix A!');
expectError(@() trustDecay(old, cf, lines, eye(3), 0.5, lines), ...
            sprintf('Invalid evid array!\nExpected 5x7x2 of class DOUBLE, got 5x7x3 of class double!'));
for dec = [NaN, Inf]
  expectError(@() trustDecay(old, cf, lines, eye(3), dec, evid), 'ptQualityDec must be finite');
end
expectError(@() trustDecay(uint8(old), cf, lines, eye(3), 0.5, evid), ...
            'ptQualityOld must be a real double array (it is uint8)');
expectError(@() trustDecay(old, uint32([3 8; 2 1; 3 1; 2 1]), lines, eye(3), 0.5, evid), ...
            'correspFull column 2: the previous position (8, 1) lies outside the 5x7 image');

% With borderSegments: the line of a pixel on a vertical edge has its normal along +x, so the
% evidence there, pointing the same way, counts in full.
[c, r] = meshgrid(1:24, 1:20);
border = false(20, 24);
border(6, 10) = true;
lines = borderSegments(border, slopeField(0.5 + 0.5 * tanh((c - 10) / 1.5)));
evid = zeros(20, 24, 2);
evid(6, 10, 1) = 3;
q = trustDecay(ones(20, 24), uint32([10; 6; 10; 6]), lines, eye(3), 0.5, evid);
assert(q(6, 10), 0.5 + 3, 1e-12);
assert(q(7, 10), 0.5);
