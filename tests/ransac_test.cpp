/*
 * Runs the whole search on made-up scenes with a known similarity and compares the map, flags,
 * distances, score and printed progress with what the scene allows. run() works on a copy of the
 * scene and gathers the results in an Outcome, which the tests read directly or hand to
 * checkProgress. Scenes draw from rand(), and so does a search without a source of its own, so the
 * order of seeding, building and running matters. The last tests call the local optimisation and
 * the repeated refit on their own, on records they sort first.
 */
#include "ransac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "geometry.h"
#include "line_scene.h"
#include "ransacTools.h"

using namespace tracker::detail;

namespace {

using scene::Scene;
using scene::Similarity;

// The scale comes first, then the angle and the shift.
const Similarity kTruth = {1.03, 0.08, 4, -6};
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kThr = 1.5;

// Holds its own copies, so two searches can be compared after their scenes are gone. The score
// starts at -1, which no test expects from a search.
struct Outcome {
  double A[9];
  std::vector<char> inliers;
  std::vector<double> d;
  double score = -1;
  unsigned samples = 0, optimisations = 0;
  std::vector<double> u;  // the records as the driver left them
  std::string printed;
};

// Takes a reference because the problem points into the scene: a scene passed by value here would
// be gone before the problem was used. The expected scale change defaults to the true one, so the
// right map loses nothing to the scale term.
LineProblem problemOf(Scene& s, double expScaleChange = kTruth.scale) {
  return {s.u.data(), s.n,   s.evidDist.data(), s.evidAng.data(), s.nr, s.nc,
          s.winOld,   s.win, expScaleChange};
}

// With a null rng the search draws from rand(), so its outcome then depends on the last srand()
// and on the draws made since.
RansacSettings settingsOf(double conf, bool repair, bool verbose, RandomSource* rng) {
  RansacSettings settings;
  settings.thr = kThr;
  settings.conf = conf;
  settings.verbose = verbose;
  settings.repair = repair;
  settings.rng = rng;
  return settings;
}

Outcome run(const Scene& s, bool verbose, double conf = 0.99, bool repair = false,
            RandomSource* rng = nullptr) {
  Outcome o;
  // The search reorders the records in place. Working on a copy lets a test run the same scene
  // again and compare the order before and after.
  Scene copy = s;
  // Standard output is captured only around the search, and each capture must be ended by the
  // matching call below before another begins.
  testing::internal::CaptureStdout();
  const RansacResult fit = ransac(problemOf(copy), settingsOf(conf, repair, verbose, rng));
  o.printed = testing::internal::GetCapturedStdout();
  std::copy(fit.A.begin(), fit.A.end(), o.A);
  o.inliers.assign(fit.inliers.begin(), fit.inliers.end());
  o.d = fit.distances;
  o.score = fit.score;
  o.samples = fit.samples;
  o.optimisations = fit.optimisations;
  // Taken from the copy after the search, so this is the order that the flags and distances refer
  // to.
  o.u = copy.u;
  return o;
}

// The angle of the first line's normal brought into 0 to pi, computed without compareAngle so that
// the sort is checked independently.
double key(const double* r) {
  const double th = std::atan2(r[1], r[0]);
  return th - std::floor(th / scene::kPi) * scene::kPi;
}

// A final newline does not produce an empty last entry, so back() is the last printed line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Every rule the progress lines let us check: the trigger level of the local optimisation only
// rises and beats half the best score, the sample limit never exceeds 1000 and the search ends at
// the first sample that reaches it; the counts of the result are those of the lines.
void checkProgress(const Outcome& o, unsigned n) {
  double trigger = 0, best = 0;
  // The limit starts at 1000, which is also the number of samples reported if no maximum is ever
  // printed.
  unsigned lastMax = 0, limit = 1000, reported = 0, lastInliers = 0, optimisations = 0;
  for (const std::string& l : lines(o.printed)) {
    double sc, lo, scale;
    unsigned s, inl, end;
    // sscanf counts converted values and not matched text, so this branch takes any line that
    // starts with a number. The other kinds of line start with a letter.
    if (std::sscanf(l.c_str(), "%lf: Going into LO!", &sc) == 1) {
      EXPECT_GE(sc, trigger) << l;  // printed to two decimals
      // The slack of 0.01 allows for both scores having been rounded to two decimals; in the next
      // branch 0.005 does the same.
      EXPECT_GE(sc + 0.01, 0.5 * std::max(best, sc)) << l;
      trigger = sc;
      ++optimisations;
    } else if (std::sscanf(l.c_str(), "LO helped - from %lf to %lf.", &sc, &lo) == 2) {
      EXPECT_GT(lo, sc - 0.005) << l;
    } else if (std::sscanf(l.c_str(),
                           "New maximum (%lf) from sample #%u, %u inliers, end is coming at #%u.",
                           &sc, &s, &inl, &end) == 4) {
      EXPECT_GE(sc, best) << l;
      // Sample numbers must strictly rise, so one sample reports at most one new maximum.
      EXPECT_GT(s, lastMax) << l;
      EXPECT_LE(end, 1000u) << l;
      EXPECT_LE(inl, n) << l;
      best = sc;
      lastMax = s;
      // A later maximum replaces the limit, so after the loop this is the value that was in force
      // when the search ended.
      limit = end;
      lastInliers = inl;
    } else if (std::sscanf(
                   l.c_str(),
                   "Line-evid RANSAC found evidence %lf in %u samples. Scale change is %lf.", &sc,
                   &reported, &scale) == 3) {
      // The exact score is rounded the way the line prints it and read back, so both sides of the
      // comparison carry the same rounding.
      char expect[32];
      std::snprintf(expect, sizeof expect, "%.2f", o.score);
      EXPECT_EQ(std::stod(expect), sc);
    } else {
      // A line of no known kind ends up here and fails, so new progress messages need a branch of
      // their own above.
      ASSERT_EQ(std::sscanf(l.c_str(), "Sample #%u...", &s), 1) << l;
      EXPECT_EQ(s % 100, 0u);
    }
  }
  // If the last maximum came at sample 12 with its end at 36, then 36 samples are reported; if it
  // came at sample 1 with its end at 0, then 1. Without a maximum the result is 1000.
  EXPECT_EQ(reported, std::max(lastMax, limit));
  EXPECT_LE(reported, 1000u);
  EXPECT_EQ(o.samples, reported);
  EXPECT_EQ(o.optimisations, optimisations);
  EXPECT_EQ(lastInliers, static_cast<unsigned>(std::count(o.inliers.begin(), o.inliers.end(), 1)));
}

// An empty scene ends before any progress is printed, even when verbose.
TEST(Ransac, NoRecordsGiveTheIdentity) {
  const Scene s = scene::makeScene(0, 0, kTruth);
  const Outcome o = run(s, true);
  EXPECT_TRUE(std::equal(o.A, o.A + 9, kIdentity));
  EXPECT_EQ(o.score, 0);
  EXPECT_EQ(o.printed, "");
}

TEST(Ransac, OneRecordIsNeitherSortedNorAnInlier) {
  srand(3);
  const Scene s = scene::makeScene(1, 0, kTruth);
  const Outcome o = run(s, false);
  EXPECT_TRUE(std::equal(o.A, o.A + 9, kIdentity));
  EXPECT_EQ(o.score, 0);
  EXPECT_EQ(o.inliers[0], 0);
  // 1e16 is the distance every record keeps when no map was accepted. It lies far above the
  // squared threshold, so no record is flagged.
  EXPECT_EQ(o.d[0], 1e16);
  EXPECT_EQ(o.u, s.u);
}

TEST(Ransac, WithoutEvidenceTheSearchRunsToTheLimit) {
  srand(5);
  Scene s = scene::makeScene(40, 0.3, kTruth);
  // With no evidence every finite hypothesis scores 0, which does not beat the starting best of 0,
  // so none is kept and the limit stays at 1000.
  std::fill(s.evidDist.begin(), s.evidDist.end(), 0.0);
  const Outcome o = run(s, true);
  EXPECT_TRUE(std::equal(o.A, o.A + 9, kIdentity));
  EXPECT_EQ(o.score, 0);
  for (unsigned i = 0; i < s.n; ++i) {
    EXPECT_EQ(o.inliers[i], 0);
    EXPECT_EQ(o.d[i], 1e16);
  }
  std::string expect;
  // One line for every hundredth sample, ten in all, and then the summary for the identity, whose
  // scale change is 1.00.
  for (int k = 100; k <= 1000; k += 100) expect += "Sample #" + std::to_string(k) + "...\n";
  expect += "Line-evid RANSAC found evidence 0.00 in 1000 samples. Scale change is 1.00.\n";
  EXPECT_EQ(o.printed, expect);
}

TEST(Ransac, QuietUnlessVerbose) {
  srand(6);
  const Scene s = scene::makeScene(40, 0.3, kTruth);
  EXPECT_EQ(run(s, false).printed, "");
  EXPECT_NE(run(s, true).printed, "");
}

// With all 30 records as inliers no further samples are needed, so the end is put at #0 and the
// search stops after the sample it is on.
TEST(Ransac, EndsAtTheFirstMapThatExplainsEveryRecord) {
  srand(8);
  const Scene s = scene::makeScene(30, 0, kTruth);
  const Outcome o = run(s, true);
  const std::vector<std::string> printed = lines(o.printed);
  // The line before the last is read below, so fewer than two lines must end the test here.
  ASSERT_GE(printed.size(), 2u);
  EXPECT_NE(printed[printed.size() - 2].find("from sample #1, 30 inliers, end is coming at #0."),
            std::string::npos)
      << o.printed;
  EXPECT_EQ(printed.back().find("Line-evid RANSAC found evidence"), 0u);
  EXPECT_NE(printed.back().find(" in 1 samples."), std::string::npos) << o.printed;
  EXPECT_LT(scene::cornerError(o.A, s.truth, s.win), 0.01);
}

// The estimator's properties on scenes with 30% gross outliers.
TEST(Ransac, FindsTheSimilarityAmongOutliers) {
  // Scenes of 70 to 140 records, each from its own seed.
  for (unsigned seed = 1; seed <= 8; ++seed) {
    srand(seed);
    const Scene s = scene::makeScene(60 + 10 * seed, 0.3, kTruth);
    const Outcome o = run(s, true);
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_LT(scene::cornerError(o.A, s.truth, s.win), 0.5);
    EXPECT_GT(o.score, 0.5);
    checkProgress(o, s.n);

    // Sorted in place, every record kept.
    for (unsigned i = 1; i < s.n; ++i)
      EXPECT_LE(key(record::at(o.u.data(), i - 1)), key(record::at(o.u.data(), i)));
    // The values of all records are pooled and sorted, which removes the effect of the new order:
    // nothing may be lost, added or altered.
    std::vector<double> before = s.u, after = o.u;
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);

    // Distances and flags of the returned map, in sorted order.
    std::vector<double> d(s.n);
    aLineDistSqU(d.data(), o.A, o.u.data(), s.n, s.win, record::kSize, nullptr);
    // Compared exactly, so the returned distances must belong to the returned map and not to an
    // earlier hypothesis.
    EXPECT_EQ(d, o.d);
    unsigned caught = 0, inliers = 0;
    for (unsigned i = 0; i < s.n; ++i) {
      EXPECT_EQ(o.inliers[i] != 0, o.d[i] <= kThr * kThr) << i;
      // The index counts from 1 and gives the record's place before sorting, which is how the
      // scene's outlier list is arranged.
      const unsigned column = static_cast<unsigned>(record::at(o.u.data(), i)[record::kIndex]) - 1;
      if (!s.outlier[column]) {
        ++inliers;
        caught += o.inliers[i];
      }
    }
    // Every true inlier must be flagged. An outlier that happens to fit the map may be flagged as
    // well; that is not checked.
    EXPECT_EQ(caught, inliers);
  }
}

TEST(Ransac, NeverDrawsMoreThanAThousandSamples) {
  // So few inliers that the confidence alone would ask for thousands of samples.
  srand(9);
  // With about 15 good records in 100 the chance of a good triple is 15 * 14 * 13 / 970200, or
  // 0.0028, so a confidence of 0.999 would ask for roughly 2450 samples.
  const Scene s = scene::makeScene(100, 0.85, kTruth);
  const Outcome o = run(s, true, 0.999);
  checkProgress(o, s.n);
  EXPECT_NE(o.printed.find(" in 1000 samples."), std::string::npos) << o.printed;
}

// A triangle needs three different lines, so two records cannot yield a usable one; the search
// still runs its 1000 samples and returns the starting values.
TEST(Ransac, TwoRecordsNeverMakeAHypothesis) {
  srand(11);
  const Scene s = scene::makeScene(2, 0, kTruth);
  const Outcome o = run(s, true);
  EXPECT_TRUE(std::equal(o.A, o.A + 9, kIdentity));
  EXPECT_EQ(o.score, 0);
  EXPECT_EQ(o.inliers, std::vector<char>(2, 0));
  EXPECT_EQ(o.d, std::vector<double>(2, 1e16));
  EXPECT_NE(o.printed.find("in 1000 samples"), std::string::npos);
}

TEST(Ransac, ThreeRecordsMakeOneTriangle) {
  srand(12);
  const Scene s = scene::makeScene(3, 0, kTruth);
  const Outcome o = run(s, false);
  EXPECT_LT(scene::cornerError(o.A, s.truth, s.win), 0.01);
  // With only three records the one possible triangle must explain them all.
  EXPECT_EQ(o.inliers, std::vector<char>(3, 1));
}

// Duplicated and parallel records make triangles that are not finite; they must pass as
// not-a-number and never be kept.
TEST(Ransac, ParallelAndDuplicateRecordsAreHarmless) {
  for (unsigned n : {2u, 3u, 4u, 40u}) {
    srand(20 + n);
    Scene s = scene::makeScene(n, 0, kTruth);
    // Every record a copy of the first, or a parallel shift of it.
    for (unsigned i = 1; i < n; ++i) {
      double* r = record::at(s.u.data(), i);
      // Copies everything before the index, so each record keeps its own identity while its lines
      // and point equal those of the first.
      std::copy(&s.u[0], &s.u[record::kIndex], r);
      // Odd records have both lines shifted by i, which keeps them parallel to the first record's
      // lines; even ones stay exact duplicates.
      if (i % 2) {
        r[2] += i;
        r[5] += i;
      }
    }
    const Outcome o = run(s, false);
    SCOPED_TRACE("n = " + std::to_string(n));
    EXPECT_TRUE(std::equal(o.A, o.A + 9, kIdentity));
    EXPECT_EQ(o.score, 0);
  }
  // Mixed in among good records they cost samples but not the result.
  srand(30);
  Scene s = scene::makeScene(60, 0.3, kTruth);
  // Records 1, 3, ..., 19 become copies of their left neighbours. After that, records 20 to 29 get
  // the normal of record 0 in their first line only, which makes those first lines parallel.
  for (unsigned i = 0; i < 20; i += 2)
    std::copy(record::at(s.u.data(), i), record::at(s.u.data(), i) + record::kIndex,
              record::at(s.u.data(), i + 1));
  for (unsigned i = 20; i < 30; ++i) {
    record::at(s.u.data(), i)[record::kFirstLine] = s.u[0];
    record::at(s.u.data(), i)[record::kFirstLine + 1] = s.u[1];
  }
  const Outcome o = run(s, false);
  // Only finite results are asked of this mixture; the altered first lines no longer match their
  // second lines.
  EXPECT_TRUE(std::isfinite(o.score));
  for (double v : o.A) EXPECT_TRUE(std::isfinite(v));
}

// With edges a half turn away from the lines, the plain direction weight is close to 0 even under
// the true map, while repair gives full weight. Hence the strict score must stay below half of the
// repaired one.
TEST(Ransac, RepairIgnoresEdgePolarity) {
  srand(40);
  const Scene s = scene::makeScene(80, 0.3, kTruth, scene::kPi);
  const Outcome fixed = run(s, false, 0.99, true);
  EXPECT_LT(scene::cornerError(fixed.A, s.truth, s.win), 0.5);
  const Outcome strict = run(s, false, 0.99, false);
  EXPECT_LT(strict.score, 0.5 * fixed.score);
}

// Everything a search hands back, compared bit for bit.
void expectSameOutcome(const Outcome& a, const Outcome& b) {
  // Bytes are compared so that not-a-number counts as equal to itself and a zero of the other sign
  // counts as different.
  EXPECT_EQ(std::memcmp(a.A, b.A, sizeof a.A), 0);
  EXPECT_EQ(std::memcmp(&a.score, &b.score, sizeof a.score), 0);
  EXPECT_EQ(a.inliers, b.inliers);
  // Stops here if the lengths differ, since the byte comparison that follows would read past the
  // shorter vector.
  ASSERT_EQ(a.d.size(), b.d.size());
  EXPECT_EQ(std::memcmp(a.d.data(), b.d.data(), a.d.size() * sizeof(double)), 0);
  EXPECT_EQ(a.u, b.u);
  EXPECT_EQ(a.printed, b.printed);
}

// A seed fixes the whole search, local optimisations included, without touching rand().
TEST(Ransac, SameSeedSameSearch) {
  for (uint32_t seed : {0u, 7u, 4294967295u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    srand(50);
    const Scene s = scene::makeScene(90, 0.3, kTruth);
    // Records what rand() gives next from this state and then restores the state. If the seeded
    // search took even one draw from rand(), the check after the run would see a different value.
    srand(51);
    const int next = std::rand();
    srand(51);
    // Two sources are needed because a run moves its source on; reusing the first would start the
    // second search in the middle of the stream.
    RandomSource first(seed), second(seed);
    const Outcome a = run(s, true, 0.99, false, &first);
    EXPECT_EQ(std::rand(), next);
    const Outcome b = run(s, true, 0.99, false, &second);
    expectSameOutcome(a, b);
    // Makes sure that a local optimisation took place, so its draws are covered by the comparison
    // too.
    EXPECT_NE(a.printed.find("Going into LO!"), std::string::npos);
    EXPECT_LT(scene::cornerError(a.A, s.truth, s.win), 0.5);
  }
}

#ifdef __GLIBC__
TEST(Ransac, SeededSearchIsTheUnseededOneAfterSrand) {
  for (uint32_t seed : {1u, 99u, 3000000000u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    srand(60);
    const Scene s = scene::makeScene(70, 0.3, kTruth);
    // Seeding comes after the scene is built, so the search starts at the first value of the
    // stream, just as a fresh RandomSource(seed) does.
    srand(seed);
    const Outcome unseeded = run(s, true);
    RandomSource rng(seed);
    expectSameOutcome(run(s, true, 0.99, false, &rng), unseeded);
  }
}
#endif

// Records with a value that is not finite in their lines or point take no part: the search on
// the rest is the search without them, and they come back last, unflagged, at not-a-number.
TEST(Ransac, NotFiniteRecordsTakeNoPart) {
  const double bad[] = {NAN, INFINITY, -INFINITY};
  // The counts below three check that added bad records do not help to make a triangle; with n = 0
  // there are bad records only.
  for (unsigned n : {0u, 1u, 2u, 3u, 80u}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    srand(70 + n);
    const Scene clean = scene::makeScene(n, 0.3, kTruth);
    // Three bad records before every twentieth good one and three at the end.
    Scene dirty = clean;
    dirty.u.clear();
    std::vector<double> aside;
    unsigned added = 0;
    auto addBad = [&] {
      for (int k = 0; k < 3; ++k, ++added) {
        std::vector<double> r(record::kSize, 1.0);
        // Steps of four through nine positions visit 0, 4, 8, 3, 7, 2, 6, 1, 5, so nine bad
        // records in a row cover every value of the lines and the point. The kind of value changes
        // with each record.
        r[(added * 4) % record::kCarried] = bad[added % 3];
        // Indices from 1000 up keep the bad records apart from the good ones and from each other.
        r[record::kIndex] = 1000 + added;
        dirty.u.insert(dirty.u.end(), r.begin(), r.end());
        aside.insert(aside.end(), r.begin(), r.end());
      }
    };
    for (unsigned i = 0; i < n; ++i) {
      if (i % 20 == 0) addBad();
      const double* r = record::at(clean.u.data(), i);
      dirty.u.insert(dirty.u.end(), r, r + record::kSize);
    }
    addBad();
    // The record count is stored separately from the values, so it has to be brought up to date by
    // hand.
    dirty.n = n + added;
    // Equal seeds give both searches the same draws. Any difference must then come from the bad
    // records, for example from counting them when corners are drawn.
    RandomSource a(11), b(11);
    const Outcome want = run(clean, true, 0.99, false, &a);
    const Outcome got = run(dirty, true, 0.99, false, &b);
    EXPECT_EQ(std::memcmp(got.A, want.A, sizeof got.A), 0);
    EXPECT_EQ(got.score, want.score);
    EXPECT_EQ(got.printed, want.printed);
    // Only the first n entries are compared, since the other result also holds the records set
    // aside.
    EXPECT_TRUE(std::equal(want.inliers.begin(), want.inliers.end(), got.inliers.begin()));
    EXPECT_TRUE(std::equal(want.d.begin(), want.d.end(), got.d.begin()));
    EXPECT_TRUE(std::equal(want.u.begin(), want.u.end(), got.u.begin()));
    for (unsigned i = n; i < dirty.n; ++i) {
      EXPECT_EQ(got.inliers[i], 0) << i;
      EXPECT_TRUE(std::isnan(got.d[i])) << i;
    }
    // The records set aside must follow in the order in which they were added, byte for byte, as
    // they contain not-a-number.
    EXPECT_EQ(std::memcmp(record::at(got.u.data(), n), aside.data(), aside.size() * sizeof(double)),
              0);
    if (n < 3) {
      EXPECT_TRUE(std::equal(got.A, got.A + 9, kIdentity));
    }
  }
}

// ---- local optimisation

// The helpers below read the records only; each works on its own copy of the scene.
double scoreOf(Scene s, const double* A) { return evidenceScore(A, problemOf(s), false); }

std::vector<double> distancesOf(const Scene& s, const double* A) {
  std::vector<double> d(s.n);
  aLineDistSqU(d.data(), A, s.u.data(), s.n, s.win, record::kSize, nullptr);
  return d;
}

double optimiseLocally(Scene s, double* A, std::vector<double>& d, double t) {
  // The optimisation works in space the caller provides, sized here at 24 doubles per record.
  std::vector<double> work(24 * s.n);
  return localOptimisation(A, d.data(), problemOf(s), t, settingsOf(0.99, false, false, nullptr),
                           work.data());
}

// The distances are passed by reference because the refit may overwrite them, and the tests look
// at what it leaves there.
double refine(Scene s, double* A, std::vector<double>& d, double tLo, double tHi) {
  std::vector<double> work(24 * s.n);
  return iterativeLSq(A, d.data(), problemOf(s), tLo, tHi, 2,
                      settingsOf(0.99, false, false, nullptr), work.data());
}

// The driver normally sorts before optimising. These tests skip the driver, so the records are put
// in angular order here.
Scene sortedScene(unsigned n, double outliers) {
  Scene s = scene::makeScene(n, outliers, kTruth);
  std::qsort(s.u.data(), n, record::kSize * sizeof(double), compareAngle);
  return s;
}

// Stays close enough to the truth for its inliers to be useful: one percent on the diagonal and a
// shift off by (0.8, -0.6), a distance of 1.
void perturbed(double* A, const double* truth) {
  std::copy(truth, truth + 9, A);
  A[0] *= 1.01;
  A[4] *= 1.01;
  A[6] += 0.8;
  A[7] -= 0.6;
}

TEST(LocalOptimisation, ASmallPoolGivesNothing) {
  srand(50);
  const Scene s = sortedScene(30, 0);
  for (unsigned pool : {0u, 3u}) {
    std::vector<double> d(s.n, 100.0);
    for (unsigned i = 0; i < pool; ++i) d[5 * i] = 1.9;  // within 2t for t = 1
    // Starts with values unlike the identity, so the check below shows that the identity is
    // written and A is not merely left alone.
    double A[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_EQ(optimiseLocally(s, A, d, 1.0), 0);
    EXPECT_TRUE(std::equal(A, A + 9, kIdentity));
  }
  // Comparisons with not-a-number are false, so no record enters the pool and the result is that
  // of an empty one.
  std::vector<double> d(s.n, NAN);  // distances of a hypothesis that is not finite
  double A[9];
  EXPECT_EQ(optimiseLocally(s, A, d, 1.0), 0);
  EXPECT_TRUE(std::equal(A, A + 9, kIdentity));
}

TEST(LocalOptimisation, ReturnsTheScoreOfTheMapItWrites) {
  for (unsigned seed = 51; seed < 56; ++seed) {
    srand(seed);
    const Scene s = sortedScene(50 + 20 * (seed - 51), 0.3);  // pools of about 4 to 100
    double start[9];
    perturbed(start, s.truth);
    std::vector<double> d = distancesOf(s, start);
    double A[9];
    // The optimisation takes the squared threshold, 2.25, to match the squared distances in d.
    const double best = optimiseLocally(s, A, d, kThr * kThr);
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Exact equality shows that the score and the map returned belong together, not to two
    // different candidates.
    EXPECT_EQ(best, scoreOf(s, A));
    EXPECT_GE(best, scoreOf(s, start));
    EXPECT_LT(scene::cornerError(A, s.truth, s.win), 0.5);
  }
}

TEST(IterativeLSq, ASingleInlierChangesNothing) {
  srand(60);
  const Scene s = sortedScene(30, 0);
  double A[9];
  perturbed(A, s.truth);
  const std::vector<double> before(A, A + 9);
  std::vector<double> d(s.n, 50.0);
  // The only distance within either threshold. One record cannot determine a map, so neither A nor
  // d may change.
  d[7] = 0.5;
  const std::vector<double> dBefore = d;
  EXPECT_EQ(refine(s, A, d, 1.0, 2.0), scoreOf(s, A));
  EXPECT_EQ(std::vector<double>(A, A + 9), before);
  EXPECT_EQ(d, dBefore);
}

TEST(IterativeLSq, KeepsOnlyABetterRefit) {
  srand(61);
  const Scene s = sortedScene(60, 0.3);
  double A[9];
  perturbed(A, s.truth);
  const double before = scoreOf(s, A);
  std::vector<double> d = distancesOf(s, A);
  const double t = 4.0;
  // The thresholds are squared distances of 2 and 4, and A and d are updated in place.
  const double best = refine(s, A, d, 0.5 * t, t);
  EXPECT_GT(best, before);
  EXPECT_EQ(best, scoreOf(s, A));
  EXPECT_LT(scene::cornerError(A, s.truth, s.win), 0.1);

  // Without evidence no refit scores better: A stays, though d holds the last refit's distances.
  Scene dark = s;
  std::fill(dark.evidDist.begin(), dark.evidDist.end(), 0.0);
  perturbed(A, s.truth);
  const std::vector<double> start(A, A + 9);
  d = distancesOf(dark, A);
  const std::vector<double> dStart = d;
  EXPECT_EQ(refine(dark, A, d, 0.5 * t, t), 0);
  EXPECT_EQ(std::vector<double>(A, A + 9), start);
  // A caller must therefore not take d to describe A after a refit that was not kept.
  EXPECT_NE(d, dStart);
}

TEST(IterativeLSq, DegenerateRefitsAreRejected) {
  // A truth whose scale makes every refit's determinant fall below 0.01.
  srand(62);
  // The determinant of a similarity is its squared scale, here 0.05 * 0.05 = 0.0025.
  Scene s = scene::makeScene(30, 0, {0.05, 0.2, 90, 90});
  std::qsort(s.u.data(), s.n, record::kSize * sizeof(double), compareAngle);
  double A[9];
  scene::similarity(A, {0.06, 0.2, 89, 91});
  const std::vector<double> start(A, A + 9);
  std::vector<double> d(s.n, 0.0);  // every record listed
  // The score is taken from the saved start, not from A, because the refit may write A and the
  // order in which the two arguments are evaluated is not fixed.
  EXPECT_EQ(refine(s, A, d, 0.5, 1.0), scoreOf(s, start.data()));
  EXPECT_EQ(std::vector<double>(A, A + 9), start);
  // Unlike a refit that merely scores worse, a degenerate one is turned away before its distances
  // are written.
  EXPECT_EQ(d, std::vector<double>(s.n, 0.0));
}

}  // namespace
