// SPDX-License-Identifier: MIT
// repeated_sum against the loop that defines it, and against values derived
// by hand where the loop is too long to run, in all sixteen floating-point
// environments (four rounding modes, with and without FTZ and DAZ).

#include "tavisk/repeated_sum.hpp"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "bits.hpp"
#include "floating_point_mode.hpp"

// Sanitizer builds divide the random workload by this.
#ifndef TAVISK_TEST_WORKLOAD_DIVISOR
#define TAVISK_TEST_WORKLOAD_DIVISOR 1
#endif

namespace {

using namespace tavisk_test;
using tavisk::detail::repeated_sum;
using tavisk::detail::repeated_sum_by_loop;

const int64_t kMaxCount = std::numeric_limits<int64_t>::max();
const int64_t kMinCount = std::numeric_limits<int64_t>::min();
const double kUlpOfOne = 0x1p-52;

// Every test runs with one environment in force, set in SetUp.
class RepeatedSum : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    mode_ = mode_from_index(GetParam());
    if (!mode_available(mode_)) GTEST_SKIP() << "FTZ and DAZ exist on x86 only";
    environment_.emplace(mode_);
    ASSERT_TRUE(environment_->applied());
  }
  void TearDown() override { environment_.reset(); }

  // 0 to nearest, 1 upward, 2 downward, 3 toward zero.
  unsigned rounding_index() const { return GetParam() & 3u; }

  FloatingPointMode mode_;
  std::optional<ScopedFloatingPointMode> environment_;
};

// ------------------------------------------------------------ the loop

// Compares one result with the loop's and reports the case when the bits
// differ.  Returns false once too many cases have failed, to stop a flood.
class LoopComparison {
 public:
  bool check(double s, double v, int64_t m, double by_loop) {
    ++cases_;
    const double got = repeated_sum(s, v, m);
    if (same_bits(got, by_loop)) return true;
    ADD_FAILURE() << "repeated_sum(" << show(s) << ", " << show(v) << ", " << m << ")\n  gives "
                  << show(got) << "\n  loop  " << show(by_loop);
    return ++failures_ < 10;
  }
  long cases() const { return cases_; }

 private:
  long cases_ = 0;
  int failures_ = 0;
};

// Sums that start at or cross the places where repeated_sum must not jump:
// ties, binade edges, zero, the subnormal range, overflow, infinities, NaN.
struct EdgeCase {
  const char *what;
  double s, v;
};

const EdgeCase kEdgeCases[] = {
    {"half an ulp from an even significand", 1.0, 0x1p-53},
    {"half an ulp from an odd significand", 0x1.0000000000001p0, 0x1p-53},
    {"1.5 ulps from an odd significand", 0x1.0000000000001p0, 0x1.8p-52},
    {"2.5 ulps, negative", -0x1.0000000000003p0, -0x1.4p-51},
    {"a third of an ulp", 1.0, 0x1.5555555555555p-54},
    {"one ulp under two, growing by one ulp", 0x1.fffffffffffffp0, 0x1p-52},
    {"300 ulps under two, growing by 1.5 ulps", 0x1.ffffffffffed4p0, 0x1.8p-52},
    {"just above two, shrinking by 1.5 ulps of one", 0x1.0000000000040p1, -0x1.8p-52},
    {"just above two, shrinking by a quarter ulp", 0x1.0000000000010p1, -0x1p-53},
    {"two ulps above one, shrinking onto it by 7/8 ulp", 0x1.0000000000002p0, -0x1.cp-53},
    {"tenths from zero", 0.0, 0.1},
    {"thirds from one", 1.0, 0x1.5555555555555p-2},
    {"twelfths down through zero", 1.0, -0x1.5555555555555p-4},
    {"small values down through zero", 0x1.8p-1000, -0x1p-1001},
    {"exactly back to zero", 1.5, -0.5},
    {"the smallest subnormal from zero", 0.0, 0x1p-1074},
    {"down from the smallest normal", 0x1p-1022, -0x1p-1074},
    {"subnormal up into the normal range", 0x0.ffffffffffff0p-1022, 0x0.0000000000003p-1022},
    {"normal sum, subnormal step", 0x1.0000000000010p-1022, -0x0.0000000000001p-1022},
    {"subnormal sum, half of it as step", -0x1p-1023, 0x1p-1024},
    {"just above the subnormal range, shrinking", 0x1.0000000000100p-1021, -0x1.8p-1073},
    {"normal steps down into the subnormal range", 0x1p-1020, -0x1.0000000000001p-1023},
    {"the largest double plus half an ulp", DBL_MAX, 0x1p970},
    {"ten ulps under the largest double, one ulp", 0x1.ffffffffffff5p1023, 0x1p971},
    {"top binade, 0.3 ulp", 0x1.ffffffffffff0p1023, 0x1.3333333333333p969},
    {"top binade, negative, 1.5 ulps", -0x1.fffffffffff00p1023, -0x1.8p971},
    {"2^1023 plus a quarter of itself", 0x1p1023, 0x1p1021},
    {"infinity plus one", kInf, 1.0},
    {"infinity minus infinity", kInf, -kInf},
    {"minus infinity twice", -kInf, -kInf},
    {"one plus infinity", 1.0, kInf},
    {"NaN plus one", kNaN, 1.0},
    {"one plus NaN", 1.0, kNaN},
    {"NaN minus infinity", kNaN, -kInf},
    {"+0 plus +0", 0.0, 0.0},
    {"+0 plus -0", 0.0, -0.0},
    {"-0 plus +0", -0.0, 0.0},
    {"-0 plus -0", -0.0, -0.0},
    {"-0 plus the smallest subnormal", -0.0, 0x1p-1074},
    {"+0 minus the smallest subnormal", 0.0, -0x1p-1074},
    {"-0 plus one", -0.0, 1.0},
    {"one absorbed by 10^300", 1e300, 1.0},
    {"2^-60 added to one", 1.0, 0x1p-60},
    {"2^-60 added to minus one", -1.0, 0x1p-60},
};

bool is_checkpoint(int64_t m) {
  return m <= 300 || m == 1000 || m == 4096 || m == 65537 || m == 1000000;
}

TEST_P(RepeatedSum, MatchesTheLoopAtEveryCountOnEdgeCases) {
  LoopComparison comparison;
  for (const EdgeCase &c : kEdgeCases) {
    SCOPED_TRACE(c.what);
    const double s = opaque(c.s), v = opaque(c.v);
    double by_loop = s;  // the loop's value after m additions
    for (int64_t m = 0; m <= 1000000; ++m) {
      if (is_checkpoint(m) && !comparison.check(s, v, m, by_loop)) return;
      by_loop = by_loop + v;
    }
  }
  EXPECT_EQ(comparison.cases(), long(sizeof kEdgeCases / sizeof kEdgeCases[0]) * 305);
}

// ------------------------------------------------------------ random cases

struct RandomCase {
  double s, v;
  int64_t m;
};

class CaseGenerator {
 public:
  explicit CaseGenerator(uint64_t seed) : rng_(seed) {}

  RandomCase next() {
    switch (below(5)) {
      case 0: return near_binade_edge();
      case 1: return few_steps_per_binade();
      case 2: return subnormal_range();
      case 3: return whole_steps(1500);
      default: return raw_bits();
    }
  }

  // s and v of one sign, v 2^-3 to 2^-14 of s's binade: the sums that
  // repeated_sum takes in whole steps, often starting a few steps below
  // the top of the binade so that the step out of it comes early, from an
  // even or an odd significand, and sometimes with v's low bits cleared,
  // which makes exact and tied additions.  Counts below max_count.
  RandomCase whole_steps(uint64_t max_count) {
    const int64_t e = exponent();
    const int64_t k = 3 + int64_t(below(12));
    uint64_t f = fraction();
    if (below(2)) f = ((uint64_t(1) << 52) - 1) - below(uint64_t(8) << (52 - k));
    const uint64_t sign = below(2) << 63;
    const double s = from_bits(sign | (uint64_t(e) << 52) | f);
    const double v = from_bits(sign | (uint64_t(e - k > 0 ? e - k : 1) << 52) | fraction());
    return {s, v, int64_t(below(max_count))};
  }

  // Sums out of the lanes' range that a few literal additions bring into
  // it (may_enter_lanes), and some that they do not: from zero, from
  // below 8|v|, from the other sign within 2^6 |v| (the sum crosses zero),
  // and with v a multiple of half the ulp of s's binade (shift 3 to 5: the
  // first additions may be exact or tied).  v of ordinary size, either
  // sign; counts below max_count.
  RandomCase into_lanes(uint64_t max_count) {
    const int64_t e = 200 + int64_t(below(1500));
    const uint64_t sign = below(2) << 63;
    const double v = from_bits(sign | (uint64_t(e) << 52) | (rng_() >> 12));
    const int64_t m = int64_t(below(max_count));
    switch (below(4)) {
      case 0: return {from_bits(below(2) << 63), v, m};
      case 1:
        return {from_bits(sign | (uint64_t(e + int64_t(below(3))) << 52) | (rng_() >> 12)), v, m};
      case 2:
        return {from_bits((sign ^ (uint64_t(1) << 63)) | (uint64_t(e + int64_t(below(6))) << 52) |
                          (rng_() >> 12)),
                v, m};
      default: {
        const int64_t k = 3 + int64_t(below(3));
        const uint64_t cleared = (rng_() >> 12) & ~((uint64_t(1) << (k - 1 + below(2))) - 1);
        return {from_bits(sign | (uint64_t(e + k) << 52) | (rng_() >> 12)),
                from_bits(sign | (uint64_t(e) << 52) | cleared), m};
      }
    }
  }

 private:
  uint64_t below(uint64_t n) { return rng_() % n; }

  // A biased exponent, often near either end of the range.
  int64_t exponent() {
    switch (below(4)) {
      case 0: return 1 + int64_t(below(64));
      case 1: return 2046 - int64_t(below(64));
      default: return 1 + int64_t(below(2046));
    }
  }

  // A random fraction, often with its low bits cleared, which makes ties
  // and exact multiples of a binade's ulp.
  uint64_t fraction() {
    const uint64_t f = rng_() & ((uint64_t(1) << 52) - 1);
    return below(2) ? f : f & ~((uint64_t(1) << below(53)) - 1);
  }

  double make(int64_t biased_exponent, uint64_t fraction_bits) {
    if (biased_exponent < 0) biased_exponent = 0;
    const uint64_t sign = below(2) << 63;
    return from_bits(sign | (uint64_t(biased_exponent) << 52) | fraction_bits);
  }

  // s within a few dozen steps of its binade's upper or lower edge, v from
  // an eighth of s's ulp to a thousand of them, either sign.
  RandomCase near_binade_edge() {
    const int64_t e = exponent();
    const int h = int(below(14)) - 3;  // v is about 2^h ulps of s
    const uint64_t steps_to_edge = below(40);
    const uint64_t distance = h >= 0 ? steps_to_edge << h : steps_to_edge >> -h;
    const uint64_t span = (uint64_t(1) << 52) - 1;
    const uint64_t offset = distance < span ? distance : span;
    const uint64_t f = below(2) ? span - offset : offset;
    const double s = make(e, f);
    const double v = make(e - 52 + h, fraction());
    return {s, v, int64_t(below(200))};
  }

  // v from 1 to 1/256 of s: a few steps per binade, many binades, and a
  // zero crossing when the signs differ.
  RandomCase few_steps_per_binade() {
    const int64_t e = exponent();
    const int g = int(below(9));
    const uint64_t limit = uint64_t(8) << g;
    return {make(e, fraction()), make(e - g, fraction()),
            int64_t(below(limit < 1500 ? limit : 1500))};
  }

  // Sums and steps in or next to the subnormal range.
  RandomCase subnormal_range() {
    return {make(int64_t(below(3)), fraction()), make(int64_t(below(3)), fraction()),
            int64_t(below(300))};
  }

  // Any bits, often replaced by a special value.
  double any_double() {
    static const double specials[] = {0.0,     -0.0,     kInf,    -kInf,     kNaN,
                                      DBL_MAX, -DBL_MAX, DBL_MIN, 0x1p-1074, 1.0};
    if (below(4) == 0) return specials[below(sizeof specials / sizeof specials[0])];
    return from_bits(rng_());
  }
  RandomCase raw_bits() {
    const double s = any_double();
    return {s, any_double(), int64_t(below(64))};
  }

  std::mt19937_64 rng_;
};

TEST_P(RepeatedSum, MatchesTheLoopOnRandomCases) {
  const long kCases = 200000 / TAVISK_TEST_WORKLOAD_DIVISOR;
  CaseGenerator generator(0x7a715c + GetParam());
  LoopComparison comparison;
  for (long i = 0; i < kCases; ++i) {
    const RandomCase c = generator.next();
    if (!comparison.check(c.s, c.v, c.m, repeated_sum_by_loop(c.s, c.v, c.m))) return;
  }
  EXPECT_EQ(comparison.cases(), kCases);
}

// Counts that cross dozens of binades in whole steps, against the loop.
TEST_P(RepeatedSum, MatchesTheLoopOverManyBinadesOfWholeSteps) {
  const long kCases = 400 / TAVISK_TEST_WORKLOAD_DIVISOR;
  CaseGenerator generator(0x5e9e + GetParam());
  LoopComparison comparison;
  for (long i = 0; i < kCases; ++i) {
    const RandomCase c = generator.whole_steps(uint64_t(1) << 18);
    if (!comparison.check(c.s, c.v, c.m, repeated_sum_by_loop(c.s, c.v, c.m))) return;
  }
  EXPECT_EQ(comparison.cases(), kCases);
}

// Many sums at once (repeated_sums), at every width that this processor
// has, against the loop: runs of the whole-steps cases, in and out of the
// lanes' range, with every fifth sum a random case, which the lanes mostly
// leave to repeated_sum, and every fifth one that enters the lanes after
// literal additions (into_lanes).  The lanes of one run end in different
// binades.
TEST_P(RepeatedSum, ManySumsAtOnceMatchTheLoop) {
  using tavisk::detail::repeated_sums;
  std::vector<int> widths = {1};
  if (tavisk::detail::wide_sums_available()) widths.push_back(tavisk::detail::kWideSums);
  if (tavisk::detail::widest_sums_available()) widths.push_back(tavisk::detail::kWidestSums);
  const int kRuns = 120 / TAVISK_TEST_WORKLOAD_DIVISOR;
  const size_t kSums = 75;
  CaseGenerator generator(0x1a7e5 + GetParam());
  for (int run = 0; run < kRuns; ++run) {
    std::vector<double> start, step, want;
    std::vector<int64_t> count;
    for (size_t i = 0; i < kSums; ++i) {
      const RandomCase c = i % 5 == 4   ? generator.next()
                           : i % 5 == 3 ? generator.into_lanes(4096)
                                        : generator.whole_steps(4096);
      start.push_back(c.s);
      step.push_back(c.v);
      count.push_back(c.m);
      want.push_back(repeated_sum_by_loop(c.s, c.v, c.m));
    }
    for (int width : widths) {
      std::vector<double> got(kSums);
      repeated_sums(start.data(), step.data(), count.data(), got.data(), int64_t(kSums), width);
      for (size_t i = 0; i < kSums; ++i) {
        if (same_bits(got[i], want[i])) continue;
        ADD_FAILURE() << "repeated_sums, " << width << " at once: (" << show(start[i]) << ", "
                      << show(step[i]) << ", " << count[i] << ")\n  gives " << show(got[i])
                      << "\n  loop  " << show(want[i]);
        return;
      }
    }
  }
  // The widths beyond 1 are this machine's; say which were checked.
  RecordProperty("widths", int(widths.size()));
}

// At counts the loop cannot run, the whole steps against the measured jumps,
// an independent way with its own proof, which the loop tests above check
// on their own wherever the whole steps do not apply.
TEST_P(RepeatedSum, WholeStepsAgreeWithMeasuredJumpsAtLargeCounts) {
  const long kCases = 20000 / TAVISK_TEST_WORKLOAD_DIVISOR;
  std::mt19937_64 rng(0x1a26e + GetParam());
  long failures = 0;
  for (long i = 0; i < kCases && failures < 10; ++i) {
    const uint64_t sign = (rng() & 1) << 63;
    const int64_t e = 1 + int64_t(rng() % 2046), k = 3 + int64_t(rng() % 58);
    const double s = from_bits(sign | (uint64_t(e) << 52) | (rng() >> 12));
    const double v = from_bits(sign | (uint64_t(e - k > 0 ? e - k : 1) << 52) | (rng() >> 12));
    const int64_t m = int64_t(rng() >> (1 + rng() % 63));
    const double whole = repeated_sum(opaque(s), opaque(v), m);
    const double jumps = tavisk::detail::repeated_sum_by_measured_jumps(opaque(s), opaque(v), m);
    if (same_bits(whole, jumps)) continue;
    ++failures;
    ADD_FAILURE() << "repeated_sum(" << show(s) << ", " << show(v) << ", " << m << ")\n  gives "
                  << show(whole) << "\n  jumps " << show(jumps);
  }
}

// ------------------------------------------------------------ values by hand
//
// Counts far beyond what the loop can run, with results derived in exact
// arithmetic.  None of them meets a subnormal, so FTZ and DAZ do not change
// them; the rounding mode does.

struct HandCase {
  const char *what;
  double s, v;
  int64_t m;
  double by_rounding[4];  // to nearest, upward, downward, toward zero
};

void expect_hand_cases(const std::vector<HandCase> &cases, unsigned rounding) {
  for (const HandCase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_SAME_BITS(repeated_sum(opaque(c.s), opaque(c.v), c.m), c.by_rounding[rounding]);
  }
}

// The sum of m ones is m up to 2^53.  There round-to-nearest, downward and
// toward zero stop for good (2^53 + 1 rounds back to 2^53); upward rounding
// climbs one ulp a step, 2^52 steps a binade, up to infinity.
TEST_P(RepeatedSum, WholeNumbersCountExactlyThenStopOrClimbToInfinity) {
  const double k53 = 0x1p53;
  const int64_t two52 = int64_t(1) << 52;
  expect_hand_cases(
      {
          {"2^53 - 1 ones", 0.0, 1.0, 2 * two52 - 1, {k53 - 1, k53 - 1, k53 - 1, k53 - 1}},
          {"2^53 + 1 ones", 0.0, 1.0, 2 * two52 + 1, {k53, k53 + 2, k53, k53}},
          {"970 binades past 2^53", 0.0, 1.0, 972 * two52, {k53, 0x1p1023, k53, k53}},
          {"one step short of overflow", 0.0, 1.0, 973 * two52 - 1, {k53, DBL_MAX, k53, k53}},
          {"overflow", 0.0, 1.0, 973 * two52, {k53, kInf, k53, k53}},
          {"the largest count", 0.0, 1.0, kMaxCount, {k53, kInf, k53, k53}},
      },
      rounding_index());
}

// Whole numbers going down pass zero exactly; x - x is -0 in downward
// rounding and +0 otherwise.  From 2^60 in steps of 256 the sum crosses 52
// binades, one per halving.
TEST_P(RepeatedSum, SumsTowardZeroPassThroughZeroWithTheModesSign) {
  const double k40 = 0x1p40;
  const int64_t two40 = int64_t(1) << 40, two52 = int64_t(1) << 52;
  expect_hand_cases(
      {
          {"three short of zero", k40, -1.0, two40 - 3, {3.0, 3.0, 3.0, 3.0}},
          {"exactly zero", k40, -1.0, two40, {0.0, 0.0, -0.0, 0.0}},
          {"five past zero", k40, -1.0, two40 + 5, {-5.0, -5.0, -5.0, -5.0}},
          {"one step short of zero from 2^60",
           0x1p60,
           -256.0,
           two52 - 1,
           {256.0, 256.0, 256.0, 256.0}},
          {"zero from 2^60", 0x1p60, -256.0, two52, {0.0, 0.0, -0.0, 0.0}},
          {"one past zero from 2^60", 0x1p60, -256.0, two52 + 1, {-256.0, -256.0, -256.0, -256.0}},
      },
      rounding_index());
}

// From 1 + u (u the ulp of one, odd significand), adding 1.5u:
// - to nearest, the first step is a tie and lands on the even 1 + 2u; from
//   an even significand every step is a tie that moves 2u, so m steps give
//   1 + 2mu.  In [2, 4) 1.5u is 3/4 ulp and still moves one ulp; in [4, 8)
//   it is 3/8 ulp and the sum stops at 4;
// - upward, every step moves 2u: 1 + u + 2mu, then one ulp a step to
//   infinity;
// - downward and toward zero, every step moves u: 1 + (m + 1)u, and the sum
//   stops at 2, where 1.5u is below an ulp.
// Half an ulp from 1 (even) is a tie that stays at 1 to nearest.
TEST_P(RepeatedSum, TiesInRoundToNearestSettleAfterOneStep) {
  const double u = kUlpOfOne, one_u = 1 + kUlpOfOne, m40 = 0x1p40;
  const int64_t two40 = int64_t(1) << 40;
  expect_hand_cases(
      {
          {"1.5u once", one_u, 1.5 * u, 1, {1 + 2 * u, 1 + 3 * u, 1 + 2 * u, 1 + 2 * u}},
          {"1.5u 2^40 times",
           one_u,
           1.5 * u,
           two40,
           {1 + 2 * m40 * u, (1 + u) + 2 * m40 * u, (1 + u) + m40 * u, (1 + u) + m40 * u}},
          {"1.5u to the end", one_u, 1.5 * u, kMaxCount, {4.0, kInf, 2.0, 2.0}},
          {"half an ulp from an odd significand",
           one_u,
           0.5 * u,
           kMaxCount,
           {1 + 2 * u, kInf, one_u, one_u}},
          {"half an ulp from one", 1.0, 0.5 * u, kMaxCount, {1.0, kInf, 1.0, 1.0}},
      },
      rounding_index());
}

// An increment below half an ulp leaves the sum alone to nearest, and moves
// it one ulp a step in the direction of the rounding: from 1 upward that is
// 2^52 steps a binade, 2^62 - 1 steps to the largest double.
TEST_P(RepeatedSum, DirectedModesMoveByWholeUlps) {
  const double tiny = 0x1p-60;
  const int64_t two40 = int64_t(1) << 40, two62 = int64_t(1) << 62;
  expect_hand_cases(
      {
          {"up from one", 1.0, tiny, two40, {1.0, 1 + 0x1p-12, 1.0, 1.0}},
          {"up to the largest double", 1.0, tiny, two62 - 1, {1.0, DBL_MAX, 1.0, 1.0}},
          {"up to infinity", 1.0, tiny, two62, {1.0, kInf, 1.0, 1.0}},
          {"down from one", 1.0, -tiny, two40, {1.0, 1.0, 1 - 0x1p-13, 1 - 0x1p-13}},
          {"down from minus one", -1.0, -tiny, two40, {-1.0, -1.0, -(1 + 0x1p-12), -1.0}},
      },
      rounding_index());
}

TEST_P(RepeatedSum, SignedZerosFollowTheRoundingMode) {
  expect_hand_cases(
      {
          {"+0 plus -0", 0.0, -0.0, 1000, {0.0, 0.0, -0.0, 0.0}},
          {"-0 plus +0", -0.0, 0.0, 1000, {0.0, 0.0, -0.0, 0.0}},
          {"-0 plus -0", -0.0, -0.0, kMaxCount, {-0.0, -0.0, -0.0, -0.0}},
          {"+0 plus +0", 0.0, 0.0, kMaxCount, {0.0, 0.0, 0.0, 0.0}},
          {"one minus one", 1.0, -1.0, 1, {0.0, 0.0, -0.0, 0.0}},
          {"1.5 minus 0.5 three times", 1.5, -0.5, 3, {0.0, 0.0, -0.0, 0.0}},
      },
      rounding_index());
}

// Overflow rounds to infinity or to the largest double as the mode says;
// an infinity or a NaN then stays whatever is added.
TEST_P(RepeatedSum, InfinitiesAndNaNsAbsorbEveryLaterStep) {
  expect_hand_cases(
      {
          {"infinity minus infinity", kInf, -kInf, 1, {kNaN, kNaN, kNaN, kNaN}},
          {"infinity minus the largest double",
           kInf,
           -DBL_MAX,
           kMaxCount,
           {kInf, kInf, kInf, kInf}},
          {"NaN plus one", kNaN, 1.0, kMaxCount, {kNaN, kNaN, kNaN, kNaN}},
          {"one plus NaN", 1.0, kNaN, 2, {kNaN, kNaN, kNaN, kNaN}},
          {"one minus infinity", 1.0, -kInf, kMaxCount, {-kInf, -kInf, -kInf, -kInf}},
          {"the largest double doubled",
           DBL_MAX,
           DBL_MAX,
           kMaxCount,
           {kInf, kInf, DBL_MAX, DBL_MAX}},
          {"minus the largest double, minus half an ulp",
           -DBL_MAX,
           -0x1p970,
           kMaxCount,
           {-kInf, -DBL_MAX, -kInf, -DBL_MAX}},
      },
      rounding_index());
}

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
// Sums in and next to the top binade whose additions stay finite: with
// overflow and invalid unmasked, repeated_sum must not trap either, so its
// own measuring additions must not overflow where the loop does not.
TEST_P(RepeatedSum, MakesNoAdditionThatOverflowsWhereTheLoopDoesNot) {
  const struct {
    double s, v;
    int64_t m;
  } cases[] = {
      {0x1.8p1023, 0x1.8000000000001p1013, 100},              // in the top binade
      {0x1.e666666666666p1022, 0x1.e666666666667p1012, 50},   // below it, staying
      {0x1.fd70a3d70a3d7p1022, 0x1.fd70a3d70a3d8p1012, 100},  // crossing into it
      {-0x1.8p1023, -0x1.8000000000001p1013, 100},
  };
  for (const auto &c : cases) {
    const double by_loop = repeated_sum_by_loop(opaque(c.s), opaque(c.v), c.m);
    ASSERT_TRUE(std::isfinite(by_loop));
    feenableexcept(FE_OVERFLOW | FE_INVALID);
    const double got = repeated_sum(opaque(c.s), opaque(c.v), c.m);
    fedisableexcept(FE_OVERFLOW | FE_INVALID);
    EXPECT_SAME_BITS(got, by_loop);
  }
}
#endif

TEST_P(RepeatedSum, CountsOfZeroOrLessLeaveTheSumUnchanged) {
  const double sums[] = {1.5, -0.0, kInf, kNaN, 0x1p-1074, -DBL_MAX};
  const int64_t counts[] = {0, -1, kMinCount};
  for (double s : sums)
    for (int64_t m : counts) EXPECT_SAME_BITS(repeated_sum(opaque(s), 1.0, m), s) << m;
}

// The comparisons above mean something only if the environment really is in
// force: check each part of it with arithmetic whose result it decides.
TEST_P(RepeatedSum, TheTestEnvironmentIsInForce) {
  const double one = opaque(1.0), tiny = opaque(0x1p-60);
  EXPECT_EQ(one + tiny > one, mode_.rounding == FE_UPWARD);
  EXPECT_EQ(one - tiny < one, mode_.rounding == FE_DOWNWARD || mode_.rounding == FE_TOWARDZERO);
  EXPECT_EQ(-one - tiny < -one, mode_.rounding == FE_DOWNWARD);
  // 2^-1022 / 2 is an exact subnormal result: FTZ makes it zero.  Its bits
  // are compared, since DAZ would read it as zero in a comparison.
  EXPECT_EQ(bits_of(opaque(DBL_MIN) * opaque(0.5)) == 0, mode_.flush_to_zero);
  // DAZ reads a subnormal input as zero, in comparisons too.
  EXPECT_EQ(opaque(0x1p-1074) > 0.0, !mode_.denormals_are_zero);
}

INSTANTIATE_TEST_SUITE_P(Environments, RepeatedSum, ::testing::Range(0u, kModeCount),
                         [](const ::testing::TestParamInfo<unsigned> &info) {
                           return mode_name(mode_from_index(info.param));
                         });

}  // namespace
