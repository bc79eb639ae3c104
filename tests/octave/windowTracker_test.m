% The compiled loop: the same windows and statistics as the loop written out, frame by frame,
% and clear errors for whatever a caller may get wrong.
addpath(fullfile(fileparts(mfilename('fullpath')), '..', '..', 'examples'));  % makeSequence
[frames, truth] = makeSequence('frames', 12);
win = truth(:, :, 1);

% Every option that changes the path through a frame, against the loop written out; with the
% largest seed (every step estimated), frame k's generator is seeded with seed + k modulo 2^32
% in both.
for opts = {{'seed', 3}, {'seed', 4294967295, 'polish', false}, {'seed', 3, 'confirm', 1}, ...
            {'seed', 4, 'dense', false}, {'seed', 4, 'polish', false}, ...
            {'seed', 5, 'maxPoints', 80, 'still', 0}}
  seen = zeros(2, 4, 0);
  onFrame = @(k, w, s) assignin('base', 'seen', cat(3, evalin('base', 'seen'), w));
  assignin('base', 'seen', seen);
  [wa, sa] = trackSequence(frames, win, opts{1}{:}, 'model', 'similarity', 'compiled', false);
  [wb, sb] = trackSequence(frames, win, opts{1}{:}, 'model', 'similarity', 'onFrame', onFrame);
  label = sprintf('%s ', opts{1}{1:2:end});
  assert(max(abs(wa(:) - wb(:))) < 1e-9, 'windows differ with %s', label);
  assert(isequal(sa.points, sb.points) && isequal(sa.inliers, sb.inliers), label);
  assert(isequal(sa.estimated, sb.estimated), label);
  assert(max(abs(sa.score - sb.score)) < 1e-9, label);
  assert(isequal(sa.status, sb.status) && max(abs(sa.confidence - sb.confidence)) < 1e-12, label);
  assert(isequal(evalin('base', 'seen'), wb), 'onFrame did not see every window');
end

% The gateway itself: 1-based corners, uint8 frames read as grey levels over 255, and a
% tracker that keeps its state between calls until it is stopped.
[id, s] = windowTracker('start', uint8(255 * frames{1}), win, struct('seed', 3));
assert(s.points > 50 && ~s.estimated);
[w2, s2] = windowTracker('track', id, uint8(255 * frames{2}));
assert(size(w2), [2 4]);
assert(max(abs(w2(:) - truth(:, :, 2)(:))) < 0.5);
assert(s2.inliers > 20 && s2.inliers <= s2.points);
windowTracker('stop', id);
windowTracker('stop', id);  % twice does no harm
expectError(@() windowTracker('track', id, frames{3}), ...
            sprintf('no tracker %d is open (start one first)', id));

usage = ['usage: [id, s] = windowTracker(''start'', frame, win, opts), ', ...
         '[win, s] = windowTracker(''track'', id, frame), windowTracker(''stop'', id)'];
I = frames{1};
seedDomain = 'seed must be a whole number from 0 to 4294967295';
cases = {{}, usage;
         {'begin'}, ['unknown command ''begin''; ', usage];
         {'start', I}, usage;
         {'start', single(I), win}, 'frame must be a real double or uint8 image (it is single)';
         {'start', cat(3, I, I, I), win}, ...
             'frame must be grey, rows x cols (convert colour frames first, e.g. with toGrey)';
         {'start', [I(:, 1:end - 1), NaN(240, 1)], win}, ...
             'frame holds a value that is not finite at (1, 320)';
         {'start', I, win(:, 1:3)}, 'win must hold 8 doubles (it holds 6)';
         {'start', I, win + [300; 0]}, 'win: corner 1 (390, 70) lies outside the 320x240 frame';
         {'start', I, [win(:, 1:3), [NaN; 170]]}, 'win: corner 4 (nan, 170) is not finite';
         {'start', I, win, struct('noSuch', 1)}, 'opts: there is no option ''noSuch''';
         {'start', I, win, struct('conf', 2)}, 'conf must lie strictly between 0 and 1 (it is 2)';
         {'start', I, win, struct('maxPoints', 2.5)}, ...
             'maxPoints must be a whole number from 0 to 2147483647 (it is 2.5)';
         {'start', I, win, struct('seed', 'a')}, seedDomain;
         {'start', I, win, struct('seed', 7 - 2^32)}, seedDomain;
         {'start', I, win, struct('seed', 2^32)}, seedDomain;
         {'start', I, win, struct('seed', 0.5)}, seedDomain;
         {'start', I, win, struct('model', 'perspective')}, ...
             'model must be one of similarity, affine, homography (it is "perspective")';
         {'start', I, win, struct('model', 2)}, 'model must be text, e.g. ''homography''';
         {'start', I, win, 7}, ...
             'opts must be a struct of options (one element), e.g. struct(''maxPoints'', 300)'};
for c = 1:size(cases, 1)
  expectError(@() windowTracker(cases{c, 1}{:}), cases{c, 2});
end
[id, s] = windowTracker('start', I, win);
stop = onCleanup(@() windowTracker('stop', id));
expectError(@() windowTracker('track', id, I(1:100, :)), ...
            'the frame is 320x100 pixels, the first was 320x240');
expectError(@() windowTracker('track', id, [I(:, 1:end - 1), NaN(240, 1)]), ...
            'frame holds a value that is not finite at (1, 320)');
expectError(@() windowTracker('track', id, [I(1:100, 1:end - 1), Inf(100, 1)]), ...
            'frame holds a value that is not finite at (1, 320)');
expectError(@() windowTracker('track', id), usage);

% A seed of any numeric class within the domain is the same seed.
a = trackSequence(frames(1:4), win, 'seed', 7);
b = trackSequence(frames(1:4), win, 'seed', uint32(7));
assert(isequal(a, b));
