// The estimator's two internal ways of computing, which the library's own
// tests call directly from a static build of the library's source.  They
// take estimator_'s arguments; estimate_sorted_fast also requires that no
// output overlaps any other argument.
#ifndef TAVISK_TESTS_INTERNAL_PATHS_HPP
#define TAVISK_TESTS_INTERNAL_PATHS_HPP

#include <cstdint>

namespace tavisk {
namespace detail {
void estimate_by_definition(const double *tab1, const int32_t *n1, const double *tab2,
                            const int32_t *n2, const double *pmix, const int32_t *nmix,
                            const double *grid, const int32_t *ngrid, double *infl1,
                            double *infl2, double *surv, double *sesurv, double *upper,
                            double *lower);
void estimate_sorted_fast(const double *tab1, const int32_t *n1, const double *tab2,
                          const int32_t *n2, const double *pmix, const int32_t *nmix,
                          const double *grid, const int32_t *ngrid, double *infl1,
                          double *infl2, double *surv, double *sesurv, double *upper,
                          double *lower);
}  // namespace detail
}  // namespace tavisk

#endif
