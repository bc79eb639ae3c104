function varargout = windowTracker(command, varargin)
%WINDOWTRACKER  The tracking loop of trackSequence, compiled, one frame a call.
%   [id, s] = windowTracker('start', frame, win, opts)
%   [win, s] = windowTracker('track', id, frame)
%   windowTracker('stop', id)
%
%   frame   a grey image, rows x cols, double in [0, 1] (or on the 8-bit scale, when a value
%           is above 1) or uint8; every frame of a tracker has the first frame's size
%   win     2 x 4 corners (x; y) of the window, 1-based, in order round it; at the start
%           every corner lies in the frame
%   opts    a struct of trackSequence's options, any of those below; those not given keep
%           their defaults
%
%   Options, the fields of opts:
%     prefLen      preferred length of the edge searches in px (2)
%     thr          inlier distance of the line correspondences (2)
%     conf         confidence of the adaptive sample count (0.99)
%     spacing      seeding grid in px (a pixel at the finest): at most one new point per cell
%                  (5)
%     minMag       weakest gradient magnitude that is seeded, grey levels in [0, 1]; raised to
%                  three times the noise around the window where that is more (0.005)
%     maxPoints    points followed at most; new points fill the room the held ones leave,
%                  spread over the directions of their edges and over the window (600)
%     evidScale    gradient magnitude at which the evidence of the robust estimate saturates
%                  (0.15)
%     polish       fit each map to the lines of the key frame (the first), so that the errors
%                  of the steps do not add up; off, the estimated steps are chained (true)
%     confirm      share of the points that must agree with the last motion repeated for the
%                  step not to be estimated; new points are seeded only in frames where this
%                  share agrees with the map (0.5)
%     refollow     share of the points whose predicted pixel the fitted map must change for
%                  them to be followed once more around it (0.3)
%     still        how clearly the points must show a move, squared in standard errors of the
%                  fit, for the map to move at all; 0 lets it follow any (40)
%     jump         shift in px between the last motion and the frames' phase correlation above
%                  which the latter starts the searches, where the step is estimated (2)
%     blur         a frame whose gradient, for its contrast, is weaker than this share of that
%                  of the frame the points come from (or along one direction weaker than 0.8
%                  of this share of it there) counts as blurred: it gets its window, but the
%                  next frame follows the points from the frame before (0.75)
%     dense        refine every map that moves on the grey levels of the window, against those
%                  of the first frame: more exact where the edges are blurred or few (true)
%     model        the motion model: similarity, affine or homography; the edges fit a
%                  similarity (on top of the map the last motion predicts), the refinement on
%                  grey levels (dense) all of the model's 4, 6 or 8 parameters ('homography')
%     seed         seed of the estimator's random search, a whole number from 0 to 4294967295
%                  (frame k draws from a generator of its own seeded with seed + k, modulo
%                  2^32): the same frames then give the same result every time; without one
%                  the estimator draws from the C library's rand() ([])
%
%   'start' seeds the points in the first frame and returns the tracker's id; 'track'
%   follows the window into the next frame and returns it; 'stop' frees the tracker (a
%   stopped or unknown id is ignored). s holds the frame's statistics as trackSequence's
%   stats do: points, inliers, estimated, score, status ('tracked', 'uncertain' or 'lost')
%   and confidence (in [0, 1]). Trackers stay open until stopped or until the module is
%   cleared; at most 1000 are open at a time. A window that cannot be tracked (outside the
%   frame, of no area, crossing itself, or with too little texture) is refused, and so is an
%   option outside its range; a seed must be a whole number from 0 to 4294967295.
%
%   trackSequence takes this path by default ('compiled', true); with the similarity model it
%   gives the windows of the loop written out in trackSequence.m to 1e-12 px, about three times
%   faster.
%
%   Example:
%     [frames, truth] = makeSequence('frames', 10);
%     id = windowTracker('start', frames{1}, truth(:, :, 1), struct('seed', 1));
%     for k = 2:10
%       win = windowTracker('track', id, frames{k});
%     end
%     windowTracker('stop', id);
error('windowTracker:notBuilt', 'windowTracker: the compiled module is missing; build it (make build) and add build/mex to the path');
