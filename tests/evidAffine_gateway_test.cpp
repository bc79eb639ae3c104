/*
 * Runs the evidAffine gateway through host::Module as a MATLAB caller would and compares its
 * outputs with a synthetic scene whose true map is known. A test builds a Scene, turns it into
 * arrays with inputs(), lists raw pointers to them with args() and passes the list to call();
 * outputs 0 to 4 are A, inliers, d, score and idx. Scene building and unseeded searches share the
 * rand() state, so the order of srand, makeScene and call decides what a test sees.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gateway_test.h"
#include "geometry.h"
#include "line_scene.h"

using namespace tracker::detail;

namespace {

using host::Array;
using host::matrix;
using host::scalar;
using scene::Scene;

const scene::Similarity kTruth = {0.97, -0.12, -5, 7};
// Expected when fewer than nine inputs are given. The nested brackets make verbose and seed
// optional, and seed can only follow verbose.
const char kUsage[] =
    "usage: [A, inliers, d, score, idx] = evidAffine(u, evidDist, evidAng, winOld, win, thr, conf, "
    "expScaleChange, repair[, verbose[, seed]])";

// Built on first use and shared by the tests here, so anything the gateway kept between calls
// would carry over from one test to the next.
const host::Module& module() {
  static host::Module m("evidAffine");
  return m;
}

// The eleven inputs of a call on a scene.
struct Inputs {
  // args() takes raw pointers from these members, so an Inputs must stay alive while a list made
  // from it is in use.
  Array u, evidDist, evidAng, winOld, win, thr, conf, scale, repair, verbose, seed;
};

// u gets one column per record, s.n of them, so a test that removes records must lower s.n as
// well. The seed has no effect unless args() is asked for eleven inputs.
Inputs inputs(const Scene& s, double repair = 0, double verbose = 0, double seed = 7) {
  return {matrix(record::kSize, s.n, s.u),
          matrix(s.nr, s.nc, s.evidDist),
          matrix(s.nr, s.nc, s.evidAng),
          matrix(2, 4, std::vector<double>(s.winOld, s.winOld + 8)),
          matrix(2, 4, std::vector<double>(s.win, s.win + 8)),
          scalar(1.5),
          scalar(0.99),
          scalar(kTruth.scale),
          scalar(repair),
          scalar(verbose),
          scalar(seed)};
}

// Nine is the smallest count the gateway accepts, 10 adds verbose and 11 adds seed; above 11 the
// copy would run past the list. Tests replace entries by position, such as 8 for repair and 10 for
// seed, so the order must stay that of the call.
std::vector<const mxArray*> args(const Inputs& in, int count = 9) {
  const std::vector<const mxArray*> all = {in.u.get(),       in.evidDist.get(), in.evidAng.get(),
                                           in.winOld.get(),  in.win.get(),      in.thr.get(),
                                           in.conf.get(),    in.scale.get(),    in.repair.get(),
                                           in.verbose.get(), in.seed.get()};
  return std::vector<const mxArray*>(all.begin(), all.begin() + count);
}

// Checks escaped for each call but leaves failed to the tests. It uses EXPECT because the ASSERT
// macros return without a value and so do not compile in a function that returns one.
host::Result call(const std::vector<const mxArray*>& in, int nlhs = 5) {
  host::Result r = module().call(in, nlhs);
  EXPECT_FALSE(r.escaped);
  return r;
}

TEST(EvidAffineGateway, EstimatesTheMapAmongOutliers) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    srand(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Scene s = scene::makeScene(80 + 40 * seed, 0.3, kTruth);
    const Inputs in = inputs(s);
    host::Result r = call(args(in));
    ASSERT_FALSE(r.failed) << r.error;
    ASSERT_EQ(r.outputs.size(), 5u);
    EXPECT_EQ(host::dims(r.outputs[0].get()), (std::vector<mwSize>{3, 3}));
    const std::vector<double> A = host::values(r.outputs[0].get());
    EXPECT_LT(scene::cornerError(A.data(), s.truth, s.win), 0.5);

    // The caller's records are untouched.
    EXPECT_EQ(host::values(in.u.get()), s.u);

    // idx is the permutation the sort applied, and the per-record outputs follow it.
    for (int k : {1, 2, 4})
      EXPECT_EQ(host::dims(r.outputs[k].get()), (std::vector<mwSize>{1, s.n}));
    const std::vector<double> inliers = host::values(r.outputs[1].get());
    const std::vector<double> d = host::values(r.outputs[2].get());
    const std::vector<double> idx = host::values(r.outputs[4].get());
    std::vector<double> sorted(idx), ordinals(s.n);
    std::sort(sorted.begin(), sorted.end());
    for (unsigned i = 0; i < s.n; ++i) ordinals[i] = i + 1;
    // ASSERT, because idx is used below to address columns of u: each ordinal from 1 to n has to
    // occur exactly once.
    ASSERT_EQ(sorted, ordinals);
    // Rebuilds the records in the returned order: entry i came from column idx[i], counted from 1,
    // hence the - 1.
    std::vector<double> records(record::kSize * s.n);
    for (unsigned i = 0; i < s.n; ++i) {
      const double* from = record::at(s.u.data(), static_cast<size_t>(idx[i]) - 1);
      std::copy(from, from + record::kSize, record::at(records.data(), i));
    }
    double previous = -1;
    for (unsigned i = 0; i < s.n; ++i) {
      const double* l1 = record::at(records.data(), i) + record::kFirstLine;
      const double th = std::atan2(l1[1], l1[0]);
      // Reduces the angle to a half turn, so a line and the same line with opposite signs share a
      // key: th = -pi/4 gives floor -1 and key 3pi/4. The starting value of previous, -1, lies
      // below that range.
      const double key = th - std::floor(th / scene::kPi) * scene::kPi;
      EXPECT_GE(key, previous);
      previous = key;
    }
    std::vector<double> expect(s.n);
    // Recomputing from the returned A and the reordered records must give d exactly, with no
    // tolerance; another order, or a map changed after d was computed, would show.
    aLineDistSqU(expect.data(), A.data(), records.data(), s.n, s.win, record::kSize, nullptr);
    EXPECT_EQ(d, expect);
    for (unsigned i = 0; i < s.n; ++i) {
      // d holds squared distances, so thr = 1.5 is compared as 2.25, and a distance equal to the
      // threshold counts as an inlier.
      EXPECT_EQ(inliers[i], d[i] <= 1.5 * 1.5 ? 1 : 0) << i;
      // Checked in this direction only, since an outlier may fit the map by chance.
      if (!s.outlier[static_cast<size_t>(idx[i]) - 1]) {
        EXPECT_EQ(inliers[i], 1) << i;
      }
    }
    EXPECT_GT(host::values(r.outputs[3].get())[0], 0.5);
    EXPECT_EQ(r.printed, "");
  }
}

TEST(EvidAffineGateway, NoRecordsGiveTheIdentity) {
  srand(2);
  Scene s = scene::makeScene(0, 0, kTruth);
  const Inputs in = inputs(s);
  host::Result r = call(args(in));
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(host::values(r.outputs[0].get()), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(host::values(r.outputs[3].get()), std::vector<double>{0});
  for (int k : {1, 2, 4}) EXPECT_EQ(host::dims(r.outputs[k].get()), (std::vector<mwSize>{1, 0}));
  EXPECT_EQ(mxIsLogical(r.outputs[1].get()), true);
}

TEST(EvidAffineGateway, CreatesOnlyTheOutputsAskedFor) {
  srand(3);
  const Scene s = scene::makeScene(60, 0.3, kTruth);
  const Inputs in = inputs(s);
  for (int nlhs = 0; nlhs <= 5; ++nlhs) {
    host::Result r = call(args(in), nlhs);
    ASSERT_FALSE(r.failed) << r.error;
    // MATLAB has room for one output even when nlhs is 0, to fill ans, so the map is expected
    // there too.
    ASSERT_EQ(r.outputs.size(), static_cast<size_t>(std::max(nlhs, 1)));
    for (const Array& out : r.outputs) EXPECT_NE(out, nullptr) << nlhs;
    EXPECT_LT(scene::cornerError(host::values(r.outputs[0].get()).data(), s.truth, s.win), 0.5);
  }
}

TEST(EvidAffineGateway, RepairAboveTheLimitIgnoresPolarity) {
  srand(4);
  const Scene s = scene::makeScene(100, 0.3, kTruth, scene::kPi);
  // 1e-17 is positive yet too small to switch repair on, so the second call must still hold the
  // polarity of this scene against it.
  const Inputs repaired = inputs(s, 0.5), strict = inputs(s, 1e-17);
  host::Result r = call(args(repaired));
  ASSERT_FALSE(r.failed) << r.error;
  const double repairedScore = host::values(r.outputs[3].get())[0];
  EXPECT_LT(scene::cornerError(host::values(r.outputs[0].get()).data(), s.truth, s.win), 0.5);
  r = call(args(strict));
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_LT(host::values(r.outputs[3].get())[0], 0.5 * repairedScore);
  // A logical true is the same switch as a number above the limit.
  const Array yes = host::logicals(1, 1, {true});
  std::vector<const mxArray*> flagged = args(repaired);
  flagged[8] = yes.get();
  // Run for its effect on rand() alone: after srand(4) and the same scene the generator is where
  // the first call found it, so the two scores can be compared exactly.
  srand(4);
  scene::makeScene(100, 0.3, kTruth, scene::kPi);
  r = call(flagged);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(host::values(r.outputs[3].get())[0], repairedScore);
}

TEST(EvidAffineGateway, VerboseAboveTheLimitPrintsProgress) {
  srand(5);
  Scene s = scene::makeScene(40, 0.3, kTruth);
  std::fill(s.evidDist.begin(), s.evidDist.end(), 0.0);  // nothing scores: 1000 samples
  std::string expect;
  for (int k = 100; k <= 1000; k += 100) expect += "Sample #" + std::to_string(k) + "...\n";
  // With evidence 0 no sample replaces the identity, which is where the scale change of 1.00 comes
  // from.
  expect += "Line-evid RANSAC found evidence 0.00 in 1000 samples. Scale change is 1.00.\n";
  struct Case {
    int count;
    double verbose;
    bool prints;
  };
  // Nine inputs leave verbose out, so the 1 held by Inputs changes nothing. The limit lies between
  // 1e-17 and 2e-16, so being nonzero is not enough to print.
  for (const Case& c : {Case{9, 1, false}, Case{10, 0, false}, Case{10, 1e-17, false},
                        Case{10, 1, true}, Case{10, 2e-16, true}}) {
    const Inputs in = inputs(s, 0, c.verbose);
    testing::internal::CaptureStdout();
    host::Result r = call(args(in, c.count));
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(printed, c.prints ? expect : "") << c.count << " inputs, verbose " << c.verbose;
    EXPECT_EQ(r.printed, "");
  }
}

TEST(EvidAffineGateway, FewAndDegenerateRecords) {
  for (unsigned n : {2u, 3u}) {
    srand(6 + n);
    Scene s = scene::makeScene(n, 0, kTruth);
    const Inputs good = inputs(s);
    host::Result r = call(args(good));
    ASSERT_FALSE(r.failed) << r.error;
    const std::vector<double> A = host::values(r.outputs[0].get());
    if (n == 2) {  // every triangle repeats a record
      EXPECT_EQ(A, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
      // With no map found the distances are the filler 1e16, not distances under the identity that
      // is returned.
      EXPECT_EQ(host::values(r.outputs[2].get()), std::vector<double>(2, 1e16));
    } else {
      EXPECT_LT(scene::cornerError(A.data(), s.truth, s.win), 0.01);
    }
    // The same records made parallel and duplicate: no hypothesis is finite.
    for (unsigned i = 1; i < n; ++i) {
      std::copy(&s.u[0], &s.u[record::kIndex], record::at(s.u.data(), i));
      // Shifts the third coefficient of the first line by i - 1: record 1 gets 0 and is a
      // duplicate, record 2 gets 1 and is parallel.
      record::at(s.u.data(), i)[record::kFirstLine + 2] += i - 1;
    }
    const Inputs bad = inputs(s);
    r = call(args(bad));
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(host::values(r.outputs[0].get()), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(host::values(r.outputs[3].get()), std::vector<double>{0});
  }
}

// Records with infinite entries are set aside; absurdly large ones make a record a gross outlier
// like any other.
TEST(EvidAffineGateway, InfiniteRecordsAreOutliers) {
  srand(8);
  Scene s = scene::makeScene(120, 0.3, kTruth);
  const double junk[] = {INFINITY, -INFINITY, 1e300, -1e300};
  // Damages 30 of the 120 records, one entry each, stepping through rows and junk values together:
  // 16 get an infinity and 14 a finite 1e300 of either sign.
  for (unsigned i = 0; i < 30; ++i) record::at(s.u.data(), i)[i % record::kCarried] = junk[i % 4];
  const Inputs in = inputs(s);
  host::Result r = call(args(in));
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_LT(scene::cornerError(host::values(r.outputs[0].get()).data(), s.truth, s.win), 0.5);
}

// A record with a value that is not finite in its lines or point takes no part in the search and
// comes back after the others: not an inlier, at a distance that is not a number, with its idx.
TEST(EvidAffineGateway, NotFiniteRecordsComeBackLast) {
  srand(9);
  const Scene s = scene::makeScene(60, 0.3, kTruth);
  // The same scene without columns 6 and 41, which then become bad.
  Scene without = s;
  // The later column goes first; erasing column 6 before it would shift column 41 to 40 and the
  // wrong record would be removed.
  without.u.erase(without.u.begin() + record::kSize * 40, without.u.begin() + record::kSize * 41);
  without.u.erase(without.u.begin() + record::kSize * 5, without.u.begin() + record::kSize * 6);
  without.n = 58;
  const Inputs withoutIn = inputs(without);
  // Eleven inputs include the fixed seed, so this search and those below draw the same samples
  // from the 58 good records and can be compared exactly.
  host::Result want = call(args(withoutIn, 11));
  ASSERT_FALSE(want.failed) << want.error;
  for (unsigned row = 0; row < record::kCarried; ++row) {
    Scene bad = s;
    // Each carried row is spoiled in turn: NaN in column 6, and an infinity four rows further on,
    // wrapping round, in column 41. The infinity is positive for odd rows and negative for even
    // ones.
    record::at(bad.u.data(), 5)[row] = NAN;
    record::at(bad.u.data(), 40)[(row + 4) % record::kCarried] = row % 2 ? INFINITY : -INFINITY;
    const Inputs in = inputs(bad);
    host::Result r = call(args(in, 11));
    ASSERT_FALSE(r.failed) << r.error;
    for (int k : {0, 3})
      EXPECT_EQ(host::values(r.outputs[k].get()), host::values(want.outputs[k].get())) << row;
    const std::vector<double> inliers = host::values(r.outputs[1].get());
    const std::vector<double> d = host::values(r.outputs[2].get());
    const std::vector<double> idx = host::values(r.outputs[4].get());
    const std::vector<double> wantInliers = host::values(want.outputs[1].get());
    const std::vector<double> wantD = host::values(want.outputs[2].get());
    EXPECT_EQ(std::vector<double>(inliers.begin(), inliers.begin() + 58), wantInliers) << row;
    EXPECT_EQ(std::vector<double>(d.begin(), d.begin() + 58), wantD) << row;
    // idx must follow the record, not its place in the call: the record of column 7 stands in
    // column 6 of the reduced input, yet both calls have to report the same number for it.
    EXPECT_EQ(std::vector<double>(idx.begin(), idx.begin() + 58),
              host::values(want.outputs[4].get()))
        << row;
    EXPECT_EQ(std::vector<double>(idx.end() - 2, idx.end()), (std::vector<double>{6, 41})) << row;
    for (unsigned i = 58; i < 60; ++i) {
      EXPECT_EQ(inliers[i], 0) << row;
      EXPECT_TRUE(std::isnan(d[i])) << row;
    }
  }
  EXPECT_LT(scene::cornerError(host::values(want.outputs[0].get()).data(), s.truth, s.win), 0.5);
}

// A seeded call repeats exactly and leaves the process's rand() alone; on glibc it is the
// unseeded call made right after srand of the seed. An empty seed is no seed.
TEST(EvidAffineGateway, SeedRepeatsTheCall) {
  srand(10);
  const Scene s = scene::makeScene(80, 0.3, kTruth);
  const Array none = matrix(0, 0), asUint = host::uint32s(1, 1, {4000000000u});
  const Inputs in = inputs(s, 0, 0, 4000000000.0);
  srand(11);
  const int next = rand();
  srand(11);
  const host::Result a = call(args(in, 11)), b = call(args(in, 11));
  // next is the first number after srand(11), so the two seeded calls in between must neither
  // reseed the generator nor advance it.
  EXPECT_EQ(rand(), next);
  std::vector<const mxArray*> typed = args(in, 11);
  typed[10] = asUint.get();
  const host::Result c = call(typed);
  for (const host::Result* r : {&a, &b, &c}) ASSERT_FALSE(r->failed) << r->error;
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(host::values(a.outputs[k].get()), host::values(b.outputs[k].get())) << k;
    EXPECT_EQ(host::values(a.outputs[k].get()), host::values(c.outputs[k].get())) << k;
  }
  EXPECT_LT(scene::cornerError(host::values(a.outputs[0].get()).data(), s.truth, s.win), 0.5);
#ifdef __GLIBC__
  srand(4000000000u);
  const host::Result unseeded = call(args(in, 10));
  ASSERT_FALSE(unseeded.failed) << unseeded.error;
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(host::values(unseeded.outputs[k].get()), host::values(a.outputs[k].get())) << k;
#endif
  std::vector<const mxArray*> empty = args(in, 11);
  empty[10] = none.get();
  srand(12);
  const int first = rand();
  std::vector<std::vector<double>> maps;
  std::vector<int> after;
  for (const std::vector<const mxArray*>& v : {args(in, 10), empty}) {
    srand(12);
    const host::Result r = call(v);
    ASSERT_FALSE(r.failed) << r.error;
    maps.push_back(host::values(r.outputs[0].get()));
    after.push_back(rand());
  }
  // Equal follow-up numbers show that both searches left the generator in the same state; one
  // unlike first shows that they drew from it.
  EXPECT_EQ(maps[0], maps[1]);
  EXPECT_EQ(after[0], after[1]);
  EXPECT_NE(after[0], first) << "an unseeded search draws from rand()";
}

TEST(EvidAffineGateway, Messages) {
  srand(7);
  const Scene s = scene::makeScene(20, 0.3, kTruth);
  const Inputs in = inputs(s);
  // These arrays are named because cases stores only raw pointers to them, so they must live until
  // expectMessages is done.
  const Array twelve = matrix(record::kSize - 1, 20), single = host::singles(record::kSize, 20),
              complex = host::complexMatrix(record::kSize, 20);
  const Array chars = host::text("evidence"), empty = matrix(0, 5), wide = matrix(s.nr, s.nc + 1);
  const Array seven = matrix(1, 7), nine = matrix(3, 3), pair = matrix(1, 2), none = matrix(0, 0);
  const Array one = scalar(1), zero = scalar(0), nan = scalar(NAN);
  // big is one above the largest seed, 4294967295. The empty char and empty single arrays are
  // refused, although SeedRepeatsTheCall has an empty double accepted as no seed.
  const Array half = scalar(2.5), minus = scalar(-1), big = scalar(4294967296.0),
              inf = scalar(INFINITY), yes = host::logicals(1, 1, {true}), blank = host::text(""),
              imaginary = host::complexMatrix(1, 1), emptySingle = host::singles(0, 0);
  const std::string kSeed = "seed must be a whole number from 0 to 4294967295";
  // Replaces one entry of an otherwise valid list of eleven, so the message can only be due to
  // that input.
  auto with = [&](int k, const mxArray* a) {
    std::vector<const mxArray*> v = args(in, 11);
    v[k] = a;
    return v;
  };
  const std::vector<MessageCase> cases = {
      {{}, kUsage},
      {args(in, 8), kUsage},
      {with(9, pair.get()), "verbose must be a real double or logical scalar"},
      {with(0, twelve.get()), "Invalid size of input \"U\" matrix!"},
      {with(0, none.get()), "Invalid size of input \"U\" matrix!"},
      {with(0, single.get()), "u must be a real double array (it is single)"},
      {with(0, complex.get()), "u must be a real double array (it is complex double)"},
      {with(1, chars.get()), "evidDist must be a real double array (it is char)"},
      {with(1, empty.get()), "evidDist must have at least one row and one column"},
      {with(2, single.get()), "evidAng must be a real double array (it is single)"},
      {with(2, wide.get()), "evidAng must have the size of evidDist (200 x 200)"},
      {with(3, seven.get()), "winOld must hold 8 doubles (it holds 7)"},
      {with(4, nine.get()), "win must hold 8 doubles (it holds 9)"},
      {with(4, chars.get()), "win must be a real double array (it is char)"},
      {with(5, pair.get()), "thr must be a real double scalar"},
      {with(6, one.get()), "conf must lie strictly between 0 and 1"},
      {with(6, zero.get()), "conf must lie strictly between 0 and 1"},
      {with(6, nan.get()), "conf must lie strictly between 0 and 1"},
      {with(6, none.get()), "conf must be a real double scalar"},
      {with(7, chars.get()), "expScaleChange must be a real double scalar"},
      {with(8, chars.get()), "repair must be a real double or logical scalar"},
      {with(5, nan.get()), "thr must be a number (it is nan)"},
      {with(7, nan.get()), "expScaleChange must be a number (it is nan)"},
      {with(10, chars.get()), kSeed},
      {with(10, pair.get()), kSeed},
      {with(10, imaginary.get()), kSeed},
      {with(10, yes.get()), kSeed},
      {with(10, blank.get()), kSeed},
      {with(10, nan.get()), kSeed},
      {with(10, inf.get()), kSeed},
      {with(10, half.get()), kSeed},
      {with(10, minus.get()), kSeed},
      {with(10, big.get()), kSeed},
      {with(10, emptySingle.get()), kSeed},
  };
  expectMessages(module(), cases, 5);
}

}  // namespace
