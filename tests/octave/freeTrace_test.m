% The real Octave module on a small gradient: points climb onto a strong column and are marked,
% and the refusals.
gr = struct('x', zeros(12, 20), 'y', zeros(12, 20), 'm', zeros(12, 20), 'a', zeros(12, 20));
gr.m(:, 10) = 1;
p = uint32([1 3 5; 2 4 6; 7 13 12; 5 9 9]);
[border, q] = freeTrace(p, gr, 2);
assert(class(q), 'uint32');
assert(q, uint32([1 3 5; 2 4 6; 10 10 10; 5 9 9]));
assert(islogical(border));
assert(find(border), sub2ind([12 20], [5; 9], [10; 10]));
assert(freeTrace(p, gr, 2), border);  % one output: the border alone
[border, q] = freeTrace(p, gr, 0);
assert(q, p);
[border, q] = freeTrace(zeros(4, 0, 'uint32'), gr, 2);
assert(size(q), [4 0]);
assert(~any(border(:)));

expectError(@() freeTrace(p, gr), ...
            'usage: [border, correspFull] = freeTrace(correspFull, gr, biPrefLen)');
expectError(@() freeTrace(double(p), gr, 2), 'The "correspFull" array must be of class UINT32!');
expectError(@() freeTrace(p(1:3, :), 5, 2), 'The "correspFull" array must be of size 4xLEN!');
expectError(@() freeTrace(p, rmfield(gr, 'm'), 2), 'Invalid gradient structure!');
expectError(@() freeTrace(p, [gr gr], 2), 'Invalid gradient structure!');
expectError(@() freeTrace(p, gr, [1 2]), 'Preferred length must be scalar!');
expectError(@() freeTrace(p, gr, -1), 'biPrefLen must be finite and not negative (it is -1)');
bad = gr;
bad.m = single(bad.m);
expectError(@() freeTrace(p, bad, 2), ...
            'gr.m must be real double (it is single)');
outside = p;
outside(3, 2) = 21;
expectError(@() freeTrace(outside, gr, 2), ...
            'correspFull column 2: the current position (21, 9) lies outside the 12x20 image');
bad = gr;
bad.m = sparse(bad.m);
expectError(@() freeTrace(p, bad, 2), ...
            'gr.m must be real double (it is sparse double)');
