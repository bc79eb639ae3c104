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
%   opts    a struct of trackSequence's options, any of prefLen, thr, conf, spacing, minMag,
%           maxPoints, evidScale, polish, confirm, refollow, still, jump, blur, dense, seed
%           (see help trackSequence); those not given keep their defaults
%
%   'start' seeds the points in the first frame and returns the tracker's id; 'track'
%   follows the window into the next frame and returns it; 'stop' frees the tracker (a
%   stopped or unknown id is ignored). s holds the frame's statistics as trackSequence's
%   stats do: points, inliers, estimated, score. Trackers stay open until stopped or until
%   the module is cleared; at most 1000 are open at a time.
%
%   trackSequence takes this path by default ('compiled', true): the same windows to 1e-12 px,
%   about three times faster than the loop written out in trackSequence.m.
%
%   Example:
%     [frames, truth] = makeSequence('frames', 10);
%     id = windowTracker('start', frames{1}, truth(:, :, 1), struct('seed', 1));
%     for k = 2:10
%       win = windowTracker('track', id, frames{k});
%     end
%     windowTracker('stop', id);
error('windowTracker:notBuilt', 'windowTracker: the compiled module is missing; build it (make build) and add build/mex to the path');
