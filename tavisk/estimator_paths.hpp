// SPDX-License-Identifier: MIT
// estimator_paths.hpp -- the estimator's two internal ways of computing.
//
// Internal to the library: estimator_ picks one of them, and the library's
// own tests and benchmarks call each directly from a static build of the
// source (the shared library exports neither).  Both take estimator_'s
// arguments and give the same bits.
//
// estimate_by_definition follows the definition step by step: every input
// is read where it is used and every output written where it is produced,
// so it is also right when outputs overlap other arguments.  It costs
// about ngrid * (n1 + n2) element operations.
//
// estimate_sorted_fast gives the same bits in about (n1 + n2) + ngrid *
// (log n + binades) operations when a table's times are sorted and the
// grid ascends, and does the definition's work, sample by sample, when
// they are not (tavisk.h states the cost in full).  It requires that no
// output overlaps any other argument.
#ifndef TAVISK_ESTIMATOR_PATHS_HPP
#define TAVISK_ESTIMATOR_PATHS_HPP

#include <stdint.h>

namespace tavisk {
namespace detail {
void estimate_by_definition(const double *tab1, const int32_t *n1, const double *tab2,
                            const int32_t *n2, const double *pmix, const int32_t *nmix,
                            const double *grid, const int32_t *ngrid, double *infl1, double *infl2,
                            double *surv, double *sesurv, double *upper, double *lower);
void estimate_sorted_fast(const double *tab1, const int32_t *n1, const double *tab2,
                          const int32_t *n2, const double *pmix, const int32_t *nmix,
                          const double *grid, const int32_t *ngrid, double *infl1, double *infl2,
                          double *surv, double *sesurv, double *upper, double *lower);
}  // namespace detail
}  // namespace tavisk

#endif
