function agreementRuns(outDir)
%AGREEMENTRUNS  Tracks the demo's sequence and a real-photo sequence (photoSequence of the aerial
%   crop the tests ship) with trackSequence and writes,
%   for the C++ tracker's agreement test, into outDir/NAME/: frames.bin (int32 rows, cols, count,
%   then every frame's doubles row by row), octave.txt (per frame: the 1-based corners x1 y1 ...
%   x4 y4, points, inliers, score). Both trackers run with the seed 5.
  photo = fullfile(fileparts(mfilename('fullpath')), '..', 'data', 'aero1_crop.png');
  runs = {'demo', @() makeSequence('frames', 40); 'photo', @() photoSequence(photo, 30, 0)};
  for r = 1:size(runs, 1)
    dir = fullfile(outDir, runs{r, 1});
    if ~exist(dir, 'dir')
      mkdir(dir);
    end
    [frames, truth] = runs{r, 2}();
    [wins, stats] = trackSequence(frames, truth(:, :, 1), 'seed', 5);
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
      fprintf(fid, '%d %d %.17g\n', stats.points(k), stats.inliers(k), stats.score(k));
    end
    fclose(fid);
    fprintf('%s: %d frames of %dx%d tracked\n', runs{r, 1}, numel(frames), cols, rows);
  end
end
