// SPDX-License-Identifier: MIT
// estimate_runs beside the tables that its runs stand for, for the tests and
// the fuzz target: runs as vectors, their expansion into the rows they
// stand for, and one call each of estimate_runs, estimate_listed_rows and
// estimator_.  No GoogleTest dependency.
#ifndef TAVISK_TESTS_RUNS_CALL_HPP
#define TAVISK_TESTS_RUNS_CALL_HPP

#include <tavisk/tavisk.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <tavisk/estimator_paths.hpp>

#include "estimator_call.hpp"

namespace tavisk_test {

const double kUnwritten = -7.25;

// Runs as vectors.
struct RunColumns {
  std::vector<double> time, value;
  std::vector<int64_t> rows;
  void add(double t, double v, int64_t r) {
    time.push_back(t);
    value.push_back(v);
    rows.push_back(r);
  }
  tavisk::detail::Runs runs() const {
    return {time.data(), value.data(), rows.data(), static_cast<int64_t>(time.size())};
  }
  int64_t total() const {
    int64_t n = 0;
    for (int64_t r : rows) n += r;
    return n;
  }
  // The two-column table that the runs stand for.
  std::vector<double> table() const {
    const size_t n = static_cast<size_t>(total());
    std::vector<double> t(2 * n + 1);  // one spare, so that the buffer is never empty
    size_t at = 0;
    for (size_t g = 0; g < time.size(); ++g)
      for (int64_t i = 0; i < rows[g]; ++i, ++at) {
        t[at] = time[g];
        t[n + at] = value[g];
      }
    return t;
  }
  // Values per run, written out per row.
  std::vector<double> per_row(const std::vector<double> &of_runs) const {
    std::vector<double> out;
    for (size_t g = 0; g < rows.size(); ++g) out.insert(out.end(), rows[g], of_runs[g]);
    return out;
  }
};

struct RunsProblem {
  RunColumns sample[2], grid;
  double pmix = 0.3;
  int32_t nmix = 100;
};

// What one call gives: the six columns of the listed rows, one after another
// (surv, sesurv, upper, lower, cumhaz, sehaz), then infl1 and infl2.
struct Results {
  std::vector<double> listed, infl1, infl2;
  bool done = true;  // estimate_runs took the runs
};

inline Results by_runs(const RunsProblem &p, const std::vector<int64_t> &rows, bool known) {
  const size_t n = rows.size();
  Results r;
  r.listed.assign(6 * n, kUnwritten);
  std::vector<double> final1(p.sample[0].rows.size(), kUnwritten);
  std::vector<double> final2(p.sample[1].rows.size(), kUnwritten);
  double *o = r.listed.data();
  const bool done = tavisk::detail::estimate_runs(
      p.sample[0].runs(), p.sample[1].runs(), p.pmix, p.nmix, known, p.grid.runs(), rows.data(),
      static_cast<int64_t>(n), final1.data(), final2.data(), o, o + n, o + 2 * n, o + 3 * n,
      o + 4 * n, o + 5 * n);
  r.done = done;
  r.infl1 = p.sample[0].per_row(final1);
  r.infl2 = p.sample[1].per_row(final2);
  return r;
}

inline Results by_listed_rows(const RunsProblem &p, const std::vector<int64_t> &rows, bool known) {
  const size_t n = rows.size();
  const std::vector<double> tab1 = p.sample[0].table(), tab2 = p.sample[1].table();
  const std::vector<double> grid = p.grid.table();
  Results r;
  r.listed.assign(6 * n, kUnwritten);
  r.infl1.assign(static_cast<size_t>(p.sample[0].total()), kUnwritten);
  r.infl2.assign(static_cast<size_t>(p.sample[1].total()), kUnwritten);
  double *o = r.listed.data();
  tavisk::detail::estimate_listed_rows(
      tab1.data(), static_cast<int32_t>(p.sample[0].total()), tab2.data(),
      static_cast<int32_t>(p.sample[1].total()), p.pmix, p.nmix, known, grid.data(),
      static_cast<int32_t>(p.grid.total()), rows.data(), static_cast<int64_t>(n), r.infl1.data(),
      r.infl2.data(), o, o + n, o + 2 * n, o + 3 * n, o + 4 * n, o + 5 * n);
  return r;
}

// estimator_ on the expanded tables: infl1, infl2, then surv, sesurv,
// upper and lower of every grid row (solve's layout).
inline std::vector<double> by_estimator(const RunsProblem &p) {
  Problem e;
  e.tab1 = p.sample[0].table();
  e.tab2 = p.sample[1].table();
  e.grid = p.grid.table();
  e.n1 = static_cast<int32_t>(p.sample[0].total());
  e.n2 = static_cast<int32_t>(p.sample[1].total());
  e.ngrid = static_cast<int32_t>(p.grid.total());
  e.pmix = p.pmix;
  e.nmix = p.nmix;
  return solve(estimator_, e);
}

}  // namespace tavisk_test

#endif
