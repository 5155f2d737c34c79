// SPDX-License-Identifier: MIT
// The statistics that the study supports, each against a statement of its
// own: the grouped method's life table by hand and against the curves
// method where no time is tied, the Wilson limits, an effective nmix, the
// hazard method's restricted mean against the delta method by hand, the
// simultaneous band's normals and critical values against the study's
// prototype, the thin rows, the harm rule's advice and the tie warning.
// The conformance table (tests/conformance) checks the same rules bit for
// bit on its cases through every binding.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "core_calls.hpp"
#include "internal.hpp"
#include "tavisk/tavisk.h"
#include "tavisk_analysis.h"

namespace {

using core::column;
using core::Fit;
using core::Samples;
using core::value;

struct Records {
  std::vector<double> time, status;
  std::vector<uint8_t> sample2;
  void add(double t, bool event, int sample) {
    time.push_back(t);
    status.push_back(event ? 1 : 0);
    sample2.push_back(static_cast<uint8_t>(sample == 2));
  }
};

void samples_of(Samples &s, const Records &r) { core::records(s, r.time, r.status, r.sample2); }

bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

// Continuous times: exponential events at `rate`, censored uniformly on
// (0, censoring).
void continuous(Records &r, std::mt19937_64 &rng, int n, double rate, double censoring,
                int sample) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < n; ++i) {
    const double event = -log(1 - unit(rng)) / rate, censor = unit(rng) * censoring;
    r.add(std::min(event, censor), event <= censor, sample);
  }
}

// Two samples of continuous times: n_k subjects with events at rate_k,
// censored uniformly on (0, censoring_k), from a generator seeded so.
struct Design {
  int n1;
  double rate1, censoring1;
  int n2;
  double rate2, censoring2;
};

void continuous_samples(Samples &s, uint64_t seed, const Design &d) {
  std::mt19937_64 rng(seed);
  Records r;
  continuous(r, rng, d.n1, d.rate1, d.censoring1, 1);
  continuous(r, rng, d.n2, d.rate2, d.censoring2, 2);
  samples_of(s, r);
}

// ------------------------------------------------------------ the grouped method

// Sample 1: an event and a censoring at 1, two events at 2, a censoring at
// 3, an event at 4; sample 2: events at 1.5 and 2.5, censorings at 3.  The
// life table by hand: at 1, 6 at risk less half a censoring, 5.5, and one
// event; at 2, 4 at risk and two events; at 4 the last subject's event.
TEST(GroupedMethod, IsTheLifeTableByHand) {
  Records r;
  for (auto [t, e] :
       {std::pair<double, bool>{1, true}, {1, false}, {2, true}, {2, true}, {3, false}, {4, true}})
    r.add(t, e, 1);
  for (auto [t, e] :
       {std::pair<double, bool>{1.5, true}, {2.5, true}, {3, false}, {3, false}, {3, false}})
    r.add(t, e, 2);
  Samples s;
  samples_of(s, r);
  core::Settings settings;
  settings.pmix = 0.5;
  settings.nmix = INFINITY;
  settings.method = TAVISK_METHOD_GROUPED;
  Fit f;
  core::fit(f, s.p, settings);
  // Each sample's life table and Greenwood's variance on n - c/2.
  const double s1_1 = 1 - 1 / 5.5, g1_1 = 1 / (5.5 * 4.5);
  const double s1_2 = s1_1 * (1 - 2.0 / 4), g1_2 = g1_1 + 2 / (4.0 * 2);
  const double s2_1 = 1 - 1 / 5.0, g2_1 = 1 / (5.0 * 4);
  const double s2_2 = s2_1 * (1 - 1 / 4.0), g2_2 = g2_1 + 1 / (4.0 * 3);
  const double want_time[] = {1, 1.5, 2, 2.5};
  const double want_surv[] = {0.5 * s1_1 + 0.5, 0.5 * s1_1 + 0.5 * s2_1, 0.5 * s1_2 + 0.5 * s2_1,
                              0.5 * s1_2 + 0.5 * s2_2};
  const double want_var[] = {0.25 * (s1_1 * s1_1 * g1_1),
                             0.25 * (s1_1 * s1_1 * g1_1) + 0.25 * (s2_1 * s2_1 * g2_1),
                             0.25 * (s1_2 * s1_2 * g1_2) + 0.25 * (s2_1 * s2_1 * g2_1),
                             0.25 * (s1_2 * s1_2 * g1_2) + 0.25 * (s2_2 * s2_2 * g2_2)};
  const std::vector<double> t = column(f.p, TAVISK_COLUMN_TIME);
  const std::vector<double> surv = column(f.p, TAVISK_COLUMN_SURV);
  const std::vector<double> se = column(f.p, TAVISK_COLUMN_STD_ERR);
  ASSERT_GE(t.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t[i], want_time[i]);
    EXPECT_DOUBLE_EQ(surv[i], want_surv[i]) << "row " << i;
    EXPECT_DOUBLE_EQ(se[i] * se[i], want_var[i]) << "row " << i;
  }
  // Kaplan and Meier count the censoring at 1 at risk for all of it.
  settings.method = TAVISK_METHOD_CURVES;
  Fit km;
  core::fit(km, s.p, settings);
  EXPECT_DOUBLE_EQ(column(km.p, TAVISK_COLUMN_SURV)[0], 0.5 * (1 - 1 / 6.0) + 0.5);
}

// Where no sample has an event and a censoring at one time, the grouped
// method is the curves method with stype 1, bit for bit, and neither tie
// statistic sees anything.
TEST(GroupedMethod, IsTheCurvesMethodWhereNoTimeHoldsEventsAndCensorings) {
  Samples s;
  continuous_samples(s, 11, {80, 1.0, 3.0, 60, 0.5, 3.0});
  for (const double nmix : {30.0, static_cast<double>(INFINITY)}) {
    for (const int32_t conf_type : {TAVISK_CONF_LOG, TAVISK_CONF_LOG_LOG}) {
      core::Settings settings;
      settings.pmix = 0.3;
      settings.nmix = nmix;
      settings.conf_type = conf_type;
      settings.method = TAVISK_METHOD_CURVES;
      Fit curves, grouped, hazard;
      core::fit(curves, s.p, settings);
      settings.method = TAVISK_METHOD_GROUPED;
      core::fit(grouped, s.p, settings);
      for (int32_t c = 0; c < TAVISK_COLUMNS; ++c) {
        const std::vector<double> a = column(curves.p, c), b = column(grouped.p, c);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
          EXPECT_TRUE(same_bits(a[i], b[i]) || (isnan(a[i]) && isnan(b[i])))
              << "column " << c << " row " << i;
      }
      EXPECT_EQ(value(curves.p, TAVISK_VALUE_TIES_AT_RISK), 0.0);
      settings.method = TAVISK_METHOD_HAZARD;
      core::fit(hazard, s.p, settings);
      EXPECT_EQ(value(hazard.p, TAVISK_VALUE_TIES_FORM), 0.0);
      EXPECT_EQ(value(hazard.p, TAVISK_VALUE_TIES_AT_RISK), 0.0);
      EXPECT_TRUE(core::notes_of_kind(hazard.p, TAVISK_NOTE_TIES).empty());
    }
  }
}

// ------------------------------------------------------------ tied times

// Whole days with heavy censoring: both statistics warn the hazard method,
// the at-risk one the curves method, and the grouped method never warns.
TEST(Ties, WarnOnWholeDaysWithCensoringThatSharesTheirTimes) {
  std::mt19937_64 rng(5);
  Records r;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int k = 1; k <= 2; ++k)
    for (int i = 0; i < 400; ++i) {
      const double event = -log(1 - unit(rng)) / (k == 1 ? 0.4 : 0.2);
      const double censor = unit(rng) * 6;
      r.add(ceil(std::min(event, censor)), event <= censor, k);
    }
  Samples s;
  samples_of(s, r);
  core::Settings settings;
  settings.nmix = INFINITY;
  for (const int32_t method : {TAVISK_METHOD_HAZARD, TAVISK_METHOD_CURVES, TAVISK_METHOD_GROUPED}) {
    settings.method = method;
    Fit f;
    core::fit(f, s.p, settings);
    const std::vector<std::string> warned = core::notes_of_kind(f.p, TAVISK_NOTE_TIES);
    if (method == TAVISK_METHOD_GROUPED) {
      EXPECT_TRUE(warned.empty());
      EXPECT_TRUE(isnan(value(f.p, TAVISK_VALUE_TIES_AT_RISK)));
      continue;
    }
    EXPECT_GT(value(f.p, TAVISK_VALUE_TIES_AT_RISK), TAVISK_TIES_THRESHOLD);
    ASSERT_EQ(warned.size(), 1u) << "method " << method;
    EXPECT_NE(warned[0].find("method = \"grouped\""), std::string::npos);
    if (method == TAVISK_METHOD_HAZARD)
      EXPECT_GT(value(f.p, TAVISK_VALUE_TIES_FORM), 0.0);
    else
      EXPECT_TRUE(isnan(value(f.p, TAVISK_VALUE_TIES_FORM)));
  }
}

// ------------------------------------------------------------ pmix from trials

// At pmix 0 the binomial variance of pmix is 0, so std.err is that of pmix
// known, but Wilson's interval has width: the limits are wider, and the
// upper one takes pmix's side above it.
TEST(PmixFromTrials, LimitsTakeWilsonsIntervalAlsoAtAnEdge) {
  Samples s;
  continuous_samples(s, 3, {60, 1.0, 4.0, 60, 0.4, 4.0});
  for (const int32_t method : {TAVISK_METHOD_HAZARD, TAVISK_METHOD_CURVES}) {
    core::Settings settings;
    settings.method = method;
    settings.pmix = 0;
    settings.nmix = INFINITY;
    Fit known, trials;
    core::fit(known, s.p, settings);
    settings.nmix = 20;
    core::fit(trials, s.p, settings);
    const std::vector<double> se_known = column(known.p, TAVISK_COLUMN_STD_ERR);
    const std::vector<double> se = column(trials.p, TAVISK_COLUMN_STD_ERR);
    const std::vector<double> low_known = column(known.p, TAVISK_COLUMN_LOWER);
    const std::vector<double> low = column(trials.p, TAVISK_COLUMN_LOWER);
    const std::vector<double> high_known = column(known.p, TAVISK_COLUMN_UPPER_UNCAPPED);
    const std::vector<double> high = column(trials.p, TAVISK_COLUMN_UPPER_UNCAPPED);
    ASSERT_EQ(se.size(), se_known.size());
    int wider = 0;
    for (size_t i = 0; i < se.size(); ++i) {
      EXPECT_TRUE(same_bits(se[i], se_known[i])) << "row " << i;
      if (isnan(low_known[i])) continue;  // a curve at 0 has no log band
      // (the library's own band and the derived one differ in the last bits)
      EXPECT_LE(low[i], low_known[i] * (1 + 1e-15));
      EXPECT_GE(high[i], high_known[i] * (1 - 1e-15));
      wider += low[i] < low_known[i] * (1 - 1e-9) || high[i] > high_known[i] * (1 + 1e-9);
    }
    EXPECT_GT(wider, static_cast<int>(se.size()) / 2) << "method " << method;
    EXPECT_EQ(value(trials.p, TAVISK_VALUE_LIBRARY_BAND), 0.0);
  }
}

// A whole nmix keeps the library's own variance, bit for bit: std.err is
// estimator_'s sesurv at the last grid row of each time.  An effective
// nmix next to it gives nearly the same, and the bootstrap refuses it.
TEST(PmixFromTrials, AWholeNmixIsTheLibrarysAndAnEffectiveOneIsNextToIt) {
  Samples s;
  continuous_samples(s, 9, {40, 1.0, 3.0, 50, 0.5, 3.0});
  const int32_t n1 = static_cast<int32_t>(core::total(s.p, 1, TAVISK_TOTAL_SUBJECTS));
  const int32_t n2 = static_cast<int32_t>(core::total(s.p, 2, TAVISK_TOTAL_SUBJECTS));
  const int32_t ngrid = static_cast<int32_t>(core::total(s.p, 1, TAVISK_TOTAL_EVENTS) +
                                             core::total(s.p, 2, TAVISK_TOTAL_EVENTS));
  std::vector<double> tab1(2 * n1), tab2(2 * n2), grid(2 * ngrid);
  ASSERT_EQ(tavisk_samples_tables(s.p, tab1.data(), tab2.data(), grid.data(), nullptr), TAVISK_OK);
  const double pmix = 0.3;
  const int32_t nmix = 20;
  std::vector<double> infl1(n1), infl2(n2), surv(ngrid), sesurv(ngrid), upper(ngrid), lower(ngrid);
  estimator_(tab1.data(), &n1, tab2.data(), &n2, &pmix, &nmix, grid.data(), &ngrid, infl1.data(),
             infl2.data(), surv.data(), sesurv.data(), upper.data(), lower.data());
  core::Settings settings;
  settings.pmix = pmix;
  settings.nmix = nmix;
  Fit whole, effective;
  core::fit(whole, s.p, settings);
  settings.nmix = nmix * (1 + 1e-12);
  core::fit(effective, s.p, settings);
  const std::vector<double> t = column(whole.p, TAVISK_COLUMN_TIME);
  const std::vector<double> se = column(whole.p, TAVISK_COLUMN_STD_ERR);
  const std::vector<double> se_effective = column(effective.p, TAVISK_COLUMN_STD_ERR);
  size_t g = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    while (g + 1 < static_cast<size_t>(ngrid) && grid[g + 1] == t[i]) ++g;
    ASSERT_EQ(grid[g], t[i]);
    EXPECT_TRUE(same_bits(se[i], sesurv[g])) << "row " << i;
    EXPECT_NEAR(se_effective[i], se[i], 1e-10 * se[i]) << "row " << i;
    ++g;
  }
  std::vector<double> curves(t.size());
  tavisk_problem problem{};
  EXPECT_EQ(tavisk_bootstrap_draw(effective.p, 1, 0, 1, curves.data(), nullptr, nullptr, &problem),
            TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_EQ(problem.argument, TAVISK_ARGUMENT_NMIX);
  EXPECT_NE(std::string(problem.message).find("declare a whole nmix"), std::string::npos);
  EXPECT_EQ(tavisk_bootstrap_draw(whole.p, 1, 0, 1, curves.data(), nullptr, nullptr, &problem),
            TAVISK_OK);
}

// ------------------------------------------------------------ the restricted mean

// At pmix 0 with pmix known the library's estimate is sample 1's
// exp(-Nelson-Aalen) and its variance Nelson and Aalen's, the sum of
// 1/y^2 over sample 1's events: the delta method gives the restricted
// mean's variance as the sum of A^2/y^2, A the area from the event's time
// to tau, which this test works out from the table.
TEST(RestrictedMean, OfTheHazardMethodIsTheDeltaMethodOnItsCumulativeHazard) {
  Samples s;
  continuous_samples(s, 21, {50, 1.0, 3.0, 30, 0.5, 3.0});
  core::Settings settings;
  settings.pmix = 0;
  settings.nmix = INFINITY;
  Fit f;
  core::fit(f, s.p, settings);
  const std::vector<double> t = column(f.p, TAVISK_COLUMN_TIME);
  const std::vector<double> surv = column(f.p, TAVISK_COLUMN_SURV);
  const std::vector<double> y1 = column(f.p, TAVISK_COLUMN_N_RISK1);
  const std::vector<double> d1 = column(f.p, TAVISK_COLUMN_N_EVENT1);
  for (const double tau : {0.2, 0.7, 1.5}) {
    // The area under the step curve from t[i] to tau.
    auto area_from = [&](size_t i) {
      double a = 0;
      for (size_t k = i; k < t.size() && t[k] <= tau; ++k)
        a += ((k + 1 < t.size() && t[k + 1] <= tau ? t[k + 1] : tau) - t[k]) * surv[k];
      return a;
    };
    double variance = 0;
    for (size_t i = 0; i < t.size() && t[i] <= tau; ++i)
      if (d1[i] > 0) variance += area_from(i) * area_from(i) * d1[i] / (y1[i] * y1[i]);
    double mean, se, lower, upper;
    ASSERT_EQ(tavisk_fit_rmean(f.p, &tau, 1, &mean, &se, &lower, &upper, nullptr), TAVISK_OK);
    EXPECT_NEAR(se * se, variance, 1e-12 * variance) << "tau " << tau;
    EXPECT_DOUBLE_EQ(upper - mean, mean - lower);
  }
}

// ------------------------------------------------------------ the simultaneous band

// The study's numpy prototype (examples/study.py, band_normals(1, 3, 2, 3))
// drew these normals with the platform's cosine; the core's own differs in
// the last bits at most.
TEST(Band, NormalsAreTheStudysPrototypes) {
  const double study[] = {-0.3668606366572747,  0.0581409464698979,   -0.5167479999128466,
                          -0.19297872413877076, 0.001085665816036232, -0.47173741645289363};
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(tavisk::analysis::band_normal(1, 3, static_cast<uint64_t>(k / 3),
                                              static_cast<uint64_t>(k % 3)),
                study[k], 1e-15)
        << k;
  for (int i = 0; i <= 4000; ++i) {
    const double u = i / 4000.0;
    EXPECT_NEAR(tavisk::analysis::cos_two_pi(u), cos(6.283185307179586 * u), 1e-15) << u;
  }
}

// tests/vectors/shared_subjects.csv: Treated (sample 1) and control.
void shared_subjects(Samples &s) {
  Records r;
  const double treated[][2] = {{3, 1},   {4, 0},  {6, 1},  {7, 1},  {8, 0},
                               {9.5, 1}, {10, 1}, {12, 1}, {13, 0}, {14, 1},
                               {16, 0},  {18, 1}, {19, 0}, {22, 0}, {25, 1}};
  const double control[][2] = {{2, 1},  {3, 1},  {3, 1},  {5, 0},  {6, 0},  {6, 1},  {8, 1}, {9, 1},
                               {11, 0}, {12, 1}, {12, 1}, {15, 0}, {17, 1}, {20, 0}, {21, 1}};
  for (const auto &row : treated) r.add(row[0], row[1] == 1, 1);
  for (const auto &row : control) r.add(row[0], row[1] == 1, 2);
  samples_of(s, r);
}

// The study's prototype found these critical values for the shared
// subjects (pmix 0.4 of 30 trials, seed 1, M = 1000, [6, 14], level 0.95):
// the core's differ only by the groupings of their sums.
TEST(Band, CriticalValuesAreTheStudyPrototypes) {
  Samples s;
  shared_subjects(s);
  const double study[] = {2.521356515247467, 2.457335168722331};
  for (const int32_t method : {TAVISK_METHOD_HAZARD, TAVISK_METHOD_CURVES}) {
    core::Settings settings;
    settings.pmix = 0.4;
    settings.nmix = 30;
    settings.method = method;
    settings.conf_int = 0.95;
    settings.band_from = 6;
    settings.band_to = 14;
    settings.seed = 1;
    Fit f;
    core::fit(f, s.p, settings);
    EXPECT_NEAR(value(f.p, TAVISK_VALUE_BAND_CRITICAL), study[method], 1e-12) << method;
    EXPECT_EQ(value(f.p, TAVISK_VALUE_BAND_DRAWS), 1000.0);
  }
}

// The band holds over its range and nowhere else: its limits are NaN
// outside, in the table and at chosen times; the critical value is above
// the pointwise z and below Bonferroni's for the rows of the range; the
// quantiles keep the pointwise limits; the contrast has its own.
TEST(Band, HoldsOverItsRangeOnly) {
  Samples s;
  continuous_samples(s, 17, {200, 1.0, 4.0, 200, 0.4, 4.0});
  for (const int32_t method : {TAVISK_METHOD_HAZARD, TAVISK_METHOD_CURVES, TAVISK_METHOD_GROUPED}) {
    core::Settings settings;
    settings.method = method;
    settings.pmix = 0.3;
    settings.nmix = 50;
    Fit pointwise, simultaneous;
    core::fit(pointwise, s.p, settings);
    settings.band_from = 0.2;
    settings.band_to = 1.5;
    settings.band_draws = 400;
    settings.seed = 99;
    core::fit(simultaneous, s.p, settings);
    const std::vector<double> t = column(simultaneous.p, TAVISK_COLUMN_TIME);
    const std::vector<double> low = column(simultaneous.p, TAVISK_COLUMN_LOWER);
    const std::vector<double> low_p = column(pointwise.p, TAVISK_COLUMN_LOWER);
    size_t inside = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      const bool in_force =
          t[i] <= settings.band_to && (i + 1 == t.size() || t[i + 1] > settings.band_from);
      EXPECT_EQ(isnan(low[i]), !in_force) << "row " << i << " time " << t[i];
      if (in_force) {
        EXPECT_LE(low[i], low_p[i]);
        ++inside;
      }
    }
    const double c = value(simultaneous.p, TAVISK_VALUE_BAND_CRITICAL);
    // Bonferroni's multiplier for the rows of the range: the normal
    // quantile at 1 - 0.025 / rows.
    const double bonferroni =
        tavisk::analysis::normal_quantile(1 - 0.025 / static_cast<double>(inside));
    EXPECT_GT(c, value(pointwise.p, TAVISK_VALUE_Z));
    EXPECT_LT(c, bonferroni) << "method " << method << ", " << inside << " rows";
    const auto at = core::at(simultaneous.p, {0.1, 0.2, 1.0, 1.5, 1.6});
    EXPECT_TRUE(isnan(at[TAVISK_COLUMN_LOWER][0]) && isnan(at[TAVISK_COLUMN_UPPER][0]));
    EXPECT_FALSE(isnan(at[TAVISK_COLUMN_LOWER][1]) || isnan(at[TAVISK_COLUMN_LOWER][3]));
    EXPECT_TRUE(isnan(at[TAVISK_COLUMN_UPPER][4]));
    const double probs[] = {0.25, 0.5};
    double q[2][3][2];
    for (int k = 0; k < 2; ++k)
      ASSERT_EQ(tavisk_fit_quantile(k == 0 ? pointwise.p : simultaneous.p, probs, 2, q[k][0],
                                    q[k][1], q[k][2], nullptr),
                TAVISK_OK);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(same_bits(q[0][j][i], q[1][j][i]) || (isnan(q[0][j][i]) && isnan(q[1][j][i])));
    int64_t rows = 0;
    double contrast_c = NAN, pointwise_c = NAN;
    ASSERT_EQ(
        tavisk_fit_contrast(simultaneous.p, 0.2, 0.6, nullptr, 0, &rows, &contrast_c, nullptr),
        TAVISK_OK);
    ASSERT_EQ(tavisk_fit_contrast(pointwise.p, 0.2, 0.6, nullptr, 0, &rows, &pointwise_c, nullptr),
              TAVISK_OK);
    EXPECT_EQ(pointwise_c, value(pointwise.p, TAVISK_VALUE_Z));
    EXPECT_GT(contrast_c, pointwise_c);
    EXPECT_LT(contrast_c, bonferroni);
  }
}

TEST(Band, NeedsItsRange) {
  Samples s;
  shared_subjects(s);
  core::Settings settings;
  settings.band_to = 10;
  tavisk_fit *f = nullptr;
  tavisk_problem problem{};
  EXPECT_EQ(core::make_fit(s.p, settings, &f, &problem), TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_EQ(problem.argument, TAVISK_ARGUMENT_BAND_FROM);
  settings.band_from = 12;
  EXPECT_EQ(core::make_fit(s.p, settings, &f, &problem), TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_EQ(problem.argument, TAVISK_ARGUMENT_BAND_TO);
  EXPECT_EQ(f, nullptr);
}

// ------------------------------------------------------------ thin rows

// Sample 1's events at 1, 2 and 3; sample 2's at 5, 6 and 7: rows are thin
// before 7 where both weigh, before 3 where sample 2 has no weight.
TEST(ThinRows, AreThoseBeforeEverySampleOfWeightHasThreeEvents) {
  Records r;
  for (double t : {1, 2, 3, 4, 8, 9, 10}) r.add(t, true, 1);
  for (double t : {5, 6, 7, 11, 12}) r.add(t, true, 2);
  Samples s;
  samples_of(s, r);
  for (const double pmix : {0.5, 0.0}) {
    core::Settings settings;
    settings.pmix = pmix;
    settings.nmix = INFINITY;
    Fit f;
    core::fit(f, s.p, settings);
    const double until = pmix > 0 ? 7 : 3;
    EXPECT_EQ(value(f.p, TAVISK_VALUE_THIN_UNTIL), until);
    const std::vector<double> t = column(f.p, TAVISK_COLUMN_TIME);
    const std::vector<double> thin = column(f.p, TAVISK_COLUMN_THIN);
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(thin[i], t[i] < until ? 1.0 : 0.0) << t[i];
    const std::vector<std::string> noted = core::notes_of_kind(f.p, TAVISK_NOTE_THIN_BAND);
    ASSERT_EQ(noted.size(), 1u);
    const std::string want = pmix > 0 ? "before time 7: sample 2 has fewer than 3 events up to "
                                        "there (none before time 5)"
                                      : "before time 3: sample 1 has fewer than 3 events";
    EXPECT_NE(noted[0].find(want), std::string::npos) << noted[0];
    EXPECT_EQ(core::at(f.p, {0.5})[TAVISK_COLUMN_THIN][0], 1.0) << "before the first row";
  }
}

// ------------------------------------------------------------ the harm rule

// Sample 1 censored early, sample 2 late: the hazard method's bias is
// large beside its band.  From 1,000 subjects a sample the warning names
// method = "curves", below that it says to report both; the curves
// method's own estimate has no such bias and no warning.
TEST(CheckHarm, AdviceFollowsWhatTheStudyFoundAtEachSize) {
  for (const int n : {300, 1000}) {
    std::mt19937_64 rng(31);
    Records r;
    continuous(r, rng, n, 1.0, 0.6, 1);
    continuous(r, rng, n, 0.4, 8.0, 2);
    Samples s;
    samples_of(s, r);
    core::Settings settings;
    settings.nmix = INFINITY;
    Fit hazard, curves;
    core::fit(hazard, s.p, settings);
    EXPECT_LT(value(hazard.p, TAVISK_VALUE_CHECK_P_VALUE), TAVISK_CHECK_LEVEL);
    EXPECT_GE(value(hazard.p, TAVISK_VALUE_CHECK_HARM), TAVISK_CHECK_HARM);
    const std::vector<std::string> warned =
        core::notes_of_kind(hazard.p, TAVISK_NOTE_CENSORING_DIFFERS);
    ASSERT_EQ(warned.size(), 1u) << n;
    EXPECT_NE(warned[0].find("method = \"curves\""), std::string::npos);
    EXPECT_EQ(warned[0].find("report both") != std::string::npos, n < 1000) << warned[0];
    settings.method = TAVISK_METHOD_CURVES;
    core::fit(curves, s.p, settings);
    EXPECT_TRUE(isnan(value(curves.p, TAVISK_VALUE_CHECK_HARM)));
    EXPECT_TRUE(core::notes_of_kind(curves.p, TAVISK_NOTE_CENSORING_DIFFERS).empty());
  }
}

}  // namespace
