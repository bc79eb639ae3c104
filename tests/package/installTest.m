function installTest (tarball, gateways)
  % Installs the package into a temporary prefix, loads it, reads each module's help, calls each
  % module once and uninstalls the package again.
  root = tempname ();
  mkdir (root);
  unwind_protect
    usePrivatePackages (root);
    pkg ("install", "-local", tarball);
    pkg ("load", "tracker");

    untar (tarball, fullfile (root, "unpacked"));
    inst = dir (fullfile (root, "unpacked", "*", "inst", "*.m"));
    shipped = regexprep ({inst.name}, '\.m$', '');
    for name = shipped
      if (! any (exist (name{1}) == [2 3]))
        error ("%s is in the package but not on the path after pkg load", name{1});
      end
    end

    for i = 1:numel (gateways)
      g = gateways{i};
      [~, ~, ext] = fileparts (which (g));
      if (! strcmp (ext, ".mex") || ! strncmp (which (g), root, numel (root)))
        error ("%s resolves to %s, not to the installed module", g, which (g));
      end
      if (any (strcmp (shipped, g)))
        text = help (g);
        if (isempty (strtrim (text)))
          error ("help %s is empty", g);
        end
      end
      callModule (g);
    end

    pkg ("unload", "tracker");
    pkg ("uninstall", "-local", "tracker");
    if (! isempty (pkg ("list")) || ! isempty (dir (fullfile (root, "share", "tracker-*"))))
      error ("the package is still installed after pkg uninstall");
    end
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, "local");
    rmdir (root, "s");
  end_unwind_protect
end

% One small valid call of module G, checking the shape of what comes back.
function callModule (g)
  img = repmat ([zeros(1, 5), ones(1, 5)], 8, 1);  % a vertical step edge, 8 x 10
  gx = zeros (8, 10);
  gx(:, 5:6) = 0.5;
  gr = struct ("x", gx, "y", zeros (8, 10), "m", gx, "a", zeros (8, 10));
  cf = uint32 ([6; 4; 6; 4]);
  win = [0 10 10 0; 0 0 8 8];
  switch (g)
    case "slopeField"
      gr = slopeField (img);
      assert (isstruct (gr) && all (isfield (gr, {"x", "y", "m", "a"})));
      assert (size (gr.m), [8 10]);
      assert (any (gr.m(:) > 0));
    case "freeTrace"
      [border, out] = freeTrace (cf, gr, 1);
      assert (islogical (border) && isequal (size (border), [8 10]) && nnz (border) == 1);
      assert (isa (out, "uint32") && isequal (out(1:2), cf(1:2)));
    case "steeredTrace"
      im = reshape (img, 1, []);
      [border, out] = steeredTrace (cf, gr, gr, im, im, eye (3), 1, false);
      assert (islogical (border) && isequal (size (border), [8 10]) && nnz (border) == 1);
      assert (isa (out, "uint32") && isequal (size (out), [4 1]));
    case "borderSegments"
      border = false (8, 10);
      border(2:7, 6) = true;
      [lines, reversions] = borderSegments (border, gr);
      assert (size (lines), [8 10 3]);
      assert (isscalar (reversions));
    case "evidAffine"
      [A, inliers, d, score, idx] = evidAffine (zeros (13, 0), ones (8, 10), zeros (8, 10), ...
                                                win, win, 1, 0.99, 1, 0);
      assert (A, eye (3));
      assert (score, 0);
      assert (isempty (inliers) && isempty (d) && isempty (idx));
    case "polishAffine"
      [A, score] = polishAffine (eye (3), [3 4; 3 4], ones (8, 10));
      assert (size (A), [3 3]);
      assert (isscalar (score));
    case "lineGaps"
      assert (lineGaps (eye (3), [1; 0; -3], [1; 0; -3], win), 0, 1e-12);
    case "trustDecay"
      lines = zeros (8, 10, 3);
      lines(4, 6, :) = [1 0 -6];
      q = trustDecay (ones (8, 10), cf, lines, eye (3), 0.9, zeros (8, 10, 2));
      assert (size (q), [8 10]);
    case "polyOverlap"
      assert (polyOverlap ([0 2 2 0; 0 0 2 2], [1 3 3 1; 0.5 0.5 3 3]), 1);
    case "windowTracker"
      % a checkerboard of 6 px squares, 60 x 80: texture enough to track
      frame = double (mod (floor ((0:59)' / 6) + floor ((0:79) / 6), 2));
      [id, s] = windowTracker ("start", frame, [10 70 70 10; 10 10 50 50]);
      [w, s] = windowTracker ("track", id, frame);
      windowTracker ("stop", id);
      assert (size (w), [2 4]);
      assert (all (isfield (s, {"points", "inliers", "estimated", "score", "status", ...
                                "confidence"})));
    otherwise
      error ("no test call for the module %s", g);
  end
end
