% The tracking loop with the real modules on a short generated sequence.
addpath(fullfile(fileparts(mfilename('fullpath')), '..', '..', 'examples'));  % makeSequence
[frames, truth] = makeSequence('frames', 15);
assert(numel(frames), 15);
assert(size(frames{1}), [240 320]);
assert(truth(:, :, 1), [90 230 230 90; 70 70 170 170]);

% The generated motion stays within its limits per frame: 1.5 degrees, 3 px, 1 %.
[~, ~, motion60] = makeSequence('frames', 60, 'size', [24 32], 'window', [9 23 23 9; 7 7 17 17]);
centre = [16; 12];
for k = 2:60
  D = motion60(:, :, k) / motion60(:, :, k - 1);
  c = motion60(:, :, k - 1) * [centre; 1];
  step = D * c - c;
  assert(abs(atan2(D(2, 1), D(1, 1))) <= 1.5 * pi / 180);
  assert(abs(sqrt(det(D(1:2, 1:2))) - 1) <= 0.01);
  assert(norm(step(1:2)) <= 3);
end

[wins, stats] = trackSequence(frames, truth(:, :, 1));
assert(size(wins), [2 4 15]);
assert(wins(:, :, 1), truth(:, :, 1));
err = squeeze(mean(sqrt(sum((wins - truth) .^ 2, 1)), 2));
printf('corner error: mean %.2f px, max %.2f px\n', mean(err), max(err));
assert(mean(err) <= 0.25, 'mean corner error %.2f px above 0.25 px', mean(err));
assert(max(err) <= 0.6, 'max corner error %.2f px above 0.6 px', max(err));
assert(all(stats.inliers(2:end) >= 20));
assert(all(stats.score(stats.estimated) > 0));
assert(~any(stats.estimated(1)));

% With a seed the result is the same every time, also where every step is estimated (a
% share above 1, which only the loop written out takes).
opts = {'seed', 3, 'confirm', 2, 'compiled', false};
[winsA, statsA] = trackSequence(frames(1:6), truth(:, :, 1), opts{:});
winsB = trackSequence(frames(1:6), truth(:, :, 1), opts{:});
assert(all(statsA.estimated(2:end)));
assert(isequal(winsA, winsB));

% A scene that slides out of the frame, 10 px a frame, takes the window with it; the loop
% carries on once no point is left (a few may be seeded again on the sliver still in view).
K = 28;
shifted = cell(1, K);
for k = 1:K
  s = min(10 * (k - 1), 319);
  shifted{k} = frames{1}(:, [1 + s:320, 320 * ones(1, s)]);
end
[winsOut, statsOut] = trackSequence(shifted, truth(:, :, 1), 'seed', 1);
assert(size(winsOut), [2 4 K]);
assert(all(isfinite(winsOut(:))));
assert(max(abs(winsOut(:, :, 9) - truth(:, :, 1) + [80; 0])(:)) < 1);
assert(any(statsOut.points(10:end - 1) == 0));

% Windows that cannot be tracked are refused, naming them, by the compiled loop and the loop
% written out alike.
box = truth(:, :, 1);
flat = repmat({0.5 * ones(240, 320)}, 1, 3);
bad = {box + [400; 0], frames, 'lies outside the 320x240 frame'
       [box(:, 1:3), [NaN; 170]], frames, 'has a corner that is not finite'
       [90 230 160 120; 70 70 70 70], frames, 'has no area'
       box(:, [1 3 2 4]) + [0 0 0 0; 0 0 0 -40], frames, 'crosses itself: give its corners in order round it'
       box, flat, 'the window has too little texture to track: 0 edge points, at least 20 needed'};
for compiled = [true false]
  for i = 1:rows(bad)
    try
      trackSequence(bad{i, 2}, bad{i, 1}, 'compiled', compiled);
      error('accepted window %d (compiled %d)', i, compiled);
    catch e
      assert(~isempty(strfind(e.message, bad{i, 3})), 'window %d (compiled %d): "%s"', i, ...
             compiled, e.message);
    end
  end
end

% Every frame has a status and a confidence: on this well tracked sequence, none lost (its
% noise keeps the confidence near 0.9, between tracked and uncertain).
assert(iscellstr(stats.status) && numel(stats.status) == 15);
assert(strcmp(stats.status{1}, 'tracked') && stats.confidence(1) == 1);
assert(all(ismember(stats.status, {'tracked', 'uncertain'})));
assert(all(stats.confidence > 0.8 & stats.confidence <= 1));

% The same frames from a folder of image files, read in name order.
folder = tempname();
mkdir(folder);
for k = 1:5
  imwrite(uint8(255 * frames{k}), fullfile(folder, sprintf('f%02d.png', k)));
end
wins = trackSequence(folder, truth(:, :, 1));
delete(fullfile(folder, '*.png'));
rmdir(folder);
err = squeeze(mean(sqrt(sum((wins - truth(:, :, 1:5)) .^ 2, 1)), 2));
assert(size(wins), [2 4 5]);
assert(max(err) <= 3);

expectError(@() trackSequence(frames, truth(:, :, 1), 'noSuchOption', 1), ...
            'unknown option "noSuchOption"');
expectError(@() trackSequence(frames, truth(:, :, 1), 'thr'), ...
            'options must come in name-value pairs');
% An unknown model, compiled or not; the loop written out follows a similarity only.
for compiled = [true, false]
  expectError(@() trackSequence(frames, truth(:, :, 1), 'model', 'tilt', 'compiled', compiled), ...
              'model must be one of similarity, affine, homography (it is "tilt")');
end
expectError(@() trackSequence(frames, truth(:, :, 1), 'model', 'homography', 'compiled', false), ...
            ['the loop written out in Octave follows a similarity only: ''model'', ' ...
             '''homography'' needs the compiled loop (''compiled'', true, windowTracker built, ' ...
             'the window inside the first frame)']);
