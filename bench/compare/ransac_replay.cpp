// Replays the estimator on fixed inputs with fixed seeds, and the polish's minimisation on fixed
// problems, and prints every output at full precision, so that two builds of the library can be
// compared run by run (compare.sh).
// Inputs: synthetic scenes (tests/line_scene.h) and the files record_scenes.m writes, each
// [n nr nc] then u (the records of lineRecord.h, 13 x n), evidDist, evidAng (nr x nc), winOld, win
// (8 each) and thr, conf, expScaleChange, repair, all doubles.
//   ransac_replay [--recorded] [scene files...]   (--recorded: the files alone)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "asa047.h"
#include "polish.h"
#include "ransac.h"
#include "tests/line_scene.h"

using namespace tracker::detail;

namespace {

struct Input {
  std::string name;
  std::vector<double> u, evidDist, evidAng;
  double winOld[8], win[8];
  unsigned n, nr, nc;
  double thr, conf, e;
  bool repair;
};

bool readScene(const char* path, Input& in) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  auto read = [f](double* to, size_t count) {
    return std::fread(to, sizeof(double), count, f) == count;
  };
  double head[3];
  bool ok = read(head, 3);
  if (ok) {
    in.n = static_cast<unsigned>(head[0]);
    in.nr = static_cast<unsigned>(head[1]);
    in.nc = static_cast<unsigned>(head[2]);
    in.u.resize(record::kSize * size_t{in.n});
    in.evidDist.resize(size_t{in.nr} * in.nc);
    in.evidAng.resize(in.evidDist.size());
    double tail[4];
    ok = read(in.u.data(), in.u.size()) && read(in.evidDist.data(), in.evidDist.size()) &&
         read(in.evidAng.data(), in.evidAng.size()) && read(in.winOld, 8) && read(in.win, 8) &&
         read(tail, 4);
    in.thr = tail[0];
    in.conf = tail[1];
    in.e = tail[2];
    in.repair = tail[3] > 1e-16;
  }
  std::fclose(f);
  in.name = path;
  return ok;
}

Input synthetic(unsigned n, double outliers, unsigned seed, bool repair) {
  std::srand(seed);
  const scene::Similarity truth = {1.03, 0.08, 4, -6};
  const scene::Scene s = scene::makeScene(n, outliers, truth, repair ? scene::kPi : 0);
  Input in;
  in.name = "synthetic n=" + std::to_string(n) + " outliers=" + std::to_string(outliers) +
            " seed=" + std::to_string(seed) + (repair ? " repair" : "");
  in.u = s.u;
  in.evidDist = s.evidDist;
  in.evidAng = s.evidAng;
  for (int k = 0; k < 8; ++k) {
    in.winOld[k] = s.winOld[k];
    in.win[k] = s.win[k];
  }
  in.n = s.n;
  in.nr = s.nr;
  in.nc = s.nc;
  in.thr = 1.5;
  in.conf = 0.99;
  in.e = truth.scale;
  in.repair = repair;
  return in;
}

void replay(const Input& in, unsigned seed) {
  std::vector<double> u = in.u;
  RansacSettings settings;
  settings.thr = in.thr;
  settings.conf = in.conf;
  settings.repair = in.repair;
  std::srand(seed);
  const RansacResult fit = ransac({u.data(), in.n, in.evidDist.data(), in.evidAng.data(), in.nr,
                                   in.nc, in.winOld, in.win, in.e},
                                  settings);
  std::printf("run %s | seed %u\n", in.name.c_str(), seed);
  std::printf("A");
  for (double a : fit.A) std::printf(" %.17g", a);
  std::printf("\nscore %.17g\ninliers ", fit.score);
  for (unsigned i = 0; i < in.n; ++i) std::putchar(fit.inliers[i] ? '1' : '0');
  std::printf("\nidx");
  for (unsigned i = 0; i < in.n; ++i)
    std::printf(" %.17g", record::at(u.data(), i)[record::kIndex]);
  std::printf("\nd");
  for (double v : fit.distances) std::printf(" %.17g", v);
  std::printf("\n");
}

// polishAffine's minimisation on a ridge of weight along an ellipse (the benchmark's problem when
// jitter is 0), its points carried by a similarity and the start some pixels off.
void polish(unsigned seed, double jitter) {
  std::srand(seed);
  const unsigned rows = 480, cols = 640, N = 500;
  std::vector<double> W(size_t{rows} * cols), u;
  for (unsigned c = 1; c <= cols; ++c)
    for (unsigned r = 1; r <= rows; ++r) {
      const double dx = (c - 320.0) / 200, dy = (r - 240.0) / 150;
      const double off = (std::sqrt(dx * dx + dy * dy) - 1) / 0.02;
      W[(r - 1) + (c - 1) * rows] = std::exp(-off * off / 2);
    }
  const double a = 1.02 * std::cos(0.05), b = 1.02 * std::sin(0.05);
  for (unsigned k = 0; k < N; ++k) {
    const double t = 2 * scene::kPi * k / N;
    const double x = 320 + 200 * std::cos(t) + jitter * scene::uniform(-1, 1);
    const double y = 240 + 150 * std::sin(t) + jitter * scene::uniform(-1, 1);
    u.push_back(a * x - b * y + 6);
    u.push_back(b * x + a * y - 4);
  }
  RefineContext context{W.data(), u.data(), rows, cols, N};
  double start[4] = {1.01 * std::cos(0.06), 1.01 * std::sin(0.06), 8, -5.5};
  if (jitter > 0) {
    start[2] += scene::uniform(-2, 2);
    start[3] += scene::uniform(-2, 2);
  }
  const double step[4] = {0.1, 0.1, 1.0, 1.0};
  double best[4], value;
  int evals = 0, restarts, fault;
  nelmin(refineFitError, 4, start, best, &value, 1e-5, step, 10, 1000, &evals, &restarts, &fault,
         &context);
  std::printf("run polish seed %u jitter %g\nA", seed, jitter);
  for (double v : best) std::printf(" %.17g", v);
  std::printf("\nscore %.17g\nevals %d\n", -value, evals);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Input> inputs;
  const bool recorded = argc > 1 && std::string(argv[1]) == "--recorded";
  for (unsigned n : {12u, 50u, 200u, 1000u})
    for (double outliers : {0.3, 0.6})
      for (unsigned seed : {1u, 2u, 3u})
        if (!recorded) inputs.push_back(synthetic(n, outliers, seed, seed == 3));
  for (int k = recorded ? 2 : 1; k < argc; ++k) {
    Input in;
    if (!readScene(argv[k], in)) {
      std::fprintf(stderr, "cannot read %s\n", argv[k]);
      return 2;
    }
    inputs.push_back(std::move(in));
  }
  for (const Input& in : inputs)
    for (unsigned seed : {11u, 12u, 13u}) replay(in, seed);
  if (recorded) return 0;
  polish(1, 0);
  for (unsigned seed : {2u, 3u, 4u, 5u}) polish(seed, 1.5);
  return 0;
}
