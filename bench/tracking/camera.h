// The camera paths of the homography variants: for every time t of a sequence (in frames,
// continuous, so that an exposure can be integrated over it), the homography from the world
// plane, in px about the window's centre, to the frame (0-based px).
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace benchtrack {

using Path = std::function<cv::Matx33d(double t)>;

// Where the window must stay: the frame, its margin and the window's half extents in the world.
struct Frame {
  int width, height;
  double halfW, halfH, margin;
};

// The window's corners at H, in the order (-,-) (+,-) (+,+) (-,+); false when a corner falls
// behind the camera.
bool windowCorners(const cv::Matx33d& H, const Frame& f, cv::Point2d out[4]);

// Every corner in the frame with its margin, at times 0..n-1 in steps of 1/substeps.
bool inFrame(const Path& path, int n, int substeps, const Frame& f);

// The largest corner motion between two successive frames, px.
double largestStep(const Path& path, int n, const Frame& f);

// A pinhole camera (focal f px, principal point at the frame's centre) over the plane: tilted
// out of the plane up to 60 deg about a turning axis, rolled, its scale at the window's centre
// (f / distance) from 1 through 1.5 and 0.5 (in either order) back to 1, aimed near the window.
// Every quantity follows eased keys (zero velocity at each key), so the pose varies smoothly.
// fastPx > 0 adds a sideways oscillation whose amplitude makes the largest corner step fastPx
// (the "-fast" sequences). Drawn again until the window stays in view at every substep.
Path perspectivePath(cv::RNG& rng, int n, const Frame& f, double fastPx, int substeps,
                     std::string& about);

// Rotation about the frame's centre at radPerFrame (either sense, drawn), scale 1.
Path spinPath(cv::RNG& rng, const Frame& f, double radPerFrame, std::string& about);

// A shake: from the centre (cx, cy) at scale zoom, every frame a step drawn uniformly within
// +-stepPx in x and in y, reflected back where the centre would leave +-roomX, +-roomY (so each
// step stays within +-stepPx); linear between frames. Needs roomX, roomY >= stepPx.
Path shakePath(cv::RNG& rng, int n, double cx, double cy, double zoom, double stepPx, double roomX,
               double roomY, std::string& about);

}  // namespace benchtrack
