function loop_peer(file, rows, cols, frames, photo, maxPoints, spacing, seed)
%LOOP_PEER  The Octave side of the tracker benchmark: renders a real-photo sequence of rows x cols
%   (makeSequence, the photo as the scene, the window the middle half of the frame), writes it to
%   file (int32 rows, cols, count, then each frame's doubles row by row, then the window's 1-based
%   corners and trackSequence's windows of every frame) and prints the loop's time per frame.
%   The loop runs as written out ('compiled', false): the C++ tracker is checked against it.
  win = [cols / 4 + [0 cols / 2 cols / 2 0]; rows / 4 + [0 0 rows / 2 rows / 2]];
  [f, truth] = makeSequence('frames', frames, 'size', [rows cols], 'texture', photo, ...
                            'window', win, 'seed', 3);
  opts = {'maxPoints', maxPoints, 'spacing', spacing, 'seed', seed, 'model', 'similarity', ...
          'compiled', false};
  trackSequence(f(1:3), truth(:, :, 1), opts{:});  % warm the modules and the interpreter
  [wins, stats] = trackSequence(f, truth(:, :, 1), opts{:});
  fid = fopen(file, 'w');
  fwrite(fid, [rows cols frames], 'int32');
  for k = 1:frames
    fwrite(fid, f{k}', 'double');
  end
  fwrite(fid, truth(:, :, 1), 'double');
  fwrite(fid, wins, 'double');
  fclose(fid);
  printf('octave_ms_per_frame %.6f\n', mean(stats.ms(2:end)));
  printf('octave_points %.1f\n', mean(stats.points(2:end)));
end
