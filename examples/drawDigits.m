function img = drawDigits(img, str, x, y, colour, scale)
%DRAWDIGITS  Writes digits and '.' into an RGB image with a 3x5 pixel font.
%   img = drawDigits(img, str, x, y, colour, scale)
%
%   (x, y) is the top-left pixel of the text; every font pixel becomes scale x scale pixels.
  font = {'111101101101111', '010110010010111', '111001111100111', '111001111001111', ...
          '101101111001001', '111100111001111', '111100111101111', '111001001001001', ...
          '111101111101111', '111101111001111'};
  [rows, cols, ~] = size(img);
  for i = 1:numel(str)
    if str(i) == '.'
      glyph = reshape('000000000000010' == '1', 3, 5)';
    elseif str(i) >= '0' && str(i) <= '9'
      glyph = reshape(font{str(i) - '0' + 1} == '1', 3, 5)';
    else
      glyph = false(5, 3);
    end
    glyph = kron(double(glyph), ones(scale)) > 0;
    [gy, gx] = find(glyph);
    px = x + (i - 1) * 4 * scale + gx - 1;
    py = y + gy - 1;
    ok = px >= 1 & px <= cols & py >= 1 & py <= rows;
    p = py(ok) + (px(ok) - 1) * rows;
    for c = 1:3
      img(p + (c - 1) * rows * cols) = colour(c);
    end
  end
end
