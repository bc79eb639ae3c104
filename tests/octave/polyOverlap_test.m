% The real Octave module: whole-number overlaps and its refusals.
p1 = [0 2 2 0; 0 0 2 2];
assert(polyOverlap(p1, [1 3 3 1; 0.5 0.5 3 3]), 1);
assert(polyOverlap(p1, fliplr([1 3 3 1; 0.5 0.5 3 3])), 1);
assert(polyOverlap(p1, [0.5 3 3 0.5; 0.5 0.5 3 3]), 2);
assert(polyOverlap(p1, [0 1; 0 1]), 0);
assert(polyOverlap(1e5 * p1, 1e5 * p1), 4e10, 1e4);
expectError(@() polyOverlap(single(p1), p1), ...
            sprintf('Not doubles!\n  P1 is of class single, P2 is of class double!'));
expectError(@() polyOverlap(p1), 'usage: [inter] = polyOverlap(p1, p2)');
expectError(@() polyOverlap(p1, [p1; 1 1 1 1]), ...
            'p2 must have two rows (x and y), one column per vertex');
expectError(@() polyOverlap(p1, [0 NaN 1; 0 1 1]), 'p2: vertex 2 is not finite');
expectError(@() polyOverlap(sparse(p1), p1), 'p1 must be a full (not sparse) matrix');
