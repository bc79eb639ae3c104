function varargout = trackDemo(varargin)
%TRACKDEMO  Tracks a window through a generated sequence and compares it with the truth.
%   trackDemo
%   result = trackDemo('name', value, ...)
%
%   Makes a sequence (makeSequence: polygons of grey levels, or your image as the scene)
%   whose scene moves by a known smooth similarity, follows the window with trackSequence,
%   prints a line per frame and a summary, and writes two PNG files into outDir:
%   trackDemo_frame.png, the last frame at twice its size with the true window in green and
%   the tracked one in red, and trackDemo_error.png, the corner error per frame in blue with
%   the 1 px goal in green and the 3 px limit in red, with labelled axes, legend and title.
%
%   Options:
%     'frames'   number of frames (60)
%     'texture'  an image file to use as the scene instead of the polygons ('')
%     'seed'     seed of the generated scene (1)
%     'outDir'   folder for the PNG files ('' writes none): build/demo in the repository,
%                else the current folder
%     'track'    cell array of name-value options for trackSequence ({})
%     'quiet'    print the summary only (false)
%
%   result     struct: err (the corner error of every frame: the mean distance of its four
%              corners from the truth, px), wins, truth, stats, meanErr and maxErr (mean and
%              largest err), maxCorner (the farthest single corner), lost (frames with an
%              error above 10 px), fps
%
%   Example:
%     r = trackDemo('frames', 20, 'outDir', '');
  build = fullfile(fileparts(mfilename('fullpath')), '..', 'build');
  if exist(build, 'dir')
    outDir = fullfile(build, 'demo');
  else
    outDir = pwd();  % installed outside the repository
  end
  o = struct('frames', 60, 'texture', '', 'seed', 1, 'outDir', outDir, 'track', {{}}, ...
             'quiet', false);
  o = parseOptions(o, varargin);

  [frames, truth] = makeSequence('frames', o.frames, 'texture', o.texture, 'seed', o.seed);
  K = numel(frames);
  err = nan(1, K);
  if ~o.quiet
    fprintf('frame  error px  inliers  score     ms\n');
  end
  report = @(k, win, s) reportFrame(k, win, s, truth, o.quiet);
  [wins, stats] = trackSequence(frames, truth(:, :, 1), o.track{:}, 'onFrame', report);
  for k = 1:K
    err(k) = cornerError(wins(:, :, k), truth(:, :, k));
  end

  result.err = err;
  result.wins = wins;
  result.truth = truth;
  result.stats = stats;
  result.meanErr = mean(err);
  result.maxErr = max(err);
  result.maxCorner = max(max(sqrt(sum((wins - truth) .^ 2, 1))));
  result.lost = nnz(~(err <= 10));
  result.fps = (K - 1) / (sum(stats.ms(2:end)) / 1000);
  fprintf(['%d frames of %dx%d: corner error mean %.2f px, max %.2f px (worst corner %.2f px), ' ...
           '%d frames lost, %.1f frames/s\n'], K, size(frames{1}, 2), size(frames{1}, 1), ...
          result.meanErr, result.maxErr, result.maxCorner, result.lost, result.fps);

  if nargout > 0
    varargout{1} = result;
  end
  if ~isempty(o.outDir)
    if ~exist(o.outDir, 'dir')
      mkdir(o.outDir);
    end
    % Twice the size, so that the two windows can be told apart.
    img = repmat(kron(frames{K}, ones(2)), [1 1 3]);
    img = drawPolygon(img, 2 * truth(:, :, K) - 0.5, [0 0.9 0], 7);
    img = drawPolygon(img, 2 * wins(:, :, K) - 0.5, [1 0 0], 3);
    imwrite(img, fullfile(o.outDir, 'trackDemo_frame.png'));
    imwrite(plotErrors(err, 1, 3, 'trackDemo: corner error per frame'), ...
            fullfile(o.outDir, 'trackDemo_error.png'));
    fprintf('wrote %s and %s\n', fullfile(o.outDir, 'trackDemo_frame.png'), ...
            fullfile(o.outDir, 'trackDemo_error.png'));
  end
end

function reportFrame(k, win, s, truth, quiet)
  if ~quiet
    fprintf('%5d  %8.2f  %7d  %5.3f  %5.1f\n', k, cornerError(win, truth(:, :, k)), ...
            s.inliers, s.score, s.ms);
  end
end

function e = cornerError(win, truth)
  % Mean distance of the four corners from their true places.
  e = mean(sqrt(sum((win - truth) .^ 2, 1)));
end
