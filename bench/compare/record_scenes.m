function record_scenes(outDir, realModule)
  % Runs the tracking loop on a generated sequence and on sequences made from photographs, and
  % writes every evidAffine input it makes to outDir/sceneNNN.bin (see ransac_replay.cpp for the
  % layout). realModule is a copy of evidAffine.mex under another name on the path; this folder's
  % evidAffine.m wrapper records the inputs and calls it.
  global recordDir recordCount recordModule
  recordDir = outDir;
  recordCount = 0;
  recordModule = realModule;
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'octave'));
  addpath(fullfile(here, '..', '..', 'examples'));  % makeSequence
  photos = '/usr/share/doc/opencv-doc/examples/data/';
  runs = {{}, {'texture', [photos 'building.jpg']}, {'texture', [photos 'fruits.jpg']}, ...
          {'texture', [photos 'baboon.jpg'], 'seed', 3}};
  for r = 1:numel(runs)
    [frames, truth] = makeSequence('frames', 12, runs{r}{:});
    % Without the polish every frame's step is estimated, so every frame gives a scene.
    trackSequence(frames, truth(:, :, 1), 'compiled', false, 'polish', false);
  end
  printf('recorded %d scenes\n', recordCount);
end
