/*
 * Checks, one at a time, the pieces a line-based search is built from: ordering records by angle,
 * picking inliers, setting aside records that are not finite, drawing triangles, solving for a
 * map, measuring distances, bounding the sample count and scoring a map against evidence images.
 * Records travel as flat rows of doubles: the two lines and the point in the first nine values,
 * then the carried values and the index. Random inputs come from rand(), whose state a default
 * RandomSource shares, so tests seed it before drawing. Maps are stored column by column, with the
 * shift in entries 6 and 7.
 */
#include "ransacTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "geometry.h"
#include "intersection.h"

using namespace tracker::detail;

namespace {

using Vec = std::vector<double>;
using Record = std::array<double, record::kSize>;

const double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The product is formed in double before the division, so nothing is cut to an integer, and both
// ends can occur. A call takes one draw from rand(), so adding a call shifts the later random
// values of a test.
double uniform(double lo, double hi) { return lo + (hi - lo) * std::rand() / RAND_MAX; }

// A record whose first line has the normal (a, b); the carried values and the index identify it.
Record makeRecord(double a, double b, double id) {
  // Value initialisation zeroes the second line and the point, which tests that need them fill in
  // afterwards.
  Record r{};
  r[record::kFirstLine] = a;
  r[record::kFirstLine + 1] = b;
  // The negated id in the carried values lets a test see whether the far end of a record moved
  // together with its first line.
  r[record::kCarried] = r[record::kCarried + 1] = r[record::kCarried + 2] = -id;
  r[record::kIndex] = id;
  return r;
}

// The normal has unit length. Any theta is accepted, and angles a half turn apart give opposite
// normals that sort as equal.
Record direction(double theta, double id) {
  return makeRecord(std::cos(theta), std::sin(theta), id);
}

// The sort key, computed here independently: the normal's direction modulo a half turn.
double key(const Record& r) {
  // atan2 gives -pi to pi, and taking off whole half turns brings that into 0 to pi. For -0.1 the
  // floor is -1, so the key is pi - 0.1, about 3.04; both pi and -pi become 0. Not-a-number passes
  // through.
  const double t = std::atan2(r[1], r[0]);
  return t - std::floor(t / kPi) * kPi;
}

// The element size is a whole record, so qsort moves all its values together. qsort promises no
// order among ties, so callers must not rely on the order of records with equal keys.
void sortRecords(std::vector<Record>& records) {
  std::qsort(records.data(), records.size(), sizeof(Record), compareAngle);
}

// The wanted values are compared exactly, so compareAngle has to return -1, 0 or 1 and not merely
// a number of the right sign. Putting not-a-number above the numbers and equal to itself keeps the
// order consistent, which qsort needs.
TEST(CompareAngle, KeysModuloAHalfTurn) {
  struct Case {
    const char* name;
    Record a, b;
    int want;
  };
  const Case cases[] = {
      {"(0, 1) and (0, -1) are both pi/2", makeRecord(0, 1, 0), makeRecord(0, -1, 0), 0},
      {"(1, 0) and (-1, 0) are both 0", makeRecord(1, 0, 0), makeRecord(-1, 0, 0), 0},
      {"pi/2 above 1.5", makeRecord(0, 1, 0), direction(1.5, 0), 1},
      {"pi/2 below 1.6", makeRecord(0, 1, 0), direction(1.6, 0), -1},
      {"-0.1 is pi - 0.1, above 3", direction(-0.1, 0), direction(3.0, 0), 1},
      {"-pi is 0, below 0.1", makeRecord(-1, -0.0, 0), direction(0.1, 0), -1},
      {"not a number after a number", makeRecord(kNaN, 1, 0), makeRecord(1, 0, 0), 1},
      {"a number before not a number", makeRecord(0, 1, 0), makeRecord(0, kNaN, 0), -1},
      {"not a number equals not a number", makeRecord(kNaN, 0, 0), makeRecord(0, kNaN, 0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(compareAngle(c.a.data(), c.b.data()), c.want) << c.name;
}

// The ids are given out of key order: 3.0, 0.1, 1.5 have ids 1, 2, 3, so the sorted ids read 2, 3,
// 1.
TEST(CompareAngle, SortCarriesWholeRecords) {
  std::vector<Record> records = {direction(3.0, 1), direction(0.1, 2), direction(1.5, 3)};
  sortRecords(records);
  const double wantIds[] = {2, 3, 1};
  const double wantKeys[] = {0.1, 1.5, 3.0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(key(records[i]), wantKeys[i], 1e-15) << i;
    // Entry 12 is the index, and entries 9 and 11 are the first and last carried values. A sort
    // that moved only the lines would leave these behind.
    EXPECT_EQ(records[i][12], wantIds[i]) << i;
    EXPECT_EQ(records[i][9], -wantIds[i]) << i;
    EXPECT_EQ(records[i][11], -wantIds[i]) << i;
  }
}

TEST(CompareAngle, SortOrdersNumbersAndPutsNotANumberLast) {
  const unsigned seed = 31;
  std::srand(seed);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<Record> records;
    for (int i = 0; i < 200; ++i) {
      // About one record in ten gets a normal that is not a number. Either branch below takes one
      // more draw for its value.
      const bool bad = std::rand() % 10 == 0;
      records.push_back(bad ? makeRecord(kNaN, uniform(-1, 1), i) : direction(uniform(-4, 4), i));
    }
    // Counted before sorting, so that the boundary between numbers and not-a-number is known
    // independently of the sort under test.
    const long nBad = std::count_if(records.begin(), records.end(),
                                    [](const Record& r) { return std::isnan(r[0]); });
    sortRecords(records);
    const size_t good = records.size() - nBad;
    // Written as i + 1 < good because good is unsigned: good - 1 would wrap to a huge value if no
    // record were good.
    for (size_t i = 0; i + 1 < good; ++i)
      EXPECT_LE(key(records[i]), key(records[i + 1])) << "seed " << seed << " at " << i;
    for (size_t i = good; i < records.size(); ++i)
      EXPECT_TRUE(std::isnan(records[i][0])) << "seed " << seed << " at " << i;
    // Once sorted, the ids must read 0 to 199 without a gap, which shows that no record was lost
    // or written twice.
    std::vector<double> ids;
    for (const Record& r : records) ids.push_back(r[record::kIndex]);
    std::sort(ids.begin(), ids.end());
    for (int i = 0; i < 200; ++i) EXPECT_EQ(ids[i], i) << "seed " << seed;
  }
}

// Takes std::stable_sort under compareAngle as the reference. The index of each record is its
// starting place, so comparing indices shows the order among ties as well as the order of the
// keys.
TEST(SortByAngle, StableOrderOfCompareAngle) {
  // Few directions, opposite normals among them and not-a-number: most keys are tied, and tied
  // records keep their order.
  const double a[] = {1, 0, -1, 0, 0.6, -0.6, kNaN};
  // Paired with a, this gives three directions modulo a half turn, each with its opposite normal,
  // and one normal that is not a number. With 150 records over seven choices, ties are certain.
  const double b[] = {0, 1, 0, -1, 0.8, -0.8, 1};
  const unsigned seed = 32;
  std::srand(seed);
  for (int trial = 0; trial < 10; ++trial) {
    std::vector<Record> records;
    for (int i = 0; i < 150; ++i) {
      const int k = std::rand() % 7;
      records.push_back(makeRecord(a[k], b[k], i));
    }
    std::vector<Record> want = records;
    // The reference must be stable: with qsort the order within a tie could differ from
    // sortByAngle without either being wrong.
    std::stable_sort(want.begin(), want.end(), [](const Record& x, const Record& y) {
      return compareAngle(x.data(), y.data()) < 0;
    });
    // The records lie one after another in the vector, so the first record's data serves as the
    // start of one flat array of doubles.
    sortByAngle(records.data()->data(), static_cast<unsigned>(records.size()));
    for (size_t i = 0; i < records.size(); ++i)
      EXPECT_EQ(records[i][record::kIndex], want[i][record::kIndex])
          << "seed " << seed << " at " << i;
  }
}

// The threshold is inclusive: 4 passes at threshold 4. A distance or a threshold that is not a
// number passes nothing, because comparisons with it are false.
TEST(Inliers, FlagsAndList) {
  const double d[] = {1, 4, 5, kNaN};
  struct Case {
    double thr;
    std::vector<bool> flags;
    std::vector<uint32_t> list;
  };
  const Case cases[] = {
      {4, {true, true, false, false}, {0, 1}},
      {0.5, {false, false, false, false}, {}},
      {kInf, {true, true, true, false}, {0, 1, 2}},
      {kNaN, {false, false, false, false}, {}},
  };
  for (const Case& c : cases) {
    // The flags start as true, so a flag that getInliers forgot to clear would show up as a wrong
    // inlier.
    bool flags[4] = {true, true, true, true};
    // The fifth entry lies beyond the four distances, and 9 is no valid position. Entries past the
    // returned count must still hold 9, so the list is written only as far as it is filled.
    uint32_t list[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(getInliers(flags, d, c.thr, 4), c.list.size()) << c.thr;
    EXPECT_EQ(std::vector<bool>(flags, flags + 4), c.flags) << c.thr;
    EXPECT_EQ(getInlierList(list, d, c.thr, 4), c.list.size()) << c.thr;
    EXPECT_EQ(std::vector<uint32_t>(list, list + c.list.size()), c.list) << c.thr;
    for (size_t i = c.list.size(); i < 5; ++i) EXPECT_EQ(list[i], 9u) << c.thr;
  }
  // With a count of zero nothing may be written: both variables keep their starting values
  // although valid pointers are passed.
  bool flag = true;
  uint32_t entry = 9;
  EXPECT_EQ(getInliers(&flag, d, 4, 0), 0u);
  EXPECT_EQ(getInlierList(&entry, d, 4, 0), 0u);
  EXPECT_TRUE(flag);
  EXPECT_EQ(entry, 9u);
}

// A value that is not finite anywhere in the lines or the point sets a record aside; the carried
// rows and the index do not. Both groups keep their order.
TEST(SetAside, NotFiniteRecordsGoLastInOrder) {
  // Records 1, 4, ..., 37 are spoilt, thirteen in all. Their i / 3 runs from 0 to 12, so each of
  // the nine positions in the lines and the point is hit at least once, by one of these three
  // values.
  const double bad[] = {kNaN, kInf, -kInf};
  std::vector<Record> records;
  std::vector<double> kept, aside;
  for (int i = 0; i < 40; ++i) {
    Record r = direction(0.1 * i, i);
    r[record::kPoint] = 1 + i, r[record::kPoint + 1] = 2, r[record::kPoint + 2] = 1;
    if (i % 3 == 1) {
      r[(i / 3) % 9] = bad[(i / 3) % 3];
      aside.push_back(i);
    } else {
      // Not-a-number in a carried value must not set the record aside, so these records count as
      // kept.
      if (i % 3 == 2) r[record::kCarried + (i / 3) % 3] = kNaN;
      kept.push_back(i);
    }
    records.push_back(r);
  }
  std::vector<double> u;
  for (const Record& r : records) u.insert(u.end(), r.begin(), r.end());
  // A copy of the untouched rows, against which the moved records are compared below.
  const std::vector<double> before = u;
  // The return value is the number of records kept, 27 of the 40, and therefore also the position
  // of the first one set aside.
  EXPECT_EQ(setAsideNotFinite(u.data(), 40), kept.size());
  std::vector<double> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(record::at(u.data(), i)[record::kIndex]);
  std::vector<double> want = kept;
  want.insert(want.end(), aside.begin(), aside.end());
  EXPECT_EQ(ids, want);
  // Each record moved whole.
  for (int i = 0; i < 40; ++i) {
    // A record's index equals its original position here, so the index found at place i tells
    // which original row should now stand there.
    const double* from = record::at(before.data(), static_cast<size_t>(ids[i]));
    // Bytes are compared because the spoilt values include not-a-number, which would fail an
    // ordinary equality test even when the record moved correctly.
    EXPECT_EQ(std::memcmp(record::at(u.data(), i), from, sizeof(Record)), 0) << i;
  }
  // Nothing to set aside, or everything: the records stay where they are.
  std::vector<double> good(before.begin(), before.begin() + record::kSize), copy = good;
  // Record 0 is entirely finite in its lines and point, so it is the case with nothing to set
  // aside.
  EXPECT_EQ(setAsideNotFinite(good.data(), 1), 1u);
  EXPECT_EQ(good, copy);
  // Record 1 has not-a-number in its first value, so it is the case where everything is set aside.
  std::vector<double> one(before.begin() + record::kSize, before.begin() + 2 * record::kSize);
  copy = one;
  EXPECT_EQ(setAsideNotFinite(one.data(), 1), 0u);
  EXPECT_EQ(std::memcmp(one.data(), copy.data(), sizeof(Record)), 0);
  // A null pointer is allowed when the count is zero.
  EXPECT_EQ(setAsideNotFinite(nullptr, 0), 0u);
}

// For 100 records the step from one corner to the next must lie between 20 and 45. Two steps add
// up to 40 to 90, never a multiple of 100, so the three corners are distinct.
TEST(RandTriangle, CornersAboutAThirdApart) {
  const unsigned seed = 41, N = 100, count = 1000;
  std::srand(seed);
  // Replays the first draw by hand. The same seed is then set again so that getRandTriangle starts
  // from the same state.
  const unsigned first = static_cast<unsigned>(std::rand()) % N;
  std::srand(seed);
  // One extra entry holds 7777, which is no valid corner for N = 100, to show a write past the
  // last triangle.
  std::vector<uint32_t> tri(3 * count + 1, 7777);
  RandomSource rng;
  getRandTriangle(tri.data(), N, count, rng);
  EXPECT_EQ(tri[0], first) << "the first corner is the first draw";
  EXPECT_EQ(tri[3 * count], 7777u);
  double sum = 0;
  int atLow = 0, atHigh = 0;
  for (unsigned t = 0; t < count; ++t) {
    for (int c = 0; c < 3; ++c) EXPECT_LT(tri[3 * t + c], N);
    for (int c = 1; c < 3; ++c) {
      // N is added before subtracting because the values are unsigned and corners wrap round the
      // end: from 90 to 20 the gap is (20 + 100 - 90) % 100 = 30.
      const unsigned gap = (tri[3 * t + c] + N - tri[3 * t + c - 1]) % N;
      EXPECT_GE(gap, 20u) << "seed " << seed << " triangle " << t;
      EXPECT_LE(gap, 45u) << "seed " << seed << " triangle " << t;
      sum += gap;
      atLow += gap == 20;
      atHigh += gap == 45;
    }
  }
  // Two gaps are counted per triangle, 2000 in all, and their mean must lie within 1.2 of 33.3.
  // The limits 20 and 45 must also both be reached, so they are shown to be attained bounds.
  EXPECT_NEAR(sum / (2 * count), N / 3.0, 1.2) << "seed " << seed;
  EXPECT_GT(atLow, 0) << "seed " << seed;
  EXPECT_GT(atHigh, 0) << "seed " << seed;
}

// Callers that replay a seed depend on the number of draws, so it must not vary with N. Tiny N are
// included: for N = 1 the only valid corner is 0.
TEST(RandTriangle, FiveDrawsPerTriangle) {
  for (unsigned N : {1u, 2u, 7u, 1000u}) {
    const unsigned seed = 42 + N;
    std::srand(seed);
    // Skips the fifteen draws that three triangles should take. The sixteenth is remembered and
    // must be the next value rand() gives after the call.
    for (int i = 0; i < 3 * 5; ++i) std::rand();
    const int next = std::rand();
    std::srand(seed);
    uint32_t tri[9];
    RandomSource rng;
    getRandTriangle(tri, N, 3, rng);
    EXPECT_EQ(std::rand(), next) << N;
    for (uint32_t i : tri) EXPECT_LT(i, N);
  }
}

// Records whose second lines are the images of their first lines under A.
std::vector<double> recordsUnder(const double* A, const Vec& directions, const Vec& offsets) {
  // One record per direction, with the offset as the third line coefficient. The values not
  // written here stay zero, which is enough for tests that read only the lines.
  std::vector<double> u(record::kSize * directions.size());
  for (size_t i = 0; i < directions.size(); ++i) {
    double* r = record::at(u.data(), i);
    r[0] = std::cos(directions[i]);
    r[1] = std::sin(directions[i]);
    r[2] = offsets[i];
    // A line's coefficients do not move by A itself: they need the inverse transpose, so that
    // points on the first line land on the second. The scaling this leaves in the normal is
    // removed by the next step.
    aTInvMultiply(r + 3, A, r, 1);
    normLines(r + 3, 1);
  }
  return u;
}

// EXPECT_NEAR fails for not-a-number, so a degenerate map cannot pass here unnoticed.
void expectMap(const double* got, const double* want, double tol, const char* what) {
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " entry " << k;
}

// The distances from the laid-out lines against aLineDistSqU on the records, to the bit: random
// lines (some vertical, one not finite) under random similarities and a map with a perspective
// row, for counts on and off the vector width.
TEST(HypothesisDistances, SameAsTheDistancesOfTheRecords) {
  const unsigned seed = 53;
  std::srand(seed);
  const double win[8] = {20, 20, 120, 20, 120, 110, 20, 110};
  // The two smallest counts have no record 4 or 5, so the special lines below appear only for 7
  // and 203 records.
  for (unsigned n : {1u, 4u, 7u, 203u}) {
    Vec u(record::kSize * n);
    for (unsigned i = 0; i < n; ++i) {
      double* r = record::at(u.data(), i);
      for (int line : {0, 3}) {
        // At pi/2 the computed cosine is about 6e-17 and not exactly zero, so these lines test a
        // nearly vanishing coefficient.
        const double phi = i % 9 == 4 ? kPi / 2 : uniform(-kPi, kPi);
        r[line] = std::cos(phi);
        r[line + 1] = std::sin(phi);
        r[line + 2] = uniform(-150, 150);
      }
    }
    if (n > 5) record::at(u.data(), 5)[1] = kNaN;
    Vec lines(8 * n), work(7 * n), ours(n), theirs(n), scratch(13 * n);
    recordLines(lines.data(), u.data(), n);
    for (int trial = 0; trial < 5; ++trial) {
      const double s = uniform(0.8, 1.2), t = uniform(-0.3, 0.3);
      double A[9] = {s * std::cos(t), s * std::sin(t), 0, -s * std::sin(t), s * std::cos(t), 0,
                     uniform(-9, 9),  uniform(-9, 9),  1};
      // Entry 2 belongs to the bottom row, so the last trial's map is no longer affine and its
      // divisor varies across the window.
      if (trial == 4) A[2] = 1e-4;
      // Reads the lines as recordLines laid them out once per record set, while the reference call
      // reads the records with their stride. The layout does not depend on A, so it is reused over
      // the five trials.
      hypothesisDistances(ours.data(), A, lines.data(), n, win, work.data());
      aLineDistSqU(theirs.data(), A, u.data(), n, win, record::kSize, scratch.data());
      for (unsigned i = 0; i < n; ++i)
        EXPECT_EQ(std::memcmp(&ours[i], &theirs[i], sizeof(double)), 0)
            << "seed " << seed << " n " << n << " trial " << trial << " at " << i << ": " << ours[i]
            << " against " << theirs[i];
    }
  }
}

TEST(Triangle2A, RecoversKnownMaps) {
  struct Case {
    const char* name;
    double A[9];
  };
  // Entries 0, 1 and 3, 4 hold the images of the axes. In the quarter turn entry 1 is 1 and entry
  // 3 is -1, so x' = -y and y' = x.
  const Case cases[] = {
      {"translation by (10, -5)", {1, 0, 0, 0, 1, 0, 10, -5, 1}},
      {"quarter turn (x, y) -> (-y, x)", {0, 1, 0, -1, 0, 0, 0, 0, 1}},
      {"scale 1.5, turn 0.4, shift",
       {1.5 * std::cos(0.4), 1.5 * std::sin(0.4), 0, -1.5 * std::sin(0.4), 1.5 * std::cos(0.4), 0,
        30, 12, 1}},
  };
  const uint32_t tri[3] = {0, 1, 2};
  for (const Case& c : cases) {
    // The directions 0, pi/2 and 2.2 are pairwise not parallel, so any two of the lines meet in a
    // finite corner.
    const std::vector<double> u = recordsUnder(c.A, {0, kPi / 2, 2.2}, {-10, -20, 5});
    double A[9];
    EXPECT_EQ(triangle2A(A, u.data(), tri, 1), 0u) << c.name;
    expectMap(A, c.A, 1e-9, c.name);
  }
}

TEST(Triangle2A, RandomSimilaritiesFromOneOrMoreTriangles) {
  const unsigned seed = 51;
  std::srand(seed);
  for (int trial = 0; trial < 100; ++trial) {
    const double s = uniform(0.5, 2), r = uniform(-kPi, kPi);
    const double want[9] = {s * std::cos(r),  s * std::sin(r),  0,
                            -s * std::sin(r), s * std::cos(r),  0,
                            uniform(-80, 80), uniform(-80, 80), 1};
    // One to five triangles in turn. With more than one, the lines determine the map more than
    // once over, and since they are consistent the answer must still be exact up to rounding.
    const unsigned m = 1 + trial % 5;
    Vec directions, offsets;
    for (unsigned t = 0; t < m; ++t) {
      const double base = uniform(-kPi, kPi);  // corners well apart in direction
      for (int c = 0; c < 3; ++c) {
        // Corners lie pi/3 apart with a shake of at most 0.2 each, so any two directions differ by
        // at least pi/3 - 0.4, about 0.65, modulo a half turn.
        directions.push_back(base + c * kPi / 3 + uniform(-0.2, 0.2));
        offsets.push_back(uniform(-100, 100));
      }
    }
    const std::vector<double> u = recordsUnder(want, directions, offsets);
    std::vector<uint32_t> tri(3 * m);
    // Triangle t uses records 3t to 3t + 2, the three drawn around the same base direction.
    for (unsigned i = 0; i < 3 * m; ++i) tri[i] = i;
    double A[9];
    EXPECT_EQ(triangle2A(A, u.data(), tri.data(), m), 0u) << "seed " << seed;
    expectMap(A, want, 1e-6, "random similarity");
  }
}

TEST(Triangle2A, ParallelLinesGiveAMapThatIsNotFinite) {
  // The first two lines share the direction 0.3 but not the offset, so they have no common point
  // and the triangle lacks a finite corner.
  const std::vector<double> u = recordsUnder(kIdentity, {0.3, 0.3, 1.2}, {1, 2, 3});
  const uint32_t tri[3] = {0, 1, 2};
  double A[9];
  triangle2A(A, u.data(), tri, 1);
  // One entry that is not finite is enough. The status is not checked, so a caller has to look at
  // the map itself to recognise this case.
  EXPECT_FALSE(std::all_of(A, A + 9, [](double v) { return std::isfinite(v); }));
}

// Random records, triangles of up to five and repeated or parallel corners among them: the
// caller's scratch of triangle2AScratchSize doubles gives the same map to the bit and the same
// status, and is not overrun.
TEST(Triangle2A, ScratchGivesTheSameMap) {
  const unsigned seed = 52;
  std::srand(seed);
  const unsigned N = 40;
  Vec directions, offsets;
  for (unsigned i = 0; i < N; ++i) {
    // Records 0, 8, 16, 24 and 32 share the direction 0.3, so triangles with two of them are
    // degenerate.
    directions.push_back(i % 8 == 0 ? 0.3 : uniform(-kPi, kPi));  // some share a direction
    offsets.push_back(uniform(-100, 100));
  }
  const double map[9] = {1.1, 0.2, 0, -0.2, 1.1, 0, 7, -3, 1};
  const std::vector<double> u = recordsUnder(map, directions, offsets);
  for (int trial = 0; trial < 200; ++trial) {
    const unsigned m = 1 + trial % 5;
    std::vector<uint32_t> tri(3 * m);
    for (uint32_t& i : tri) i = std::rand() % N;
    const size_t size = triangle2AScratchSize(m);
    // The scratch starts as not-a-number, so a result that depended on its earlier contents would
    // differ. The entry past the end holds 0.5, because not-a-number could not be tested for
    // equality afterwards.
    Vec scratch(size + 1, kNaN);
    scratch[size] = 0.5;
    double own[9], given[9];
    const uint32_t status = triangle2A(own, u.data(), tri.data(), m);
    EXPECT_EQ(triangle2A(given, u.data(), tri.data(), m, scratch.data()), status)
        << "seed " << seed << " trial " << trial;
    // Degenerate triangles can give maps with not-a-number, so the two maps are compared as bytes.
    EXPECT_EQ(std::memcmp(own, given, sizeof own), 0) << "seed " << seed << " trial " << trial;
    EXPECT_EQ(scratch[size], 0.5) << "seed " << seed << " trial " << trial;
  }
}

TEST(NSamples, Counts) {
  struct Case {
    unsigned N, inliers, s;
    double conf;
    uint32_t want;
  };
  // Samples are counted without replacement. For 50 inliers of 100 the chance of a good triple is
  // (50 * 49 * 48) / (100 * 99 * 98) = 0.1212, and ln(0.01) / ln(1 - 0.1212) = 35.6 rounds up to
  // 36. A chance of 1 wants 0, and results out of reach want the ceiling of 4000000000.
  const Case cases[] = {
      {100, 50, 3, 0.99, 36},
      {200, 40, 3, 0.99, 610},
      {50, 10, 3, 0.95, 488},
      {20, 18, 3, 0.99, 4},
      {100, 100, 3, 0.99, 0},
      {100, 50, 0, 0.99, 0},
      {1000000, 3, 3, 0.99, 4000000000u},
      {1000, 3, 3, 0.99, 765227316},
      {100, 2, 3, 0.99, 4000000000u},  // fewer inliers than the sample
      // Beyond 32 bits with valid input.
      {1800, 3, 3, 0.99, 4000000000u},
      {5000, 3, 3, 0.99, 4000000000u},
      // Confidence outside (0, 1).
      {100, 50, 3, 0, 0},
      {100, 50, 3, -1, 0},
      {100, 50, 3, 1, 4000000000u},
      {100, 50, 3, 2, 4000000000u},
      {100, 50, 3, kNaN, 4000000000u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nSamples(c.N, c.inliers, c.s, c.conf), c.want)
        << c.N << " " << c.inliers << " " << c.s << " " << c.conf;
  // Just inside 32 bits the count is the formula's.
  const uint32_t big = nSamples(1700, 3, 3, 0.99);
  // The chance here is 6 / (1700 * 1699 * 1698), giving about 3.76e9. That is beyond a signed
  // 32-bit integer but below the ceiling, so it must come back uncapped.
  EXPECT_GT(big, 3700000000u);
  EXPECT_LT(big, 3800000000u);
}

// Evidence images of nr x nc pixels and windows for the score.
struct Scene {
  // The images are stored column by column, 20 values each. By default all evidence is 2, all edge
  // directions are 0 and both windows are the same square, so a perfect hypothesis scores 2.
  unsigned nr = 4, nc = 5;
  Vec dist = Vec(20, 2.0), ang = Vec(20, 0.0);
  double winOld[8] = {0, 0, 10, 0, 10, 10, 0, 10};
  double win[8] = {0, 0, 10, 0, 10, 10, 0, 10};

  double score(const double* A, const std::vector<Record>& u, double e = 1,
               bool repair = false) const {
    return evidenceScore(A, problem(u, e), repair);
  }

  // The problem holds the records only for reading.
  LineProblem problem(const std::vector<Record>& u, double e = 1) const {
    // The problem points into u and into this scene, so both must outlive it. Taking u[0] also
    // means that u must not be empty.
    return {const_cast<double*>(u[0].data()),
            static_cast<unsigned>(u.size()),
            dist.data(),
            ang.data(),
            nr,
            nc,
            winOld,
            win,
            e};
  }
};

// Two records with first-line direction theta and the point (x, y, w).
std::vector<Record> pair(double theta, double x, double y, double w = 1) {
  // Both records get the same line and point, so their mean is the value of either one.
  std::vector<Record> u = {direction(theta, 1), direction(theta, 2)};
  for (Record& r : u) {
    r[record::kPoint] = x;
    r[record::kPoint + 1] = y;
    r[record::kPoint + 2] = w;
  }
  return u;
}

TEST(EvidenceScore, ReadsTheNearestPixelClampedToTheImage) {
  Scene scene;
  for (unsigned k = 0; k < scene.nc; ++k)
    for (unsigned r = 0; r < scene.nr; ++r) scene.dist[k * scene.nr + r] = 10 * k + r;
  struct Case {
    double x, y, w;
    unsigned column, row;
  };
  // Coordinates start at 1 and halves round up: x = 2.5 becomes 3, column 2 counted from zero,
  // while 2.49 gives column 1. A zero third coordinate sends the point to infinity and so to a
  // border, by its sign. Not-a-number in x gives the last row too, though y is 2, since the map
  // mixes both coordinates.
  const Case cases[] = {
      {2.5, 1, 1, 2, 0}, {2.49, 1, 1, 1, 0}, {1, 1, 1, 0, 0},    {0.2, -3, 1, 0, 0},
      {7, 2, 1, 4, 1},   {3, 3.5, 1, 2, 3},  {3, 3.49, 1, 2, 2}, {3, 4.6, 1, 2, 3},
      {1, 1, 0, 4, 3},   {-1, -1, 0, 0, 0},  {kNaN, 2, 1, 4, 3}, {5, 4, 1, 4, 3},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(scene.score(kIdentity, pair(0, c.x, c.y, c.w)), 10 * c.column + c.row)
        << c.x << " " << c.y << " " << c.w;
}

TEST(EvidenceScore, DirectionAgreement) {
  const Scene scene;  // evidence 2 and edge direction 0 everywhere
  struct Case {
    double theta, plain, repaired;
  };
  // The plain weight is (1 + cos) / 2 and the repaired one is |cos|, each times the evidence 2. At
  // pi/3 these give 1.5 and 1; at pi the plain weight vanishes while the repaired one is full.
  const Case cases[] = {
      {0, 2, 2}, {kPi, 0, 2}, {kPi / 2, 1, 0}, {kPi / 3, 1.5, 1}, {-kPi / 3, 1.5, 1},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(scene.score(kIdentity, pair(c.theta, 3, 3)), c.plain, 1e-12) << c.theta;
    EXPECT_NEAR(scene.score(kIdentity, pair(c.theta, 3, 3), 1, true), c.repaired, 1e-12) << c.theta;
  }
  // The mean over records of different agreement.
  std::vector<Record> u = pair(0, 3, 3);
  // Only the first record of each pair is added, so four records contribute 2, 2, 0 and 1 and the
  // mean is 1.25.
  u.push_back(pair(kPi, 3, 3)[0]);
  u.push_back(pair(kPi / 2, 3, 3)[0]);
  EXPECT_NEAR(scene.score(kIdentity, u), (2 + 2 + 0 + 1) / 4.0, 1e-12);
}

TEST(EvidenceScore, ScaleTermAndRotation) {
  struct Case {
    double scale, rotation, e, want;
  };
  // The term is the smaller of scale / e and e / scale, times the evidence 2: scale 1.25 against 1
  // gives 1.6, and 2 against 4 gives 1. Rotation alone must not change it.
  const Case cases[] = {
      {1, 0, 1, 2},         {2, 0, 1, 1},   {0.5, 0, 1, 1}, {1, 0.3, 1, 2},
      {1.25, -0.4, 1, 1.6}, {2, 0.2, 2, 2}, {2, 0.2, 4, 1},
  };
  for (const Case& c : cases) {
    Scene scene;
    const double s = c.scale, r = c.rotation;
    const double A[9] = {
        s * std::cos(r), s * std::sin(r), 0, -s * std::sin(r), s * std::cos(r), 0, 1, 2, 1};
    // The old window is the carried window, and the edge direction is the turned line direction.
    for (int k = 0; k < 4; ++k) {
      const double x = scene.win[2 * k], y = scene.win[2 * k + 1];
      scene.winOld[2 * k] = A[0] * x + A[3] * y + A[6];
      scene.winOld[2 * k + 1] = A[1] * x + A[4] * y + A[7];
    }
    // The line turns by r with the map, so the edge direction turns too; otherwise the direction
    // weight would lower the score as well.
    scene.ang = Vec(20, 0.1 + r);
    EXPECT_NEAR(scene.score(A, pair(0.1, 2, 2), c.e), c.want, 1e-12)
        << c.scale << " " << c.rotation << " " << c.e;
  }
}

TEST(EvidenceScore, OverlapTerm) {
  struct Case {
    const char* name;
    double shift;
    bool reversed;
    double want;
  };
  // The term is 1.5 * ratio + 0.25, capped at 1. A shift of 10 - 60/13 leaves a strip 60/13 wide:
  // 46.2 / (200 - 46.2) = 0.3, hence 0.7. With opposite orientation the intersection counts as
  // -100, so the ratio is -100 / 300 and the term -0.25.
  const Case cases[] = {
      {"same window", 0, false, 2},
      {"clear of the old window", 20, false, 0.25 * 2},
      {"overlap 0.3", 10 - 60 / 13.0, false, 0.7 * 2},
      {"overlap 0.5", 10 / 3.0, false, 2},
      {"opposite orientation", 0, true, -0.25 * 2},
  };
  for (const Case& c : cases) {
    Scene scene;
    for (int k = 0; k < 4; ++k) {
      // Walking the corners from last to first keeps the shape but reverses its orientation.
      const int from = c.reversed ? 3 - k : k;
      scene.win[2 * k] = scene.winOld[2 * from] + c.shift;
      scene.win[2 * k + 1] = scene.winOld[2 * from + 1];
    }
    EXPECT_NEAR(scene.score(kIdentity, pair(0, 3, 3)), c.want, 1e-6) << c.name;
  }
  // Two windows of no area: the ratio is not a number and the term is 1.
  Scene flat;
  std::fill(flat.win, flat.win + 8, 0.0);
  std::fill(flat.winOld, flat.winOld + 8, 0.0);
  EXPECT_DOUBLE_EQ(flat.score(kIdentity, pair(0, 3, 3)), 2);
}

// Windows of every overlap (convex or not, either orientation, nearly degenerate) get the term the
// exact-decision area gives, to the bit.
TEST(EvidenceScore, OverlapTermOfRandomWindowsIsTheExactAreas) {
  std::srand(31);
  for (int trial = 0; trial < 2000; ++trial) {
    Scene scene;
    // Shapes 1 and 2 spoil the third corner, shape 3 repeats the old window and shape 0 keeps a
    // shaken rectangle.
    const int shape = trial % 4;
    for (double* w : {scene.winOld, scene.win}) {
      const double cx = uniform(0, 10), cy = uniform(0, 10), hw = uniform(2, 8), hh = uniform(2, 8);
      const double a = uniform(-kPi, kPi), c = std::cos(a), s = std::sin(a);
      const double corners[8] = {-hw, -hh, hw, -hh, hw, hh, -hw, hh};
      for (int k = 0; k < 4; ++k) {
        double x = corners[2 * k] + uniform(-1, 1), y = corners[2 * k + 1] + uniform(-1, 1);
        if (shape == 1 && k == 2) x = y = 0.5 * uniform(-1, 1) * hw;  // a dent: not convex
        if (shape == 2 && k == 2) x = -x;                             // crossed edges
        w[2 * k] = cx + c * x - s * y;
        w[2 * k + 1] = cy + s * x + c * y;
      }
    }
    if (shape == 3) std::copy(scene.winOld, scene.winOld + 8, scene.win);  // the same window
    if (trial % 3 == 0)                                                    // the other orientation
      for (int k = 0; k < 2; ++k) {
        // Exchanges corners 0 and 3, then 1 and 2, which reverses the order of the corners without
        // moving the shape.
        std::swap(scene.win[2 * k], scene.win[6 - 2 * k]);
        std::swap(scene.win[2 * k + 1], scene.win[7 - 2 * k]);
      }
    point w1[4], w2[4];
    for (int k = 0; k < 4; ++k) {
      w1[k] = {scene.winOld[2 * k], scene.winOld[2 * k + 1]};
      w2[k] = {scene.win[2 * k], scene.win[2 * k + 1]};
    }
    const double inter = intersectionArea(4, w1, 4, w2);
    // The order of operations matters because the result is compared exactly. Writing the cap as v
    // < 1 ? v : 1 turns not-a-number into 1 and lets negative terms through.
    const double v = 1.5 * (inter / (rectangleArea(w1) + rectangleArea(w2) - inter)) + 0.25;
    EXPECT_EQ(scene.score(kIdentity, pair(0, 3, 3)), 2 * (v < 1 ? v : 1)) << trial;
  }
}

TEST(EvidenceScore, HypothesesThatAreNotFiniteScoreNotANumber) {
  const Scene scene;
  // The last map is finite but has determinant -1, and it too must score not-a-number, so callers
  // need only one test to reject all four.
  const Vec maps[] = {
      {NAN, 0, 0, 0, 1, 0, 0, 0, 1},
      {1, 0, 0, 0, 1, 0, INFINITY, 0, 1},
      {INFINITY, 0, 0, 0, 1, 0, 0, 0, 1},
      {-1, 0, 0, 0, 1, 0, 0, 0, 1},  // a reflection
  };
  for (const Vec& A : maps) EXPECT_TRUE(std::isnan(scene.score(A.data(), pair(0, 3, 3))));
}

// Columns worked out once by recordColumns give every score to the bit, whatever the
// hypothesis (some not finite), the records (a line without a normal among them) and repair.
TEST(EvidenceScore, GivenColumnsGiveTheSameScore) {
  const unsigned seed = 53;
  std::srand(seed);
  Scene scene;
  for (double& v : scene.dist) v = uniform(0, 3);
  for (double& v : scene.ang) v = uniform(-kPi, kPi);
  std::vector<Record> u;
  for (int i = 0; i < 30; ++i) {
    Record r = direction(uniform(-kPi, kPi), i);
    r[record::kPoint] = uniform(-2, 12);
    r[record::kPoint + 1] = uniform(-2, 12);
    r[record::kPoint + 2] = 1;
    u.push_back(r);
  }
  // A zero normal has no direction, yet the score must stay finite for every finite map.
  u[3][0] = u[3][1] = 0;
  const unsigned n = static_cast<unsigned>(u.size());
  Vec columns(4 * n);
  recordColumns(columns.data(), u[0].data(), n);
  for (int trial = 0; trial < 200; ++trial) {
    const double sc = uniform(0.5, 2), rot = uniform(-kPi, kPi);
    Vec A = {sc * std::cos(rot), sc * std::sin(rot), 0, -sc * std::sin(rot), sc * std::cos(rot), 0,
             uniform(-3, 3),     uniform(-3, 3),     1};
    if (trial % 10 == 0) A[6] = kNaN;
    // Repair is on in odd trials, while the maps that are not finite fall on multiples of ten, so
    // those are scored without repair.
    const bool repair = trial % 2;
    const double own = evidenceScore(A.data(), scene.problem(u), repair);
    const double given = evidenceScore(A.data(), scene.problem(u), repair, columns.data());
    EXPECT_EQ(std::isfinite(own), trial % 10 != 0) << "seed " << seed << " trial " << trial;
    // Comparing bytes also covers the trials where both scores are not-a-number.
    EXPECT_EQ(std::memcmp(&own, &given, sizeof own), 0)
        << "seed " << seed << " trial " << trial << ": " << own << " vs " << given;
  }
}

}  // namespace
