% The tracking loop with the real modules on short sequences of real photos (tests/data).
here = fileparts(mfilename('fullpath'));
data = fullfile(here, '..', 'data');
if ~exist(fullfile(data, 'aero1_crop.png'), 'file') || ~exist(fullfile(data, 'board_crop.png'), 'file')
  printf('SKIPPED: the test photos in %s are missing\n', data);
  return;
end
cornerError = @(wins, truth) squeeze(mean(sqrt(sum((wins - truth) .^ 2, 1)), 2))';

% An aerial photo: no frame lost, and the corners well within a pixel on average.
[frames, truth] = photoSequence(fullfile(data, 'aero1_crop.png'), 20, 0);
[wins, stats] = trackSequence(frames, truth(:, :, 1), 'seed', 1);
err = cornerError(wins, truth);
printf('aerial photo: corner error mean %.3f px, max %.3f px\n', mean(err), max(err));
assert(all(err <= 5), 'frame %d lost', find(err > 5, 1));
assert(mean(err) <= 0.25, 'mean corner error %.3f px above 0.25 px', mean(err));

% A circuit board, dense fine texture, brightened so that its highlights clip. The seeding
% must not take the texture for noise (it used to find a few dozen points here), and points
% on the clipped patches, which have no line, must not spoil the estimate.
[frames, truth] = photoSequence(fullfile(data, 'board_crop.png'), 20, 40);
I = double(frames{1});
assert(mean(I(:) == 255) > 0.005);  % the highlights do clip
[wins, stats] = trackSequence(frames, truth(:, :, 1), 'seed', 1);
err = cornerError(wins, truth);
printf('circuit board: %d points seeded, corner error mean %.3f px, max %.3f px\n', ...
       stats.points(1), mean(err), max(err));
assert(stats.points(1) >= 250, 'only %d points seeded', stats.points(1));
assert(all(err <= 5), 'frame %d lost', find(err > 5, 1));
assert(mean(err) <= 0.25, 'mean corner error %.3f px above 0.25 px', mean(err));

% The aerial photo out of focus and at a third of its contrast: its edges are faint, and the
% map fitted to them alone is a pixel or two off in most frames. The grey levels of the whole
% window, which fit as well as ever, must carry the map there, by more than a pixel.
[frames, truth] = photoSequence(fullfile(data, 'aero1_crop.png'), 20, 0, 0.3, 3);
wins = trackSequence(frames, truth(:, :, 1), 'seed', 1);
err = cornerError(wins, truth);
printf('faint photo: corner error mean %.3f px, max %.3f px\n', mean(err), max(err));
assert(all(err <= 5), 'frame %d lost', find(err > 5, 1));
assert(mean(err) <= 0.25, 'mean corner error %.3f px above 0.25 px', mean(err));

% The same photo at half its contrast, a shadow's soft edge sweeping across it: a light that
% gain, brightness and a ramp do not model, so the grey levels fit much worse than before while
% it crosses the window. The refinement must then work on the grey levels with their smooth
% part taken out, not leave the faint edges alone (which lost three frames here).
[frames, truth] = photoSequence(fullfile(data, 'aero1_crop.png'), 30, 0, 0.5, 3, true);
wins = trackSequence(frames, truth(:, :, 1), 'seed', 1);
err = cornerError(wins, truth);
printf('faint photo under a sweeping shadow: corner error mean %.3f px, max %.3f px\n', ...
       mean(err), max(err));
assert(all(err <= 5), 'frame %d lost', find(err > 5, 1));
assert(mean(err) <= 0.25, 'mean corner error %.3f px above 0.25 px', mean(err));

% A grid of dark lines 14 px apart with a few marks in its cells, every third frame blurred
% along x by 7 px. Such a blur leaves the grid's gradient nearly as sharp for its contrast (the
% horizontal lines keep theirs), but not its part along x: the blur must be seen there, or the
% blurred frames, a couple of pixels off, hand the points to the next frame on the wrong lines
% (the grid was lost from frame 22).
rand('state', 414);
grid = 200 * ones(300, 400);
grid(mod((1:300) - 1, 14) < 2, :) = 40;
grid(:, mod((1:400) - 1, 14) < 2) = 40;
for b = 1:120
  r = randi(292);
  c = randi(392);
  grid(r:r + 3, c:c + 2) = 90;
end
[frames, truth] = photoSequence(grid, 40, 0);
for k = 3:3:40
  frames{k} = uint8(conv2(double(frames{k}), ones(1, 7) / 7, 'same'));
end
wins = trackSequence(frames, truth(:, :, 1), 'seed', 1);
err = cornerError(wins, truth);
printf('blurred grid: corner error mean %.3f px, max %.3f px\n', mean(err), max(err));
assert(all(err <= 5), 'frame %d lost', find(err > 5, 1));
assert(mean(err) <= 1, 'mean corner error %.3f px above 1 px', mean(err));
