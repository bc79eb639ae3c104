% maxPoints caps the points followed in every frame, seeding included, in the compiled loop and
% the loop written out alike, on a scene with several times as many candidates; the window is
% still followed.
addpath(fullfile(fileparts(mfilename('fullpath')), '..', '..', 'examples'));  % makeSequence
[frames, truth] = makeSequence('frames', 10);
win = truth(:, :, 1);
[~, uncapped] = trackSequence(frames(1), win, 'model', 'similarity', 'compiled', false);
for compiled = [true false]
  for cap = [40 90]
    assert(uncapped.points(1) > 3 * cap);
    [wins, stats] = trackSequence(frames, win, 'maxPoints', cap, 'seed', 2, ...
                                  'model', 'similarity', 'compiled', compiled);
    label = sprintf('cap %d, compiled %d', cap, compiled);
    assert(stats.points(1) == cap, 'the room left unused (%s)', label);
    assert(all(stats.points <= cap), 'more points than the cap (%s)', label);
    err = squeeze(max(sqrt(sum((wins - truth) .^ 2, 1)), [], 2));
    assert(max(err) < 0.6, 'a corner %.2f px off (%s)', max(err), label);
  end
end
