% The real Octave module: a point moved onto a peak, one left at its prediction, and the refusals.
rows = 20; cols = 24;
grOld = struct('x', zeros(rows, cols), 'y', zeros(rows, cols), 'm', zeros(rows, cols), ...
               'a', zeros(rows, cols));
grNew = grOld;
grNew.a(:) = pi;  % opposite to the source direction: no agreement
grNew.a(10, 14) = 0;
grNew.m(10, 14) = 1;
im = zeros(2, rows * cols);
cf = uint32([12 5; 10 5; 12 5; 10 6]);
[border, found] = steeredTrace(cf, grOld, grNew, im, im, eye(3), 2, false);
assert(found, uint32([12 5; 10 5; 14 5; 10 6]));
want = false(rows, cols);
want(10, 14) = true;
want(6, 5) = true;
assert(border, want);
% With repair the sign of the gradient does not count: a quarter turn is what disagrees.
grRep = grNew;
grRep.a(:) = pi / 2;
grRep.a(10, 14) = pi;
[~, found] = steeredTrace(cf, grOld, grRep, im, im, eye(3), 2, true);
assert(found(3:4, 1), uint32([14; 10]));
[border, found] = steeredTrace(zeros(4, 0, 'uint32'), grOld, grNew, im, im, eye(3), 2, false);
assert(border, false(rows, cols));
assert(size(found), [4 0]);
expectError(@() steeredTrace(cf, grOld, grNew, im, im, eye(3), 2), ...
            ['usage: [border, correspFull] = steeredTrace(correspFull, grOld, grNew, imOld, ' ...
             'imNew, A, biPrefLen, repair)']);
expectError(@() steeredTrace(double(cf), grOld, grNew, im, im, eye(3), 2, false), ...
            'The "correspFull" array must be UINT32 of size 4xLEN!');
expectError(@() steeredTrace(cf, [grOld grOld], grNew, im, im, eye(3), 2, false), ...
            'Invalid gradient structure (grOld)!');
expectError(@() steeredTrace(cf, grOld, rmfield(grNew, 'm'), im, im, eye(3), 2, false), ...
            'Invalid gradient structure (grNew)!');
expectError(@() steeredTrace(cf, grOld, grNew, im(:, 2:end), im, eye(3), 2, false), ...
            sprintf('Invalid image size (imOld)!\n  (Expected ICx480, got 2x479!)'));
expectError(@() steeredTrace(cf, grOld, grNew, im, [im; im], eye(3), 2, false), ...
            sprintf('Invalid image size (imNew)!\n  (Expected 2x480, got 4x480!)'));
expectError(@() steeredTrace(cf, grOld, grNew, im, im, eye(2), 2, false), 'Invalid A size!');
for A = {[NaN 0 0; 0 1 0; 0 0 1], [0 1 0; 1 0 0; 0 0 1]}  % no rotation, a reflection
  expectError(@() steeredTrace(cf, grOld, grNew, im, im, A{1}, 2, false), ...
              ['A must be a map with a rotation angle: asin(A(2,1) / sqrt(A(1,1) A(2,2) - ' ...
               'A(1,2) A(2,1))) is not a number']);
end
expectError(@() steeredTrace(cf, grOld, grNew, im, im, sparse(eye(3)), 2, false), ...
            'A must be a real double array (it is sparse double)');
bad = grNew;
bad.m = sparse(bad.m);
expectError(@() steeredTrace(cf, grOld, bad, im, im, eye(3), 2, false), ...
            'grNew.m must be real double (it is sparse double)');
expectError(@() steeredTrace(cf, grOld, grNew, im, im, eye(3), [2 2], false), ...
            'Preferred length must be scalar!');
expectError(@() steeredTrace(cf, grOld, grNew, im, im, eye(3), 2, 1), ...
            'Repair flag must be logical scalar!');
expectError(@() steeredTrace(cf, grOld, grNew, im, im, eye(3), 2, sparse(false)), ...
            'Repair flag must be logical scalar!');
expectError(@() steeredTrace(uint32([1; 1; 25; 1]), grOld, grNew, im, im, eye(3), 2, false), ...
            'correspFull column 1: the current position (25, 1) lies outside the 20x24 image');
expectError(@() steeredTrace(cf, grOld, grNew, uint8(im), im, eye(3), 2, false), ...
            'imOld must be a real double array (it is uint8)');
expectError(@() steeredTrace(cf, grOld, grNew, im, im, eye(3), -1, false), ...
            'biPrefLen must be positive and finite (it is -1)');

% With slopeField on a small image: a blurred vertical edge moved 2 pixels right is followed, and
% a faint vertical ramp keeps the flat parts from matching as well.
[c, r] = meshgrid(1:24, 1:20);
im0 = 0.5 + 0.5 * tanh((c - 10) / 1.5) + 0.02 * r;
im1 = 0.5 + 0.5 * tanh((c - 12) / 1.5) + 0.02 * r;
src = uint32([10 10 10; 6 10 14; 10 10 10; 6 10 14]);
[border, found] = steeredTrace(src, slopeField(im0), slopeField(im1), im0(:)', im1(:)', ...
                               eye(3), 2, false);
assert(found, uint32([10 10 10; 6 10 14; 12 12 12; 6 10 14]));
assert(find(border), sub2ind([20 24], [6; 10; 14], [12; 12; 12]));
