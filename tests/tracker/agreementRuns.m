function agreementRuns(outDir)
%AGREEMENTRUNS  Tracks the demo's sequence and two real-photo sequences (photoSequence of the
%   crops the tests ship; the second shaken and blurred, so that the step is estimated in most
%   frames and blurred frames are passed over) with trackSequence and writes,
%   for the C++ tracker's agreement test, into outDir/NAME/: frames.bin (int32 rows, cols, count,
%   then every frame's doubles row by row), octave.txt (per frame: the 1-based corners x1 y1 ...
%   x4 y4, points, inliers, score, status as 0 tracked, 1 uncertain or 2 lost, confidence). Both
%   trackers run with the seed 5; the shaken sequence also without the refinement on grey levels
%   (edges), so that both loops are compared, and the photo with a quarter of its points
%   (capped), so that both keep the same ones.
  data = fullfile(fileparts(mfilename('fullpath')), '..', 'data');
  board = fullfile(data, 'board_crop.png');
  runs = {'demo', @() makeSequence('frames', 40), {};
          'photo', @() photoSequence(fullfile(data, 'aero1_crop.png'), 30, 0), {};
          'shaken', @() shaken(board), {};
          'edges', @() shaken(board), {'dense', false};
          'capped', @() photoSequence(fullfile(data, 'aero1_crop.png'), 30, 0), {'maxPoints', 150}};
  for r = 1:size(runs, 1)
    dir = fullfile(outDir, runs{r, 1});
    if ~exist(dir, 'dir')
      mkdir(dir);
    end
    [frames, truth] = runs{r, 2}();
    % The loop as written out: the compiled one is the C++ tracker itself.
    [wins, stats] = trackSequence(frames, truth(:, :, 1), 'seed', 5, 'model', 'similarity', ...
                                  'compiled', false, ...
                                  runs{r, 3}{:});
    [rows, cols] = size(frames{1});
    fid = fopen(fullfile(dir, 'frames.bin'), 'w');
    fwrite(fid, [rows cols numel(frames)], 'int32');
    for k = 1:numel(frames)
      fwrite(fid, double(frames{k})', 'double');  % 8-bit frames on their own scale
    end
    fclose(fid);
    fid = fopen(fullfile(dir, 'octave.txt'), 'w');
    for k = 1:numel(frames)
      fprintf(fid, '%.17g ', wins(:, :, k));
      fprintf(fid, '%d %d %.17g %d %.17g\n', stats.points(k), stats.inliers(k), stats.score(k), ...
              find(strcmp(stats.status{k}, {'tracked', 'uncertain', 'lost'})) - 1, ...
              stats.confidence(k));
    end
    fclose(fid);
    fprintf('%s: %d frames of %dx%d tracked\n', runs{r, 1}, numel(frames), cols, rows);
  end
end

function [frames, truth] = shaken(file)
  % Every third frame of the board, three of them blurred along the rows (two in a row), so that
  % the loop passes over blurred frames.
  [frames, truth] = photoSequence(file, 60, 0);
  frames = frames(1:3:end);
  truth = truth(:, :, 1:3:end);
  for k = [6 7 12]
    frames{k} = uint8(conv2(double(frames{k}), ones(1, 15) / 15, 'same'));
  end
end
