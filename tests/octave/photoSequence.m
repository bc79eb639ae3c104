function [frames, truth] = photoSequence(photo, K, brightness, contrast = 1, defocus = 0, ...
                                         shadow = false)
%PHOTOSEQUENCE  A short 8-bit sequence of a photo seen by a camera that turns, zooms and pans.
%   [frames, truth] = photoSequence(photo, K, brightness, contrast = 1, defocus = 0,
%                                   shadow = false)
%
%   photo is an image file or the grey levels themselves (0 to 255).
%   Frames of 240x180 from the middle of the photo at its own scale (bilinear), steps of up to
%   1.5 degrees, 1 % and 3 px per frame, Gaussian noise of 2 grey levels, brightness grey
%   levels added before the frames are clipped to 8 bits; truth holds the corners of a
%   120x90 window in every frame. Fixed generator states, so the frames are always the same.
%   The photo can be out of focus (a Gaussian blur of defocus px) and of lower contrast (its
%   grey levels scaled about mid-grey), and the soft edge of a shadow (60 px wide, halving the
%   light) can sweep across the frame over the sequence.
  if ischar(photo)
    I = double(imread(photo));
  else
    I = double(photo);
  end
  if defocus > 0
    g = exp(-(-ceil(3 * defocus):ceil(3 * defocus)) .^ 2 / (2 * defocus ^ 2));
    I = conv2(g / sum(g), g / sum(g), I, 'same');
  end
  rows = 180;
  cols = 240;
  win = [cols / 2 + [-60 60 60 -60]; rows / 2 + [-45 -45 45 45]];
  centre = mean(win, 2);
  [X, Y] = meshgrid(1:cols, 1:rows);
  off = ([size(I, 2); size(I, 1)] - [cols; rows]) / 2;
  randn('state', 7);
  frames = cell(1, K);
  truth = zeros(2, 4, K);
  w = 2 * pi / 40;
  for k = 1:K
    t = k - 1;
    theta = 1.5 * pi / 180 / w * sin(w * t);
    s = exp(0.01 / w * sin(w * t + 1) - 0.01 / w * sin(1));
    shift = 3 / w * [0.8 * sin(w * t); 0.6 * (1 - cos(w * t))];
    R = s * [cos(theta) -sin(theta); sin(theta) cos(theta)];
    T = [R, centre + shift - R * centre; 0 0 1];
    c = T * [win; ones(1, 4)];
    truth(:, :, k) = c(1:2, :);
    Ti = inv(T);
    sx = Ti(1, 1) * X + Ti(1, 2) * Y + Ti(1, 3) + off(1);
    sy = Ti(2, 1) * X + Ti(2, 2) * Y + Ti(2, 3) + off(2);
    F = contrast * (interp2(I, sx, sy, 'linear', 128) - 128) + 128 + brightness;
    if shadow
      along = (X - cols / 2) * cosd(30) + (Y - rows / 2) * sind(30) + 200 - 400 * t / (K - 1);
      u = min(max(along / 60 + 0.5, 0), 1);
      F = F .* (1 - 0.5 * u .^ 2 .* (3 - 2 * u));
    end
    F = F + 2 * randn(rows, cols);
    frames{k} = uint8(min(max(round(F), 0), 255));
  end
end
