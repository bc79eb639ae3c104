function I = toGrey(I)
%TOGREY  A grey double image in [0, 1] from a grey or RGB image of any numeric class.
%   I = toGrey(I)
  if isinteger(I)
    I = double(I) / double(intmax(class(I)));
  else
    I = double(I);
    if max(I(:)) > 1
      I = I / 255;   % a double image on the 8-bit scale
    end
  end
  if size(I, 3) == 3
    I = 0.299 * I(:, :, 1) + 0.587 * I(:, :, 2) + 0.114 * I(:, :, 3);
  elseif size(I, 3) ~= 1
    error('expected a grey or an RGB image, got %d channels', size(I, 3));
  end
end
