% The real Octave module on a small step edge: the local lines of its border pixels, the
% reversions, and the refusals.
img = [zeros(6, 4), ones(6, 4)];
gr = slopeField(img);
border = false(6, 8);
border(2:5, 5) = true;
[lines, reversions] = borderSegments(border, gr);
assert(size(lines), [6 8 3]);
assert(reversions, 0);
want = zeros(6, 8, 3);
want(2:5, 5, 1) = 1;
want(2:5, 5, 3) = -5;  % the line x = 5
assert(lines, want);
assert(borderSegments(uint8(border), gr), want);

flipped = gr;
flipped.a(3, 5) = pi;  % this pixel points the other way
[lines, reversions] = borderSegments(border, rmfield(flipped, 'm'));
assert(reversions, 1);
assert(squeeze(lines(3, 5, :))', [-1 0 5]);

dark = slopeField(fliplr(img));
assert(squeeze(borderSegments(border, dark)(3, 5, :))', [-1 0 5]);
assert(borderSegments(false(6, 8), gr), zeros(6, 8, 3));

expectError(@() borderSegments(border), 'usage: [lines, reversions] = borderSegments(border, gr)');
expectError(@() borderSegments(double(border), gr), 'border must be a logical image (it is double)');
expectError(@() borderSegments(border, rmfield(gr, 'x')), 'Invalid gradient structure!');
expectError(@() borderSegments(border, [gr gr]), 'Invalid gradient structure!');
expectError(@() borderSegments(border(:, 1:7), gr), ...
            'gr.x must be 6x7 as border is (it is 6x8)');
expectError(@() borderSegments(sparse(border), gr), 'border must be a logical image (it is sparse logical)');
