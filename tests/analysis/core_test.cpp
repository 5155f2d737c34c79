// SPDX-License-Identifier: MIT
// The analysis core's own parts: the generator against its published test
// vectors, records to counts against a plain sort, the problems of bad
// records, the quantile rule on curves drawn by hand, the binomial draw
// against its distribution, and the normal quantile against R's qnorm.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core_calls.hpp"
#include "internal.hpp"
#include "tavisk_analysis.h"

namespace {

using core::column;
using core::Fit;
using core::Samples;
using tavisk::analysis::find_quantiles;
using tavisk::analysis::normal_quantile;

// ------------------------------------------------------------ Philox

// The known-answer vectors of Philox4x32-10 from its authors' Random123
// distribution: counter, key, and the block they give.
TEST(Philox, GivesThePublishedBlocks) {
  struct Case {
    uint32_t ctr[4], key[2], want[4];
  };
  // All bits clear, all bits set and a mixed pattern; comparing word by word also catches words
  // given in the wrong order.
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
      {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
       {0xffffffff, 0xffffffff},
       {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
      {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
       {0xa4093822, 0x299f31d0},
       {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
  };
  for (const Case &c : cases) {
    uint32_t out[4];
    tavisk::analysis::philox4x32_10(c.ctr, c.key, out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.want[i]) << "word " << i;
  }
}

// ------------------------------------------------------------ records

// Counts per distinct time, the obvious way: a map from time to the four
// counts.
std::map<double, std::vector<double>> counted(const std::vector<double> &time,
                                              const std::vector<double> &status,
                                              const std::vector<uint8_t> &sample2) {
  // The map keeps its keys ascending and merges equal times, which is the order and the grouping
  // the core's columns are compared with.
  std::map<double, std::vector<double>> m;
  for (size_t i = 0; i < time.size(); ++i) {
    // -0 and +0 are one key, but the key would keep the sign of whichever came first, so zero is
    // always entered as +0.
    std::vector<double> &row = m[time[i] == 0 ? 0.0 : time[i]];
    // Adds four zeros when the time is new and changes nothing after that.
    row.resize(4);
    // Slots 0 and 1 are sample 1's events and censorings, 2 and 3 are sample 2's. A record with
    // sample2 = 1 and status 0 goes to 2 * 1 + 1 = 3. Only 0/1 statuses are counted rightly here.
    row[2 * sample2[i] + (status[i] == 1 ? 0 : 1)] += 1;
  }
  return m;
}

// The expected counts come from the same random records the core is given, so the test does not
// depend on which values the generator yields; the fixed seed makes a failure repeatable.
TEST(Records, BecomeTheCountsOfEachDistinctTime) {
  std::mt19937_64 rng(7);
  for (int shape = 0; shape < 4; ++shape) {
    // Small sets of whole days (many ties), continuous times, times that
    // straddle many binades, and -0 beside +0.
    const size_t n = shape == 0 ? 5000 : 3000;
    std::vector<double> time(n), status(n);
    std::vector<uint8_t> sample2(n);
    for (size_t i = 0; i < n; ++i) {
      switch (shape) {
        case 0: time[i] = static_cast<double>(rng() % 400); break;
        case 1: time[i] = std::exponential_distribution<double>(0.3)(rng); break;
        case 2:
          // A whole number from 1 to 7 times a power of two from 2^-30 to 2^29. Ties still occur,
          // as 2 * 2^0 and 1 * 2^1 are the same time.
          time[i] = ldexp(1.0 + static_cast<double>(rng() % 7), static_cast<int>(rng() % 60) - 30);
          break;
        default: time[i] = (rng() % 3 == 0) ? -0.0 : static_cast<double>(rng() % 5); break;
      }
      status[i] = static_cast<double>(rng() % 2);
      sample2[i] = static_cast<uint8_t>(rng() % 2);
    }
    Samples s;
    // The shape also picks the number of threads, 1 to 4, so the counts must come out right with
    // each.
    core::records(s, time, status, sample2, TAVISK_STATUS_NUMBERS, shape + 1);
    const auto want = counted(time, status, sample2);
    const std::vector<double> t = column(s.p, TAVISK_COUNT_TIME);
    const std::vector<double> e1 = column(s.p, TAVISK_COUNT_N_EVENT1),
                              c1 = column(s.p, TAVISK_COUNT_N_CENSOR1),
                              e2 = column(s.p, TAVISK_COUNT_N_EVENT2),
                              c2 = column(s.p, TAVISK_COUNT_N_CENSOR2),
                              r1 = column(s.p, TAVISK_COUNT_N_RISK1);
    // Stops the test on a wrong number of times, since the loop below indexes every column by j.
    ASSERT_EQ(t.size(), want.size()) << "shape " << shape;
    size_t j = 0;
    double at_risk1 = 0;
    // Everyone in sample 1 is at risk at the start, so the first risk count is the sum of all its
    // events and censorings.
    for (const auto &row : want) at_risk1 += row.second[0] + row.second[1];
    for (const auto &row : want) {
      EXPECT_EQ(t[j], row.first);
      EXPECT_FALSE(signbit(t[j])) << "a time of -0 is reported as +0";
      EXPECT_EQ(e1[j], row.second[0]);
      EXPECT_EQ(c1[j], row.second[1]);
      EXPECT_EQ(e2[j], row.second[2]);
      EXPECT_EQ(c2[j], row.second[3]);
      EXPECT_EQ(r1[j], at_risk1);
      // Subtracted only after the comparison: a subject whose event or censoring falls at a time
      // is still at risk at that time. With 5 at risk and 2 leaving, this row reports 5 and the
      // next one 3.
      at_risk1 -= row.second[0] + row.second[1];
      ++j;
    }
  }
}

// A coding read from the values, or asked for: the same statuses are
// events or censorings as the coding says, and a value outside it is named.
TEST(Records, AreReadInTheCodingAskedFor) {
  // Holds sample 1's three statuses only; the loop appends two records for sample 2 so that both
  // samples have subjects.
  struct Case {
    std::vector<double> status;
    int32_t coding;
    double events;    // in sample 1, or -1: refused
    const char *why;  // in the message of a refusal
  } cases[] = {
      {{1, 1, 1}, TAVISK_STATUS_NUMBERS, 3, ""},  // 0/1: all events
      {{1, 1, 1}, TAVISK_STATUS_ONE_TWO, 0, ""},  // 1/2: all censored
      {{1, 1, 1}, TAVISK_STATUS_ZERO_ONE, 3, ""},
      {{1, 2, 2}, TAVISK_STATUS_NUMBERS, 2, ""},  // 1/2 from its largest value
      {{1, 2, 2}, TAVISK_STATUS_ONE_TWO, 2, ""},
      {{1, 2, 2}, TAVISK_STATUS_ZERO_ONE, -1, "read as 0/1 (1 = event), as asked, it holds 2"},
      {{0, 1, 1}, TAVISK_STATUS_ONE_TWO, -1, "read as 1/2 (1 = censored, 2 = event), as asked"},
      {{0, 1, 1}, 4, -1, "unknown coding 4"},
  };
  for (const Case &c : cases) {
    const std::vector<double> time = {1, 2, 3, 1, 2};
    std::vector<double> status = c.status;
    status.insert(status.end(), {1, 1});
    // Where the case uses 2 for an event, sample 2's two records are made 2 as well, so they stay
    // events. For {1, 2, 2} the five statuses become 1, 2, 2, 2, 2, and sample 1 has one censoring
    // and two events.
    if (c.coding == TAVISK_STATUS_ONE_TWO || c.status[1] == 2) status[3] = status[4] = 2;
    const std::vector<uint8_t> sample2 = {0, 0, 0, 1, 1};
    Samples s;
    tavisk_problem problem;
    const int code = tavisk_samples_from_records(time.data(), status.data(), sample2.data(),
                                                 nullptr, 5, c.coding, 1, &s.p, &problem);
    if (c.events < 0) {
      EXPECT_NE(code, 0) << c.why;
      // The cases give only a part of the message, so it is searched for rather than compared
      // whole.
      EXPECT_NE(std::string(problem.message).find(c.why), std::string::npos) << problem.message;
      continue;
    }
    ASSERT_EQ(code, 0) << problem.message;
    // Only sample 1's events are counted, so the two appended records never show in this number.
    EXPECT_EQ(core::total(s.p, 1, TAVISK_TOTAL_EVENTS), c.events) << c.coding;
  }
}

TEST(Records, ThatAreBadAreNamedWithTheirPosition) {
  // record counts from 0, so the NaN in {1, nan, 3} is record 1. It is -1 when the problem belongs
  // to no single record, as with a sample that has no subjects.
  struct Case {
    std::vector<double> time, status;
    std::vector<uint8_t> sample2;
    int32_t coding;
    int32_t argument;
    int64_t record;
    const char *message;
  };
  const double nan = NAN;
  // The largest status settles the coding before a bad value is looked for. {1, 2, 0} has largest
  // value 2 and is read as 1/2, so the 0 at position 2 is refused; {1, 3, 0} is read as 0/1, so
  // the 3 at position 1 is.
  const Case cases[] = {
      {{1, nan, 3}, {1, 1, 0}, {0, 1, 1}, 0, TAVISK_ARGUMENT_TIME, 1, "is missing"},
      {{1, 2, -0.5}, {1, 1, 0}, {0, 1, 1}, 0, TAVISK_ARGUMENT_TIME, 2, "must be >= 0, got -0.5"},
      {{1, 2, 3},
       {1, 3, 0},
       {0, 1, 1},
       0,
       TAVISK_ARGUMENT_STATUS,
       1,
       "must be coded 0/1, 1/2 or as booleans; read as 0/1 (1 = event), it holds 3"},
      {{1, 2, 3},
       {1, 2, 0},
       {0, 1, 1},
       0,
       TAVISK_ARGUMENT_STATUS,
       2,
       "must be coded 0/1, 1/2 or as booleans; read as 1/2 (1 = censored, 2 = event), as its "
       "largest value is 2, it holds 0"},
      {{1, 2, 3},
       {1, 0.5, 0},
       {0, 1, 1},
       0,
       TAVISK_ARGUMENT_STATUS,
       1,
       "must be coded 0/1, 1/2 or as booleans; read as 0/1 (1 = event), it holds 0.5"},
      {{1, 2, 3}, {1, nan, 0}, {0, 1, 1}, 0, TAVISK_ARGUMENT_STATUS, 1, "is missing"},
      {{1, 2, 3},
       {1, 1, 0},
       {1, 1, 1},
       0,
       TAVISK_ARGUMENT_GROUP,
       -1,
       "sample 1 has no subjects; there must be two samples"},
  };
  for (const Case &c : cases) {
    Samples s;
    tavisk_problem problem;
    const int code = tavisk_samples_from_records(c.time.data(), c.status.data(), c.sample2.data(),
                                                 nullptr, static_cast<int64_t>(c.time.size()),
                                                 c.coding, 1, &s.p, &problem);
    EXPECT_EQ(code, TAVISK_PROBLEM_BAD_VALUE);
    // A refusal must leave the handle null, so nothing half built is handed over.
    EXPECT_EQ(s.p, nullptr);
    EXPECT_EQ(problem.argument, c.argument);
    EXPECT_EQ(problem.record, c.record);
    // The whole text is compared, so any change of wording in the core has to be made here too.
    EXPECT_STREQ(problem.message, c.message);
  }
}

// ------------------------------------------------------------ quantiles

TEST(Quantiles, FollowQuantileSurvfitsRule) {
  struct Case {
    const char *what;
    std::vector<double> x, y;  // x[0] = 0, y[0] = 0: y is 1 - S
    double x_max, p, want;
  };
  const double nan = NAN;
  // A value equal to p gives the middle of its flat stretch. In the second case y is 0.5 from 2
  // until 4, which gives 3; in the third the stretch runs from 2 to x_max = 6, which gives 4. In
  // the rising case 0.55 is the smallest value not below 0.5, so the answer is 3 although 0.6 came
  // earlier. For p = 0 the answer is 0, not the middle of the flat start. The repeated 0.3 starts
  // at 1 and lasts until 3, so its middle is 2.
  const Case cases[] = {
      {"the first time the curve gets to p", {0, 1, 2, 3}, {0, 0.3, 0.6, 0.8}, 5, 0.5, 2},
      {"a curve flat at p: the middle of the stretch", {0, 1, 2, 4}, {0, 0.3, 0.5, 0.8}, 5, 0.5, 3},
      {"flat at p to the end: the middle up to x_max", {0, 1, 2}, {0, 0.3, 0.5}, 6, 0.5, 4},
      {"a rising limit curve: the smallest value at or above p, not the first crossing",
       {0, 1, 2, 3, 4},
       {0, 0.3, 0.6, 0.55, 0.8},
       5,
       0.5,
       3},
      {"never gets there", {0, 1, 2}, {0, 0.2, 0.4}, 3, 0.5, nan},
      {"p = 0 is the start", {0, 1, 2}, {0, 0.2, 0.4}, 3, 0, 0},
      {"repeated values are taken at their first time",
       {0, 1, 2, 3},
       {0, 0.3, 0.3, 0.7},
       4,
       0.3,
       2},
  };
  for (const Case &c : cases) {
    double got;
    find_quantiles(c.x, c.y, c.x_max, &c.p, 1, &got);
    // NaN compares unequal to itself, so EXPECT_EQ could not accept an expected NaN.
    if (isnan(c.want))
      EXPECT_TRUE(isnan(got)) << c.what;
    else
      EXPECT_EQ(got, c.want) << c.what;
  }
  // Every probability is NaN when the curve never reaches the smallest.
  const double probs[2] = {0.9, 0.2};
  double got[2];
  find_quantiles({0, 1}, {0, 0.1}, 2, probs, 2, got);
  EXPECT_TRUE(isnan(got[0]) && isnan(got[1]));
}

// ------------------------------------------------------------ numbers

TEST(NormalQuantile, AgreesWithRsQnorm) {
  // qnorm(p) from R 4.2, printed with 17 digits.
  const std::pair<double, double> cases[] = {
      {0.975, 1.9599639845400536},  {0.5, 0.0},
      {1e-10, -6.3613409024040557}, {0.9, 1.2815515655446008},
      {0.025, -1.9599639845400538}, {0.6, 0.25334710313579978},
      {0.3, -0.52440051270804067},  {1e-300, -37.047096299361201}};
  // The tolerance is relative for quantiles beyond 1 in size and absolute below that. At p =
  // 1e-300 it is about 37 * 4e-16 = 1.5e-14, and at p = 0.5, where the answer is 0, it is 4e-16.
  for (const auto &c : cases)
    EXPECT_NEAR(normal_quantile(c.first), c.second, 4e-16 * std::max(1.0, fabs(c.second)))
        << "p = " << c.first;
}

// ------------------------------------------------------------ the curve's end

// Sample 2's follow-up ends with a censoring at 2 while sample 1 goes on:
// past 2 the mixture is unknown.  Sample 2 ending with events instead
// leaves its curve at zero, and the mixture goes on.
TEST(DefinedRows, EndWhereASampleOfWeightIsCensoredLast) {
  // Only the last status differs between the two runs. Two of sample 2's subjects are left at 2:
  // if one is censored the curve stops above zero and what follows is unknown, and if both have
  // events it reaches zero and is known from then on.
  for (const bool censored_end : {true, false}) {
    const std::vector<double> time = {0.5, 1, 1.5, 3, 4, 5, 1, 1.5, 2, 2};
    const std::vector<double> status = {1, 1, 1, 1, 1, 1, 1, 0, 1, censored_end ? 0.0 : 1.0};
    const std::vector<uint8_t> sample2 = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    Samples s;
    core::records(s, time, status, sample2);
    Fit f;
    core::fit(f, s.p, core::Settings());
    const std::vector<double> t = column(f.p, TAVISK_COLUMN_TIME);
    EXPECT_EQ(core::value(f.p, TAVISK_VALUE_DEFINED_TO), censored_end ? 2.0 : 5.0);
    EXPECT_EQ(t.back(), censored_end ? 2.0 : 5.0);
    // The rows left out are those at 3, 4 and 5, sample 1's times after the censored end.
    EXPECT_EQ(core::value(f.p, TAVISK_VALUE_ROWS_LEFT_OUT), censored_end ? 3.0 : 0.0);
    // One time on the last row of the censored run, one between the two samples' ends, and one
    // after both.
    const auto at = core::at(f.p, {2, 2.5, 6});
    const std::vector<double> &surv = at[TAVISK_COLUMN_SURV];
    // An assertion, because the three lines below index the vector.
    ASSERT_EQ(surv.size(), 3u);
    EXPECT_FALSE(isnan(surv[0]));
    EXPECT_EQ(isnan(surv[1]), censored_end) << "past the censored end: not carried forward";
    EXPECT_TRUE(isnan(surv[2])) << "past the end of all follow-up";
    bool noted = false;
    // The comparison binds before |=, so one note of this kind among several is enough.
    for (int32_t kind : core::note_kinds(f.p)) noted |= kind == TAVISK_NOTE_UNDEFINED;
    EXPECT_EQ(noted, censored_end);
  }
}

// The row in force at a time is the one whose values tavisk_fit_at gives
// there, for both row choices: the curve's steps, 1 before the first row,
// undefined past the end.
TEST(RowsAt, AreTheRowsWhoseValuesTheCurveTakesThere) {
  // At 1.5 both samples have a censoring and no event, so the curve takes no step there. At 2
  // sample 2 has an event and a censoring together, which makes 2 the end of the defined curve.
  const std::vector<double> time = {0.5, 1, 1, 1.5, 3, 4, 5, 1, 1, 1.5, 2, 2};
  const std::vector<double> status = {1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0};
  const std::vector<uint8_t> sample2 = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
  Samples s;
  core::records(s, time, status, sample2);
  for (const int32_t rows : {TAVISK_ROWS_TIME, TAVISK_ROWS_EVENT}) {
    Fit f;
    core::Settings settings;
    settings.rows = rows;
    core::fit(f, s.p, settings);
    const int64_t n_rows = core::rows(f.p);
    const std::vector<double> surv = column(f.p, TAVISK_COLUMN_SURV),
                              row_time = column(f.p, TAVISK_COLUMN_TIME);
    // Two times before the first row, three on a row, two between rows, one past the end and one
    // that is no time at all.
    const std::vector<double> asked = {0, 0.25, 0.5, 0.75, 1, 1.25, 2, 2.5, NAN};
    std::vector<int64_t> at_row(asked.size());
    ASSERT_EQ(tavisk_fit_rows_at(f.p, asked.data(), static_cast<int64_t>(asked.size()),
                                 at_row.data(), nullptr),
              TAVISK_OK);
    for (size_t i = 0; i < asked.size(); ++i) {
      // Settled first, since a NaN time has no curve value to compare the row with.
      if (isnan(asked[i])) {
        EXPECT_EQ(at_row[i], TAVISK_ROW_UNDEFINED);
        continue;
      }
      // Each time is asked for on its own, so the answer is the first entry of the column; at()
      // throws if the core gave none.
      const double s_at = core::at(f.p, {asked[i]})[TAVISK_COLUMN_SURV].at(0);
      SCOPED_TRACE("rows " + std::to_string(rows) + ", t = " + std::to_string(asked[i]));
      if (at_row[i] == TAVISK_ROW_UNDEFINED) {
        EXPECT_TRUE(isnan(s_at));
      } else if (at_row[i] == TAVISK_ROW_BEFORE) {
        EXPECT_EQ(s_at, 1.0);
        EXPECT_LT(asked[i], row_time[0]);
      } else {
        ASSERT_LT(at_row[i], n_rows);
        const size_t r = static_cast<size_t>(at_row[i]);
        EXPECT_EQ(surv[r], s_at);
        EXPECT_LE(row_time[r], asked[i]);
        // The row must also be the latest that qualifies, so the next one has to start after the
        // time asked for. The size test comes first and keeps the last row from being read past.
        EXPECT_TRUE(r + 1 == surv.size() || row_time[r + 1] > asked[i]) << "the last at or before";
      }
    }
    // 2 is sample 2's last time, censored there: 2.5 is past the end.
    EXPECT_EQ(at_row[7], TAVISK_ROW_UNDEFINED);
    EXPECT_EQ(at_row[0], TAVISK_ROW_BEFORE);
  }
  // A null fit has to come back as a misuse code, not as a crash.
  EXPECT_EQ(tavisk_fit_rows_at(nullptr, nullptr, 0, nullptr, nullptr), TAVISK_PROBLEM_MISUSE);
}

// Censor marks: each censoring time of a weighted sample once, on the
// curve, none past the defined rows; thinned to one per bin when there are
// more than the bins, the first time of each bin kept.
TEST(CensorMarks, AreTheWeightedCensoringsThinnedToOnePerBin) {
  std::vector<double> time, status;
  std::vector<uint8_t> sample2;
  // Every tenth record is an event, so the whole times 1 to 10 are events and the other 90 are
  // censorings.
  for (int i = 1; i <= 100; ++i) {  // sample 1: censorings at 0.1 .. 10
    time.push_back(0.1 * i);
    status.push_back(i % 10 == 0 ? 1 : 0);
    sample2.push_back(0);
  }
  for (int i = 1; i <= 10; ++i) {  // sample 2: events, one censoring at 5.05
    // The fifth time moves from 5 to 5.05, so sample 2's one censoring does not share a time with
    // any record of sample 1.
    time.push_back(i == 5 ? 5.05 : i);
    status.push_back(i == 5 ? 0 : 1);
    sample2.push_back(1);
  }
  Samples s;
  core::records(s, time, status, sample2);
  struct Case {
    double pmix, from, to;
    int32_t bins;
    // marks is how many are returned after the range and the bins are applied; all is how many
    // there were before thinning. With five bins 91 censorings become 5 marks, while all still
    // says 91.
    int64_t marks, all;
  } cases[] = {
      {0.0, 0, 100, 0, 90, 90},  // sample 2 weighs nothing
      {1.0, 0, 100, 0, 1, 1},    // only sample 2's one censoring
      {0.5, 0, 100, 0, 91, 91},  // both
      {0.5, 0, 10, 5, 5, 91},    // five bins of width 2
      {0.5, 2, 4, 0, 18, 18},    // 2.1 .. 3.9 less 3.0, an event
  };
  for (const Case &c : cases) {
    Fit f;
    core::Settings settings;
    settings.pmix = c.pmix;
    settings.rows = TAVISK_ROWS_EVENT;
    core::fit(f, s.p, settings);
    int64_t all = -1, n = -1;
    // The first call has no buffer and only asks for the two counts; the second fills.
    ASSERT_EQ(tavisk_fit_censor_marks(f.p, c.from, c.to, c.bins, nullptr, 0, &n, &all, nullptr),
              TAVISK_OK);
    EXPECT_EQ(n, c.marks) << c.pmix << " " << c.bins;
    EXPECT_EQ(all, c.all);
    // The marks' times come first and their curve values after them, so with n = 5 the first mark
    // is elements 0 and 5. The capacity passed below counts marks, not doubles. The extra element
    // keeps data() from being null if there are no marks.
    std::vector<double> out(2 * static_cast<size_t>(n) + 1);
    int64_t written = -1;
    ASSERT_EQ(tavisk_fit_censor_marks(f.p, c.from, c.to, c.bins, out.data(), n, &written, nullptr,
                                      nullptr),
              TAVISK_OK);
    EXPECT_EQ(written, n);
    for (int64_t i = 0; i < n; ++i) {
      const double t = out[static_cast<size_t>(i)];
      EXPECT_EQ(out[static_cast<size_t>(n + i)], core::at(f.p, {t})[TAVISK_COLUMN_SURV].at(0))
          << "on the curve at " << t;
      EXPECT_LE(t, core::value(f.p, TAVISK_VALUE_DEFINED_TO));
      // Bin numbers must strictly rise from mark to mark; two marks in one bin would give equal
      // floors. For 0 to 10 in five bins the width is 2, so 1.9 is in bin 0 and 2.1 in bin 1. The
      // inner edges 2, 4, 6 and 8 are event times, so no censoring lies on an edge where rounding
      // could move it.
      if (c.bins > 0 && i > 0)  // one per bin
        EXPECT_GT(floor((t - c.from) / ((c.to - c.from) / c.bins)),
                  floor((out[static_cast<size_t>(i - 1)] - c.from) / ((c.to - c.from) / c.bins)));
    }
  }
  Fit f;
  core::fit(f, s.p, core::Settings());
  int64_t n = 0;
  EXPECT_EQ(tavisk_fit_censor_marks(f.p, 4, 2, 0, nullptr, 0, &n, nullptr, nullptr),
            TAVISK_PROBLEM_BAD_VALUE)
      << "from > to";
  EXPECT_EQ(tavisk_fit_censor_marks(f.p, NAN, 2, 0, nullptr, 0, &n, nullptr, nullptr),
            TAVISK_PROBLEM_BAD_VALUE);
}

// Risk rows: one per sample of non-zero weight, a sample seen twice (the
// same name and counts) shown once with the range of its weights, rows of
// other data that share a name led by their fit's label, long names cut
// before their weight.
std::pair<std::vector<std::string>, std::vector<double>> risk_rows(
    const std::vector<const tavisk_fit *> &fits, const std::vector<tavisk_bytes> &names,
    const tavisk_bytes *fit_labels, const std::vector<double> &times) {
  // Asks for the number of rows and the length of the text first, then calls again with room for
  // both. Returns the row labels and the counts, one row's counts after another's.
  int64_t rows = -1;
  size_t length = 0;
  tavisk_problem problem{};
  EXPECT_EQ(tavisk_risk_rows(fits.data(), static_cast<int64_t>(fits.size()),
                             names.empty() ? nullptr : names.data(), fit_labels, times.data(),
                             static_cast<int64_t>(times.size()), nullptr, 0, &rows, nullptr, 0,
                             &length, &problem),
            TAVISK_OK)
      << problem.message;
  // One element too many, so the buffer exists even with no rows. It is trimmed off again below,
  // or the comparison with the expected counts would fail.
  std::vector<double> counts(static_cast<size_t>(rows) * times.size() + 1);
  std::string text(length + 1, '\0');
  EXPECT_EQ(tavisk_risk_rows(fits.data(), static_cast<int64_t>(fits.size()),
                             names.empty() ? nullptr : names.data(), fit_labels, times.data(),
                             static_cast<int64_t>(times.size()), counts.data(), rows, &rows,
                             &text[0], text.size(), &length, &problem),
            TAVISK_OK)
      << problem.message;
  text.resize(length);
  counts.resize(static_cast<size_t>(rows) * times.size());
  std::vector<std::string> lines;
  // Labels are parted by newlines, with none after the last. The last find gives npos, and substr
  // then takes the rest. With no rows the loop is skipped, as an empty text would otherwise count
  // as one empty label.
  for (size_t start = 0; rows > 0;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {lines, counts};
}

// Only points into the string, which must outlive every use of the result; that is why the tests
// below keep their names in named variables.
tavisk_bytes bytes(const std::string &s) { return {s.data(), s.size()}; }

TEST(RiskRows, NameEachWeightedSampleOnce) {
  // Sample 1: times 1..6, sample 2: 1..4; the other data drop sample 1's last two.
  Samples one, other;
  core::records(one, {1, 2, 3, 4, 5, 6, 1, 2, 3, 4}, {1, 0, 1, 0, 1, 0, 1, 1, 0, 1},
                {0, 0, 0, 0, 0, 0, 1, 1, 1, 1});
  core::records(other, {1, 2, 3, 4, 1, 2, 3, 4}, {1, 0, 1, 0, 1, 1, 0, 1},
                {0, 0, 0, 0, 1, 1, 1, 1});
  // Fills a Fit the caller owns, because a Fit cannot be copied. pmix is sample 2's weight and
  // sample 1 has the rest, so 0.3 shows as 0.7 and 0.3.
  auto fit_at = [](Fit &f, const tavisk_samples *s, double pmix) {
    core::Settings settings;
    settings.pmix = pmix;
    core::fit(f, s, settings);
  };
  Fit men, mixed, women, mixed_other;
  fit_at(men, one.p, 0.0);
  fit_at(mixed, one.p, 0.3);
  fit_at(women, one.p, 1.0);
  fit_at(mixed_other, other.p, 0.3);
  const std::string sex = "sex", m = "1", w = "2", long_label(100, 'x');
  const std::vector<tavisk_bytes> sexes = {bytes(sex), bytes(m), bytes(w)};
  // Each fit takes three names: the variable's, then those of sample 1 and sample 2. Two fits
  // therefore need six entries in a row.
  auto of = [&](size_t n) {
    std::vector<tavisk_bytes> all;
    for (size_t i = 0; i < n; ++i) all.insert(all.end(), sexes.begin(), sexes.end());
    return all;
  };
  const std::string a = "a", b = "b";
  const tavisk_bytes labels[2] = {bytes(a), bytes(b)};
  struct Case {
    std::vector<const tavisk_fit *> fits;
    std::vector<tavisk_bytes> names;
    const tavisk_bytes *fit_labels;
    std::vector<std::string> rows;
    std::vector<double> counts;  // at 0, 3 and 5
  };
  // A subject is still counted at its own time, so sample 1 with times 1 to 6 gives 6, 4 and 2 at
  // 0, 3 and 5, and sample 2 gives 4, 2 and 0. Weights of zero do not enter a range: sample 1
  // weighs 1, 0.7 and 0 in the three fits and shows 0.7 to 1. In the cases with other data sample
  // 2 has the same records in both and is shown once, while sample 1 differs and needs its fit's
  // label.
  const Case cases[] = {
      {{men.p}, of(1), nullptr, {"sex = 1 (weight 1)"}, {6, 4, 2}},
      {{women.p}, {}, nullptr, {"group = 2 (weight 1)"}, {4, 2, 0}},
      {{mixed.p},
       of(1),
       nullptr,
       {"sex = 1 (weight 0.7)", "sex = 2 (weight 0.3)"},
       {6, 4, 2, 4, 2, 0}},
      {{men.p, mixed.p, women.p},
       of(3),
       nullptr,
       {"sex = 1 (weight 0.7 to 1)", "sex = 2 (weight 0.3 to 1)"},
       {6, 4, 2, 4, 2, 0}},
      {{mixed.p, mixed_other.p},
       of(2),
       labels,
       {"a: sex = 1 (weight 0.7)", "sex = 2 (weight 0.3)", "b: sex = 1 (weight 0.7)"},
       {6, 4, 2, 4, 2, 0, 4, 2, 0}},
      {{mixed.p, mixed_other.p},
       of(2),
       nullptr,
       {"fit 1: sex = 1 (weight 0.7)", "sex = 2 (weight 0.3)", "fit 2: sex = 1 (weight 0.7)"},
       {6, 4, 2, 4, 2, 0, 4, 2, 0}},
      {{men.p},
       {bytes(long_label), bytes(m), bytes(w)},
       nullptr,
       {std::string(48, 'x') + "\xe2\x80\xa6" + " (weight 1)"},  // 60 characters
       {6, 4, 2}},
  };
  for (const Case &c : cases) {
    // The same three times serve every case, so each label goes with three counts.
    const auto got = risk_rows(c.fits, c.names, c.fit_labels, {0, 3, 5});
    EXPECT_EQ(got.first, c.rows);
    EXPECT_EQ(got.second, c.counts) << c.rows.at(0);
  }
  // Each time where it was asked, repeats and order kept.
  EXPECT_EQ(risk_rows({men.p}, of(1), nullptr, {5, 0, 5}).second, (std::vector<double>{2, 6, 2}));
  // Too little room for the rows: the number asked for, no counts.
  const tavisk_fit *both = mixed.p;
  // The buffer holds one row while this fit has two. The call must refuse and still report 2, so
  // that a caller can come back with enough room.
  int64_t rows = -1;
  size_t length = 0;
  double one_row[3];
  const double times[3] = {0, 3, 5};
  EXPECT_EQ(tavisk_risk_rows(&both, 1, nullptr, nullptr, times, 3, one_row, 1, &rows, nullptr, 0,
                             &length, nullptr),
            TAVISK_PROBLEM_TOO_SMALL);
  EXPECT_EQ(rows, 2);
  const double nan_time = NAN;
  tavisk_problem problem{};
  EXPECT_EQ(tavisk_risk_rows(&both, 1, nullptr, nullptr, &nan_time, 1, nullptr, 0, &rows, nullptr,
                             0, &length, &problem),
            TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_EQ(problem.argument, TAVISK_ARGUMENT_TIMES);
  // A null fit inside the list is a misuse, reported differently from the bad time above.
  const tavisk_fit *none = nullptr;
  EXPECT_EQ(tavisk_risk_rows(&none, 1, nullptr, nullptr, times, 3, nullptr, 0, &rows, nullptr, 0,
                             &length, nullptr),
            TAVISK_PROBLEM_MISUSE);
}

// A replicate that is the fit's own curve has the fit's quantiles, one
// undefined everywhere has none, and one cut short has none past its end.
TEST(BootstrapQuantiles, AreTheFitsRuleOnEachReplicate) {
  std::vector<double> time, status;
  std::vector<uint8_t> sample2;
  // Forty distinct times, every fourth a censoring and every third in sample 2.
  for (int i = 1; i <= 40; ++i) {
    time.push_back(i);
    status.push_back(i % 4 == 0 ? 0 : 1);
    sample2.push_back(i % 3 == 0);
  }
  Samples s;
  core::records(s, time, status, sample2);
  Fit f;
  core::Settings settings;
  settings.pmix = 0.4;
  settings.nmix = INFINITY;
  core::fit(f, s.p, settings);
  const std::vector<double> surv = column(f.p, TAVISK_COLUMN_SURV);
  const double end = core::value(f.p, TAVISK_VALUE_DEFINED_TO);
  // Replicates lie one after another, each with one value per row of the fit: first the fit's own
  // curve, then NaN throughout, then the curve again, to be cut short below.
  std::vector<double> curves(surv);
  curves.insert(curves.end(), surv.size(), NAN);
  curves.insert(curves.end(), surv.begin(), surv.end());
  // One end for each replicate. 20.5 falls between two of the whole times, so no row lies exactly
  // at the cut.
  const double ends[3] = {end, end, 20.5};
  const std::vector<double> at = column(f.p, TAVISK_COLUMN_TIME);
  for (size_t i = 0; i < surv.size(); ++i)  // the third undefined after 20.5
    if (at[i] > 20.5) curves[2 * surv.size() + i] = NAN;
  const double probs[3] = {0.25, 0.5, 0.9};
  // out holds three quantiles for each replicate in turn, so replicate r and probability k are at
  // 3 * r + k.
  double q[3], lower[3], upper[3], out[9];
  ASSERT_EQ(tavisk_fit_quantile(f.p, probs, 3, q, lower, upper, nullptr), 0);
  ASSERT_EQ(tavisk_bootstrap_quantile(f.p, curves.data(), ends, 3, probs, 3, out, nullptr), 0);
  for (int k = 0; k < 3; ++k) {
    // When the fit itself never reaches a probability, its copy must not reach it either; NaN
    // needs its own check, as it equals nothing.
    if (isnan(q[k])) {
      EXPECT_TRUE(isnan(out[k])) << probs[k];
    } else {
      EXPECT_EQ(out[k], q[k]) << probs[k];
    }
    EXPECT_TRUE(isnan(out[3 + k])) << "undefined replicate, " << probs[k];
  }
  // Elements 6 and 8 are the cut replicate's quantiles at 0.25 and 0.9. The first lies before 20.5
  // and must match the fit's, while the curve is gone before it gets to the second.
  EXPECT_EQ(out[6], q[0]) << "reached before the replicate's end";
  EXPECT_TRUE(isnan(out[8])) << "not reached before the replicate's end";
  tavisk_problem problem;
  const double bad = 1.5;
  // 1.5 is not a probability, and the problem must name the probabilities as the argument at
  // fault.
  EXPECT_NE(tavisk_bootstrap_quantile(f.p, curves.data(), ends, 3, &bad, 1, out, &problem), 0);
  EXPECT_EQ(problem.argument, TAVISK_ARGUMENT_PROBS);
}

}  // namespace
