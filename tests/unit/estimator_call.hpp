// SPDX-License-Identifier: MIT
// One whole call of estimator_ (or of one of its internal paths) for the
// tests: the inputs as vectors, and every output of the call in one array.
// No GoogleTest dependency, so that fuzz targets can use it too.
#ifndef TAVISK_TESTS_ESTIMATOR_CALL_HPP
#define TAVISK_TESTS_ESTIMATOR_CALL_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavisk_test {

struct Problem {
  std::vector<double> tab1, tab2, grid;  // column by column
  int32_t n1 = 0, n2 = 0, nmix = 0, ngrid = 0;
  double pmix = 0.0;
};

typedef void (*EstimatorPath)(const double *, const int32_t *, const double *, const int32_t *,
                              const double *, const int32_t *, const double *, const int32_t *,
                              double *, double *, double *, double *, double *, double *);

// All outputs of one call, one after another: infl1, infl2, surv, sesurv,
// upper, lower.  Every cell starts out holding a sentinel, so that a cell
// left unwritten shows.
inline std::vector<double> solve(EstimatorPath path, const Problem &p) {
  const size_t r1 = static_cast<size_t>(std::max(p.n1, 0));
  const size_t r2 = static_cast<size_t>(std::max(p.n2, 0));
  const size_t g = static_cast<size_t>(std::max(p.ngrid, 0));
  std::vector<double> out(r1 + r2 + 4 * g, -7.25);
  double *o = out.data();
  path(p.tab1.data(), &p.n1, p.tab2.data(), &p.n2, &p.pmix, &p.nmix, p.grid.data(), &p.ngrid, o,
       o + r1, o + r1 + r2, o + r1 + r2 + g, o + r1 + r2 + 2 * g, o + r1 + r2 + 3 * g);
  return out;
}

}  // namespace tavisk_test

#endif
