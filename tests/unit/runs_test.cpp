// SPDX-License-Identifier: MIT
// estimate_runs against the estimator on the tables that its runs stand for,
// bit for bit.
//
// The reference is the expansion: every run written out as its rows, then
// estimator_ (through its export, every grid row, pmix with its trials) and
// estimate_listed_rows (the listed rows, with pmix known or not, cumhaz and
// sehaz), which the fast-path tests hold to the step-by-step definition.
// The accumulators that estimate_runs leaves as runs, written out row by
// row, must be the ones these leave in infl1 and infl2.  The cases: counts
// per distinct time made into runs as the analysis core makes them (a table
// of named shapes), random runs of any values in all sixteen floating-point
// environments, the worked cases whose tables are sorted, and the runs that
// must be refused.

#include <tavisk/tavisk.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "estimator_call.hpp"
#include "floating_point_mode.hpp"
#include "runs_call.hpp"
#include "worked_cases.hpp"
#include <tavisk/estimator_paths.hpp>

namespace {

using namespace tavisk_test;

// Checks estimate_runs on p at the listed rows against both references.
void expect_expansion_bits(const RunsProblem &p, const std::vector<int64_t> &rows, bool known) {
  const Results got = by_runs(p, rows, known);
  EXPECT_TRUE(got.done);
  const Results want = by_listed_rows(p, rows, known);
  EXPECT_SAME_BITS_VEC(got.listed, want.listed);
  EXPECT_SAME_BITS_VEC(got.infl1, want.infl1);
  EXPECT_SAME_BITS_VEC(got.infl2, want.infl2);
  if (known) return;
  // estimator_ knows no known pmix.
  const std::vector<double> all = by_estimator(p);
  const size_t n1 = got.infl1.size(), n2 = got.infl2.size();
  const size_t g = static_cast<size_t>(p.grid.total()), n = rows.size();
  EXPECT_SAME_BITS_VEC(got.infl1, std::vector<double>(all.begin(), all.begin() + n1));
  EXPECT_SAME_BITS_VEC(got.infl2, std::vector<double>(all.begin() + n1, all.begin() + n1 + n2));
  std::vector<double> at_rows(4 * n);
  for (size_t c = 0; c < 4; ++c)
    for (size_t j = 0; j < n; ++j)
      at_rows[c * n + j] = all[n1 + n2 + c * g + static_cast<size_t>(rows[j])];
  EXPECT_SAME_BITS_VEC(std::vector<double>(got.listed.begin(), got.listed.begin() + 4 * n),
                       at_rows);
}

std::vector<int64_t> every_row(const RunsProblem &p) {
  std::vector<int64_t> rows(static_cast<size_t>(p.grid.total()));
  for (size_t k = 0; k < rows.size(); ++k) rows[k] = static_cast<int64_t>(k);
  return rows;
}

// The last row of each distinct grid time, as the analysis core lists them.
std::vector<int64_t> last_of_each_time(const RunsProblem &p) {
  std::vector<int64_t> rows;
  int64_t row = 0;
  const RunColumns &g = p.grid;
  for (size_t j = 0; j < g.time.size(); ++j) {
    row += g.rows[j];
    const bool last = j + 1 == g.time.size() || g.time[j + 1] != g.time[j];
    if (last && row > 0 && (rows.empty() || rows.back() != row - 1)) rows.push_back(row - 1);
  }
  return rows;
}

// ------------------------------------------------------------ counts

// Counts per distinct time: time, then sample 1's events and censorings,
// then sample 2's.
struct CountRow {
  double time;
  int64_t events1, censored1, events2, censored2;
};

// The runs of counts, as the analysis core forms them: a sample's run per
// time at which it has subjects, with the number at risk there; the grid's
// runs per time, sample 1's events (share 0), then sample 2's (share 1).
RunsProblem from_counts(const std::vector<CountRow> &counts, double pmix, int32_t nmix) {
  RunsProblem p;
  p.pmix = pmix;
  p.nmix = nmix;
  for (int s = 0; s < 2; ++s) {
    int64_t at_risk = 0;
    for (const CountRow &c : counts)
      at_risk += s == 0 ? c.events1 + c.censored1 : c.events2 + c.censored2;
    for (const CountRow &c : counts) {
      const int64_t here = s == 0 ? c.events1 + c.censored1 : c.events2 + c.censored2;
      if (here > 0) p.sample[s].add(c.time, static_cast<double>(at_risk), here);
      at_risk -= here;
    }
  }
  for (const CountRow &c : counts) {
    p.grid.add(c.time, 0.0, c.events1);
    p.grid.add(c.time, 1.0, c.events2);
  }
  return p;
}

struct CountsCase {
  const char *name;
  std::vector<CountRow> counts;
};

// clang-format off
const CountsCase kCountsCases[] = {
  {"heavy_ties", {{1, 40, 3, 25, 0}, {2, 0, 60, 30, 30}, {3, 55, 5, 0, 0}, {4, 20, 20, 41, 9}}},
  {"single_subject_in_sample_1", {{1, 0, 0, 3, 1}, {2, 1, 0, 2, 0}, {5, 0, 0, 1, 4}}},
  {"single_subjects_in_both", {{1, 1, 0, 0, 0}, {2, 0, 0, 0, 1}}},
  {"both_end_in_events", {{1, 2, 1, 1, 1}, {2, 1, 1, 2, 0}, {3, 3, 0, 2, 0}}},
  {"both_end_in_censorings", {{1, 2, 1, 1, 1}, {2, 1, 1, 2, 0}, {3, 0, 4, 0, 2}}},
  {"one_ends_in_an_event_one_in_censorings", {{0.5, 3, 0, 2, 2}, {1.5, 2, 2, 0, 3}, {2.5, 1, 0, 0, 0}, {3.5, 0, 0, 0, 2}}},
  {"events_at_the_first_and_last_times", {{0, 5, 0, 4, 0}, {1, 0, 3, 1, 2}, {9, 2, 0, 3, 0}}},
  {"no_events", {{1, 0, 4, 0, 2}, {2, 0, 1, 0, 3}}},
  {"one_sample_alone_at_times", {{1, 6, 0, 0, 0}, {2, 0, 0, 5, 0}, {3, 6, 0, 0, 0}, {4, 0, 0, 5, 0}}},
  {"whole_days_many_subjects", {{1, 900, 100, 700, 300}, {2, 850, 50, 800, 10}, {3, 1000, 400, 300, 300}, {7, 11, 0, 2000, 0}}},
};
// clang-format on

struct Mix {
  double pmix;
  int32_t nmix;
  bool known;
};
const Mix kMixes[] = {{0.3, 100, false}, {0.3, 1, false}, {0.3, 100, true}, {0.0, 100, false},
                      {1.0, 100, false}, {0.0, 50, true}, {1.0, 50, true},  {0.5, 7, false}};

// gtest names a case by its name.
void PrintTo(const CountsCase &c, std::ostream *os) { *os << c.name; }

class RunsOfCounts : public ::testing::TestWithParam<CountsCase> {};

TEST_P(RunsOfCounts, GiveTheBitsOfTheExpandedTables) {
  for (const Mix &m : kMixes) {
    const RunsProblem p = from_counts(GetParam().counts, m.pmix, m.nmix);
    SCOPED_TRACE("pmix " + std::to_string(m.pmix) + ", nmix " + std::to_string(m.nmix) +
                 (m.known ? " (known)" : ""));
    {
      SCOPED_TRACE("every grid row");
      expect_expansion_bits(p, every_row(p), m.known);
    }
    {
      SCOPED_TRACE("the last row of each time");
      expect_expansion_bits(p, last_of_each_time(p), m.known);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, RunsOfCounts, ::testing::ValuesIn(kCountsCases),
                         [](const ::testing::TestParamInfo<CountsCase> &info) {
                           return std::string(info.param.name);
                         });

// ------------------------------------------------------------ random runs

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  RunsProblem problem() {
    RunsProblem p;
    for (RunColumns &s : p.sample) s = sample(pick(8) == 0 ? 0 : 1 + pick(pick(6) == 0 ? 60 : 12));
    p.grid = grid(pick(10) == 0 ? 0 : 1 + pick(pick(6) == 0 ? 80 : 15));
    static const double pmixes[] = {0.0, 1.0, 0.5, 0.3, -0.25, 1.5, kNaN};
    p.pmix = pick(3) == 0 ? unit() : pmixes[pick(7)];
    static const int32_t trials[] = {100, 1, 0, -2, 42, INT32_MAX};
    p.nmix = trials[pick(6)];
    return p;
  }

  std::vector<int64_t> listed(int64_t rows) {
    std::vector<int64_t> out;
    const uint32_t keep = 1 + pick(3);
    for (int64_t k = 0; k < rows; ++k)
      if (pick(keep) == 0 || k + 1 == rows) out.push_back(k);
    return out;
  }

 private:
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  double unit() { return std::uniform_real_distribution<double>(0, 1)(rng_); }

  // Times from a small set, so that runs of one time are common, and now
  // and then an infinite one.
  std::vector<double> times(uint32_t count) {
    std::vector<double> t(count);
    for (double &x : t) {
      const uint32_t shape = pick(40);
      x = shape == 0 ? kInf : shape == 1 ? -kInf : shape == 2 ? -0.0 : pick(25) * 0.5;
    }
    std::sort(t.begin(), t.end());
    return t;
  }

  int64_t rows() {
    switch (pick(6)) {
      case 0: return 1;
      case 1: return 1 + pick(400);
      default: return 1 + pick(5);
    }
  }

  RunColumns sample(uint32_t runs) {
    RunColumns s;
    const std::vector<double> t = times(runs);
    std::vector<int64_t> r(runs);
    int64_t total = 0;
    for (int64_t &x : r) total += x = rows();
    for (uint32_t g = 0; g < runs; ++g) {
      double count = static_cast<double>(total);  // at risk, as from subjects
      switch (pick(30)) {
        case 0: count = 0.0; break;
        case 1: count = 0.75; break;
        case 2: count = -3.0; break;
        case 3: count = kNaN; break;
        case 4: count = 2.5; break;
        case 5: count = kInf; break;
        default: break;
      }
      s.add(t[g], count, r[g]);
      total -= r[g];
    }
    return s;
  }

  RunColumns grid(uint32_t runs) {
    RunColumns g;
    const std::vector<double> t = times(runs);
    for (uint32_t j = 0; j < runs; ++j) {
      const uint32_t kind = pick(12);
      const double share = kind == 0   ? unit()
                           : kind == 1 ? 1.5
                           : kind == 2 ? -0.5
                           : kind == 3 ? kNaN
                                       : static_cast<double>(pick(2));
      g.add(t[j], share, pick(8) == 0 ? 0 : rows());
    }
    return g;
  }

  std::mt19937_64 rng_;
};

#if defined(TAVISK_SANITIZED)
const int kCasesPerEnvironment = 60;
#else
const int kCasesPerEnvironment = 300;
#endif

class RandomRuns : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomRuns, GiveTheBitsOfTheExpandedTables) {
  const FloatingPointMode mode = mode_from_index(GetParam());
  if (!mode_available(mode)) GTEST_SKIP() << "flush-to-zero is set through MXCSR on x86 only";
  Generator gen(0x2c5eed00u + GetParam());
  for (int i = 0; i < kCasesPerEnvironment; ++i) {
    const RunsProblem p = gen.problem();
    const std::vector<int64_t> rows = gen.listed(p.grid.total());
    SCOPED_TRACE("case " + std::to_string(i) + ": runs " + std::to_string(p.sample[0].rows.size()) +
                 ", " + std::to_string(p.sample[1].rows.size()) + ", grid " +
                 std::to_string(p.grid.rows.size()) +
                 "; listed columns surv, sesurv, upper, "
                 "lower, cumhaz, sehaz one after another");
    ScopedFloatingPointMode env(mode);
    ASSERT_TRUE(env.applied());
    expect_expansion_bits(p, rows, i % 2 == 1);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(AllEnvironments, RandomRuns, ::testing::Range(0u, kModeCount),
                         [](const ::testing::TestParamInfo<unsigned> &info) {
                           return mode_name(mode_from_index(info.param));
                         });

// ------------------------------------------------------------ worked cases

// A sorted table as runs: each row a run of its own, or tied rows of one
// count merged.
RunColumns runs_of_table(const std::vector<double> &tab, int32_t rows, bool merge) {
  RunColumns r;
  for (int32_t i = 0; i < rows; ++i) {
    const double t = tab[static_cast<size_t>(i)], v = tab[static_cast<size_t>(rows + i)];
    if (merge && !r.time.empty() && bits_of(r.time.back()) == bits_of(t) &&
        bits_of(r.value.back()) == bits_of(v))
      ++r.rows.back();
    else
      r.add(t, v, 1);
  }
  return r;
}

bool ascending(const std::vector<double> &tab, int32_t rows) {
  for (int32_t i = 0; i < rows; ++i) {
    const double t = tab[static_cast<size_t>(i)];
    if (std::isnan(t) || (i > 0 && !(tab[static_cast<size_t>(i - 1)] <= t))) return false;
  }
  return true;
}

// The worked cases' bits come from the fixture's own model of the
// estimator, not from the library: those whose tables are sorted and whose
// grid ascends (with sizes the runs can state) must come out of the runs.
TEST(WorkedCasesAsRuns, GiveTheWorkedBits) {
  const std::vector<EstimatorCase> cases =
      load_estimator_cases(TAVISK_VECTORS_DIR "/estimator_cases.txt");
  int taken = 0;
  for (const EstimatorCase &c : cases) {
    const int32_t points = static_cast<int32_t>(c.grid.size() / 2);
    if (c.n1 < 0 || c.n2 < 0 || !ascending(c.tab1, c.n1) || !ascending(c.tab2, c.n2) ||
        !ascending(c.grid, points))
      continue;
    ++taken;
    for (const bool merge : {false, true}) {
      SCOPED_TRACE(c.name + (merge ? ", tied rows merged" : ", a run per row"));
      RunsProblem p;
      p.sample[0] = runs_of_table(c.tab1, c.n1, merge);
      p.sample[1] = runs_of_table(c.tab2, c.n2, merge);
      p.grid = runs_of_table(c.grid, points, merge);
      p.pmix = c.pmix;
      p.nmix = c.nmix;
      const Results r = by_runs(p, every_row(p), false);
      ASSERT_TRUE(r.done);
      const size_t n = static_cast<size_t>(points);
      std::vector<double> cumhaz, sehaz;
      for (size_t k = 0; k < n; ++k) {
        cumhaz.push_back(from_bits(c.cumhaz[k]));
        sehaz.push_back(from_bits(c.sehaz[k]));
      }
      EXPECT_SAME_BITS_VEC(std::vector<double>(r.listed.begin() + 4 * n, r.listed.begin() + 5 * n),
                           cumhaz);
      EXPECT_SAME_BITS_VEC(std::vector<double>(r.listed.begin() + 5 * n, r.listed.end()), sehaz);
      std::vector<double> infl1, infl2;
      for (uint64_t u : c.infl1) infl1.push_back(from_bits(u));
      for (uint64_t u : c.infl2) infl2.push_back(from_bits(u));
      EXPECT_SAME_BITS_VEC(r.infl1, infl1);
      EXPECT_SAME_BITS_VEC(r.infl2, infl2);
    }
  }
  // The file has sorted cases; a format change that loses them all must
  // not leave this test passing on nothing.
  EXPECT_GT(taken, 5);
}

// ------------------------------------------------------------ refusals

// Runs that break a rule are refused before anything is written.
TEST(Runs, ThatBreakTheRulesAreRefusedAndNothingIsWritten) {
  struct Broken {
    const char *what;
    int part;  // 0, 1: a sample; 2: the grid
    RunColumns runs;
  };
  RunColumns descending, nan_time, empty_run, too_many, negative_grid_rows;
  descending.add(2, 5, 2);
  descending.add(1, 3, 3);
  nan_time.add(1, 5, 2);
  nan_time.add(kNaN, 3, 3);
  empty_run.add(1, 5, 0);
  too_many.add(1, 5, INT32_MAX);
  too_many.add(2, 1, 1);
  negative_grid_rows.add(1, 0, -1);
  const Broken broken[] = {{"descending times in sample 1", 0, descending},
                           {"a NaN time in sample 2", 1, nan_time},
                           {"a sample's run without rows", 0, empty_run},
                           {"more than INT32_MAX subjects in sample 2", 1, too_many},
                           {"descending grid times", 2, descending},
                           {"a NaN grid time", 2, nan_time},
                           {"a grid run of -1 rows", 2, negative_grid_rows}};
  for (const Broken &b : broken) {
    SCOPED_TRACE(b.what);
    RunsProblem p = from_counts({{1, 2, 1, 1, 1}, {2, 1, 1, 2, 0}}, 0.3, 100);
    (b.part == 2 ? p.grid : p.sample[b.part]) = b.runs;
    const std::vector<int64_t> rows = {0};
    std::vector<double> out(6, kUnwritten), final1(p.sample[0].rows.size(), kUnwritten),
        final2(p.sample[1].rows.size(), kUnwritten);
    double *o = out.data();
    EXPECT_FALSE(tavisk::detail::estimate_runs(
        p.sample[0].runs(), p.sample[1].runs(), p.pmix, p.nmix, false, p.grid.runs(), rows.data(),
        1, final1.data(), final2.data(), o, o + 1, o + 2, o + 3, o + 4, o + 5));
    for (double x : out) EXPECT_EQ(x, kUnwritten);
    for (double x : final1) EXPECT_EQ(x, kUnwritten);
    for (double x : final2) EXPECT_EQ(x, kUnwritten);
  }
}

}  // namespace
