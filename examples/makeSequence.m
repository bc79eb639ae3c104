function [frames, truth, motion] = makeSequence(varargin)
%MAKESEQUENCE  A synthetic grey sequence whose scene moves by a known smooth similarity.
%   [frames, truth, motion] = makeSequence('name', value, ...)
%
%   The scene is a set of overlapping polygons of different grey levels (strong straight
%   edges), or a user's image, seen through a camera that rotates, zooms and pans smoothly.
%   Every frame adds mild Gaussian noise.
%
%   Options:
%     'frames'   number of frames (60)
%     'size'     [rows cols] of a frame ([240 320])
%     'window'   2x4 corners of the target window in the first frame (a 140x100 rectangle
%                around the centre)
%     'texture'  '' for the polygon scene, or an image file name or a grey/RGB matrix to
%                use as the scene instead ('')
%     'noise'    standard deviation of the noise, grey levels in [0, 1] (0.01)
%     'seed'     seed of the scene and the noise (1)
%     'motion'   scale of the motion: 1 reaches the largest per-frame steps (rotation
%                1.26 degrees, translation 2.8 px, scale change 0.93 %), 0 is a still scene (1)
%
%   Outputs:
%     frames  1xK cell of rows x cols double images in [0, 1]
%     truth   2x4xK window corners in every frame
%     motion  3x3xK similarity from the first frame to frame k
%
%   Example:
%     [frames, truth] = makeSequence('frames', 15);
  o = struct('frames', 60, 'size', [240 320], 'window', [], 'texture', '', 'noise', 0.01, ...
             'seed', 1, 'motion', 1);
  o = parseOptions(o, varargin);
  rows = o.size(1);
  cols = o.size(2);
  if isempty(o.window)
    o.window = [cols / 2 + [-70 70 70 -70]; rows / 2 + [-50 -50 50 50]];
  end

  % Our own generator state, so that the caller's stays as it was.
  saved = rng();
  rng(o.seed);
  pad = 110;  % the camera never sees beyond this margin around the first frame
  if ischar(o.texture) && isempty(o.texture)
    canvas = polygonScene(rows + 2 * pad, cols + 2 * pad);
  else
    canvas = textureScene(o.texture, rows + 2 * pad, cols + 2 * pad);
  end

  K = o.frames;
  centre = mean(o.window, 2);
  motion = zeros(3, 3, K);
  truth = zeros(2, 4, K);
  frames = cell(1, K);
  [X, Y] = meshgrid(1:cols, 1:rows);
  for k = 1:K
    T = trajectory(k - 1, centre, o.motion);
    motion(:, :, k) = T;
    c = T * [o.window; ones(1, 4)];
    truth(:, :, k) = c(1:2, :);
    % Each pixel of frame k looks at the scene point T^-1 of it.
    Ti = inv(T);
    sx = Ti(1, 1) * X + Ti(1, 2) * Y + Ti(1, 3) + pad;
    sy = Ti(2, 1) * X + Ti(2, 2) * Y + Ti(2, 3) + pad;
    I = interp2(canvas, sx, sy, 'linear', 0.5);
    I = I + o.noise * randn(rows, cols);
    frames{k} = min(max(I, 0), 1);
  end
  rng(saved);
end

function T = trajectory(k, centre, amount)
  % Rotation, scale and translation as slow sines about the window centre, one period in
  % 60 frames; their steps per frame stay below 1.5 degrees, 1 % and 3 px for amount <= 1.
  w = 2 * pi / 60;
  theta = amount * (12 * pi / 180) * sin(w * k + 0.3);            % step <= 1.26 deg
  s = exp(amount * 0.08 * sin(1.1 * w * k + 1.1) - amount * 0.08 * sin(1.1));  % step <= 0.93 %
  t = amount * [20 * sin(w * k); 12 * sin(1.5 * w * k + 0.7) - 12 * sin(0.7)];  % step <= 2.9 px
  theta = theta - amount * (12 * pi / 180) * sin(0.3);             % the first frame is still
  R = s * [cos(theta) -sin(theta); sin(theta) cos(theta)];
  T = [R, centre + t - R * centre; 0 0 1];
end

function canvas = polygonScene(rows, cols)
  % Overlapping convex polygons, painted back to front on a mid-grey ground, with 4x4
  % supersampling so that their edges are anti-aliased.
  canvas = 0.5 * ones(rows, cols);
  count = round(rows * cols / 2500);
  ss = 4;
  offs = ((1:ss) - 0.5) / ss - 0.5;
  for p = 1:count
    n = 3 + floor(4 * rand());
    c = [1 + (cols - 1) * rand(); 1 + (rows - 1) * rand()];
    r = 12 + 48 * rand() * [1; 0.4 + 0.6 * rand()];
    phi = pi * rand();
    ang = sort(2 * pi * ((0:n - 1) + 0.6 * (rand(1, n) - 0.5)) / n);
    v = [cos(phi) -sin(phi); sin(phi) cos(phi)] * [r(1) * cos(ang); r(2) * sin(ang)] + c;
    grey = 0.1 + 0.8 * rand();
    x0 = max(1, floor(min(v(1, :))));
    x1 = min(cols, ceil(max(v(1, :))));
    y0 = max(1, floor(min(v(2, :))));
    y1 = min(rows, ceil(max(v(2, :))));
    if x0 > x1 || y0 > y1
      continue;
    end
    [sx, sy] = meshgrid(kron(x0:x1, ones(1, ss)) + repmat(offs, 1, x1 - x0 + 1), ...
                        kron(y0:y1, ones(1, ss)) + repmat(offs, 1, y1 - y0 + 1));
    inside = true(size(sx));
    for e = 1:n
      a = v(:, e);
      b = v(:, mod(e, n) + 1);
      % The vertices run counter-clockwise in (x, y), so the inside is to the left.
      inside = inside & ((b(1) - a(1)) * (sy - a(2)) - (b(2) - a(2)) * (sx - a(1)) >= 0);
    end
    h = size(sx, 1) / ss;
    w = size(sx, 2) / ss;
    cover = reshape(sum(sum(reshape(double(inside), ss, h, ss, w), 1), 3), h, w) / ss ^ 2;
    patch = canvas(y0:y1, x0:x1);
    canvas(y0:y1, x0:x1) = patch .* (1 - cover) + grey * cover;
  end
end

function canvas = textureScene(texture, rows, cols)
  % The user's image, scaled to cover the whole canvas and centred on it.
  if ischar(texture)
    texture = imread(texture);
  end
  I = toGrey(texture);
  f = max(rows / size(I, 1), cols / size(I, 2));
  [X, Y] = meshgrid(1:cols, 1:rows);
  sx = (X - (cols + 1) / 2) / f + (size(I, 2) + 1) / 2;
  sy = (Y - (rows + 1) / 2) / f + (size(I, 1) + 1) / 2;
  canvas = interp2(I, sx, sy, 'linear', 0.5);
end
