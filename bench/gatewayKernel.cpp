// The library kernel a gateway calls, timed inside Octave beside the gateway and gatewayFloor, so
// that the three share the host's memory and the machine's load (bench/gateways_peer.m).
// seconds = gatewayKernel(kind, the gateway's inputs) with kind
//   1: slopeField(img): getGradient over the whole image,
//   2: borderSegments(border, gr): getLines on the border pixels,
//   3: trustDecay(ptQualityOld, correspFull, lines, A, ptQualityDec, evid): updatePtQuality,
//   4: freeTrace(correspFull, gr, biPrefLen): unguidedEdgeSearchIteration,
//   5: steeredTrace(correspFull, grOld, grNew, imOld, imNew, A, biPrefLen, repair):
//      guidedEdgeSearchIteration,
//   6: windowTracker('start', frame, win): Tracker::start on a tracker of this module's own,
//      default options, a double frame,
//   7: windowTracker('track', id, frame), given the frame alone: Tracker::track on that tracker.
// Only the kernel is timed. Its outputs are allocated uninitialised, as the host allocates the
// gateway's, and what the gateway does to read its inputs is done here, both outside the timing.
// No checks: the benchmark's inputs only. A benchmark module; it is not part of the package.
#include <chrono>
#include <exception>
#include <memory>
#include <vector>

#include "corrs.h"
#include "geometry.h"
#include "matrix3.h"
#include "mex.h"
#include "tracker/tracker.h"

using namespace tracker::detail;

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<double[]> uninitialised(size_t n) {
  return std::unique_ptr<double[]>(new double[n]);
}

double* field(const mxArray* s, const char* name) { return mxGetPr(mxGetField(s, 0, name)); }

template <class Kernel>
double seconds(Kernel&& kernel) {
  const auto start = Clock::now();
  kernel();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double slopeField(const mxArray* prhs[]) {
  const unsigned M = mxGetM(prhs[1]), N = mxGetN(prhs[1]);
  const unsigned limits[4] = {1, 1, N, M};
  auto x = uninitialised(size_t{M} * N), y = uninitialised(size_t{M} * N);
  auto a = uninitialised(size_t{M} * N), m = uninitialised(size_t{M} * N);
  return seconds([&] {
    getGradient(Gradient{x.get(), y.get(), a.get(), m.get()}, mxGetPr(prhs[1]), M, N, limits);
  });
}

double borderSegments(const mxArray* prhs[]) {
  const unsigned M = mxGetM(prhs[1]), N = mxGetN(prhs[1]);
  const unsigned char* marks = static_cast<const unsigned char*>(mxGetData(prhs[1]));
  std::vector<unsigned> points;
  for (size_t k = 0; k < size_t{M} * N; ++k)
    if (marks[k]) points.insert(points.end(), {unsigned(k / M + 1), unsigned(k % M + 1)});
  const unsigned count = points.size() / 2;
  std::vector<double> lines(3 * size_t{count});
  const mxArray* gr = prhs[2];
  const Gradient planes = {field(gr, "x"), field(gr, "y"), field(gr, "a"), field(gr, "m")};
  return seconds([&] { getLines(lines.data(), points.data(), planes, M, N, count); });
}

double trustDecay(const mxArray* prhs[]) {
  const unsigned M = mxGetM(prhs[1]), N = mxGetN(prhs[1]), count = mxGetN(prhs[2]);
  const size_t plane = size_t{M} * N;
  const unsigned* points = static_cast<const unsigned*>(mxGetData(prhs[2]));
  const double* l = mxGetPr(prhs[3]);
  std::vector<double> pointLines(3 * size_t{count});
  for (size_t k = 0; k < count; ++k)
    for (size_t j = 0; j < 3; ++j)
      pointLines[3 * k + j] = l[j * plane + (points[4 * k] - 1) * M + points[4 * k + 1] - 1];
  const double* e = mxGetPr(prhs[6]);
  auto out = uninitialised(plane);
  return seconds([&] {
    updatePtQuality(out.get(), mxGetPr(prhs[1]), points, pointLines.data(), mxGetPr(prhs[4]),
                    mxGetScalar(prhs[5]), e, e + plane, M, N, count);
  });
}

// The points the search moves, a copy as in the gateway.
std::vector<unsigned> pointsOf(const mxArray* correspFull) {
  const unsigned* data = static_cast<const unsigned*>(mxGetData(correspFull));
  return std::vector<unsigned>(data, data + 4 * mxGetN(correspFull));
}

double freeTrace(const mxArray* prhs[]) {
  std::vector<unsigned> points = pointsOf(prhs[1]);
  const mxArray* a = mxGetField(prhs[2], 0, "a");
  const unsigned M = mxGetM(a), N = mxGetN(a), count = points.size() / 4;
  const Gradient planes = {nullptr, nullptr, mxGetPr(a), field(prhs[2], "m")};
  return seconds([&] {
    unguidedEdgeSearchIteration(points.data(), planes, mxGetScalar(prhs[3]), M, N, count);
  });
}

double steeredTrace(const mxArray* prhs[]) {
  std::vector<unsigned> points = pointsOf(prhs[1]);
  const int M = mxGetM(mxGetField(prhs[2], 0, "a")), N = mxGetN(mxGetField(prhs[2], 0, "a"));
  const unsigned count = points.size() / 4, depth = mxGetM(prhs[4]);
  const Gradient grOld = {nullptr, nullptr, field(prhs[2], "a"), nullptr};
  const Gradient grNew = {nullptr, nullptr, field(prhs[3], "a"), field(prhs[3], "m")};
  const double rotation = a2rot(mxGetPr(prhs[6]));
  const bool repair = *mxGetLogicals(prhs[8]) != 0;
  return seconds([&] {
    guidedEdgeSearchIteration(points.data(), grOld, grNew, mxGetPr(prhs[4]), mxGetPr(prhs[5]),
                              rotation, mxGetScalar(prhs[7]), repair, M, N, depth, count);
  });
}

// The host's column-major double frame as windowTracker hands it to the tracker.
tracker::Image frameOf(const mxArray* a) {
  const size_t rows = mxGetM(a);
  return {mxGetPr(a),     static_cast<int>(rows),  static_cast<int>(mxGetN(a)),
          sizeof(double), tracker::PixelType::F64, rows * sizeof(double)};
}

std::unique_ptr<tracker::Tracker>& ownTracker() {
  static std::unique_ptr<tracker::Tracker> t;
  return t;
}

double windowStart(const mxArray* prhs[]) {
  const double* v = mxGetPr(prhs[2]);
  tracker::Window w;
  for (int k = 0; k < 4; ++k) w[k] = {v[2 * k] - 1, v[2 * k + 1] - 1};
  ownTracker() = std::make_unique<tracker::Tracker>();
  return seconds([&] { ownTracker()->start(frameOf(prhs[1]), w); });
}

double windowTrack(const mxArray* prhs[]) {
  return seconds([&] { ownTracker()->track(frameOf(prhs[1])); });
}

// Each kind's kernel and its number of inputs.
struct Kind {
  double (*seconds)(const mxArray* prhs[]);
  int inputs;
};
const Kind kKinds[] = {{slopeField, 1},   {borderSegments, 2}, {trustDecay, 6}, {freeTrace, 3},
                       {steeredTrace, 8}, {windowStart, 2},    {windowTrack, 1}};

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  const int kind = nrhs ? static_cast<int>(mxGetScalar(prhs[0])) : 0;
  if (kind < 1 || kind > 7 || nrhs != kKinds[kind - 1].inputs + 1)
    mexErrMsgTxt("usage: seconds = gatewayKernel(kind, inputs)");
  double t = 0;
  try {
    t = kKinds[kind - 1].seconds(prhs);
  } catch (const std::exception&) {
    mexErrMsgTxt("gatewayKernel: the kernel failed");
  }
  plhs[0] = mxCreateDoubleScalar(t);
}
