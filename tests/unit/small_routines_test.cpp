// SPDX-License-Identifier: MIT
// stepout_, samplemean_ and samplevar_ on their defining cases.

#include <tavisk/tavisk.h>

#include "bits.hpp"

namespace {

using namespace tavisk_test;

// Runs the table lookup and the two moment routines over tables of named cases, one gtest test per
// case. Each test takes its case with GetParam, passes the data and the count by address, and
// compares the result with EXPECT_SAME_BITS, so the expected values state the sign of a zero too.
// The tests share no state.
struct StepCase {
  // Becomes the gtest name suffix, so it must be unique within the suite and alphanumeric.
  const char *name;
  std::vector<double> table;  // column by column: times, then values
  // Kept apart from the table so that a case can pass zero or a negative count; otherwise it is
  // half the table's length.
  int32_t nrow;
  double t;
  double expected;
};

// Four rows; the two at time 2 hold different values, 20 and 21, so the result shows which one was
// taken.
std::vector<double> ascending() { return {1, 2, 2, 3, 10, 20, 21, 30}; }

void PrintTo(const StepCase &c, std::ostream *os) { *os << c.name; }

class StepLookup : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepLookup, ReturnsValueOfFirstRowAtOrAfterTime) {
  const StepCase &c = GetParam();
  std::vector<double> table = c.table;
  // An empty table goes in as a null pointer, so the zero and negative row counts must return
  // before any read.
  const double *tab = table.empty() ? nullptr : table.data();
  EXPECT_SAME_BITS(stepout_(tab, &c.nrow, &c.t), c.expected);
}

// Row position decides, not the nearest time: with times 5, 2, 8 and t = 1 the first row already
// qualifies and gives 50, while t = 6 passes 5 and 2 and gives 80. Comparisons with NaN are false,
// so a NaN row or a NaN t never matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepLookup,
    ::testing::Values(
        StepCase{"AtOrBelowFirstTime", ascending(), 4, 0.5, 10},
        StepCase{"EqualToFirstTime", ascending(), 4, 1, 10},
        StepCase{"BetweenTimesTakesNextRow", ascending(), 4, 1.5, 20},
        StepCase{"TiedTimesGiveFirstOfThem", ascending(), 4, 2, 20},
        StepCase{"EqualToLastTime", ascending(), 4, 3, 30},
        StepCase{"AboveLastTimeIsPlusZero", ascending(), 4, 3.5, 0.0},
        StepCase{"NaNTimeFindsNothing", ascending(), 4, kNaN, 0.0},
        StepCase{"MinusInfinityTakesFirstRow", ascending(), 4, -kInf, 10},
        StepCase{"PlusInfinityWithoutInfiniteTime", ascending(), 4, kInf, 0.0},
        StepCase{"PlusInfinityFindsInfiniteTime", {1, kInf, 10, 20}, 2, kInf, 20},
        StepCase{"NaNRowIsPassedOver", {kNaN, 2, 10, 20}, 2, 1, 20},
        StepCase{"MinusInfinitySkipsNaNRows", {kNaN, kNaN, 5, 10, 20, 50}, 3, -kInf, 50},
        StepCase{"NaNValueIsReturned", {1, 2, kNaN, 20}, 2, 1, kNaN},
        StepCase{"InfiniteValueIsReturned", {1, 2, -kInf, 20}, 2, 0, -kInf},
        StepCase{"NegativeZeroValueIsReturned", {1, 2, -0.0, 20}, 2, 0, -0.0},
        StepCase{"PlusZeroTimeMatchesMinusZero", {0.0, 1, 10, 20}, 2, -0.0, 10},
        StepCase{"MinusZeroTimeMatchesPlusZero", {-0.0, 1, 10, 20}, 2, 0.0, 10},
        StepCase{"UnorderedFirstRowQualifiesFirst", {5, 2, 8, 50, 20, 80}, 3, 1, 50},
        StepCase{"UnorderedMiddle", {5, 2, 8, 50, 20, 80}, 3, 6, 80},
        StepCase{"UnorderedAboveAll", {5, 2, 8, 50, 20, 80}, 3, 9, 0.0},
        StepCase{"ZeroRowsIsPlusZero", {}, 0, 1, 0.0},
        StepCase{"NegativeRowsIsPlusZero", {}, -7, 1, 0.0}),
    [](const ::testing::TestParamInfo<StepCase> &info) { return std::string(info.param.name); });

struct MomentCase {
  const char *name;
  std::vector<double> x;
  int32_t n;
  double mean;
  double variance;
};

void PrintTo(const MomentCase &c, std::ostream *os) { *os << c.name; }

class SampleMoments : public ::testing::TestWithParam<MomentCase> {};

TEST_P(SampleMoments, MeanAndOnePassVariance) {
  const MomentCase &c = GetParam();
  std::vector<double> x = c.x;
  const double *p = x.empty() ? nullptr : x.data();
  EXPECT_SAME_BITS(samplemean_(p, &c.n), c.mean);
  EXPECT_SAME_BITS(samplevar_(p, &c.n), c.variance);
}

// The variance divides by n - 1: EightValues has squared deviations summing to 32, hence 32/7. In
// LargeMeanLosesTheSpread the true variance is 1, but doubles near 1e18 lie 128 apart, so the
// squares cannot hold it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleMoments,
    ::testing::Values(
        MomentCase{"TwoValues", {1, 3}, 2, 2, 2},
        MomentCase{"EightValues", {2, 4, 4, 4, 5, 5, 7, 9}, 8, 5, 32.0 / 7.0},
        // Cancellation in the one-pass form: the mean of squares of three
        // 0.1s is not the square of their mean in double arithmetic.
        MomentCase{"ThreeEqualTenthsGiveNegativeVariance", {0.1, 0.1, 0.1}, 3,
                   from_bits(0x3fb999999999999bULL), from_bits(0xbc48000000000000ULL)},
        MomentCase{"LargeMeanLosesTheSpread", {1e9, 1e9 + 1, 1e9 + 2}, 3, 1e9 + 1, 0.0},
        MomentCase{"SquaresOverflow", {2e154, -2e154}, 2, 0.0, kInf},
        MomentCase{"SingleValueHasNaNVariance", {7}, 1, 7, kNaN},
        MomentCase{"SingleMinusZeroMeanIsPlusZero", {-0.0}, 1, 0.0, kNaN},
        MomentCase{"NaNElement", {1, kNaN, 3}, 3, kNaN, kNaN},
        MomentCase{"BothInfinities", {kInf, -kInf}, 2, kNaN, kNaN},
        MomentCase{"ZeroCountIsNaN", {}, 0, kNaN, kNaN},
        MomentCase{"NegativeCountIsMinusZero", {}, -3, -0.0, -0.0}),
    [](const ::testing::TestParamInfo<MomentCase> &info) { return std::string(info.param.name); });

}  // namespace
