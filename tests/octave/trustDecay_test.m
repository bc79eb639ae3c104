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
expectError(@() trustDecay(old, cf, lines, eye(3), 0.5, lines), ...
            sprintf('Invalid evid array!\nExpected 5x7x2 of class DOUBLE, got 5x7x3 of class double!'));
expectError(@() trustDecay(uint8(old), cf, lines, eye(3), 0.5, evid), ...
            'ptQualityOld must be a real double array (it is uint8)');
expectError(@() trustDecay(old, uint32([3 8; 2 1; 3 1; 2 1]), lines, eye(3), 0.5, evid), ...
            'correspFull column 2: point (8, 1) in rows 1 and 2 lies outside the image (x 1..7, y 1..5)');
