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
             'maxPoints', 600, 'evidScale', 0.15, 'decay', 0.8, 'polish', true, ...
             'rekey', 0.6, 'verbose', false, 'onFrame', []);
  o = parseOptions(o, varargin);
  next = frameReader(frames);
  K = next();

  wins = zeros(2, 4, K);
  stats = struct('points', zeros(1, K), 'inliers', zeros(1, K), 'score', zeros(1, K), ...
                 'key', [true false(1, K - 1)], 'ms', zeros(1, K));
  t0 = tic;
  I = next(1);
  gr = slopeField(I);
  [rows, cols] = size(I);
  [pts, lines] = addSeeds(zeros(2, 0), gr, win, o);
  quality = zeros(rows, cols);
  key = makeKey(gr, win, o);
  toKey = eye(3);  % the map from the current frame to the key frame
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
    C = uint32([pts; pred(:, inside)]);
    [border, C] = steeredTrace(C, gr, grn, I(:)', In(:)', M, o.prefLen, false);
    linesNew = borderSegments(border, grn);
    cur = double(C(3:4, :));
    n = size(C, 2);

    % One record per point: the new line at the new position, the old line at the old one.
    u = [lineAt(linesNew, cur); lineAt(lines, pts); cur; ones(1, n); zeros(3, n); 1:n];
    [A, flags, ~, score, idx] = evidAffine(u, evidence(gr, o), gr.a, win, winPred, o.thr, ...
                                           o.conf, 1 / scaleOf(M), 0);
    inl = false(1, n);
    inl(idx(flags)) = true;  % the flags come in the estimator's own order

    % Refine against the key frame's edges, so that the small errors of the steps between
    % frames do not add up.
    En = evidence(grn, o);
    newToKey = toKey * A;
    if o.polish
      [newToKey, keyScore] = polishTo(newToKey, key, En);
    end
    Mn = inv(newToKey) * toKey;
    toKey = newToKey;
    quality = trustDecay(quality, C, lines, Mn, o.decay, cat(3, En, grn.a));
    win = apply(inv(toKey), key.win);
    rekey = o.polish && keyScore < o.rekey * key.score;
    if rekey
      key = makeKey(grn, win, o);
      toKey = eye(3);
    end

    % Keep the inliers, best quality first, and seed the window where it has few.
    keep = find(inl);
    [~, order] = sort(quality(sub2ind([rows cols], cur(2, keep), cur(1, keep))), 'descend');
    keep = keep(order(1:min(end, o.maxPoints)));
    [pts, lines] = addSeeds(cur(:, keep), grn, win, o);

    wins(:, :, k) = win;
    stats.points(k) = n;
    stats.inliers(k) = nnz(inl);
    stats.score(k) = score;
    stats.key(k) = rekey;
    stats.ms(k) = 1000 * toc(t0);
    notify(o, k, win, stats);
    M = Mn;
    I = In;
    gr = grn;
  end
end

function key = makeKey(gr, win, o)
  % The key frame's template: its strong edge pixels in the window, around the window's centre.
  E = evidence(gr, o);
  [rows, cols] = size(E);
  [X, Y] = meshgrid(1:cols, 1:rows);
  strong = gr.m >= max(0.5 * o.evidScale, 4 * noiseFloor(gr.m, win));
  on = strong & inpolygon(X, Y, win(1, :), win(2, :));
  key.win = win;
  key.centre = mean(win, 2);
  key.pts = [X(on)'; Y(on)'] - key.centre;
  key.score = sum(E(on)) / max(nnz(on), 1);
end

function [A, score] = polishTo(A, key, E)
  % polishAffine with well-conditioned parameters: the template points centred on their
  % window, the weights cropped to start just before the window, and the weights scaled up
  % so that the minimiser's tolerance on the spread of its values is fine enough.
  if isempty(key.pts)
    score = -Inf;  % nothing to refine with: look for a new key frame
    return;
  end
  win = apply(inv(A), key.win);
  off = min(max(floor(min(win, [], 2)) - 8, 1), [size(E, 2); size(E, 1)]) - 1;
  Tw = [1 0 off(1); 0 1 off(2); 0 0 1];  % cropped weights to image coordinates
  Tk = [1 0 -key.centre(1); 0 1 -key.centre(2); 0 0 1];
  gain = 1000;
  W = gain * E(off(2) + 1:end, off(1) + 1:end);
  B = Tk * A * Tw;
  for pass = 1:2   % a second pass restarts the simplex at full size around the first result
    [B, score] = polishAffine(B, key.pts, W);
  end
  A = Tk \ B / Tw;
  score = score / gain;
end

function notify(o, k, win, stats)
  s = struct('points', stats.points(k), 'inliers', stats.inliers(k), 'score', stats.score(k), ...
             'key', stats.key(k), 'ms', stats.ms(k));
  if o.verbose
    fprintf('frame %3d: %4d points, %4d inliers, score %.3f, %5.1f ms\n', k, s.points, ...
            s.inliers, s.score, s.ms);
  end
  if ~isempty(o.onFrame)
    o.onFrame(k, win, s);
  end
end

function [pts, lines] = addSeeds(pts, gr, win, o)
  % New points on strong edges in the free cells of the window, pulled onto the edges by the
  % unguided search; then the local line of every point.
  minMag = max(o.minMag, 4 * noiseFloor(gr.m, win));
  seeds = seedPoints(gr.m, win, pts, o.spacing, minMag, 3 * o.prefLen);
  if ~isempty(seeds)
    [~, C] = freeTrace(uint32([seeds; seeds]), gr, o.prefLen);
    seeds = double(C(3:4, :));
    on = inpolygon(seeds(1, :), seeds(2, :), win(1, :), win(2, :));
    pts = [pts, seeds(:, on)];
  end
  % One point per pixel.
  [~, first] = unique(pts(2, :) + 1e5 * pts(1, :), 'first');
  pts = pts(:, sort(first));
  [rows, cols] = size(gr.m);
  border = false(rows, cols);
  border(sub2ind([rows cols], pts(2, :), pts(1, :))) = true;
  lines = borderSegments(border, gr);
end

function f = noiseFloor(mag, win)
  % The median gradient magnitude around the window: mostly noise, as edges are thin.
  [rows, cols] = size(mag);
  x = min(max(round([min(win(1, :)), max(win(1, :))]), 1), cols);
  y = min(max(round([min(win(2, :)), max(win(2, :))]), 1), rows);
  m = mag(y(1):y(2), x(1):x(2));
  f = median(m(:));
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
