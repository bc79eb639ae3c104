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
%             .points     edge points followed into the frame
%             .inliers    of them, those that agree with the frame's map to the first frame
%             .estimated  true where the step between the frames was estimated (evidAffine)
%                         because the last motion repeated did not fit
%             .score      evidence score of that estimate (0 where none was made)
%             .ms         time spent on the frame in milliseconds
%             .status     'tracked' (a confidence from 0.9), 'uncertain' or 'lost' (below
%                         0.3, or the window's centre outside the frame), a cell array
%             .confidence how well the first frame's grey levels, carried into the frame by
%                         the map, match the frame's, in [0, 1]
%   A window with a corner not finite or outside the first frame, of no area or crossing
%   itself, and a first window with too little texture to track, are refused with an error.
%   So are a frame that is not a grey or RGB image of the first frame's size or holds a value
%   that is not finite, and an option's value outside its range (in the compiled tracker's
%   words, whichever loop runs); a seed must be a whole number from 0 to 4294967295.
%
%   Options (name-value):
%     'prefLen'      preferred length of the edge searches in px (2)
%     'thr'          inlier distance of the line correspondences (2)
%     'conf'         confidence of the adaptive sample count (0.99)
%     'spacing'      seeding grid in px (a pixel at the finest): at most one new point per
%                    cell (5)
%     'minMag'       weakest gradient magnitude that is seeded, grey levels in [0, 1]; raised
%                    to three times the noise around the window where that is more (0.005)
%     'maxPoints'    points followed at most; new points fill the room the held ones leave,
%                    spread over the directions of their edges and over the window (600)
%     'evidScale'    gradient magnitude at which the evidence of the robust estimate saturates
%                    (0.15)
%     'polish'       fit each map to the lines of the key frame (the first), so that the
%                    errors of the steps do not add up; off, the estimated steps are chained
%                    (true)
%     'confirm'      share of the points that must agree with the last motion repeated for the
%                    step not to be estimated; new points are seeded only in frames where this
%                    share agrees with the map (0.5)
%     'refollow'     share of the points whose predicted pixel the fitted map must change for
%                    them to be followed once more around it (0.3)
%     'still'        how clearly the points must show a move, squared in standard errors of
%                    the fit, for the map to move at all; 0 lets it follow any (40)
%     'jump'         shift in px between the last motion and the frames' phase correlation
%                    above which the latter starts the searches, where the step is estimated
%                    (2)
%     'blur'         a frame whose gradient, for its contrast, is weaker than this share of
%                    that of the frame the points come from (or along one direction weaker
%                    than 0.8 of this share of it there) counts as blurred: it gets its
%                    window, but the next frame follows the points from the frame before
%                    (0.75)
%     'dense'        refine every map that moves on the grey levels of the window, against
%                    those of the first frame: more exact where the edges are blurred or few
%                    (true)
%     'model'        the motion model: similarity, affine or homography; the edges fit a
%                    similarity (on top of the map the last motion predicts), the refinement
%                    on grey levels (dense) all of the model's 4, 6 or 8 parameters
%                    ('homography')
%     'seed'         seed of the estimator's random search, a whole number from 0 to
%                    4294967295 (frame k draws from a generator of its own seeded with seed +
%                    k, modulo 2^32): the same frames then give the same result every time;
%                    without one the estimator draws from the C library's rand() ([])
%     'compiled'     run this loop compiled (windowTracker, one frame a call), where
%                    windowTracker is built; false runs the loop as written out in this
%                    file, which follows a similarity only ('model', 'similarity' needed).
%                    With the similarity both give the same windows, counts, status and
%                    confidence to 1e-12, the compiled one about three times faster (they
%                    part only once the target counts as gone, 5 frames lost in a row or the
%                    window run off: the compiled loop then holds the window and searches for
%                    the target, the loop written out goes on following) (true)
%     'verbose'      print a line per frame (false)
%     'onFrame'      function called after every frame as f(k, win, s), s the frame's
%                    statistics as scalars ([])
%
%   Each frame, lightly smoothed ([1 6 1] / 8 along x and y): slopeField over the window's
%   box; the points of the last frame are predicted by the last motion and followed by
%   steeredTrace; borderSegments gives their lines, moved onto the middle of their edges to
%   a fraction of a pixel. Every point also carries the line of its edge in the first frame
%   (the key frame), and the map from the frame to the key frame is fitted to those lines by
%   reweighted least squares, starting from the last motion repeated; when too few points
%   agree with that, the points are searched for farther (around a shift from phase
%   correlation where the frames show a jump) and evidAffine estimates the step between the
%   frames from their lines, as another start. The points are followed once more around
%   where the fitted map puts them and the map is fitted again; it moves only when the
%   points show a move above their noise. A map that moves is refined on the grey levels of
%   the window against those of the first frame (alignDense, both under a wider blur), kept
%   where the edges do not rule it out and it either moves the window by less than a pixel
%   or fits the grey levels about as well as the last refinement kept, and held where it was
%   if the grey levels show no move above their noise. Where they fit much worse (a
%   shadow sweeping across the window, say), the map is refined on them with their smooth
%   part taken out instead, and kept where that fits as well as in the last frame and the
%   edges allow it. The window is the key frame's window carried back by that map, so the
%   errors of the steps do not add up. Points that disagree are dropped and new ones seeded
%   by freeTrace where the window has few; their key lines are measured in the key frame
%   itself.
%
%   Example:
%     [frames, truth] = makeSequence('frames', 15);
%     wins = trackSequence(frames, truth(:, :, 1));
  o = struct('prefLen', 2, 'thr', 2, 'conf', 0.99, 'spacing', 5, 'minMag', 0.005, ...
             'maxPoints', 600, 'evidScale', 0.15, 'polish', true, 'confirm', 0.5, ...
             'refollow', 0.3, 'still', 40, 'jump', 2, 'blur', 0.75, 'dense', true, ...
             'model', 'homography', 'seed', [], ...
             'compiled', true, 'verbose', false, 'onFrame', []);  % these three: the loop's own
  if nargin < 2
    error('trackSequence: usage: [wins, stats] = trackSequence(frames, win, ''name'', value, ...)');
  end
  o = checkOptions(parseOptions(o, varargin, 'trackSequence'));
  if o.compiled && exist('windowTracker', 'file') == 3
    next = frameReader(frames, @compiledGrey);
    K = next();
    t0 = tic;
    I = next(1);
    win = checkWindow(win, I);
    [wins, stats] = trackCompiled(next, K, I, win, o, t0);
    return;
  end
  checkModel(o.model);
  next = frameReader(frames, @toGrey);
  K = next();
  win = checkWindow(win, next(1));

  wins = zeros(2, 4, K);
  stats = noStats(K);
  t0 = tic;
  I = smoothed(next(1));
  gr = gradientNear(I, win);
  [rows, cols] = size(I);
  % Every point carries its line in this frame (pl) and the same edge's line in the key
  % frame (kl); the key frame is the first, and the map toKey from the current frame to it
  % is fitted to those lines afresh in every frame, so that the steps' errors do not add up.
  toKey = eye(3);
  [pts, pl] = addSeeds(zeros(2, 0), zeros(3, 0), I, gr, win, o);
  if columns(pts) < 20  % as the compiled loop refuses (src/loop/refusals.h)
    error(['trackSequence: the window has too little texture to track: %d edge points, ' ...
           'at least 20 needed'], columns(pts));
  elseif ~(meanGradient(gr.m, win) >= 0.002)
    error(['trackSequence: the window has too little texture to track: mean gradient %s, ' ...
           'at least 0.002 needed'], numberText(meanGradient(gr.m, win)));
  end
  keep = spreadOver(zeros(2, 0), zeros(3, 0), pts, pl, o.maxPoints);
  pts = pts(:, keep);
  pl = pl(:, keep);
  kl = pl;
  key.win = win;
  key.gr = gr;
  key.tpl = denseTemplate(softened(I, win), win, 2);
  key.flatTpl = denseTemplate(flattened(softened(I, win), win), win, 2);
  key.appearance = appearanceOf(I, win);  % for the status of every frame
  lastGood = win;  % the window last not lost
  lostRun = 0;  % frames lost in a row
  wins(:, :, 1) = win;
  stats.status{1} = 'tracked';
  stats.confidence(1) = 1;
  stats.points(1) = size(pts, 2);
  stats.ms(1) = 1000 * toc(t0);
  notify(o, 1, win, stats);
  step = eye(3);  % the last motion between two frames
  looksOld = looks(I, win);
  held = size(pts, 2);  % points held after the last seeding
  sharp = sharpness(I, gr, win);  % of the frame the points are followed from
  gap = 0;  % blurred frames since that frame
  spread = Inf;  % how well the grey levels matched at the last refinement taken
  flatSpread = NaN;  % the same for the flattened grey levels, not a number until measured
  In = I;
  newToKey = eye(3);

  for k = 2:K
    t0 = tic;
    Iold = In;  % the last frame and its map to the key frame
    lastToKey = newToKey;
    In = smoothed(next(k));
    M = step ^ (gap + 1);  % the prediction, from the frame the points are followed from
    winPred = apply(M, win);
    grn = gradientNear(In, winPred);

    % Follow the points from their previous positions around their predicted ones.
    pred = round(apply(M, pts));
    inside = inFrame(pred, rows, cols);
    pts = pts(:, inside);
    pl0 = pl(:, inside);
    kl0 = kl(:, inside);
    C0 = uint32([pts; pred(:, inside)]);
    looksNew = looks(In, winPred);
    [cur, ln, q, pl, kl, ok0] = follow(C0, pl0, kl0, gr, grn, looksOld, looksNew, M, o.prefLen);
    n = size(cur, 2);
    fromC0 = true;  % the points as followed from C0 (not from a farther search)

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
      if o.polish
        % The motion changed: take the window's shift afresh from the frames, and search
        % farther for the points around where it puts them. What the last motion gave is
        % kept aside, as it may still be the best (in a blurred frame, say).
        kept = {newToKey, w, cur, ln, q, pl, kl};
        Mc = coarseMotion(gr.m, grn.m, win, M);
        if norm(apply(Mc, centre) - apply(M, centre)) > o.jump
          M = Mc;  % only a clear jump: in a blurred frame, say, the shift found is rough
        end
        winPred = apply(M, win);
        pred = round(apply(M, pts));
        inside = inFrame(pred, rows, cols);
        Cc = uint32([pts(:, inside); pred(:, inside)]);
        [cur, ln, q, pl, kl] = follow(Cc, pl0(:, inside), kl0(:, inside), gr, grn, ...
                                      looksOld, looksNew, M, 2 * o.prefLen);
        fromC0 = false;
        n = size(cur, 2);
        [newToKey, w] = fitToKey(toKey / M, q, kl, centre);
        % enough points confirm the map from the farther search: no robust estimate needed
        estimated = nnz(w) < o.confirm * n;
        if ~estimated && sum(kept{2}) > sum(w)
          [newToKey, w, cur, ln, q, pl, kl] = kept{:};
          fromC0 = true;
        end
      end
      if estimated
        % Robustly from the line pairs: current line, previous line.
        sub = 1:ceil(n / 200):n;  % every so many: the estimate only starts the fit
        m = numel(sub);
        u = [ln(:, sub); pl(:, sub); cur(:, sub); ones(1, m); zeros(3, m); 1:m];
        args = {u, evidence(gr, o), gr.a, win, winPred, o.thr, o.conf, 1 / scaleOf(M), 0};
        if ~isempty(o.seed)
          args(10:11) = {0, mod(o.seed + k, 2^32)};  % quiet, a seed of its own for every frame
        end
        [A, flags, ~, score, idx] = evidAffine(args{:});
        inl = zeros(1, n);
        inl(sub(idx(flags))) = 1;  % the flags come in the estimator's own order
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
        if nnz(w) < 12 && ~(o.polish && nnz(kept{2}) >= 12)
          newToKey = stepToKey;  % too little support: keep the step and anchor the points anew
          w = inl;
          kl = toKeyLines(ln, newToKey);
        elseif o.polish && sum(kept{2}) > sum(w)
          [newToKey, w, cur, ln, q, pl, kl] = kept{:};
          fromC0 = true;
        end
      end
      n = size(cur, 2);
    end
    % Search once more around where the fitted map puts the points: nearer their true
    % places, fewer of them take a neighbouring edge of a dense texture. Not needed when the
    % prediction put nearly all of them on the same pixels; and where the points came from
    % that prediction, only those whose pixel changes are searched again.
    Mfit = inv(newToKey) * toKey;
    P0 = double(C0(1:2, :));
    pred = round(apply(Mfit, P0));
    changed = any(pred ~= double(C0(3:4, :)), 1);
    if o.polish && nnz(changed) / numel(changed) > o.refollow
      inside = inFrame(pred, rows, cols);
      redo = inside;
      if fromC0
        redo = inside & changed;
      end
      C1 = uint32([P0(:, redo); pred(:, redo)]);
      [cur1, ln1, q1, pl1, kl1, ok1] = follow(C1, pl0(:, redo), kl0(:, redo), gr, grn, ...
                                              looksOld, looksNew, Mfit, o.prefLen);
      if fromC0
        % the points of the first search whose pixel stays, and the new ones, in C0's order
        same = ok0 & ~changed;
        from = [find(same(ok0)), size(cur, 2) + (1:size(cur1, 2))];
        [~, order] = sort([find(same), find(redo)(ok1)]);
        pick = @(a, b) [a, b](:, from(order));
        cur1 = pick(cur, cur1);
        ln1 = pick(ln, ln1);
        q1 = pick(q, q1);
        pl1 = pick(pl, pl1);
        kl1 = pick(kl, kl1);
      end
      [fitted, w1] = fitToKey(newToKey, q1, kl1, centre);
      if sum(w1) >= sum(w)
        newToKey = fitted;
        w = w1;
        cur = cur1;
        ln = ln1;
        q = q1;
        pl = pl1;
        kl = kl1;
        n = size(cur, 2);
      end
    end
    % The noise of the points moves the fitted map a little in every frame; a window that
    % stands still must not follow it, so the map moves only when the points show a move
    % clearly larger than that noise.
    if o.polish && o.still > 0 && moveShown(newToKey, toKey, q, kl, centre, w) < o.still
      newToKey = toKey;
    elseif o.dense
      % The edges' map refined on the grey levels of the whole window, unless that moves it
      % farther than the edges allow (100 squared standard errors of their fit), or by a
      % pixel or more while the grey levels fit much worse than at the last refinement taken
      % (their residuals spread twice as wide): they then match something else, an occluder
      % say. Where the edges are faint and the grey levels fit as well as before, the grey
      % levels may move the map by several pixels.
      toFrame = inv(newToKey);
      [P, moved, shown, fit] = alignDense(toFrame, key.tpl, ...
                                          softened(In, apply(toFrame, key.win)), inv(toKey));
      refined = inv(P);
      worse = fitsMuchWorse(moved, fit, spread);
      if ~worse && moveShown(refined, newToKey, q, kl, centre, w) < 100
        newToKey = refined;
        if isfinite(fit)
          spread = fit;
        end
        flatSpread = NaN;
        % The grey levels, more exact than the edges, show no move. Samples 2 px apart share
        % much of their noise through the two blurs ([1 6 1] / 8 and the 7-tap binomial): the
        % sum over them shows a move about 5.7 times as clearly as independent samples would.
        if o.still > 0 && shown < 5.7 * o.still
          newToKey = toKey;
        end
      elseif worse
        % Light that gain, brightness and a ramp do not model (a shadow's edge sweeping
        % across the window, say) spoils that fit as an occluder would. Such light leaves the
        % grey levels with their smooth part taken out much as they were: the map refined on
        % those instead is kept where they fit about as well as in the last frame (measured
        % there once) and the edges allow it more closely (within 5 standard errors of their
        % fit), these grey levels being the less exact.
        if isnan(flatSpread)
          lastToFrame = inv(lastToKey);
          lastWin = apply(lastToFrame, key.win);
          [~, ~, ~, flatSpread] = alignDense(lastToFrame, key.flatTpl, ...
                                             flattened(softened(Iold, lastWin), lastWin), ...
                                             lastToFrame, 1);
        end
        from = apply(toFrame, key.win);
        [P, moved, ~, fit] = alignDense(toFrame, key.flatTpl, ...
                                        flattened(softened(In, from), from), toFrame);
        refined = inv(P);
        if ~fitsMuchWorse(moved, fit, flatSpread) && ...
           moveShown(refined, newToKey, q, kl, centre, w) < 25
          newToKey = refined;
          if isfinite(fit)
            flatSpread = fit;
          end
        end
      end
    end
    fromKey = inv(newToKey);
    winNew = apply(fromKey, key.win);
    wins(:, :, k) = winNew;
    stats.confidence(k) = confidenceOf(key.appearance, fromKey, In);
    [stats.status{k}, lastGood, lostRun] = judge(stats.confidence(k), winNew, lastGood, ...
                                                 lostRun, rows, cols);
    stats.points(k) = n;
    stats.inliers(k) = nnz(w > 0);
    stats.estimated(k) = estimated;
    stats.score(k) = score;

    % The motion of one frame, for the next prediction (its map is good enough for that,
    % also in a blurred frame).
    if gap == 0
      step = inv(newToKey) * toKey;
    end

    % A blurred frame (its gradient much weaker for its contrast than that of the frame the
    % points come from) shows its edges off their places: its window is given, but the next
    % frame follows the points from the frame before it, by the motion of two frames.
    sharpNew = sharpness(In, grn, winPred);
    if blurredAgainst(sharpNew, sharp, o.blur) && gap < 2
      gap = gap + 1;
      pl = pl0;  % the points as they were (those still in the frame)
      kl = kl0;
      stats.ms(k) = 1000 * toc(t0);
      notify(o, k, winNew, stats);
      continue;
    end
    gap = 0;
    sharp = sharpNew;
    toKey = newToKey;
    win = winNew;

    % Keep the points that agree with the map (never more than maxPoints: no more were
    % followed). New points are seeded once a fifth of the points is lost, and only where most
    % points confirm the map (not in a blurred frame, say, whose edges lie off their places),
    % unless too few are left; as many as maxPoints leaves room for.
    keep = find(w > 0);
    pts = cur(:, keep);
    pl = ln(:, keep);
    kl = kl(:, keep);
    if (numel(keep) >= o.confirm * n && numel(keep) < 0.8 * held) || numel(keep) < 50
      m = size(pts, 2);
      [pts, pl, seeded] = addSeeds(pts, pl, In, grn, win, o);
      [klNew, found] = keyLinesOf(pts(:, m + 1:end), seeded, toKey, key.gr);
      fresh = find(found);
      chosen = spreadOver(pts(:, 1:m), pl(:, 1:m), pts(:, m + fresh), seeded(:, fresh), ...
                          o.maxPoints - m);
      pts = pts(:, [1:m, m + fresh(chosen)]);
      pl = pl(:, [1:m, m + fresh(chosen)]);
      kl = [kl, klNew(:, chosen)];
      held = size(pts, 2);
    end

    stats.ms(k) = 1000 * toc(t0);
    notify(o, k, win, stats);
    looksOld = looksNew;
    gr = grn;
  end
end

function [wins, stats] = trackCompiled(next, K, I, win, o, t0)
  % The loop above, compiled: windowTracker follows the window a frame a call.
  opts = rmfield(o, {'compiled', 'verbose', 'onFrame'});
  [id, s] = windowTracker('start', I, win, opts);
  stop = onCleanup(@() windowTracker('stop', id));
  wins = zeros(2, 4, K);
  wins(:, :, 1) = win;
  stats = noStats(K);
  for k = 1:K
    if k > 1
      t0 = tic;
      [wins(:, :, k), s] = windowTracker('track', id, next(k));
    end
    stats.points(k) = s.points;
    stats.inliers(k) = s.inliers;
    stats.score(k) = s.score;
    stats.estimated(k) = s.estimated;
    stats.status{k} = s.status;
    stats.confidence(k) = s.confidence;
    stats.ms(k) = 1000 * toc(t0);
    notify(o, k, wins(:, :, k), stats);
  end
end

function stats = noStats(K)
  % The statistics of K frames, every one still to be filled in.
  stats = struct('points', zeros(1, K), 'inliers', zeros(1, K), 'score', zeros(1, K), ...
                 'estimated', false(1, K), 'ms', zeros(1, K));
  stats.status = repmat({''}, 1, K);
  stats.confidence = nan(1, K);
end

function win = checkWindow(win, I)
  % Refuses a window that cannot be tracked, naming it as the compiled tracker does; it is
  % given back as doubles.
  if ~(isnumeric(win) && isreal(win) && ~issparse(win)) || ~isequal(size(win), [2 4])
    error(['trackSequence: win must be 2x4 real numbers: the corners (x; y) in order round ' ...
           'the window (it is a %s %s)'], sizeText(win), class(win));
  end
  win = double(win);
  corner = @(k) sprintf('(%s, %s)', numberText(win(1, k)), numberText(win(2, k)));
  name = sprintf('[%s, %s, %s, %s]', corner(1), corner(2), corner(3), corner(4));
  if ~all(isfinite(win(:)))
    error('trackSequence: the window %s has a corner that is not finite', name);
  end
  for k = 1:4
    if any(win(:, k) < 1) || win(1, k) > columns(I) || win(2, k) > rows(I)
      error('trackSequence: the window corner %s lies outside the %dx%d image', corner(k), ...
            columns(I), rows(I));
    end
  end
  x = win(1, :);
  y = win(2, :);
  if ~(abs(sum(x .* y([2 3 4 1]) - x([2 3 4 1]) .* y)) > 0)
    error('trackSequence: the window %s has no area', name);
  end
  if crosses(win(:, 1), win(:, 2), win(:, 3), win(:, 4)) || ...
     crosses(win(:, 2), win(:, 3), win(:, 4), win(:, 1))
    error('trackSequence: the window %s crosses itself: give its corners in order round it', name);
  end
end

function c = crosses(a, b, p, q)
  % Whether the segments ab and pq cross at a point inside both.
  turn = @(u, v, w) (v(1) - u(1)) * (w(2) - u(2)) - (v(2) - u(2)) * (w(1) - u(1));
  c = turn(a, b, p) * turn(a, b, q) < 0 && turn(p, q, a) * turn(p, q, b) < 0;
end

function [cur, ln, q, pl, kl, ok] = follow(C, pl, kl, gr, grn, looksOld, looksNew, M, prefLen)
  % The guided search for the points of C in the new frame, their lines there to a fraction
  % of a pixel (ln) and their places on the edge (q); ok flags the columns of C kept.
  [~, C] = steeredTrace(C, gr, grn, looksOld, looksNew, M, prefLen, false);
  cur = double(C(3:4, :));
  [ln, q] = edgePeak(linesAt(cur, grn), cur, grn);
  % A point on a flat patch (a clipped highlight) has no line; one such record would spoil
  % the whole estimate.
  ok = all(isfinite(ln), 1);
  cur = cur(:, ok);
  ln = ln(:, ok);
  q = q(:, ok);
  pl = pl(:, ok);
  kl = kl(:, ok);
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
  for c = [4 2 1 0.7 0.5]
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
  [x, y] = boxOf(win, size(I), 0);
  b = I(y, x);
  [m, s] = meanAndSpread(b(:));
  a = (I(:)' - m) * (0.25 / max(s, 1e-3)) + 0.5;
end

function [kl, found] = keyLinesOf(p, l, toKey, keyGr)
  % The key lines of new points p (lines l) measured in the key frame itself, so that they
  % do not take on the error of the current map: the unguided search from where the map puts
  % a point finds its edge there; a point whose edge there does not run like its own
  % carried line, or lies farther than a pixel from it, is not kept.
  kl = zeros(3, 0);
  found = false(1, size(p, 2));
  if isempty(p)
    return;
  end
  [rows, cols] = size(keyGr.m);
  lt = toKeyLines(l, toKey);
  pk = round(apply(toKey, p));
  pk(1, :) = min(max(pk(1, :), 1), cols);
  pk(2, :) = min(max(pk(2, :), 1), rows);
  [~, C] = freeTrace(uint32([pk; pk]), keyGr, 1);
  at = double(C(3:4, :));
  [lk, qk] = edgePeak(linesAt(at, keyGr), at, keyGr);
  away = abs(sum(lt(1:2, :) .* qk, 1) + lt(3, :));
  found = all(isfinite(lk), 1) & sum(lk(1:2, :) .* lt(1:2, :), 1) > 0.95 & away < 1;
  kl = lk(:, found);
end

function d2 = moveShown(T, T0, q, kl, centre, w)
  % How clearly the points, weighted by w, show the move from map T0 to map T: the squared
  % change of the parameters measured by their covariance in the least-squares fit.
  Tc = [1 0 centre(1); 0 1 centre(2); 0 0 1];
  B = T * Tc;
  B0 = T0 * Tc;
  x = [B(1, 1); B(2, 1); B(1, 3); B(2, 3)];
  dx = x - [B0(1, 1); B0(2, 1); B0(1, 3); B0(2, 3)];
  p = q - centre;
  a = kl(1, :);
  b = kl(2, :);
  J = [a .* p(1, :) + b .* p(2, :); b .* p(1, :) - a .* p(2, :); a; b]';
  r = J * x + kl(3, :)';
  w = w(:);
  s2 = sum(w .* r .^ 2) / max(sum(w) - 4, 1);  % the variance of a point's distance
  d2 = dx' * ((J .* w)' * J) * dx / max(s2, eps);
end

function l = toKeyLines(l, T)
  % Lines of the current frame carried into the key frame by the map T to it.
  l = inv(T)' * l;
  l = l ./ sqrt(l(1, :) .^ 2 + l(2, :) .^ 2);
end

function notify(o, k, win, stats)
  s = struct('points', stats.points(k), 'inliers', stats.inliers(k), 'score', stats.score(k), ...
             'estimated', stats.estimated(k), 'ms', stats.ms(k), ...
             'status', stats.status{k}, 'confidence', stats.confidence(k));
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
  first = zeros(rows, cols);
  first(i(end:-1:1)) = numel(i):-1:1;  % written last, the first point on a pixel stays
  fresh = first(i) == 1:numel(i) & ~taken(i) & inWindow(seeds(1, :), seeds(2, :), win);
  seeds = seeds(:, fresh);
  sl = edgePeak(linesAt(seeds, gr), seeds, gr);
  ok = all(isfinite(sl), 1);
  seeds = seeds(:, ok);
  sl = sl(:, ok);
  pts = [pts, seeds];
  pl = [pl, sl];
end

function keep = spreadOver(hp, hl, p, l, room)
  % Of new points p with lines l, the indices (ascending) of the room kept, all where they fit,
  % beside the held points hp with lines hl. The room goes first to the directions of the
  % normals (sectors of 45 degrees) the held points have fewest of (edges of one direction tell
  % nothing of the shift along them, and a direction that outnumbers the others carries the
  % map's consensus with it, right or wrong), and within a direction to the parts of the window
  % (3 x 3 of the points' bounding box) it has fewest points in (spread over the window, the
  % points tell most of the turn, the scale and the perspective); within a part the points kept
  % are evenly spaced in their seeding order.
  n = columns(l);
  if n <= room
    keep = 1:n;
    return;
  end
  both = [hp, p];
  lo = min(both, [], 2);
  hi = max(both, [], 2);
  heldIn = accumarray(groupOf(hp, hl, lo, hi)', 1, [36 1])';
  group = groupOf(p, l, lo, hi);
  counts = accumarray(group', 1, [36 1])';
  perDir = fillFewest(sum(reshape(heldIn, 9, 4), 1), sum(reshape(counts, 9, 4), 1), room);
  keep = zeros(1, 0);
  for d = 1:4
    g = 9 * (d - 1) + (1:9);
    perPart = fillFewest(heldIn(g), counts(g), perDir(d));
    for j = 1:9
      members = find(group == g(j));
      c = counts(g(j));
      q = perPart(j);
      keep = [keep, members(floor((2 * (0:q - 1) + 1) * c / (2 * q)) + 1)];  % the middles of q parts
    end
  end
  keep = sort(keep);
end

function g = groupOf(p, l, lo, hi)
  % The group of each point: its line's direction (major) and its part of the box [lo, hi].
  t = sqrt(2) - 1;  % the tangent of 22.5 degrees
  ax = abs(l(1, :));
  ay = abs(l(2, :));
  d = 4 - 2 * (l(1, :) .* l(2, :) > 0);
  d(ax <= t * ay) = 3;
  d(ay <= t * ax) = 1;
  span = hi - lo;
  at = zeros(2, columns(p));
  for a = 1:2
    if span(a) > 0
      at(a, :) = min(floor((p(a, :) - lo(a)) / span(a) * 3), 2);
    end
  end
  g = 9 * (d - 1) + at(1, :) + 3 * at(2, :) + 1;
end

function take = fillFewest(have, candidates, room)
  % How many candidates of each group to take for room points: a point at a time to the group
  % with the fewest points so far (have, those held counted) among those with candidates left.
  take = zeros(size(candidates));
  for r = 1:room
    open = find(take < candidates);
    if isempty(open)
      break;  % every candidate taken
    end
    [~, i] = min(have(open));  % the first of the fewest
    take(open(i)) = take(open(i)) + 1;
    have(open(i)) = have(open(i)) + 1;
  end
end

function s = noiseLevel(I, win)
  % The noise of the frame around the window, from the median absolute response to a
  % second-difference kernel, which edges and texture affect much less than the gradient.
  [x, y] = boxOf(win, size(I), 0);
  r = conv2(I(y, x), [1 -2 1; -2 4 -2; 1 -2 1], 'valid');
  s = 0;  % a window outside the frame, or a sliver of it
  if ~isempty(r)
    s = 1.4826 / 6 * median(abs(r(:)));  % the kernel's response to noise has 6 times its sd
  end
end

function l = linesAt(p, gr)
  % The local lines at the pixels p, one column each, from borderSegments on the part of the
  % frame around them only (a line depends on the 3x3 neighbourhood of its pixel alone).
  l = zeros(3, 0);
  if isempty(p)
    return;
  end
  [rows, cols] = size(gr.a);
  x0 = max(min(p(1, :)) - 2, 1);
  x1 = min(max(p(1, :)) + 2, cols);
  y0 = max(min(p(2, :)) - 2, 1);
  y1 = min(max(p(2, :)) + 2, rows);
  part = struct('x', gr.x(y0:y1, x0:x1), 'y', gr.y(y0:y1, x0:x1), 'a', gr.a(y0:y1, x0:x1));
  h = y1 - y0 + 1;
  i = p(2, :) - y0 + 1 + h * (p(1, :) - x0);
  border = false(h, x1 - x0 + 1);
  border(i) = true;
  lines = borderSegments(border, part);
  n = h * (x1 - x0 + 1);
  l = [lines(i); lines(i + n); lines(i + 2 * n)];
  l(3, :) = l(3, :) - l(1, :) * (x0 - 1) - l(2, :) * (y0 - 1);  % back to frame coordinates
end

function M = coarseMotion(mOld, mNew, win, M)
  % The last motion's turn and zoom about the window's centre, with the centre's shift
  % measured afresh: the peak of the phase correlation of the gradient magnitudes over the
  % window's box in the two frames (whole pixels; enough to start the searches from).
  [x, y] = boxOf(win, size(mOld), 0);
  if numel(x) < 8 || numel(y) < 8
    return;  % the window has (nearly) left the frame
  end
  taper = hanning(numel(y)) * hanning(numel(x))';
  a = mOld(y, x);
  b = mNew(y, x);
  % zero-padded to powers of two: the taper leaves nothing at the box's border anyway, and
  % an FFT of a box of prime sides is many times slower
  sz = 2 .^ nextpow2(size(a));
  F = conj(fft2((a - mean(a(:))) .* taper, sz(1), sz(2))) .* ...
      fft2((b - mean(b(:))) .* taper, sz(1), sz(2));
  R = real(ifft2(F ./ max(abs(F), 1e-12)));
  [~, i] = max(R(:));
  [h, w] = size(R);
  t = [floor((i - 1) / h); mod(i - 1, h)];
  t = t - [w; h] .* (t > [w; h] / 2);  % the far half of the cycle is a shift backwards
  c = sum(win, 2) / 4;
  L = M(1:2, 1:2);
  M = [L, c + t - L * c; 0 0 1];
end

function s = sharpness(I, gr, win)
  % The mean gradient magnitude over the window's box for the spread of its grey levels: what
  % blur lowers and changes of gain do not; then the mean size of the gradient's component
  % along x, the diagonal, y and the other diagonal for that spread: a blur along one
  % direction weakens the component along it much more.
  [x, y] = boxOf(win, size(I), 0);
  b = I(y, x);
  m = gr.m(y, x);
  gx = gr.x(y, x);
  gx = gx(:);
  gy = gr.y(y, x);
  gy = gy(:);
  [~, spread] = meanAndSpread(b(:));
  spread = max(spread, 1e-3);
  h = sqrt(0.5);
  n = numel(gx);
  s = [sum(m(:)) / numel(m), sum(abs(gx)) / n, sum(abs(h * gx + h * gy)) / n, ...
       sum(abs(gy)) / n, sum(abs(h * gx - h * gy)) / n] / spread;
end

function b = blurredAgainst(now, before, blur)
  % Whether a frame of sharpness now is blurred against one of sharpness before: its sharpness
  % below blur of the other's, or along one direction below 0.8 blur of the other's there (a
  % blur along the lines of a grid leaves most of its gradient as it was, not the part across).
  b = now(1) < blur * before(1) || any(now(2:5) < 0.8 * blur * before(2:5));
end

function S = softened(I, win)
  % The frame under a wider blur (binomial, 7 taps along x and y, the taps outside the frame
  % left out) over the window's box and a margin, for the refinement on grey levels: resampled
  % frames keep their sharpest edges on the old grid, which pulls a fit to the grey levels by
  % up to a tenth of a pixel; the wider blur leaves little of that. Elsewhere the frame as is.
  [x, y] = boxOf(win, size(I), 4);
  [xe, ye] = boxOf(win, size(I), 7);
  persistent W0;  % the taps' sums over a 16 x 16 box
  g = [1 6 15 20 15 6 1] / 64;
  if isempty(W0)
    W0 = conv2(g, g, ones(16), 'same');
  end
  B = I(ye, xe);
  [h, w] = size(B);
  if h >= 7 && w >= 7
    % A pixel's sum of taps depends only on how near it lies to the box's sides (within 3
    % px): the rows and columns of the small box give those of any box, the same values.
    W = W0([1:3, 4 + zeros(1, h - 6), 14:16], [1:3, 4 + zeros(1, w - 6), 14:16]);
  else
    W = conv2(g, g, ones(h, w), 'same');
  end
  J = conv2(g, g, B, 'same') ./ W;
  S = I;
  S(y, x) = J(y - ye(1) + 1, x - xe(1) + 1);
end

function gr = gradientNear(I, win)
  % slopeField over the window's box and a margin only: the searches, the lines and the
  % estimate read nothing farther out, even after a large step.
  [x, y] = boxOf(win, size(I), 24);
  [rows, cols] = size(I);
  % Whole-frame planes cost Octave far more than the box's arithmetic, so the module runs on
  % the box and a pixel around it, and the planes are filled in here: the same values, as
  % the differences inside the box read that pixel only. Where the box meets the frame's
  % side, the module also writes that side's whole strip, so the part then spans the frame.
  xs = max(x(1) - 1, 1):min(x(end) + 1, cols);
  ys = max(y(1) - 1, 1):min(y(end) + 1, rows);
  if x(1) == 1 || x(end) == cols
    ys = 1:rows;
  end
  if y(1) == 1 || y(end) == rows
    xs = 1:cols;
  end
  if numel(xs) < 3 || numel(ys) < 3
    gr = slopeField(I, [x(1), y(1), x(end), y(end)]);
    return;
  end
  part = slopeField(I(ys, xs), [x(1), y(1), x(end), y(end)] - [xs(1), ys(1), xs(1), ys(1)] + 1);
  gr = struct('x', within(part.x, ys, xs, rows, cols), 'y', within(part.y, ys, xs, rows, cols), ...
              'm', within(part.m, ys, xs, rows, cols), 'a', within(part.a, ys, xs, rows, cols));
end

function P = within(p, ys, xs, rows, cols)
  % The plane p of rows ys and columns xs in a rows x cols plane of zeros.
  P = zeros(rows, cols);
  P(ys, xs) = p;
end

function in = inFrame(p, rows, cols)
  % Which of the pixels p (x; y) lie in a frame of rows x cols.
  in = p(1, :) >= 1 & p(1, :) <= cols & p(2, :) >= 1 & p(2, :) <= rows;
end

function [m, s] = meanAndSpread(v)
  % mean(v) and std(v) of a column, as Octave computes them, without their calls' cost in
  % every frame.
  m = sum(v) / numel(v);
  s = sqrt(sumsq(v - m) / max(numel(v) - 1, 1));
end

function w = fitsMuchWorse(moved, fit, reference)
  % Whether a refinement fits much worse than the one kept before, whose residuals spread as
  % wide as reference: a move of a pixel or more, its residuals spread more than twice as wide.
  w = moved >= 1 && fit > 2 * reference;
end

function F = flattened(S, win)
  % S less its mean over the square of 21 x 21 pixels around each pixel (the part inside the
  % frame) over the window's box and a 4 px margin: light that changes smoothly across the
  % window (a shadow's soft edge) leaves it much as it was. Elsewhere S as is.
  h = 10;
  [x, y] = boxOf(win, size(S), 4);
  [xe, ye] = boxOf(win, size(S), 4 + h);
  [nr, nc] = deal(numel(ye), numel(xe));
  lo = max((y - ye(1) + 1) - h, 1);  % the rows of each pixel's square in the box
  hi = min((y - ye(1) + 1) + h, nr);
  C = cumsum([zeros(1, nc); S(ye, xe)]);
  R = C(hi + 1, :) - C(lo, :);  % the columns' sums over those rows
  lo2 = max((x - xe(1) + 1) - h, 1);
  hi2 = min((x - xe(1) + 1) + h, nc);
  C = cumsum([zeros(numel(y), 1), R], 2);
  F = S;
  F(y, x) = S(y, x) - (C(:, hi2 + 1) - C(:, lo2)) ./ ((hi - lo + 1)' * (hi2 - lo2 + 1));
end

function [x, y] = boxOf(win, sz, margin)
  % The columns x and rows y of the window's bounding box widened by margin, within the
  % frame of size sz; at least one of each, also for a window that has left the frame.
  x = round([min(win(1, :)) - margin, max(win(1, :)) + margin]);
  y = round([min(win(2, :)) - margin, max(win(2, :)) + margin]);
  x = min(max(x, 1), sz(2));
  y = min(max(y, 1), sz(1));
  x = x(1):x(2);
  y = y(1):y(2);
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

function next = frameReader(frames, grey)
  % next() gives the frame count, next(k) frame k made grey by grey (toGrey, say), each frame
  % checked to be an image of the first frame's size.
  if ischar(frames) && isrow(frames)
    listing = dir(frames);
    names = sort({listing(~[listing.isdir]).name});
    ext = regexp(names, '\.(png|jpe?g|tiff?|bmp|pgm|ppm)$', 'once', 'ignorecase');
    names = names(~cellfun(@isempty, ext));
    if isempty(names)
      error(['trackSequence: frames: no image files (png, jpg, jpeg, tif, tiff, bmp, pgm, ppm) ' ...
             'in folder "%s"'], frames);
    end
    folder = frames;
    try
      info = imfinfo(fullfile(folder, names{1}));
    catch e
      error('trackSequence: frame 1, %s, cannot be read: %s', fullfile(folder, names{1}), ...
            e.message);
    end
    sz = [info(1).Height, info(1).Width];
    next = @(varargin) readFrame(folder, names, grey, sz, varargin{:});
  elseif iscell(frames) && ~isempty(frames)
    sz = [size(frames{1}, 1), size(frames{1}, 2)];
    next = @(varargin) cellFrame(frames, grey, sz, varargin{:});
  elseif iscell(frames)
    error('trackSequence: frames holds no frame: give a cell array of one image or more');
  else
    error(['trackSequence: frames must be a cell array of images (grey or RGB) or the name ' ...
           'of a folder of image files (it is a %s %s)'], sizeText(frames), class(frames));
  end
end

function I = readFrame(folder, names, grey, sz, k)
  if nargin < 5
    I = numel(names);
    return;
  end
  file = fullfile(folder, names{k});
  try
    I = imread(file);
  catch e
    error('trackSequence: frame %d, %s, cannot be read: %s', k, file, e.message);
  end
  I = grey(checkFrame(I, sprintf('frame %d (%s)', k, names{k}), sz));
end

function I = cellFrame(frames, grey, sz, k)
  if nargin < 4
    I = numel(frames);
    return;
  end
  I = grey(checkFrame(frames{k}, sprintf('frames{%d}', k), sz));
end

function I = checkFrame(I, name, sz)
  % Refuses a frame that is not a grey or RGB image of the first frame's size, or holds a
  % value that is not finite.
  if ~((isnumeric(I) || islogical(I)) && isreal(I) && ~issparse(I)) || ...
     ~(ndims(I) == 2 || (ndims(I) == 3 && size(I, 3) == 3)) || isempty(I)
    error(['trackSequence: %s must be a grey or RGB image, rows x cols or rows x cols x 3 ' ...
           'real numbers (it is a %s %s)'], name, sizeText(I), class(I));
  end
  if size(I, 1) ~= sz(1) || size(I, 2) ~= sz(2)
    error('trackSequence: %s is %dx%d pixels (rows x cols), the first frame %dx%d', name, ...
          size(I, 1), size(I, 2), sz(1), sz(2));
  end
  if isfloat(I)
    bad = find(~isfinite(I), 1);
    if ~isempty(bad)
      [r, c] = ind2sub(size(I), bad);
      c = mod(c - 1, size(I, 2)) + 1;  % the column of the plane
      error('trackSequence: %s holds a value that is not finite at (%d, %d)', name, r, c);
    end
  end
end

function t = sizeText(v)
  t = strjoin(arrayfun(@num2str, size(v), 'UniformOutput', false), 'x');
end

function checkModel(model)
  % The loop written out here follows a similarity only; the other models are compiled (their
  % names are checked with the other options).
  if ~strcmp(model, 'similarity')
    error(['trackSequence: the loop written out in Octave follows a similarity only: ' ...
           '''model'', ''%s'' needs the compiled loop (''compiled'', true, windowTracker ' ...
           'built, the window inside the first frame); ' ...
           'give ''model'', ''similarity'' to run the loop written out'], model);
  end
end

function I = compiledGrey(I)
  % windowTracker reads grey uint8 and double frames as toGrey would make them: they go as
  % they are, which saves a converted copy of every frame.
  if size(I, 3) ~= 1 || ~(isa(I, 'uint8') || isa(I, 'double'))
    I = toGrey(I);
  end
end

function J = smoothed(I)
  % The frame under a light blur, [1 6 1] / 8 along x and y, the taps falling outside the
  % frame left out and the rest rescaled to sum to one: on a faint or defocused scene the
  % noise, not the edges, makes most of the gradient of single pixels, while a sharp edge
  % keeps its place to a small fraction of a pixel.
  persistent weight;  % the taps' sum at every pixel, the same for every frame of a size
  g = [1 6 1] / 8;
  if ~isequal(size(weight), size(I))
    weight = conv2(g, g, ones(size(I)), 'same');
  end
  J = conv2(g, g, I, 'same') ./ weight;
end

function o = checkOptions(o)
  % Refuses an option's value that the tracker does not take, in the words the compiled tracker
  % uses, so that an option means the same on every face; the seed is kept as a double.
  table = optionTable();
  for i = 1:size(table, 1)
    [name, kind, range, most] = table{i, :};
    v = o.(name);
    switch kind
      case 'double'
        if ~isRealDouble(v) || ~isscalar(v)
          error('trackSequence: %s must be a real double scalar', name);
        end
        checkRange(name, v, range, most, false);
      case 'whole'
        l = limitsOf(range);
        lo = l(1);
        if ~isfinite(lo)
          lo = -2147483648;
        end
        if ~isRealDouble(v) || ~isscalar(v)
          error('trackSequence: %s must be a real double scalar', name);
        elseif ~isfinite(v)
          error('trackSequence: %s must be finite', name);
        elseif v ~= floor(v) || v < lo || v > 2147483647
          error('trackSequence: %s must be a whole number from %d to 2147483647 (it is %s)', ...
                name, lo, numberText(v));
        end
        checkRange(name, v, range, most, true);
      case 'switch'
        checkSwitch(name, v);
      case 'model'
        if ~ischar(v)
          error('trackSequence: %s must be text, e.g. ''homography''', name);
        elseif ~any(strcmp(v, {'similarity', 'affine', 'homography'}))
          error('trackSequence: %s must be one of similarity, affine, homography (it is "%s")', ...
                name, v);
        end
      case 'seed'
        if isRealDouble(v) && isempty(v)
          continue;  % none
        end
        if ~isnumeric(v) || ~isreal(v) || issparse(v) || ~isscalar(v) || ~isSeed(double(v))
          error('trackSequence: %s must be a whole number from 0 to 4294967295', name);
        end
        o.(name) = double(v);
    end
  end
  checkSwitch('compiled', o.compiled);
  checkSwitch('verbose', o.verbose);
  if ~(isRealDouble(o.onFrame) && isempty(o.onFrame)) && ~isa(o.onFrame, 'function_handle')
    error('trackSequence: onFrame must be a function handle, called as f(k, win, s), or []');
  end
end

function table = optionTable()
  % The options of the library's table: name, kind, range and further bound.
  table = {'prefLen', 'double', 'positive', 333333.33333333331
           'thr', 'double', 'notNegative', Inf
           'conf', 'double', 'openShare', Inf
           'spacing', 'double', 'positive', Inf
           'minMag', 'double', 'finite', Inf
           'maxPoints', 'whole', 'notNegative', Inf
           'evidScale', 'double', 'positive', Inf
           'polish', 'switch', 'any', Inf
           'confirm', 'double', 'share', Inf
           'refollow', 'double', 'share', Inf
           'still', 'double', 'notNegative', Inf
           'jump', 'double', 'notNegative', Inf
           'blur', 'double', 'finite', Inf
           'dense', 'switch', 'any', Inf
           'model', 'model', 'any', Inf
           'seed', 'seed', 'any', Inf};
end

function checkRange(name, v, range, most, whole)
  % The library's check of a number against its option's range and further bound.
  if strcmp(range, 'any')
    return;
  end
  l = limitsOf(range);
  if l(3)
    inside = v > l(1) && v < l(2);
  else
    inside = v >= l(1) && v <= l(2);
  end
  if whole
    shown = sprintf('%d', v);
  else
    shown = numberText(v);
  end
  if ~isfinite(v) || ~inside
    error('trackSequence: %s must %s (it is %s)', name, rangeRule(range, whole), shown);
  elseif v > most
    error('trackSequence: %s must be at most %s (it is %s)', name, numberText(most), shown);
  end
end

function l = limitsOf(range)
  % [lo, hi, open]: a range's limits, lo and hi themselves refused when open.
  switch range
    case 'positive'
      l = [0, Inf, true];
    case 'notNegative'
      l = [0, Inf, false];
    case 'share'
      l = [0, 1, false];
    case 'openShare'
      l = [0, 1, true];
    otherwise
      l = [-Inf, Inf, false];
  end
end

function r = rangeRule(range, whole)
  % What a value of the range must do, after "NAME must "; whole numbers are always finite.
  switch range
    case 'finite'
      r = 'be finite';
    case 'positive'
      r = either(whole, 'be positive', 'be positive and finite');
    case 'notNegative'
      r = either(whole, 'not be negative', 'be finite and not negative');
    case 'share'
      r = 'lie between 0 and 1';
    case 'openShare'
      r = 'lie strictly between 0 and 1';
  end
end

function c = either(test, a, b)
  if test
    c = a;
  else
    c = b;
  end
end

function checkSwitch(name, v)
  % A switch, given as a number or as true/false.
  if ~(isRealDouble(v) || (islogical(v) && ~issparse(v))) || ~isscalar(v)
    error('trackSequence: %s must be a real double or logical scalar', name);
  end
end

function b = isRealDouble(v)
  b = isa(v, 'double') && isreal(v) && ~issparse(v);
end

function b = isSeed(v)
  % Whether v is in the one domain of seeds: a whole number from 0 to 2^32 - 1.
  b = isfinite(v) && v == floor(v) && v >= 0 && v <= 4294967295;
end

function t = numberText(v)
  % A number as the library's messages write it (C's %g: nan, inf).
  if isnan(v)
    t = 'nan';
  elseif isinf(v)
    t = either(v > 0, 'inf', '-inf');
  else
    t = sprintf('%g', v);
  end
end

function a = appearanceOf(I, win)
  % The first frame's smoothed grey levels I and their fine detail on a 2 px grid inside the
  % window win, each sample in one of the 3 x 3 cells of the window's box: what the status of
  % every frame compares with the frame's.
  [rows, cols] = size(I);
  lo = min(win, [], 2);
  hi = max(win, [], 2);
  width = max(hi(1) - lo(1), 1);
  height = max(hi(2) - lo(2), 1);
  xs = min(max(round(lo(1)), 1), cols):2:min(max(round(hi(1)), 1), cols);
  ys = min(max(round(lo(2)), 1), rows):2:min(max(round(hi(2)), 1), rows);
  [y, x] = ndgrid(ys, xs);  % y fastest, x outer: the samples' order
  x = x(:)';
  y = y(:)';
  [grey, fine, ok] = fineDetail(I, x, y);
  keep = inWindow(x, y, win) & ok;
  cx = min(2, floor((x(keep) - lo(1)) / width * 3));
  cy = min(2, floor((y(keep) - lo(2)) / height * 3));
  a = struct('X', [x(keep); y(keep)], 'grey', grey(keep), 'fine', fine(keep), 'cell', cx + 3 * cy);
end

function c = confidenceOf(a, P, I)
  % How well the first frame's grey levels, carried into the frame I (smoothed) by the map P
  % from the key frame, match the frame's, in [0, 1]: the median over the cells of their
  % normalised correlation (a negative one as 0), of the fine detail where the first frame has
  % that, else of the grey levels to the fourth power, over the cells with contrast and mostly
  % inside the frame; 0 where none is.
  x = apply(P, a.X);
  [grey, fine, ok] = fineDetail(I, x(1, :), x(2, :));
  r = zeros(1, 0);
  for cell = 0:8
    in = a.cell == cell;
    both = in & ok;
    n = nnz(both);
    if n < 8 || n < 0.5 * nnz(in)
      continue;
    end
    if spreadOf(a.fine(both)) >= 0.012
      r(end + 1) = correlationOf(a.fine(both), fine(both));
    elseif spreadOf(a.grey(both)) >= 1e-3
      r(end + 1) = correlationOf(a.grey(both), grey(both)) ^ 4;
    end
  end
  if isempty(r)
    c = 0;
  elseif any(isnan(r))
    c = NaN;
  else
    r = sort(r);
    m = numel(r);
    if mod(m, 2)
      c = r((m + 1) / 2);
    else
      c = (r(m / 2) + r(m / 2 + 1)) / 2;
    end
  end
end

function [c, v, ok] = fineDetail(I, x, y)
  % The grey level of I at (x, y) and less the mean of those 2 px away along the axes: the fine
  % detail that a window a few pixels off no longer matches. ok where all five lie in the frame.
  [c, ok] = sampleAt(I, x, y);
  [l, okl] = sampleAt(I, x - 2, y);
  [r, okr] = sampleAt(I, x + 2, y);
  [u, oku] = sampleAt(I, x, y - 2);
  [d, okd] = sampleAt(I, x, y + 2);
  ok = ok & okl & okr & oku & okd;
  v = c - (((l + r) + u) + d) / 4;
end

function [v, ok] = sampleAt(I, x, y)
  % I at (x, y), bilinear; ok where the four pixels lie in the frame (v 0 elsewhere).
  [rows, cols] = size(I);
  x0 = floor(x);
  y0 = floor(y);
  ok = x0 >= 1 & x0 < cols & y0 >= 1 & y0 < rows;
  v = zeros(size(x));
  fx = x(ok) - x0(ok);
  fy = y(ok) - y0(ok);
  i = y0(ok) + rows * (x0(ok) - 1);
  v(ok) = (1 - fy) .* ((1 - fx) .* I(i) + fx .* I(i + rows)) + ...
          fy .* ((1 - fx) .* I(i + 1) + fx .* I(i + rows + 1));
end

function s = spreadOf(a)
  n = numel(a);
  s = sqrt(max(sum(a .* a) / n - (sum(a) / n) * (sum(a) / n), 0));
end

function r = correlationOf(a, b)
  % The normalised correlation of the pairs (a, b), a negative one as 0; 0 where either is flat.
  n = numel(a);
  ma = sum(a) / n;
  mb = sum(b) / n;
  va = sum(a .* a) / n - ma * ma;
  vb = sum(b .* b) / n - mb * mb;
  cv = sum(a .* b) / n - ma * mb;
  r = 0;
  if va > 0 && vb > 0
    r = cv / sqrt(va * vb);
    if r < 0
      r = 0;
    elseif r > 1
      r = 1;
    end
  end
end

function [status, lastGood, lostRun] = judge(confidence, win, lastGood, lostRun, rows, cols)
  % The frame's status from its window's confidence ('tracked' from 0.9, 'lost' below 0.3),
  % counting the frames lost in a row (lostRun) and keeping the window last not lost
  % (lastGood). A window whose centre leaves the frame, or that is lost and has run off from
  % lastGood (a corner moved by more than a quarter of its longest side), makes the target
  % gone at once: lostRun is then 5, the compiled loop's count for a target gone.
  gone = 5;
  if confidence >= 0.9
    status = 'tracked';
  elseif confidence >= 0.3
    status = 'uncertain';
  else
    status = 'lost';
  end
  c = sum(win, 2) / 4;
  if ~(c(1) >= 1 && c(1) <= cols && c(2) >= 1 && c(2) <= rows)
    status = 'lost';
    lostRun = gone;
    return;
  end
  lost = strcmp(status, 'lost');
  if lost && ranOff(win, lastGood)
    lostRun = gone;
  elseif lost
    lostRun = lostRun + 1;
  else
    lostRun = 0;
    lastGood = win;
  end
end

function r = ranOff(w, from)
  side = 0;
  moved = 0;
  for i = 1:4
    j = mod(i, 4) + 1;
    side = max(side, hypot(from(1, j) - from(1, i), from(2, j) - from(2, i)));
    moved = max(moved, hypot(w(1, i) - from(1, i), w(2, i) - from(2, i)));
  end
  r = ~(moved <= side / 4);
end

function g = meanGradient(m, win)
  % The mean gradient magnitude m over the pixels of the window win, 0 where it has none.
  [rows, cols] = size(m);
  xs = min(max(round(min(win(1, :))), 1), cols):min(max(round(max(win(1, :))), 1), cols);
  ys = min(max(round(min(win(2, :))), 1), rows):min(max(round(max(win(2, :))), 1), rows);
  [y, x] = ndgrid(ys, xs);
  in = inWindow(x, y, win);
  v = m(ys, xs);
  g = 0;
  if any(in(:))
    g = sum(v(in)) / nnz(in);
  end
end
