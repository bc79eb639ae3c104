% The real Octave module: refinement onto a peak, the similarity it returns, and its refusals.
W = zeros(60, 50);
W(40, 30) = 1;                       % row 40, column 30
A0 = [2 0.5 10; 0 3 20; 0 0 1];      % its first column and translation give the similarity
u = [70; 100];                       % where (2, 0, 10, 20) takes pixel (30, 40)
[A, score] = polishAffine(A0, u, W);
assert(score, 1);
assert(size(A), [3 3]);
assert(A(3, :), [0 0 1]);
assert(A(1, 1), A(2, 2));
assert(A(1, 2), -A(2, 1));
p = A \ [u; 1];
assert(W(round(p(2)), round(p(1))), 1);
assert(A0, [2 0.5 10; 0 3 20; 0 0 1]);

% One output only.
B = polishAffine(A0, u, W);
assert(B, A);

% Points far outside read the nearest border pixel, here a constant border of 0.25.
F = 0.25 * ones(20, 30);
F(5:15, 5:25) = 0;
[~, s] = polishAffine(eye(3), [-100 500 10 10; 10 10 -100 500], F);
assert(s, 0.25);

% No points: the score is not a number.
[A, score] = polishAffine(A0, zeros(2, 0), W);
assert(isnan(score));
assert(A(3, :), [0 0 1]);

expectError(@() polishAffine(A0, u), 'usage: [A, score] = refineA(A, u, weightsField)!');
expectError(@() polishAffine(A0(:)', u, W), 'Expected A of size 3x3!');
expectError(@() polishAffine(A0(:), u, W), 'Expected A of size 3x3!');
expectError(@() polishAffine(A0, [u; 1], W), 'Expected ''u'' of size 2xLEN!');
expectError(@() polishAffine(int32(A0), u, W), 'A must be a real double array (it is int32)');
expectError(@() polishAffine(A0, single(u), W), 'u must be a real double array (it is single)');
expectError(@() polishAffine(A0, u + 1i, W), 'u must be a real double array (it is complex double)');
expectError(@() polishAffine(A0, u, W > 0), ...
            'weightsField must be a real double array (it is logical)');
expectError(@() polishAffine(A0, u, []), 'weightsField must not be empty');
expectError(@() polishAffine([2 0 10; NaN 3 20; 0 0 1], u, W), ...
            'A(2,1), where the search starts, must be finite (it is nan)');
% An entry the start is not taken from is not read.
assert(polishAffine([2 NaN 10; 0 3 20; 0 0 1], u, W), polishAffine(A0, u, W));
expectError(@() polishAffine(A0, u, zeros(4, 0)), 'weightsField must not be empty');
