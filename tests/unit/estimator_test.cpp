// SPDX-License-Identifier: MIT
// estimator_ on worked cases.
//
// Each case of tests/vectors/estimator_cases.txt gives, per grid point, the
// bits of the cumulative hazard and of its standard error, and the final
// bits of both per-row accumulators.  tests/vectors/make_estimator_cases.py
// writes them from its own step-by-step model of the estimator's IEEE
// double arithmetic, not from the library; AgreeWithExactArithmetic below
// ties them to the values that exact arithmetic gives.  The four result vectors follow from
// them through the C library's exp, computed here, so the cases hold on any
// platform whatever the last bit of its exp.

#include <tavisk/tavisk.h>

#include <stdexcept>

#include "bits.hpp"
#include "worked_cases.hpp"

namespace {

using namespace tavisk_test;

const double kUnwritten = -12345.0;  // sentinel for output cells

struct Outputs {
  std::vector<double> infl1, infl2, surv, sesurv, upper, lower;
};

Outputs run(const EstimatorCase &c) {
  const int32_t ngrid = static_cast<int32_t>(c.grid.size() / 2);
  Outputs o;
  o.infl1.assign(c.n1 > 0 ? static_cast<size_t>(c.n1) : 0, kUnwritten);
  o.infl2.assign(c.n2 > 0 ? static_cast<size_t>(c.n2) : 0, kUnwritten);
  for (auto *v : {&o.surv, &o.sesurv, &o.upper, &o.lower}) v->assign(static_cast<size_t>(ngrid), kUnwritten);
  estimator_(c.tab1.data(), &c.n1, c.tab2.data(), &c.n2, &c.pmix, &c.nmix, c.grid.data(), &ngrid,
             o.infl1.data(), o.infl2.data(), o.surv.data(), o.sesurv.data(), o.upper.data(),
             o.lower.data());
  return o;
}

std::vector<double> doubles(const std::vector<uint64_t> &u) {
  std::vector<double> d;
  for (uint64_t x : u) d.push_back(from_bits(x));
  return d;
}

// The cases live in a file that the Python and R tests read as well.
const std::vector<EstimatorCase> &cases() {
  static const std::vector<EstimatorCase> all =
      load_estimator_cases(TAVISK_VECTORS_DIR "/estimator_cases.txt");
  return all;
}

class Estimator : public ::testing::TestWithParam<EstimatorCase> {};

TEST_P(Estimator, GivesTheWorkedBits) {
  const EstimatorCase &c = GetParam();
  const Outputs o = run(c);
  const size_t points = c.grid.size() / 2;
  ASSERT_EQ(c.cumhaz.size(), points);
  for (size_t k = 0; k < points; ++k) {
    SCOPED_TRACE("grid point " + std::to_string(k + 1));
    const double cumhaz = from_bits(c.cumhaz[k]);
    const double sehaz = from_bits(c.sehaz[k]);
    const double surv = std::exp(-cumhaz);
    EXPECT_SAME_BITS(o.surv[k], surv);
    EXPECT_SAME_BITS(o.upper[k], std::exp(sehaz * kZ - cumhaz));
    EXPECT_SAME_BITS(o.lower[k], std::exp(-cumhaz - sehaz * kZ));
    EXPECT_SAME_BITS(o.sesurv[k], sehaz * surv);
  }
  EXPECT_SAME_BITS_VEC(o.infl1, doubles(c.infl1));
  EXPECT_SAME_BITS_VEC(o.infl2, doubles(c.infl2));
}

INSTANTIATE_TEST_SUITE_P(
    WorkedCases, Estimator, ::testing::ValuesIn(cases()),
    [](const ::testing::TestParamInfo<EstimatorCase> &info) { return info.param.name; });

const EstimatorCase &find(const char *name) {
  for (const EstimatorCase &c : cases())
    if (c.name == name) return c;
  throw std::runtime_error(name);
}

double cumhaz(const char *name, size_t k) { return from_bits(find(name).cumhaz[k]); }
double varhaz(const char *name, size_t k) {
  const double s = from_bits(find(name).sehaz[k]);
  return s * s;
}
double infl1(const char *name, size_t i) { return from_bits(find(name).infl1[i]); }
double infl2(const char *name, size_t i) { return from_bits(find(name).infl2[i]); }

// The cases' bits are the double rounding of values that can be worked out
// by hand in exact arithmetic.
TEST(EstimatorWorkedValues, AgreeWithExactArithmetic) {
  const double tol = 1e-15;
  EXPECT_NEAR(cumhaz("PointEstimateWalkthrough", 0), 0.14, tol);
  EXPECT_NEAR(cumhaz("PointEstimateWalkthrough", 1), 0.14 + 0.075 / 0.86, tol);
  EXPECT_NEAR(cumhaz("PointEstimateWalkthrough", 2), 1.14 + 0.075 / 0.86, tol);
  EXPECT_NEAR(varhaz("VarianceWalkthrough", 0), 0.019684, tol);
  EXPECT_NEAR(infl1("VarianceWalkthrough", 0), 0.042, tol);
  EXPECT_NEAR(infl1("VarianceWalkthrough", 4), 0.0349128, 1e-7);
  EXPECT_NEAR(infl2("VarianceWalkthrough", 0), 0.0147875, 1e-7);
  EXPECT_NEAR(infl2("VarianceWalkthrough", 3), -0.0533695, 1e-7);
  EXPECT_NEAR(varhaz("PmixZeroIsTheOneSampleCurve", 0), 0.04, tol);
  EXPECT_NEAR(varhaz("PmixZeroIsTheOneSampleCurve", 1), 0.1025, tol);
  EXPECT_NEAR(cumhaz("ShareAboveOne", 0), 0.01, tol);
  EXPECT_NEAR(cumhaz("ShareBelowZero", 0), 0.205, tol);
  EXPECT_NEAR(cumhaz("TiedGridTimesEachAddAnIncrement", 0), 0.25 * 0.56 / 0.785, tol);
  // Exactly as stated: one unit in the last place below the double nearest
  // to 0.23125, which adding sample 1's increment first would give.
  EXPECT_SAME_BITS(cumhaz("SampleTwoIncrementIsAddedFirst", 0), 0.10625);
  EXPECT_SAME_BITS(cumhaz("SampleTwoIncrementIsAddedFirst", 1), 0.23124999999999998);
  EXPECT_SAME_BITS(cumhaz("TiedGridTimesEachAddAnIncrement", 1),
                   2 * cumhaz("TiedGridTimesEachAddAnIncrement", 0));
}

// A sample with a negative count takes no part, so the mixture reduces to
// the other sample alone.
TEST(EstimatorWorkedValues, NegativeCountEqualsTheOtherSampleAlone) {
  const Outputs dropped = run(find("NegativeCountDropsSampleOne"));
  const Outputs alone = run(find("SampleOneAloneWithPmixOne"));
  EXPECT_SAME_BITS_VEC(dropped.surv, alone.surv);
  EXPECT_SAME_BITS(dropped.surv[0], 1.0);
  EXPECT_SAME_BITS(dropped.surv[1], std::exp(-0.25));
  EXPECT_TRUE(std::isnan(dropped.surv[2]));
}

// A negative variance clamps: zero standard error and both limits on the
// estimate.
TEST(EstimatorWorkedValues, ClampedVarianceGivesLimitsOnTheEstimate) {
  const Outputs o = run(find("NegativeVarianceClampsToZero"));
  for (size_t k = 0; k < o.surv.size(); ++k) {
    EXPECT_SAME_BITS(o.sesurv[k], 0.0);
    EXPECT_SAME_BITS(o.upper[k], o.surv[k]);
    EXPECT_SAME_BITS(o.lower[k], o.surv[k]);
  }
}

// With no rows in sample 1 nothing of infl1 is written and every result is
// NaN.
TEST(EstimatorWorkedValues, EmptySampleWritesNoAccumulator) {
  EstimatorCase c = find("EmptySampleOneMakesEverythingNaN");
  std::vector<double> infl1(3, kUnwritten);
  std::vector<double> infl2(4), surv(2), sesurv(2), upper(2), lower(2);
  const int32_t ngrid = 2;
  estimator_(c.tab1.data(), &c.n1, c.tab2.data(), &c.n2, &c.pmix, &c.nmix, c.grid.data(), &ngrid,
             infl1.data(), infl2.data(), surv.data(), sesurv.data(), upper.data(), lower.data());
  for (double x : infl1) EXPECT_SAME_BITS(x, kUnwritten);
  for (double x : surv) EXPECT_TRUE(std::isnan(x));
}

}  // namespace
