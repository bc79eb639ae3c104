function gateways_peer(reps)
  % Gateway overhead from Octave: slopeField, borderSegments and trustDecay on the 640 x 480 image
  % of bench/edges_bench.cpp, each beside gatewayFloor, a module that only creates and returns
  % outputs of the same sizes. Prints "name value" lines (best of reps, seconds) that
  % bench/gateways_bench.cpp reads and sets against the kernels timed in C++ on the same inputs.
  %   octave-cli --eval "addpath('build/mex'); addpath('build/bench-mex'); addpath('bench'); gateways_peer"
  if nargin < 1
    reps = 30;
  end
  [c, r] = meshgrid(1:640, 1:480);
  img = 50 + 150 * ((r - 240) .^ 2 + (c - 320) .^ 2 < 150 ^ 2) + mod(r .* c * 37, 17);
  gr = slopeField(img);
  border = gr.m > 40;
  [lines, ~] = borderSegments(border, gr);
  [y, x] = find(border);
  pick = 1:8:numel(x);
  C = uint32([x(pick)'; y(pick)'; x(pick)'; y(pick)']);
  quality = mod(r .* 3 + c * 7, 11) / 10;
  A = [cos(0.01) -sin(0.01) 2; sin(0.01) cos(0.01) -1; 0 0 1];
  evid = cat(3, gr.m / 100, gr.a);
  printf('border_pixels %d\npoints %d\n', nnz(border), numel(pick));

  printf('slopeField_seconds %.9g\n', best(@() slopeField(img), reps));
  printf('slopeField_floor_seconds %.9g\n', best(@() gatewayFloor(1, img), reps));
  printf('borderSegments_seconds %.9g\n', best(@() borderSegments(border, gr), reps));
  printf('borderSegments_floor_seconds %.9g\n', best(@() gatewayFloor(2, img), reps));
  printf('borderSegments_uninit_floor_seconds %.9g\n', best(@() gatewayFloor(4, img), reps));
  printf('trustDecay_seconds %.9g\n', best(@() trustDecay(quality, C, lines, A, 0.8, evid), reps));
  printf('trustDecay_floor_seconds %.9g\n', best(@() gatewayFloor(3, img), reps));
end

function t = best(f, reps)
  out = f();  % warm-up
  t = inf;
  for i = 1:reps
    tic;
    out = f();
    t = min(t, toc);
  end
end
