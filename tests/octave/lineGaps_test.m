% The real Octave module: distances of known correspondences and its refusals.
I = eye(3);
win = [0 10 10 0; 0 0 10 10];
l1 = [1 0 -5; 0.6 0.8 -7]';
assert(lineGaps(I, l1, l1, win), [0 0]);
assert(lineGaps(I, l1, [1 0 -6; 0.6 0.8 -7]', win), [2 0]);
assert(lineGaps(2 * [1 0 0; 0 1 0; 0 0 0.5], [1; 0; -5], [1; 0; -12], win), 5);
assert(size(lineGaps(I, zeros(3, 0), zeros(3, 0), win)), [1 0]);
assert(lineGaps(I, [1; 0; -5], [1 0 -6; 0 1 0]', win(:)), 2);

% The images of lines under a similarity are at distance 0.
c = cos(0.4); s = sin(0.4);
A = [1.3 * c, -1.3 * s, 7; 1.3 * s, 1.3 * c, -4; 0 0 1];
a = linspace(-3, 3, 25);
l1 = [cos(a); sin(a); linspace(-20, 20, 25)];
l2 = A' \ l1;
l2 = l2 ./ hypot(l2(1, :), l2(2, :));
assert(lineGaps(A, l1, l2, win), zeros(1, 25), 1e-12);

usage = 'usage: [d] = lineGaps(A, l1, l2, win). Lines have to be already normalised!';
expectError(@() lineGaps(I, l1, l1), usage);
expectError(@() lineGaps(), usage);
expectError(@() lineGaps(single(I), l1, l1, win), 'A must be a real double array (it is single)');
expectError(@() lineGaps(I(1:2, 1:2), l1, l1, win), 'A must hold 9 doubles (it holds 4)');
expectError(@() lineGaps(I, l1(1:2, :), l1, win), 'l1 must be a real double matrix with 3 rows');
expectError(@() lineGaps(I, 'abc', l1, win), 'l1 must be a real double array (it is char)');
expectError(@() lineGaps(I, l1, l1(:, 1:3), win), ...
            'l2 must have at least as many columns as l1 (it has 3, l1 has 25)');
expectError(@() lineGaps(I, l1, l1, win(1:7)), 'win must hold 8 doubles (it holds 7)');
expectError(@() lineGaps(eye(4), l1, l1, win), 'A must hold 9 doubles (it holds 16)');
expectError(@() lineGaps(sparse(I), l1, l1, win), 'A must be a real double array (it is sparse double)');
