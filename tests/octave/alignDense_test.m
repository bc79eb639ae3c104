% The refinement on grey levels: a photo under a known similarity, with a change of gain,
% brightness and a ramp of brightness and noise, found from a start half a pixel and a third
% of a degree off, also with part of the window covered; the move from the start shown
% clearly, the noise about the truth not; the residuals' spread wider the worse the frame
% matches; and no move where there is nothing to align on.
here = fileparts(mfilename('fullpath'));
g = [1 4 6 4 1] / 16;
I = conv2(g, g, double(imread(fullfile(here, '..', 'data', 'aero1_crop.png'))) / 255, 'same');
[rows, cols] = size(I);
win = [cols / 2 + [-60 60 60 -60]; rows / 2 + [-45 -45 45 45]];
tpl = denseTemplate(I, win, 2);
c = sum(win, 2) / 4;
similarity = @(deg, s, t) [s * [cosd(deg), -sind(deg); sind(deg), cosd(deg)], ...
                           c + t - s * [cosd(deg), -sind(deg); sind(deg), cosd(deg)] * c; 0 0 1];
corners = @(P) P(1:2, :) * [win; ones(1, 4)];
[X, Y] = meshgrid(1:cols, 1:rows);
truth = similarity(2, 1.02, [1.7; -0.8]);
Ti = inv(truth);
F = interp2(I, Ti(1, 1) * X + Ti(1, 2) * Y + Ti(1, 3), Ti(2, 1) * X + Ti(2, 2) * Y + Ti(2, 3), ...
            'linear', 0.5);
randn('state', 3);
F = 0.7 * F + 0.1 + 0.001 * (X - c(1)) + 0.008 * randn(rows, cols);  % two grey levels of noise
start = truth * similarity(0.3, 1, [0.5; -0.2]);
covered = F;
covered(rows / 2 - 10:rows / 2 + 30, cols / 2 - 60:cols / 2) = 0.9;  % a fifth of the window
spreads = [];
for frame = {F, covered; 'plain', 'covered'}
  [P, moved, shown, spreads(end + 1)] = alignDense(start, tpl, frame{1}, start);
  err = max(sqrt(sum((corners(P) - corners(truth)) .^ 2, 1)));
  assert(err < 0.1, '%s: corners %.3f px off', frame{2}, err);
  assert(moved > 0.4 && moved < 1);
  assert(shown > 1000, '%s: the move from the start is not shown (%g)', frame{2}, shown);
  % from the truth, the refined map differs by its noise alone
  [~, ~, shown] = alignDense(truth, tpl, frame{1}, truth);
  assert(shown < 40, '%s: noise shown as a move (%g)', frame{2}, shown);
end

% The residuals' spread tells how well the frame matches: wider with a fifth of the window
% covered, and wider still where the start is too far off for the refinement to find the truth.
[~, moved, ~, far] = alignDense(similarity(0, 1, [15; 10]) * truth, tpl, F, start);
assert(moved > 5);  % it went somewhere else
assert(spreads(1) < spreads(2) && 2 * spreads(2) < far, 'spreads %g, %g, %g', spreads, far);

% A single pass measures the match where the map puts the window: at the truth, that of the
% refined map; from the start half a pixel off, clearly wider.
[~, ~, ~, atTruth] = alignDense(truth, tpl, F, truth, 1);
[~, ~, ~, atStart] = alignDense(start, tpl, F, start, 1);
assert(abs(atTruth - spreads(1)) < 0.05 * spreads(1) && atStart > 1.4 * atTruth, ...
       'spreads %g (refined), %g (truth), %g (start)', spreads(1), atTruth, atStart);

% A template without contrast, silently: no pass is made.
flat = denseTemplate(0.5 * ones(rows, cols), win, 2);
lastwarn('');
[P, moved, shown, spread] = alignDense(start, flat, F, start);
assert(isequal(P, start) && moved == 0 && shown == Inf && spread == Inf && isempty(lastwarn()));

% Nothing to align on, or the window outside the frame: the start comes back.
for frame = {zeros(rows, cols), 'flat'; F, 'outside'}
  P0 = start;
  if strcmp(frame{2}, 'outside')
    P0 = similarity(0, 1, [cols; 0]) * start;
  end
  [P, moved, shown, spread] = alignDense(P0, tpl, frame{1}, P0);
  assert(isequal(P, P0) && moved == 0, '%s: the map moved', frame{2});
  assert(shown, Inf);  % nothing to judge a move by, rather than no move
  assert(spread, Inf);
end
