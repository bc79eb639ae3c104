function gateways_peer(rounds)
  % Gateway overhead from Octave: slopeField, borderSegments, trustDecay, freeTrace and steeredTrace
  % on the 640 x 480 image of bench/edges_bench.cpp (steeredTrace into it moved by a pixel down
  % and right), and windowTracker's 'track' on that image moving to and fro, each against its
  % floor: gatewayFloor (a module that takes the gateway's inputs, finds where their data lie and
  % only creates and returns outputs of the same sizes) plus gatewayKernel (the library kernel the
  % gateway calls, timed inside the module). Each round times the three once, in an order that
  % turns from round to round, so that the machine's load falls on all three alike; one gateway's
  % rounds run together, since calls of other sizes in between leave the heap in other states.
  % Prints "name value" lines that bench/gateways_bench.cpp reads: per gateway the medians
  % (seconds) and the median, quartiles and extremes of the rounds' module / (kernel + floor).
  %   octave-cli --eval "addpath('build/mex'); addpath('build/bench-mex'); addpath('bench'); gateways_peer"
  if nargin < 1
    rounds = 101;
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
  moved = circshift(img, [1 1]);
  grMoved = slopeField(moved);
  printf('border_pixels %d\npoints %d\n', nnz(border), numel(pick));

  compare('slopeField', 1, @() slopeField(img), @() gatewayFloor(1, img), ...
          @() gatewayKernel(1, img), rounds);
  compare('borderSegments', 2, @() borderSegments(border, gr), @() gatewayFloor(2, border, gr), ...
          @() gatewayKernel(2, border, gr), rounds);
  compare('trustDecay', 1, @() trustDecay(quality, C, lines, A, 0.8, evid), ...
          @() gatewayFloor(3, quality, C, lines, A, 0.8, evid), @() gatewayKernel(3, quality, C, lines, A, 0.8, evid), rounds);
  compare('freeTrace', 2, @() freeTrace(C, gr, 2), @() gatewayFloor(4, C, gr, 2), ...
          @() gatewayKernel(4, C, gr, 2), rounds);
  steered = {C, gr, grMoved, img(:)', moved(:)', A, 2, true};
  compare('steeredTrace', 2, @() steeredTrace(steered{:}), @() gatewayFloor(4, steered{:}), ...
          @() gatewayKernel(5, steered{:}), rounds);

  % Both trackers, the module's and gatewayKernel's, start on the image and are then given the
  % same frames in the same order, so they do the same work.
  win = [270 390 390 270; 60 60 150 150];
  id = windowTracker('start', img, win);
  gatewayKernel(6, img, win);
  frame = @(who) movingFrame(img, who);
  compare('windowTracker', 2, @() windowTracker('track', id, frame(1)), ...
          @() gatewayFloor(5, 'track', id, frame(3)), @() gatewayKernel(7, frame(2)), rounds);
  windowTracker('stop', id);
end

% nout: the outputs asked for, as the tracking loop asks for them.
function compare(name, nout, module, bare, kernel, rounds)
  t = zeros(rounds, 3);  % module, floor (bare), kernel
  for k = 1:3  % warm-up: the modules loaded, the heap in its steady state
    call(module, nout);
    call(bare, nout);
    kernel();
  end
  orders = [1 2 3; 2 3 1; 3 1 2];
  for i = 1:rounds
    for j = orders(mod(i, 3) + 1, :)
      if j == 3
        t(i, 3) = kernel();
      else
        t(i, j) = call({module, bare}{j}, nout);
      end
    end
  end
  ratio = sort(t(:, 1) ./ (t(:, 2) + t(:, 3)));
  q = @(p) ratio(max(1, round(p * rounds)));
  printf('%s_seconds %.9g\n', name, median(t(:, 1)));
  printf('%s_floor_seconds %.9g\n', name, median(t(:, 2)));
  printf('%s_kernel_seconds %.9g\n', name, median(t(:, 3)));
  printf('%s_ratio %.9g\n', name, median(ratio));
  printf('%s_ratio_q25 %.9g\n%s_ratio_q75 %.9g\n', name, q(0.25), name, q(0.75));
  printf('%s_ratio_min %.9g\n%s_ratio_max %.9g\n', name, ratio(1), name, ratio(end));
end

% The seconds of one call of f asking for nout outputs (1 or 2), each into a variable of its own as
% the tracking loop keeps them; a cell of outputs would leave the heap in another state.
function t = call(f, nout)
  if nout == 1
    tic;
    a = f();
    t = toc;
  else
    tic;
    [a, b] = f();
    t = toc;
  end
end

% The next frame for tracker who (1, 2, or 3 for the floor): the image moved by 0, 1, 2, 3, 2, 1, 0, ... pixels down
% and right, a step per call. The frames are made once: a call only hands one over (no copy).
function f = movingFrame(img, who)
  persistent calls frames;
  if isempty(calls)
    calls = [0 0 0];
    frames = arrayfun(@(s) circshift(img, [s s]), [0 1 2 3 2 1], 'UniformOutput', false);
  end
  calls(who) += 1;
  f = frames{mod(calls(who), 6) + 1};
end
