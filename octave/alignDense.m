function [P, moved, shown, spread] = alignDense(P, tpl, I, Pref, passes = 10)
%ALIGNDENSE  A map from the key frame refined on the grey levels of a frame.
%   [P, moved, shown, spread] = alignDense(P, tpl, I, Pref, passes = 10)
%
%   P      3x3 similarity from the key frame to frame I, the start
%   tpl    the key frame's samples (denseTemplate)
%   I      the frame, grey levels
%   Pref   another map from the key frame (the last frame's, say) to measure the move from
%   passes the most passes made (1 measures how well the frame matches where P puts it)
%   P      the refined map (the start, where too few samples fall in the frame)
%   moved  the largest move in px of a sample from where the start put it
%   shown  how clearly the grey levels show the move from Pref to P: the squared change of the
%          weighed samples' grey levels it makes, in units of their residuals' variance
%          (Inf where no pass was made: nothing to judge a move by)
%   spread the robust spread of the residuals in the last pass, in units of the template's
%          spread of grey levels: how well the frame matches the template (Inf where no pass
%          was made)
%
%   Inverse compositional Gauss-Newton on the template's samples, at most passes passes. In
%   every pass the frame's grey levels (bilinear) are fitted by the template's for a gain, a
%   brightness and a ramp of brightness across the window, on the samples that weighed in
%   the pass before, so that changes of light do not count; each sample then weighs by
%   Tukey's biweight of its residual at 4.685 robust spreads, so that a passer-by or a
%   highlight in the window drops out.
  P0 = P;
  [rows, cols] = size(I);
  n = size(tpl.X, 2);
  X = [tpl.X; ones(1, n)];
  shown = Inf;
  spread = Inf;
  w = ones(1, n);
  rok = [];  % the samples of the last residuals r
  for pass = 1:passes
    x = P(1:2, :) * X;  % the maps are affine
    x0 = floor(x);
    ok = x0(1, :) >= 1 & x0(1, :) < cols & x0(2, :) >= 1 & x0(2, :) < rows;
    if nnz(ok) < max(0.5 * n, 8)
      break;  % the window has mostly left the frame
    end
    G = tpl.G;
    J = tpl.J;
    if ~all(ok)
      x = x(:, ok);
      x0 = x0(:, ok);
      G = G(:, ok);
      J = J(:, ok);
    end
    f = x - x0;
    i = x0(2, :) + rows * (x0(1, :) - 1);
    v = (1 - f(2, :)) .* ((1 - f(1, :)) .* I(i) + f(1, :) .* I(i + rows)) + ...
        f(2, :) .* ((1 - f(1, :)) .* I(i + 1) + f(1, :) .* I(i + rows + 1));
    Gw = G .* w(ok);
    A = Gw * G';
    if rcond(A) < 1e-12
      break;  % a template without contrast: nothing to align on
    end
    g = A \ (Gw * v');
    if ~(g(1) > 1e-3)
      break;  % no contrast in the frame's window that matches the template's
    end
    r = (v - g(2:4)' * G(2:4, :)) / g(1) - G(1, :);
    rok = ok;
    h = floor((numel(r) + 1) / 2);
    mid = nth_element(abs(r), h:numel(r) + 1 - h);  % the median absolute residual: one or two
    s = 1.4826 * sum(mid) / numel(mid);
    spread = s;
    u = r / max(4.685 * s, 1e-9);
    w(:) = 0;
    w(ok) = (abs(u) < 1) .* (1 - u .^ 2) .^ 2;
    Jw = J .* w(ok);
    H = Jw * J';
    if rcond(H) < 1e-12
      break;
    end
    d = H \ (Jw * r');
    P = P / (tpl.Tc * [1 + d(1), -d(2), d(3); d(2), 1 + d(1), d(4); 0 0 1] / tpl.Tc);
    if norm(d(3:4)) + tpl.radius * norm(d(1:2)) < 0.01
      break;  % no sample moves by more than about a hundredth of a pixel
    end
  end
  x = P * X - P0 * X;
  moved = max([sqrt(x(1, :) .^ 2 + x(2, :) .^ 2), 0]);
  if ~isempty(rok)
    % where Pref puts the samples, carried back by P, against the samples themselves
    x = P \ (Pref * X) - X;
    dT = tpl.J(3, :) .* x(1, :) + tpl.J(4, :) .* x(2, :);
    s2 = sum(w(rok) .* r .^ 2) / max(sum(w) - 4, 1);
    shown = sum(w .* dT .^ 2) / max(s2, eps);
  end
end
