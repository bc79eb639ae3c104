function [wins, stats] = trackSequence(frames, win, varargin)
%TRACKSEQUENCE  Follows a window through a sequence by its edges and their straight lines.
%   [wins, stats] = trackSequence(frames, win, 'name', value, ...)
%
%   frames  a cell array of grey (or RGB) images, or the name of a folder whose image files
%           (png, jpg, jpeg, tif, tiff, bmp, pgm, ppm) are read in name order
%   win     2x4 corners (x; y) of the window in the first frame, in order round it
%
%   wins    2x4xK window corners in every frame (wins(:, :, 1) is win)
%   stats   per-frame statistics, 1xK each (frame 1 holds the seeding):
%             .points   edge points followed into the frame
%             .inliers  of them, the inliers of the map between the frames
%             .score    evidence score of the map (evidAffine)
%             .key      true where the frame became the key frame
%             .ms       time spent on the frame in milliseconds
%
%   Options (name-value):
%     'prefLen'      preferred length of the edge searches in px (2)
%     'thr'          inlier distance of the line correspondences (2)
%     'conf'         confidence of the adaptive sample count (0.99)
%     'spacing'      seeding grid in px: at most one new point per cell (5)
%     'minMag'       weakest gradient magnitude that is seeded, grey levels in [0, 1]; raised
%                    to four times the median magnitude around the window in noisy frames (0.04)
%     'maxPoints'    points kept at most, the best of the quality plane first (600)
%     'evidScale'    magnitude at which the evidence saturates (0.15)
%     'decay'        decay of the point-quality plane per frame (0.8)
%     'polish'       refine each map with the key frame's edges against the new frame (true)
%     'rekey'        the current frame becomes the key frame when the key frame's edges find
%                    less than this share of their own evidence in it (0.6)
%     'verbose'      print a line per frame (false)
%     'onFrame'      function called after every frame as f(k, win, s), s the frame's
%                    statistics as scalars ([])
%
%   Each frame: slopeField; the points of the last frame are predicted by the last motion and
%   followed by steeredTrace; borderSegments gives their lines; evidAffine estimates the map
%   from the lines of the two frames; polishAffine refines it, chained to the key frame (the
%   first, until its edges no longer match), by carrying the key frame's strong edge pixels
%   onto the new frame's edges, so that the errors of the steps do not add up; the window
%   moves by that map; trustDecay carries the point quality; outliers are dropped and new
%   points seeded by freeTrace where the window has few.
%
%   Example:
%     [frames, truth] = makeSequence('frames', 15);
%     wins = trackSequence(frames, truth(:, :, 1));
  o = struct('prefLen', 2, 'thr', 2, 'conf', 0.99, 'spacing', 5, 'minMag', 0.04, ...
             'maxPoints', 600, 'evidScale', 0.15, 'polish', true, 'confirm', 0.5, 'seed', [], ...
             'verbose', false, 'onFrame', []);
  o = parseOptions(o, varargin);
  next = frameReader(frames);
  K = next();

  wins = zeros(2, 4, K);
  stats = struct('points', zeros(1, K), 'inliers', zeros(1, K), 'score', zeros(1, K), ...
                 'estimated', false(1, K), 'ms', zeros(1, K));
  t0 = tic;
  I = next(1);
  gr = slopeField(I);
  [rows, cols] = size(I);
  % Every point carries its line in this frame (pl) and the same edge's line in the key
  % frame (kl); the key frame is the first, and the map toKey from the current frame to it
  % is fitted to those lines afresh in every frame, so that the steps' errors do not add up.
  toKey = eye(3);
  [pts, pl] = addSeeds(zeros(2, 0), zeros(3, 0), I, gr, win, o);
  kl = pl;
  key.win = win;
  wins(:, :, 1) = win;
  stats.points(1) = size(pts, 2);
  stats.ms(1) = 1000 * toc(t0);
  notify(o, 1, win, stats);
  M = eye(3);  % the last motion, previous frame to current

  for k = 2:K
    t0 = tic;
    In = next(k);
    grn = slopeField(In);
    winPred = apply(M, win);

    % Follow the points from their previous positions around their predicted ones.
    pred = round(apply(M, pts));
    inside = pred(1, :) >= 1 & pred(1, :) <= cols & pred(2, :) >= 1 & pred(2, :) <= rows;
    pts = pts(:, inside);
    pl = pl(:, inside);
    kl = kl(:, inside);
    C = uint32([pts; pred(:, inside)]);
    [border, C] = steeredTrace(C, gr, grn, looks(I, win), looks(In, winPred), M, o.prefLen, false);
    linesNew = borderSegments(border, grn);
    cur = double(C(3:4, :));
    [ln, q] = subPixel(lineAt(linesNew, cur), cur, grn.m);
    % A point on a flat patch (a clipped highlight) has no line; one such record would spoil
    % the whole estimate.
    ok = all(isfinite(ln), 1);
    cur = cur(:, ok);
    ln = ln(:, ok);
    q = q(:, ok);
    pl = pl(:, ok);
    kl = kl(:, ok);
    n = size(cur, 2);

    % The map to the key frame is fitted to the key lines of all points, which keeps it from
    % drifting. It starts from the last motion repeated; only when too few points confirm
    % that does the robust estimate of the step between the frames run (the costly part),
    % and the start with the larger support wins.
    centre = sum(win, 2) / 4;
    estimated = ~o.polish;
    score = 0;
    if o.polish
      [newToKey, w] = fitToKey(toKey / M, q, kl, centre);
      estimated = nnz(w) < o.confirm * n;
    end
    if estimated
      % Robustly from the line pairs: current line, previous line.
      u = [ln; pl; cur; ones(1, n); zeros(3, n); 1:n];
      args = {u, evidence(gr, o), gr.a, win, winPred, o.thr, o.conf, 1 / scaleOf(M), 0};
      if ~isempty(o.seed)
        args{end + 1} = o.seed + k;
      end
      [A, flags, ~, score, idx] = evidAffine(args{:});
      inl = zeros(1, n);
      inl(idx(flags)) = 1;  % the flags come in the estimator's own order
      stepToKey = toKey * A;
      if o.polish
        [fitted, w2] = fitToKey(stepToKey, q, kl, centre);
        if sum(w2) > sum(w)
          newToKey = fitted;
          w = w2;
        end
      else
        newToKey = stepToKey;
        w = inl;
      end
      if nnz(w) < 12
        newToKey = stepToKey;  % too little support: keep the step and anchor the points anew
        w = inl;
        kl = toKeyLines(ln, newToKey);
      end
    end
    Mn = inv(newToKey) * toKey;
    toKey = newToKey;
    win = apply(inv(toKey), key.win);

    % Keep the points that agree with the map, the closest first. New points take their key
    % lines from this frame's map, so they are seeded only where most points confirm it (not
    % in a blurred frame, say), unless too few are left.
    keep = find(w > 0);
    if numel(keep) > o.maxPoints
      [~, order] = sort(w(keep), 'descend');
      keep = sort(keep(order(1:o.maxPoints)));
    end
    pts = cur(:, keep);
    pl = ln(:, keep);
    kl = kl(:, keep);
    if numel(keep) >= o.confirm * n || numel(keep) < 50
      [pts, pl, seeded] = addSeeds(pts, pl, In, grn, win, o);
      kl = [kl, toKeyLines(seeded, toKey)];
    end

    wins(:, :, k) = win;
    stats.points(k) = n;
    stats.inliers(k) = nnz(w > 0);
    stats.estimated(k) = estimated;
    stats.score(k) = score;
    stats.ms(k) = 1000 * toc(t0);
    notify(o, k, win, stats);
    M = Mn;
    I = In;
    gr = grn;
  end
end

function [T, w] = fitToKey(T, q, kl, centre)
  % The similarity from the current frame to the key frame that puts the points q on their
  % key lines kl, by reweighted least squares of the point-line distances from the start T.
  % A point weighs by Tukey's biweight of its distance, the scale shrinking over the passes
  % so that the start need only be within a couple of pixels.
  Tc = [1 0 centre(1); 0 1 centre(2); 0 0 1];
  B = T * Tc;  % on points centred on the window, for a well-conditioned system
  p = q - centre;
  a = kl(1, :);
  b = kl(2, :);
  J = [a .* p(1, :) + b .* p(2, :); b .* p(1, :) - a .* p(2, :); a; b]';
  for c = [4 2 1 0.7]
    r = J * [B(1, 1); B(2, 1); B(1, 3); B(2, 3)] + kl(3, :)';
    w = (abs(r) < c) .* (1 - (r / c) .^ 2) .^ 2;
    Jw = J .* w;
    N = Jw' * J;
    if nnz(w) < 8 || rcond(N) < 1e-12
      break;  % too few points near the lines to fix the map
    end
    x = -N \ (Jw' * kl(3, :)');
    B = [x(1) -x(2) x(3); x(2) x(1) x(4); 0 0 1];
  end
  T = B / Tc;
  r = J * [B(1, 1); B(2, 1); B(1, 3); B(2, 3)] + kl(3, :)';
  w = ((abs(r) < c) .* (1 - (r / c) .^ 2) .^ 2)';
end

function a = looks(I, win)
  % The frame as the guided search compares appearance, with the grey levels of the window
  % brought to a fixed mean and spread, so that changes of gain and brightness do not count.
  [rows, cols] = size(I);
  x = min(max(round([min(win(1, :)), max(win(1, :))]), 1), cols);
  y = min(max(round([min(win(2, :)), max(win(2, :))]), 1), rows);
  b = I(y(1):y(2), x(1):x(2));
  a = (I(:)' - mean(b(:))) * (0.25 / max(std(b(:)), 1e-3)) + 0.5;
end

function l = toKeyLines(l, T)
  % Lines of the current frame carried into the key frame by the map T to it.
  l = inv(T)' * l;
  l = l ./ sqrt(l(1, :) .^ 2 + l(2, :) .^ 2);
end

function [l, q] = subPixel(l, p, mag)
  % The edge of each point to a fraction of a pixel: the peak of a parabola through the
  % magnitudes at the point and its two neighbours along the normal; the line is moved
  % onto it, and q is the point on the peak.
  [rows, cols] = size(mag);
  d = round(l(1:2, :));
  lo = p - d;
  hi = p + d;
  ok = all(lo >= 1 & hi >= 1, 1) & lo(1, :) <= cols & hi(1, :) <= cols & ...
       lo(2, :) <= rows & hi(2, :) <= rows;
  t = zeros(1, size(p, 2));
  at = @(x) mag(x(2, ok) + rows * (x(1, ok) - 1));
  m0 = at(p);
  m1 = at(lo);
  m2 = at(hi);
  curv = m1 - 2 * m0 + m2;
  s = zeros(size(m0));
  peak = curv < 0;
  s(peak) = min(max(0.5 * (m1(peak) - m2(peak)) ./ curv(peak), -0.5), 0.5);
  t(ok) = s;
  l(3, :) = l(3, :) - t .* sum(l(1:2, :) .* d, 1);
  q = p + t .* d;
end

function notify(o, k, win, stats)
  s = struct('points', stats.points(k), 'inliers', stats.inliers(k), 'score', stats.score(k), ...
             'estimated', stats.estimated(k), 'ms', stats.ms(k));
  if o.verbose
    fprintf('frame %3d: %4d points, %4d inliers, score %.3f, %5.1f ms\n', k, s.points, ...
            s.inliers, s.score, s.ms);
  end
  if ~isempty(o.onFrame)
    o.onFrame(k, win, s);
  end
end

function [pts, pl, sl] = addSeeds(pts, pl, I, gr, win, o)
  % New points on strong edges in the free cells of the window, pulled onto the edges by the
  % unguided search, with their lines (sl, also appended to pl).
  minMag = max(o.minMag, 3 * noiseLevel(I, win));
  seeds = seedPoints(gr.m, win, pts, o.spacing, minMag, 3 * o.prefLen);
  sl = zeros(3, 0);
  if isempty(seeds)
    return;
  end
  [~, C] = freeTrace(uint32([seeds; seeds]), gr, o.prefLen);
  seeds = double(C(3:4, :));
  [rows, cols] = size(gr.m);
  % One point per pixel, none where a point is held already.
  taken = false(rows, cols);
  taken(pts(2, :) + rows * (pts(1, :) - 1)) = true;
  i = seeds(2, :) + rows * (seeds(1, :) - 1);
  [~, first] = unique(i, 'first');
  fresh = false(1, numel(i));
  fresh(first) = true;
  fresh = fresh & ~taken(i) & inpolygon(seeds(1, :), seeds(2, :), win(1, :), win(2, :));
  seeds = seeds(:, fresh);
  border = false(rows, cols);
  border(i(fresh)) = true;
  lines = borderSegments(border, gr);
  sl = subPixel(lineAt(lines, seeds), seeds, gr.m);
  ok = all(isfinite(sl), 1);
  seeds = seeds(:, ok);
  sl = sl(:, ok);
  pts = [pts, seeds];
  pl = [pl, sl];
end

function s = noiseLevel(I, win)
  % The noise of the frame around the window, from the median absolute response to a
  % second-difference kernel, which edges and texture affect much less than the gradient.
  [rows, cols] = size(I);
  x = min(max(round([min(win(1, :)), max(win(1, :))]), 1), cols);
  y = min(max(round([min(win(2, :)), max(win(2, :))]), 1), rows);
  r = conv2(I(y(1):y(2), x(1):x(2)), [1 -2 1; -2 4 -2; 1 -2 1], 'valid');
  s = 1.4826 / 6 * median(abs(r(:)));  % the kernel's response to noise has 6 times its sd
end

function l = lineAt(lines, pts)
  % The lines of a line image at the given pixels, one column each.
  [rows, cols, ~] = size(lines);
  i = sub2ind([rows cols], pts(2, :), pts(1, :));
  l = [lines(i); lines(i + rows * cols); lines(i + 2 * rows * cols)];
end

function E = evidence(gr, o)
  % Edge evidence in [0, 1]: the gradient magnitude, saturating at evidScale.
  E = min(gr.m / o.evidScale, 1);
end

function p = apply(M, p)
  q = M * [p; ones(1, size(p, 2))];
  p = q(1:2, :) ./ q(3, :);
end

function s = scaleOf(M)
  s = sqrt(abs(det(M(1:2, 1:2))));
end

function next = frameReader(frames)
  % next() gives the frame count, next(k) frame k as a grey double image in [0, 1].
  if ischar(frames)
    listing = dir(frames);
    names = sort({listing(~[listing.isdir]).name});
    ext = regexp(names, '\.(png|jpe?g|tiff?|bmp|pgm|ppm)$', 'once', 'ignorecase');
    names = names(~cellfun(@isempty, ext));
    if isempty(names)
      error('no image files in folder "%s"', frames);
    end
    folder = frames;
    next = @(varargin) readFrame(folder, names, varargin{:});
  elseif iscell(frames)
    next = @(varargin) cellFrame(frames, varargin{:});
  else
    error('frames must be a cell array of images or a folder name');
  end
end

function I = readFrame(folder, names, k)
  if nargin < 3
    I = numel(names);
  else
    I = toGrey(imread(fullfile(folder, names{k})));
  end
end

function I = cellFrame(frames, k)
  if nargin < 2
    I = numel(frames);
  else
    I = toGrey(frames{k});
  end
end
