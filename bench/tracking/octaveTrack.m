function octaveTrack(folder, win0, out, seed, opts)
%OCTAVETRACK  Runs trackSequence on a sequence folder and writes the tracker CSV (0-based).
%   octaveTrack(folder, win0, out, seed, opts): win0 the first frame's corners x1,y1,...,x4,y4
%   0-based, opts extra name-value options for trackSequence. A row is written per frame as
%   it is tracked, so a failure keeps the frames before it.
  rand('seed', seed);
  randn('seed', seed);
  win = reshape(win0, 2, 4) + 1;  % Octave's pixel centres are 1-based
  fid = fopen(out, 'w');
  if fid < 0
    error('cannot write %s', out);
  end
  cleanup = onCleanup(@() fclose(fid));
  % The compiled loop gives each frame a status; the loop written out gives none.
  at = find(strcmp(opts(1:2:end), 'compiled'), 1, 'last');
  if exist('windowTracker', 'file') == 3 && (isempty(at) || opts{2 * at})
    fprintf(fid, 'frame,x1,y1,x2,y2,x3,y3,x4,y4,status,confidence,inliers,score,ms\n');
    write = @(k, w, s) fprintf(fid, ['%d,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%s,%.4f,%d,' ...
                                     '%.6g,%.3f\n'], k, w(:) - 1, s.status, s.confidence, ...
                                    s.inliers, s.score, s.ms);
  else
    fprintf(fid, 'frame,x1,y1,x2,y2,x3,y3,x4,y4,inliers,score,ms\n');
    write = @(k, w, s) fprintf(fid, '%d,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%d,%.6g,%.3f\n', ...
                                    k, w(:) - 1, s.inliers, s.score, s.ms);
  end
  % The frames are read first, so that the loop's time per frame leaves out the files.
  listing = dir(folder);
  names = sort({listing(~[listing.isdir]).name});
  names = names(~cellfun(@isempty, regexp(names, '\.(png|jpe?g|tiff?|bmp|pgm|ppm)$', 'once', ...
                                           'ignorecase')));
  frames = cellfun(@(n) imread(fullfile(folder, n)), names, 'UniformOutput', false);
  try
    trackSequence(frames, win, 'seed', seed, opts{:}, 'onFrame', write);
  catch e
    fflush(fid);
    fprintf(2, 'octaveTrack: %s\n', e.message);
    exit(1);
  end
end
