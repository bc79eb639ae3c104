function img = drawText(img, str, x, y, colour, scale)
%DRAWTEXT  Writes text into an RGB image with a 3x5 pixel font.
%   img = drawText(img, str, x, y, colour, scale)
%
%   (x, y) is the top-left pixel of the text; every font pixel becomes scale x scale pixels.
%   The font has digits, letters (drawn as capitals), space and . : ( ) - /; other characters
%   are left blank.
  persistent font
  if isempty(font)
    font = containers.Map();
    glyphs = {'0', '111101101101111'; '1', '010110010010111'; '2', '111001111100111'; ...
              '3', '111001111001111'; '4', '101101111001001'; '5', '111100111001111'; ...
              '6', '111100111101111'; '7', '111001001001001'; '8', '111101111101111'; ...
              '9', '111101111001111'; 'A', '010101111101101'; 'B', '110101110101110'; ...
              'C', '011100100100011'; 'D', '110101101101110'; 'E', '111100110100111'; ...
              'F', '111100110100100'; 'G', '011100101101011'; 'H', '101101111101101'; ...
              'I', '111010010010111'; 'J', '001001001101010'; 'K', '101101110101101'; ...
              'L', '100100100100111'; 'M', '101111111101101'; 'N', '110101101101101'; ...
              'O', '010101101101010'; 'P', '110101110100100'; 'Q', '010101101110011'; ...
              'R', '110101110101101'; 'S', '011100010001110'; 'T', '111010010010010'; ...
              'U', '101101101101111'; 'V', '101101101101010'; 'W', '101101111111101'; ...
              'X', '101101010101101'; 'Y', '101101010010010'; 'Z', '111001010100111'; ...
              '.', '000000000000010'; ':', '000010000010000'; '(', '010100100100010'; ...
              ')', '010001001001010'; '-', '000000111000000'; '/', '001001010100100'};
    for i = 1:size(glyphs, 1)
      font(glyphs{i, 1}) = reshape(glyphs{i, 2} == '1', 3, 5)';
    end
  end
  [rows, cols, ~] = size(img);
  str = upper(str);
  for i = 1:numel(str)
    if ~isKey(font, str(i))
      continue;
    end
    glyph = kron(double(font(str(i))), ones(scale)) > 0;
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
