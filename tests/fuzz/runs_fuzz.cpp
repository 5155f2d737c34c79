// SPDX-License-Identifier: MIT
// Fuzz target: estimate_runs against the estimator on the tables that its
// runs stand for.
//
// The input is decoded into two samples and a grid as runs (times from a
// small set, sorted, so that ties within and across runs are common; rows
// from one to a few hundred, a grid run possibly without rows; at-risk
// counts and shares from a palette of edge values or as raw bits), pmix,
// nmix, whether pmix is known, the rows listed and the floating-point
// environment.  Every run is written out as its rows, and
// estimate_listed_rows on those tables, and estimator_ when pmix is not
// known, must give the bits that estimate_runs gives at the listed rows,
// and the accumulators that it leaves as runs.  Any difference aborts.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "floating_point_mode.hpp"
#include "fuzz_support.hpp"
#include "runs_call.hpp"

namespace {

using Input = tavisk_test::FuzzInput;

// A time: never NaN.
double time_of(Input &in) {
  const uint8_t b = in.byte();
  if (b < 200) return (b % 20) * 0.5;
  if (b < 220)
    return b % 2 ? std::numeric_limits<double>::infinity()
                 : -std::numeric_limits<double>::infinity();
  const uint64_t u = in.bits();
  double x;
  std::memcpy(&x, &u, sizeof x);
  return std::isnan(x) ? -0.0 : x;
}

// A run's rows, at least `least`: mostly a few, sometimes hundreds.
int64_t rows_of(Input &in, int64_t least) {
  const uint8_t b = in.byte();
  if (b >= 240) return least + 100 * (b - 239);
  return least + b % 6;
}

// Runs of ascending times; a sample's runs carry the rows still at risk as
// their counts, unless the input asks for another value.
tavisk_test::RunColumns runs(Input &in, bool sample) {
  tavisk_test::RunColumns r;
  const int count = in.byte() % 24;
  std::vector<double> times(static_cast<size_t>(count));
  for (double &t : times) t = time_of(in);
  std::sort(times.begin(), times.end());
  std::vector<int64_t> rows(times.size());
  int64_t total = 0;
  for (int64_t &x : rows) total += x = rows_of(in, sample ? 1 : 0);
  for (size_t g = 0; g < times.size(); ++g) {
    const bool own = in.byte() < 200;
    const double value = sample && own ? static_cast<double>(total) : in.value();
    r.add(times[g], value, rows[g]);
    total -= rows[g];
  }
  return r;
}

using tavisk_test::same;

void expect_same(const std::vector<double> &got, const std::vector<double> &want,
                 const char *what) {
  if (got.size() != want.size()) {
    std::fprintf(stderr, "%s: %zu values from the runs, %zu from the tables\n", what, got.size(),
                 want.size());
    std::abort();
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (!same(got[i], want[i])) {
      std::fprintf(stderr, "%s, value %zu: runs %a, tables %a\n", what, i, got[i], want[i]);
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace tavisk_test;
  Input in(data, size);
  RunsProblem p;
  p.sample[0] = runs(in, true);
  p.sample[1] = runs(in, true);
  p.grid = runs(in, false);
  p.pmix = in.value();
  p.nmix = static_cast<int32_t>(static_cast<int8_t>(in.byte()));
  const uint8_t flags = in.byte();
  const bool known = flags & 1;
  std::vector<int64_t> rows;
  const int64_t points = p.grid.total();
  for (int64_t k = 0; k < points; ++k)
    if ((flags >> 1) == 0 || k % ((flags >> 1) % 7 + 1) == 0 || k + 1 == points) rows.push_back(k);

  ScopedFloatingPointMode env(mode_from_index(in.byte() % kModeCount));
  const Results got = by_runs(p, rows, known);
  if (!got.done) {
    std::fprintf(stderr, "runs that keep the rules were refused\n");
    std::abort();
  }
  const Results want = by_listed_rows(p, rows, known);
  expect_same(got.listed, want.listed, "listed rows, estimate_listed_rows");
  expect_same(got.infl1, want.infl1, "infl1, estimate_listed_rows");
  expect_same(got.infl2, want.infl2, "infl2, estimate_listed_rows");
  if (!known) {
    const std::vector<double> all = by_estimator(p);
    const size_t n1 = got.infl1.size(), n2 = got.infl2.size(), n = rows.size();
    const size_t g = static_cast<size_t>(points);
    std::vector<double> at_rows(4 * n), infl(all.begin(), all.begin() + n1 + n2);
    for (size_t c = 0; c < 4; ++c)
      for (size_t j = 0; j < n; ++j)
        at_rows[c * n + j] = all[n1 + n2 + c * g + static_cast<size_t>(rows[j])];
    expect_same(std::vector<double>(got.listed.begin(), got.listed.begin() + 4 * n), at_rows,
                "listed rows, estimator_");
    std::vector<double> both = got.infl1;
    both.insert(both.end(), got.infl2.begin(), got.infl2.end());
    expect_same(both, infl, "infl1 and infl2, estimator_");
  }
  return 0;
}
