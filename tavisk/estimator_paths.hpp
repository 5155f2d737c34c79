// SPDX-License-Identifier: MIT
// estimator_paths.hpp -- the estimator's two internal ways of computing.
//
// Internal to the library: estimator_ picks one of the first two, and the
// library's own tests and benchmarks call each directly from a static build
// of the source (the shared library exports none of them).  Both take
// estimator_'s arguments and give the same bits; both form every value with
// the same per-point functions (tavisk.cpp, "the per-point algebra").
//
// estimate_when_outputs_overlap is the definition step by step: every input
// is read where it is used and every output written where it is produced,
// so it is right whatever the outputs overlap.  estimator_ runs it when an
// output overlaps another argument.  It costs about ngrid * (n1 + n2)
// element operations.
//
// estimate_when_outputs_apart requires that no output overlaps any other
// argument, and then gives the same bits with every input read once:
// sorted tables with an ascending grid cost about (n1 + n2) + ngrid *
// (log n + binades), anything else no more than the definition (tavisk.h,
// "Cost", states it in full).  estimator_ runs it whenever the outputs
// stand apart.
//
// estimate_listed_rows is estimate_when_outputs_apart reporting only the
// grid rows listed in rows[0 .. nrows) (ascending, no repeats): row
// rows[j]'s results go to surv[j], sesurv[j], upper[j] and lower[j], the
// bits that estimate_when_outputs_apart writes at that row.  The rows that
// are not listed skip their row-order sums, variance, limits and exp calls.
// With pmix_known the variance term of pmix is +0 in place of the quotient
// by nmix (pmix then has no sampling error).  cumhaz and sehaz, when not
// null, receive each listed row's cumulative hazard and its standard error,
// the values from which surv and the limits are formed.  The counts, pmix
// and nmix are passed as values, and no output may overlap any other
// argument.
//
// estimate_runs is estimate_listed_rows on tables and a grid given as runs
// of equal rows, in memory that grows with the runs and not with the rows.
// A Runs of `count` runs stands for the two-column table whose rows are,
// run after run, rows[g] copies of (time[g], value[g]).  For a sample,
// value is the at-risk count (only the first row of tied times is ever
// looked up, so runs of one time may differ in it), every run has at least
// one row and the rows in all are the sample's size, at most INT32_MAX.
// For the grid, value is the share fk and a run may have no rows.  The
// times of each, sample or grid, must be non-decreasing and never NaN: a
// sorted table and an ascending grid, the tables for which the fast path
// is linear.  Given that, the results at the listed rows (indices into the
// grid's rows, which may number more than INT32_MAX) are the bits that
// estimate_listed_rows writes on the tables and grid that the runs stand
// for, with n1 and n2 their rows.  final1 and final2, when not null,
// receive the accumulators after the call as runs: every row of run g of
// sample 1 then holds final1[g] in infl1.  Returns false, writing nothing,
// when the runs break these rules; nothing is allocated.  Its time is
// linear in the runs and the grid's rows: each grid row still takes its
// few scalar operations, but the rows that leave a walk cost one repeated
// sum per run of them, not an addition each.  The analysis
// core calls it to form a curve's table on the rows it keeps.
#ifndef TAVISK_ESTIMATOR_PATHS_HPP
#define TAVISK_ESTIMATOR_PATHS_HPP

#include <stdint.h>

namespace tavisk {
namespace detail {
void estimate_when_outputs_overlap(const double *tab1, const int32_t *n1, const double *tab2,
                                   const int32_t *n2, const double *pmix, const int32_t *nmix,
                                   const double *grid, const int32_t *ngrid, double *infl1,
                                   double *infl2, double *surv, double *sesurv, double *upper,
                                   double *lower);
void estimate_when_outputs_apart(const double *tab1, const int32_t *n1, const double *tab2,
                                 const int32_t *n2, const double *pmix, const int32_t *nmix,
                                 const double *grid, const int32_t *ngrid, double *infl1,
                                 double *infl2, double *surv, double *sesurv, double *upper,
                                 double *lower);
void estimate_listed_rows(const double *tab1, int32_t n1, const double *tab2, int32_t n2,
                          double pmix, int32_t nmix, bool pmix_known, const double *grid,
                          int32_t ngrid, const int64_t *rows, int64_t nrows, double *infl1,
                          double *infl2, double *surv, double *sesurv, double *upper, double *lower,
                          double *cumhaz, double *sehaz);

struct Runs {
  const double *time;   // per run
  const double *value;  // per run: a sample's at-risk count, or the grid's share
  const int64_t *rows;  // per run: how many equal rows it stands for
  int64_t count;        // runs
};
bool estimate_runs(const Runs &sample1, const Runs &sample2, double pmix, int32_t nmix,
                   bool pmix_known, const Runs &grid, const int64_t *rows, int64_t nrows,
                   double *final1, double *final2, double *surv, double *sesurv, double *upper,
                   double *lower, double *cumhaz, double *sehaz);
}  // namespace detail
}  // namespace tavisk

#endif
