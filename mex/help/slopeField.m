function gr = slopeField(img, limits)
%SLOPEFIELD  Gradient of a grey image: derivatives, magnitude and direction.
%   gr = slopeField(img)
%   gr = slopeField(img, limits)
%
%   img     M x N double grey image; x runs along the columns, y down the rows.
%   limits  optional [xMin, yMin, xMax, yMax], 1-based and inclusive, the rectangle in
%           which the gradient is computed (fractions are truncated); the whole image when
%           left out. Pixels outside it read 0.
%
%   gr      1x1 struct with four M x N double fields, in this order:
%             x  derivative along x: central differences inside, one-sided on the border
%             y  derivative along y, the same way
%             m  magnitude sqrt(x.^2 + y.^2)
%             a  direction atan2(y, x) in radians: 0 along +x, pi/2 along +y (down)
%           It is the gradient structure that freeTrace, steeredTrace and borderSegments read.
%
%   Example:
%     gr = slopeField(repmat(1:8, 6, 1));   % gr.x is 1 everywhere, gr.a is 0
error('slopeField:notBuilt', 'slopeField: the compiled module is missing; build it (make build) and add build/mex to the path');
