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

% With a seed the result is the same every time, also where every step is estimated (the
% steps chained, not polished).
opts = {'seed', 3, 'polish', false, 'model', 'similarity', 'compiled', false};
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
[winsOut, statsOut] = trackSequence(shifted, truth(:, :, 1), 'seed', 1, 'model', 'similarity');
assert(size(winsOut), [2 4 K]);
% Both loops call the target gone (lost) in the frame whose window's centre leaves the frame,
% with the same status and confidence in every frame up to there; the compiled loop then holds
% the window and searches, the loop written out goes on following.
[~, statsScript] = trackSequence(shifted, truth(:, :, 1), 'seed', 1, 'model', 'similarity', ...
                                  'compiled', false);
gone = find(strcmp(statsOut.status, 'lost'), 1);
assert(gone, 17);
assert(statsScript.status(1:gone), statsOut.status(1:gone));
assert(max(abs(statsScript.confidence(1:gone) - statsOut.confidence(1:gone))) < 1e-12);
assert(all(strcmp(statsScript.status(gone:end), 'lost')));
assert(all(isfinite(winsOut(:))));
assert(max(abs(winsOut(:, :, 9) - truth(:, :, 1) + [80; 0])(:)) < 1);
assert(any(statsOut.points(10:end - 1) == 0));

% Windows that cannot be tracked are refused, naming them, by the compiled loop and the loop
% written out alike.
box = truth(:, :, 1);
flat = repmat({0.5 * ones(240, 320)}, 1, 3);
sparse4 = {0.5 * ones(240, 320)};  % four small squares in a wide flat window: edge points enough
for c = [60 120 180 240]
  sparse4{1}(100:109, c:c + 9) = 0.7;
end
bad = {box + [400; 0], frames, 'the window corner (490, 70) lies outside the 320x240 image'
       [box(:, 1:3), [NaN; 170]], frames, 'has a corner that is not finite'
       [90 230 160 120; 70 70 70 70], frames, 'has no area'
       box(:, [1 3 2 4]) + [0 0 0 0; 0 0 0 -40], frames, 'crosses itself: give its corners in order round it'
       box, flat, 'the window has too little texture to track: 0 edge points, at least 20 needed'
       [20 300 300 20; 20 20 220 220], sparse4, ...
           'the window has too little texture to track: mean gradient 0.000537523, at least 0.002'};
for compiled = [true false]
  for i = 1:rows(bad)
    try
      trackSequence(bad{i, 2}, bad{i, 1}, 'model', 'similarity', 'compiled', compiled);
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

% Arguments the loops do not take, compiled or not, each refused before any frame is tracked
% with a message naming it: never an error of Octave's own.
names = ['prefLen, thr, conf, spacing, minMag, maxPoints, evidScale, polish, confirm, ' ...
         'refollow, still, jump, blur, dense, model, seed, compiled, verbose, onFrame'];
seedDomain = 'seed must be a whole number from 0 to 4294967295';
image = 'must be a grey or RGB image, rows x cols or rows x cols x 3 real numbers';
notWindow = 'win must be 2x4 real numbers: the corners (x; y) in order round the window';
nan320 = frames{2};
nan320(1, 320) = NaN;
cases = {{}, 'usage: [wins, stats] = trackSequence(frames, win, ''name'', value, ...)'
         {frames}, 'usage: [wins, stats] = trackSequence(frames, win, ''name'', value, ...)'
         {cat(3, frames{:}), box}, ...
             ['frames must be a cell array of images (grey or RGB) or the name of a folder of ' ...
              'image files (it is a 240x320x15 double)']
         {{}, box}, 'frames holds no frame: give a cell array of one image or more'
         {[frames(1), {'abc'}], box}, ['frames{2} ' image ' (it is a 1x3 char)']
         {[frames(1), {frames{2}(1:100, :)}], box}, ...
             'frames{2} is 100x320 pixels (rows x cols), the first frame 240x320'
         {[frames(1), {nan320}], box}, 'frames{2} holds a value that is not finite at (1, 320)'
         {[frames(1), {rand(240, 320, 2)}], box}, ['frames{2} ' image ' (it is a 240x320x2 double)']
         {tempname(), box}, 'in folder'
         {frames, 'abc'}, [notWindow ' (it is a 1x3 char)']
         {frames, box'}, [notWindow ' (it is a 4x2 double)']
         {frames, box, 'noSuchOption', 1}, ['unknown option "noSuchOption"; the options are ' names]
         {frames, box, 'thr'}, ...
             'options must come in name-value pairs: the last, ''thr'', has no value'
         {frames, box, 5, 1}, 'option names must be text, e.g. ''prefLen'' (name '
         {frames, box, 'thr', NaN}, 'thr must be finite and not negative (it is nan)'
         {frames, box, 'thr', [1 2]}, 'thr must be a real double scalar'
         {frames, box, 'conf', 1}, 'conf must lie strictly between 0 and 1 (it is 1)'
         {frames, box, 'prefLen', 1e6}, 'prefLen must be at most 333333 (it is 1e+06)'
         {frames, box, 'spacing', int32(5)}, 'spacing must be a real double scalar'
         {frames, box, 'maxPoints', 2.5}, ...
             'maxPoints must be a whole number from 0 to 2147483647 (it is 2.5)'
         {frames, box, 'maxPoints', Inf}, 'maxPoints must be finite'
         {frames, box, 'polish', 'yes'}, 'polish must be a real double or logical scalar'
         {frames, box, 'model', 3}, 'model must be text, e.g. ''homography'''
         {frames, box, 'model', 'tilt'}, ...
             'model must be one of similarity, affine, homography (it is "tilt")'
         {frames, box, 'seed', 1.5}, seedDomain
         {frames, box, 'seed', -1}, seedDomain
         {frames, box, 'seed', 2 ^ 32}, seedDomain
         {frames, box, 'seed', NaN}, seedDomain
         {frames, box, 'seed', '7'}, seedDomain
         {frames, box, 'onFrame', 3}, ...
             'onFrame must be a function handle, called as f(k, win, s), or []'
         {frames, box, 'verbose', [true true]}, 'verbose must be a real double or logical scalar'};
for compiled = {{}, {'compiled', true}, {'model', 'similarity', 'compiled', false}}
  for c = 1:rows(cases)
    args = cases{c, 1};
    if numel(args) >= 2
      args = [args(1:2), compiled{1}, args(3:end)];
    end
    try
      trackSequence(args{:});
      error('accepted case %d', c);
    catch e
      assert(strncmp(e.message, 'trackSequence: ', 15) && ...
             ~isempty(strfind(e.message, cases{c, 2})), 'case %d: "%s"', c, e.message);
    end
  end
end
% An option of the library's table means the same here as in the compiled tracker: the same
% words for the same value.
tableNames = strsplit(names, ', ')(1:end - 3);  % compiled, verbose, onFrame: the loop's own
checked = 0;
for c = find(cellfun(@(a) numel(a) == 4 && any(strcmp(a{3}, tableNames)), cases(:, 1)))'
  option = cases{c, 1}(3:4);
  try
    windowTracker('start', frames{1}, box, struct(option{1}, option(2)));
    error('windowTracker took %s', option{1});
  catch e
    assert(strcmp(e.message, ['windowTracker: ' cases{c, 2}]), '"%s", not "%s"', e.message, ...
           cases{c, 2});
  end
  checked = checked + 1;
end
assert(checked, 15);
% A frame that cannot be read is named.
folder = tempname();
mkdir(folder);
imwrite(uint8(255 * frames{1}), fullfile(folder, 'f01.png'));
fid = fopen(fullfile(folder, 'f02.png'), 'w');
fputs(fid, 'not an image');
fclose(fid);
try
  trackSequence(folder, box);
  error('read a broken frame');
catch e
  assert(strncmp(e.message, ['trackSequence: frame 2, ' fullfile(folder, 'f02.png') ...
                             ', cannot be read: '], 50), e.message);
end
delete(fullfile(folder, '*.png'));
rmdir(folder);
expectError(@() trackSequence(frames, truth(:, :, 1), 'model', 'homography', 'compiled', false), ...
            ['the loop written out in Octave follows a similarity only: ''model'', ' ...
             '''homography'' needs the compiled loop (''compiled'', true, windowTracker built, ' ...
             'the window inside the first frame); ' ...
             'give ''model'', ''similarity'' to run the loop written out']);
