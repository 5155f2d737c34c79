// SPDX-License-Identifier: MIT
// The fast path against the definition, bit for bit.
//
// Both are called directly (from a static build of the library's source),
// and estimator_ as well, on random inputs of every shape the fast path
// treats differently: sorted, nearly sorted and unsorted tables, ties, NaN
// and infinite times, zero, negative, fractional and NaN counts, pmix at
// and outside [0, 1], ascending, descending and shuffled grids, empty and
// one-row samples.  Every block of cases runs in one of the sixteen
// environments: each rounding mode, with and without flush-to-zero and
// denormals-are-zero.

#include <tavisk/tavisk.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "bits.hpp"
#include "estimator_call.hpp"
#include "estimator_model.hpp"
#include "floating_point_mode.hpp"
#include <tavisk/estimator_paths.hpp>

namespace {

using namespace tavisk_test;

#if defined(TAVISK_SANITIZED)
const int kCasesPerEnvironment = 150;
#else
const int kCasesPerEnvironment = 800;
#endif

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  Problem problem() {
    Problem p;
    // Sizes: mostly small, some up to a few thousand, with the product of
    // rows and grid points kept affordable for the definition.
    const bool large = pick(20) == 0;
    const int32_t cap = large ? 3000 : 40;
    p.n1 = size(cap);
    p.n2 = size(cap);
    p.ngrid =
        size(large ? std::min(3000, 3000000 / (2 + std::max(p.n1, 0) + std::max(p.n2, 0))) : cap);
    if (pick(12) == 0) p.ngrid = -static_cast<int32_t>(pick(3));
    p.tab1 = table(p.n1);
    p.tab2 = table(p.n2);
    p.grid = grid(p.ngrid, p.tab1, p.tab2);
    static const double pmixes[] = {0.0, 1.0, 0.5, 0.3, -0.25, 1.5, kNaN};
    p.pmix = pick(3) == 0 ? unit() : pmixes[pick(7)];
    static const int32_t trials[] = {100, 1, 0, -2, 42, INT32_MAX};
    p.nmix = trials[pick(6)];
    return p;
  }

 private:
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  double unit() { return std::uniform_real_distribution<double>(0, 1)(rng_); }

  int32_t size(int32_t cap) {
    switch (pick(10)) {
      case 0: return -static_cast<int32_t>(pick(3));  // empty: 0, -1, -2
      case 1: return 1;
      default: return 1 + static_cast<int32_t>(pick(static_cast<uint32_t>(cap)));
    }
  }

  // A time drawn from a small set, so that ties are common.
  double time() {
    const uint32_t shape = pick(40);
    if (shape == 0) return kNaN;
    if (shape == 1) return kInf;
    if (shape == 2) return -kInf;
    if (shape == 3) return -0.0;
    return static_cast<double>(pick(60)) * 0.5;
  }

  std::vector<double> table(int32_t rows) {
    const size_t n = static_cast<size_t>(std::max(rows, 0));
    std::vector<double> times(n);
    const bool with_nan = pick(4) == 0;
    for (double &t : times) {
      t = time();
      if (!with_nan && std::isnan(t)) t = 1.0;
    }
    const uint32_t order = pick(4);
    if (order != 0 && !with_nan) std::sort(times.begin(), times.end());
    if (order == 1 && n > 1) {  // nearly sorted: a few swaps
      const uint32_t m = static_cast<uint32_t>(n);
      for (int s = 0; s < 2; ++s) std::swap(times[pick(m)], times[pick(m)]);
    }
    std::vector<double> tab = times;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t kind = pick(30);
      double count = static_cast<double>(n - i);  // at risk, as from subjects
      if (kind == 0) count = 0.0;
      if (kind == 1) count = 0.75;
      if (kind == 2) count = -3.0;
      if (kind == 3) count = kNaN;
      if (kind == 4) count = 2.5;
      tab.push_back(count);
    }
    return tab;
  }

  std::vector<double> grid(int32_t points, const std::vector<double> &tab1,
                           const std::vector<double> &tab2) {
    const size_t n = static_cast<size_t>(std::max(points, 0));
    std::vector<double> times(n);
    for (double &t : times) {
      // Mostly times that occur in the tables, so that equal times matter.
      const std::vector<double> &from = pick(2) == 0 ? tab1 : tab2;
      const size_t rows = from.size() / 2;
      if (pick(4) != 0 && rows > 0)
        t = from[pick(static_cast<uint32_t>(rows))];
      else
        t = time();
    }
    const bool with_nan = pick(6) == 0;
    if (!with_nan)
      for (double &t : times)
        if (std::isnan(t)) t = 2.0;
    switch (pick(4)) {
      case 0: break;  // as drawn
      case 1:
        std::sort(times.begin(), times.end(), [](double a, double b) { return a > b; });
        break;
      default: std::sort(times.begin(), times.end()); break;
    }
    std::vector<double> g = times;
    for (size_t k = 0; k < n; ++k) {
      const uint32_t kind = pick(12);
      g.push_back(kind == 0   ? unit()
                  : kind == 1 ? 1.5
                  : kind == 2 ? -0.5
                              : static_cast<double>(pick(2)));
    }
    return g;
  }

  std::mt19937_64 rng_;
};

class FastPath : public ::testing::TestWithParam<unsigned> {};

TEST_P(FastPath, GivesTheDefinitionsBitsOnRandomInputs) {
  const FloatingPointMode mode = mode_from_index(GetParam());
  if (!mode_available(mode)) GTEST_SKIP() << "flush-to-zero is set through MXCSR on x86 only";
  Generator gen(0x5eed0000u + GetParam());
  for (int i = 0; i < kCasesPerEnvironment; ++i) {
    const Problem p = gen.problem();
    std::vector<double> want, fast, exported;
    {
      ScopedFloatingPointMode env(mode);
      ASSERT_TRUE(env.applied());
      want = solve(tavisk::detail::estimate_when_outputs_overlap, p);
      fast = solve(tavisk::detail::estimate_when_outputs_apart, p);
      exported = solve(estimator_, p);
    }
    SCOPED_TRACE("case " + std::to_string(i) + ": n1 " + std::to_string(p.n1) + ", n2 " +
                 std::to_string(p.n2) + ", ngrid " + std::to_string(p.ngrid) +
                 "; outputs infl1, infl2, surv, sesurv, upper, lower one after another");
    EXPECT_SAME_BITS_VEC(fast, want);
    EXPECT_SAME_BITS_VEC(exported, want);
    if (HasFailure()) return;
  }
}

// Samples shaped like a registry's, as the front ends build them: one row
// per subject sorted by time, exponential times rounded to 0.01 (so many
// ties), 30% censored, and one grid row per event in ascending time, sample
// 1's events first at a tie.  Long runs of tied grid rows and runs of
// hundreds of rows in the accumulators: the repeated sums are taken in
// whole steps, across several binades.
Problem registry_shaped(uint64_t seed, int32_t n) {
  std::mt19937_64 rng(seed);
  Problem p;
  p.n1 = p.n2 = n;
  p.pmix = 0.3;
  p.nmix = 2 * n;
  std::vector<std::pair<double, double>> events;
  for (int sample = 0; sample < 2; ++sample) {
    std::exponential_distribution<double> time(sample == 0 ? 1.0 : 0.7);
    std::bernoulli_distribution censored(0.3);
    std::vector<std::pair<double, bool>> subjects(static_cast<size_t>(n));
    for (auto &x : subjects) x = {std::round(time(rng) * 100.0) / 100.0, !censored(rng)};
    std::stable_sort(subjects.begin(), subjects.end(),
                     [](const std::pair<double, bool> &a, const std::pair<double, bool> &b) {
                       return a.first < b.first;
                     });
    std::vector<double> &tab = sample == 0 ? p.tab1 : p.tab2;
    tab.assign(2 * static_cast<size_t>(n), 0.0);
    size_t first = 0;
    for (size_t i = 0; i < subjects.size(); ++i) {
      if (i == 0 || subjects[i].first != subjects[i - 1].first) first = i;
      tab[i] = subjects[i].first;
      tab[subjects.size() + i] = static_cast<double>(subjects.size() - first);
      if (subjects[i].second) events.emplace_back(subjects[i].first, double(sample));
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const std::pair<double, double> &a, const std::pair<double, double> &b) {
                     return a.first < b.first;
                   });
  p.ngrid = static_cast<int32_t>(events.size());
  for (const auto &e : events) p.grid.push_back(e.first);
  for (const auto &e : events) p.grid.push_back(e.second);
  return p;
}

TEST_P(FastPath, GivesTheDefinitionsBitsOnRegistryShapedSamples) {
  const FloatingPointMode mode = mode_from_index(GetParam());
  if (!mode_available(mode)) GTEST_SKIP() << "flush-to-zero is set through MXCSR on x86 only";
#if defined(TAVISK_SANITIZED)
  const int32_t n = 300;
#else
  const int32_t n = 1500;
#endif
  const Problem p = registry_shaped(0x7e6157 + GetParam(), n);
  std::vector<double> want, fast;
  {
    ScopedFloatingPointMode env(mode);
    ASSERT_TRUE(env.applied());
    want = solve(tavisk::detail::estimate_when_outputs_overlap, p);
    fast = solve(tavisk::detail::estimate_when_outputs_apart, p);
  }
  EXPECT_SAME_BITS_VEC(fast, want);
}

// The model's memory for a problem whose arguments lie apart, and its frame.
std::pair<Memory, Frame> apart(const Problem &p) {
  const size_t r1 = rows_of(p.n1), r2 = rows_of(p.n2), g = rows_of(p.ngrid);
  Frame f;
  size_t next = 0;
  const auto take = [&next](size_t cells) {
    const size_t at = next;
    next += cells;
    return at;
  };
  f.tab1 = take(2 * r1);
  f.tab2 = take(2 * r2);
  f.pmix = take(1);
  f.grid = take(2 * g);
  f.infl1 = take(r1);
  f.infl2 = take(r2);
  f.surv = take(g);
  f.sesurv = take(g);
  f.upper = take(g);
  f.lower = take(g);
  f.n1.cell = f.n2.cell = take(1);
  f.n2.half = 1;
  f.nmix.cell = f.ngrid.cell = take(1);
  f.ngrid.half = 1;
  Memory m(next, 0.0);
  std::copy(p.tab1.begin(), p.tab1.begin() + 2 * r1, m.begin() + f.tab1);
  std::copy(p.tab2.begin(), p.tab2.begin() + 2 * r2, m.begin() + f.tab2);
  std::copy(p.grid.begin(), p.grid.begin() + 2 * g, m.begin() + f.grid);
  m[f.pmix] = p.pmix;
  write_count(m, f.n1, p.n1);
  write_count(m, f.n2, p.n2);
  write_count(m, f.nmix, p.nmix);
  write_count(m, f.ngrid, p.ngrid);
  return {m, f};
}

// estimate_listed_rows reports, at each listed row, what the definition
// writes there, and with a known pmix what the definition writes with the
// term of pmix at +0; its cumulative hazard and standard error are the
// values that the estimate and its standard error come from.
TEST_P(FastPath, ListedRowsGiveTheDefinitionsBitsAtThoseRows) {
  const FloatingPointMode mode = mode_from_index(GetParam());
  if (!mode_available(mode)) GTEST_SKIP() << "flush-to-zero is set through MXCSR on x86 only";
  Generator gen(0x115eed00u + GetParam());
  std::mt19937_64 rng(GetParam());
  for (int i = 0; i < kCasesPerEnvironment / 4; ++i) {
    const Problem p = gen.problem();
    const bool known = i % 2 == 1;
    const size_t g = rows_of(p.ngrid);
    std::vector<int64_t> listed;
    for (size_t k = 0; k < g; ++k)
      if (rng() % 3 == 0 || k + 1 == g) listed.push_back(static_cast<int64_t>(k));
    const size_t count = listed.size();
    std::vector<double> got(6 * count, -7.25), infl(rows_of(p.n1) + rows_of(p.n2));
    std::pair<Memory, Frame> model = apart(p);
    std::vector<double> derived(2 * count);
    {
      ScopedFloatingPointMode env(mode);
      ASSERT_TRUE(env.applied());
      model_estimator(model.first, model.second, known);
      double *o = got.data();
      tavisk::detail::estimate_listed_rows(
          p.tab1.data(), p.n1, p.tab2.data(), p.n2, p.pmix, p.nmix, known, p.grid.data(), p.ngrid,
          listed.data(), static_cast<int64_t>(count), infl.data(), infl.data() + rows_of(p.n1), o,
          o + count, o + 2 * count, o + 3 * count, o + 4 * count, o + 5 * count);
      for (size_t j = 0; j < count; ++j) {
        derived[j] = std::exp(-got[4 * count + j]);
        derived[count + j] = got[5 * count + j] * got[j];
      }
    }
    const Frame &f = model.second;
    const Memory &m = model.first;
    std::vector<double> want(4 * count);
    for (size_t j = 0; j < count; ++j) {
      const size_t k = static_cast<size_t>(listed[j]);
      want[j] = m[f.surv + k];
      want[count + j] = m[f.sesurv + k];
      want[2 * count + j] = m[f.upper + k];
      want[3 * count + j] = m[f.lower + k];
    }
    SCOPED_TRACE("case " + std::to_string(i) + (known ? ", pmix known" : "") + ": " +
                 std::to_string(count) + " of " + std::to_string(g) +
                 " rows listed; outputs surv, sesurv, upper, lower");
    EXPECT_SAME_BITS_VEC(std::vector<double>(got.begin(), got.begin() + 4 * count), want);
    EXPECT_SAME_BITS_VEC(derived, std::vector<double>(got.begin(), got.begin() + 2 * count));
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(AllEnvironments, FastPath, ::testing::Range(0u, kModeCount),
                         [](const ::testing::TestParamInfo<unsigned> &info) {
                           return mode_name(mode_from_index(info.param));
                         });

}  // namespace
