function [A, score] = polishAffine(A, u, weightsField)
%POLISHAFFINE  Refines a map against a weights field (Nelder-Mead over a similarity).
%   [A, score] = polishAffine(A, u, weightsField)
%
%   A             3x3 start map from the first frame to the second; a general affine map
%                 enters as the similarity that shares its first column and translation,
%                 which must be finite (the other entries are not read).
%   u             2 x N double points (x; y) of the second frame.
%   weightsField  rows x cols double over the first frame (for example its gradient
%                 magnitude); a point outside it reads the nearest border pixel.
%
%   A             the similarity [a -b tx; b a ty; 0 0 1] whose inverse carries u onto the
%                 highest mean weight (nearest pixel).
%   score         that mean weight (NaN for no points).
%
%   Example:
%     [A, s] = polishAffine(A, pts, min(gr.m/0.15, 1));
error('polishAffine:notBuilt', 'polishAffine: the compiled module is missing; build it (make build) and add build/mex to the path');
