// SPDX-License-Identifier: MIT
// tavisk.cpp -- the four routines of the tavisk library.
//
// Everything here is plain IEEE double arithmetic in the grouping that
// tavisk.h gives; changing any grouping changes the last bits of the
// results, which callers rely on.  The code needs no C++ runtime: no
// exceptions, no RTTI, no allocation, no statics with constructors.
//
// The file reads in this order: counts and the small routines; the
// per-point algebra, the estimator's arithmetic at one grid point, written
// once; the definition, which calls it step by step and runs when an output
// overlaps another argument; the fast path, which calls the same functions
// and runs when the outputs overlap nothing; then the choice between the
// two, and the exported routines.

#include "tavisk.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

// The exact-bits promise rests on the compiler doing IEEE arithmetic as
// written.  Fast-math reassociates and drops NaN/infinity handling, and
// 32-bit x86 without SSE2 computes in x87 extended precision; both give
// other bits, so refuse to build at all rather than build a wrong library.
#if defined(__FAST_MATH__)
#error "tavisk must not be built with -ffast-math (or -Ofast): it breaks the exact IEEE results"
#endif
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "tavisk on 32-bit x86 needs SSE2 arithmetic: build with -msse2 -mfpmath=sse"
#endif

// No fused multiply-add, even when a build forgets -ffp-contract=off: a
// contracted a*b + c rounds once where the definition rounds twice.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "estimator_paths.hpp"
#include "repeated_sum.hpp"

namespace {

// Row indices are 64-bit on every target.  A count is a 32-bit signed
// integer, and arithmetic such as rows - 1 or rows + i must not overflow
// where row_index has 32 bits: a count of INT32_MIN would otherwise start a
// walk at INT32_MAX, which wraps to the element before the array.
typedef int64_t row_index;

// Counts are read through memcpy.  A memcpy read may alias any store, so a
// count that shares storage with an output array is read as it stands at the
// moment of use, whatever aliasing rules the compiler applies.
inline int32_t load_count(const int32_t *count) {
  int32_t value;
  memcpy(&value, count, sizeof value);
  return value;
}

// A count read afresh during a call whose outputs may overlap it.  An
// output that shares a count's storage can change the count, and a count
// that grew would reach rows that the caller never gave.  So the value
// read is limited to the count's value on entry; a count that shrank, or
// stayed, is used as it stands.  A value of zero or less still means no
// rows.
inline int32_t load_count_within(const int32_t *count, int32_t on_entry) {
  const int32_t value = load_count(count);
  return value < on_entry ? value : on_entry;
}

// Inlined wherever called, so that a function built for wider registers
// (below) compiles it for them.  Such functions take their vectors by
// reference: passed by value, a vector wider than the build's registers
// would need another calling convention.
#if defined(__GNUC__) || defined(__clang__)
#define TAVISK_INLINE inline __attribute__((always_inline))
#else
#define TAVISK_INLINE inline
#endif

// ------------------------------------------------------------ small routines
//
// The library's own calls go to these internal definitions, never through
// the exported names: a host that defines stepout_ or samplevar_ itself
// (common Fortran names) must not change what estimator_ computes.

double sample_mean(const double *x, int32_t count) {
  double sum = 0.0;
  for (row_index i = 0; i < count; ++i) sum = sum + x[i];
  return sum / static_cast<double>(count);
}

// The one-pass sample variance from the row-order sum of the values and the
// row-order sum of their squares: mean of the squares, minus the square of
// the mean, times n, over n - 1.  The cancellation in q - m*m is part of the
// definition; a two-pass or running form would give other values.  Real is
// double, or a pair of doubles (the fast path forms both samples' at once:
// the same operations, two at a time), dn the count as a Real.
template <class Real>
TAVISK_INLINE void variance_of_sums(const Real &sum, const Real &sum_squares, const Real &dn,
                                    Real &variance) {
  const Real q = sum_squares / dn;
  const Real m = sum / dn;  // the mean, exactly as sample_mean forms it
  const Real d = q - m * m;
  const Real p = dn * d;
  variance = p / (dn - 1.0);
}

inline double variance_from_sums(double sum, double sum_squares, int32_t count) {
  double variance;
  variance_of_sums(sum, sum_squares, static_cast<double>(count), variance);
  return variance;
}

// Extends the row-order sums of the values and of their squares by rows
// [0, count) of x.  Both sums in one pass: the same two sequential sums as a
// pass for the squares followed by a pass for the mean, so the same bits,
// at half the memory traffic.
inline void add_rows(const double *x, row_index count, double &sum, double &sum_squares) {
  for (row_index i = 0; i < count; ++i) {
    sum_squares = sum_squares + x[i] * x[i];
    sum = sum + x[i];
  }
}

double sample_variance(const double *x, int32_t count) {
  double sum = 0.0;
  double sum_squares = 0.0;
  add_rows(x, count, sum, sum_squares);
  return variance_from_sums(sum, sum_squares, count);
}

// Linear scan from row 1 for the first row whose time is at least t.  The
// comparison is false for NaN on either side, so NaN rows are passed over
// and a NaN t finds nothing.  row + nrow can exceed the range of a 32-bit
// count, hence the 64-bit index.
double step_lookup(const double *tab, int32_t rows, const double t) {
  for (row_index i = 0; i < rows; ++i) {
    if (tab[i] >= t) return tab[rows + i];
  }
  return 0.0;
}

// ------------------------------------------------------------ the per-point algebra
//
// Every value that a grid point forms, written once.  Both ways of computing
// the estimator call these functions and nothing else for their arithmetic,
// so a change of grouping here reaches both, and the worked cases, which
// estimator_ computes by the fast path, see it.  tavisk.h states the same
// formulas in the same grouping.

// Two doubles that the arithmetic operators take lane by lane, each lane
// rounding as a double does: SSE2 or NEON registers with GCC and Clang.
#if defined(__GNUC__) || defined(__clang__)
typedef double DoublePair __attribute__((vector_size(16)));
#else
struct DoublePair {
  double lane[2];
  double operator[](int i) const { return lane[i]; }
};
inline DoublePair operator/(DoublePair a, DoublePair b) {
  return DoublePair{{a.lane[0] / b.lane[0], a.lane[1] / b.lane[1]}};
}
inline DoublePair operator*(DoublePair a, DoublePair b) {
  return DoublePair{{a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]}};
}
inline DoublePair operator-(DoublePair a, DoublePair b) {
  return DoublePair{{a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]}};
}
inline DoublePair operator-(DoublePair a, double b) {
  return DoublePair{{a.lane[0] - b, a.lane[1] - b}};
}
#endif

// The multiplier of the 95% band: the single-precision value nearest to
// 1.96, widened to double.  It is part of the results' definition, so it is
// not the double nearest to 1.96.
const double kBandMultiplier = 1.9600000381469727;

// The point estimate's quantities at one grid point.
struct PointEstimate {
  double r1, r2, den, wt1, wt2, dh1, dh2, inc1, inc2;
};

// y1 and y2 are the counts at risk, fk the share of sample 2, rows1 and
// rows2 the sizes as read for this step, p pmix as read before surv(k) is
// written.
PointEstimate point_estimate(double y1, double y2, double fk, int32_t rows1, int32_t rows2,
                             double p) {
  PointEstimate e;
  e.r1 = y1 / static_cast<double>(rows1);
  e.r2 = y2 / static_cast<double>(rows2);
  const double part1 = (1.0 - p) * e.r1;
  const double part2 = p * e.r2;
  e.den = part1 + part2;
  e.wt1 = part1 / e.den;
  e.wt2 = part2 / e.den;
  // A count below 1 contributes no increment; NaN counts fail the test
  // and reach the division.
  e.dh1 = (y1 < 1.0) ? 0.0 : (1.0 - fk) / y1;
  e.dh2 = (y2 < 1.0) ? 0.0 : fk / y2;
  e.inc2 = e.wt2 * e.dh2;
  e.inc1 = e.wt1 * e.dh1;
  return e;
}

// cumhaz after a grid point's increments, sample 2's first.
inline double add_increments(double cumhaz, double inc1, double inc2) {
  return (cumhaz + inc2) + inc1;
}

// What a grid point adds to the running values of the variance and to the
// accumulator rows that its walks reach.
struct PointTerms {
  double dpi_from1, dpi_from2;          // (-g12)*dh1 and g12*dh2
  double row1_from1, row1_from2;        // c1*dh1 and (-c1)*dh2
  double row2_from1, row2_from2;        // (-c2)*dh1 and c2*dh2
  double mart1_step, mart2_step;        // ((wt*wt)*dh)/r, or +0 below half a member
  double prev1, prev2;                  // inc/r, or +0 below half a member
  double cross1_factor, cross2_factor;  // r1*(c1*dh1 + (-c1)*dh2), ((-c2)*dh1 + c2*dh2)*r2
  bool at_risk1, at_risk2;              // y >= 0.5, false for NaN
};

// p is pmix as read after surv(k) was written.
PointTerms point_terms(const PointEstimate &e, double p, double y1, double y2) {
  const double den2 = e.den * e.den;
  const double g12 = (e.r2 * e.r1) / den2;
  const double pq = (1.0 - p) * p;
  const double c2 = (e.r1 * pq) / den2;
  const double c1 = (e.r2 * pq) / den2;
  PointTerms t;
  t.dpi_from1 = (-g12) * e.dh1;
  t.dpi_from2 = g12 * e.dh2;
  t.row1_from1 = c1 * e.dh1;
  t.row1_from2 = (-c1) * e.dh2;
  t.row2_from1 = (-c2) * e.dh1;
  t.row2_from2 = c2 * e.dh2;
  // The 0.5 tests keep counts below one half out of the divisions by r1
  // and r2, where r can be 0: 0/0 must not be computed, as a host may trap
  // on invalid.  They are false for NaN.
  t.at_risk1 = y1 >= 0.5;
  t.at_risk2 = y2 >= 0.5;
  t.mart1_step = t.at_risk1 ? ((e.wt1 * e.wt1) * e.dh1) / e.r1 : 0.0;
  t.mart2_step = t.at_risk2 ? ((e.wt2 * e.wt2) * e.dh2) / e.r2 : 0.0;
  t.prev1 = t.at_risk1 ? e.inc1 / e.r1 : 0.0;
  t.prev2 = t.at_risk2 ? e.inc2 / e.r2 : 0.0;
  t.cross1_factor = e.r1 * (t.row1_from1 + t.row1_from2);
  t.cross2_factor = (t.row2_from1 + t.row2_from2) * e.r2;
  return t;
}

// The updates that the walks give each accumulator row they reach.  The
// two samples group their sums differently.
inline double updated_row1(double x, const PointTerms &t) {
  return (t.row1_from1 + x) + t.row1_from2;
}
inline double updated_row2(double x, const PointTerms &t) {
  return (x + t.row2_from1) + t.row2_from2;
}

// The running values of the variance, carried from grid point to grid point.
struct VarianceState {
  double dpi = 0.0;    // derivative of cumhaz with respect to pmix
  double mart1 = 0.0;  // hazard variance of sample 1's weighted increments
  double mart2 = 0.0;
  double prev1 = 0.0;  // last grid point's inc1 / r1 (or +0)
  double prev2 = 0.0;
  double lag1 = 0.0;  // sum of the earlier prev1
  double lag2 = 0.0;
  double cross1 = 0.0;  // cross term of sample 1
  double cross2 = 0.0;
};

// The hazard step: a grid point's terms added to the running values.
inline void hazard_step(const PointTerms &t, VarianceState &s) {
  s.dpi = (t.dpi_from1 + s.dpi) + t.dpi_from2;
  if (t.at_risk1) s.mart1 = s.mart1 + t.mart1_step;
  if (t.at_risk2) s.mart2 = s.mart2 + t.mart2_step;
  s.lag1 = s.lag1 + s.prev1;
  s.prev1 = t.prev1;
  s.cross1 = s.cross1 + t.cross1_factor * s.lag1;
  s.lag2 = s.lag2 + s.prev2;
  s.prev2 = t.prev2;
  s.cross2 = s.cross2 + t.cross2_factor * s.lag2;
}

// The variance term of pmix, from dpi; p is pmix as point_terms read it,
// trials nmix as a double.  Real is double, or several (the fast path
// forms eight rows' at once: the same operations, lane by lane).
template <class Real>
TAVISK_INLINE void pmix_variance_of(const Real &p, const Real &dpi, const Real &trials, Real &vpi) {
  vpi = ((1.0 - p) * (p * (dpi * dpi))) / trials;
}
inline double pmix_variance(double p, double dpi, int32_t trials) {
  double vpi;
  pmix_variance_of(p, dpi, static_cast<double>(trials), vpi);
  return vpi;
}

// The variance of the mean of one accumulator, from the row-order sums of
// its values and of their squares: samplevar_ of the rows, over their count.
template <class Real>
TAVISK_INLINE void accumulator_variance(const Real &sum, const Real &sum_squares, const Real &rows,
                                        Real &variance) {
  Real of_rows;
  variance_of_sums(sum, sum_squares, rows, of_rows);
  variance = of_rows / rows;
}

// A running hazard sum over a sample's size (as a Real).
template <class Real>
TAVISK_INLINE void per_member_of(const Real &x, const Real &rows, Real &share) {
  share = x / rows;
}
inline double per_member(double x, int32_t rows) {
  double share;
  per_member_of(x, static_cast<double>(rows), share);
  return share;
}

// The variance of cumhaz from its parts: v1 and v2, the accumulator
// variances; vpi, the term of pmix; m1 and m2, the hazard sums per member;
// and the two cross terms, over the sizes rows1 and rows2 (as Reals).
template <class Real>
TAVISK_INLINE void cumhaz_variance_of(const Real &v1, const Real &v2, const Real &vpi,
                                      const Real &m1, const Real &m2, const Real &cross1,
                                      const Real &cross2, const Real &rows1, const Real &rows2,
                                      Real &varhaz) {
  const Real x1 = -(cross1 / rows1);
  const Real x2 = -(cross2 / rows2);
  varhaz = (x2 + x2) + ((x1 + x1) + (((v2 + (vpi + v1)) + m1) + m2));
}
inline double cumhaz_variance(double v1, double v2, double vpi, double m1, double m2, double cross1,
                              double cross2, int32_t rows1, int32_t rows2) {
  double varhaz;
  cumhaz_variance_of(v1, v2, vpi, m1, m2, cross1, cross2, static_cast<double>(rows1),
                     static_cast<double>(rows2), varhaz);
  return varhaz;
}

// A negative variance (cancellation, or a negative nmix) clamps to +0; the
// test is false for NaN, which goes on to the square root.
inline double standard_error(double varhaz) { return (varhaz < 0.0) ? 0.0 : sqrt(varhaz); }

// The arguments of exp for the two limits.
inline double upper_exponent(double sehaz, double cumhaz) {
  return sehaz * kBandMultiplier - cumhaz;
}
inline double lower_exponent(double sehaz, double cumhaz) {
  return -cumhaz - sehaz * kBandMultiplier;
}

#if TAVISK_WIDE_SUMS
typedef double EightDoubles __attribute__((vector_size(64)));

// One sample's accumulator variances for eight grid rows at once, from
// their sums of the values and of the squares, with AVX-512: the same
// operations, eight at a time.
__attribute__((target("avx512f"))) void eight_rows_of_variances(const double *sums,
                                                                const double *squares, double rows,
                                                                double *v) {
  EightDoubles x, x2, variances;
  memcpy(&x, sums, sizeof x);
  memcpy(&x2, squares, sizeof x2);
  const EightDoubles sizes = {rows, rows, rows, rows, rows, rows, rows, rows};
  accumulator_variance(x, x2, sizes, variances);
  memcpy(v, &variances, sizeof variances);
}

// standard_error, lane by lane: no lane with a negative variance takes the
// square root (masked off, it raises nothing), and a NaN lane does.
__attribute__((target("avx512f"))) TAVISK_INLINE void standard_error_of(const EightDoubles &varhaz,
                                                                        EightDoubles &sehaz) {
  const __m512d v = reinterpret_cast<const __m512d &>(varhaz);
  const __mmask8 root = _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_NLT_UQ);
  const __m512d e = _mm512_mask_sqrt_pd(_mm512_setzero_pd(), root, v);
  memcpy(&sehaz, &e, sizeof e);
}

// The standard errors of eight grid rows at once, with AVX-512, from the
// rows' accumulator variances and running values, as the second pass
// forms them one by one: the same operations, eight at a time.
__attribute__((target("avx512f"))) void eight_rows_of_errors(
    const double *v1, const double *v2, const double *dpi, const double *mart1, const double *mart2,
    const double *cross1, const double *cross2, double p, int32_t trials, bool pmix_known,
    double rows1, double rows2, double *sehaz) {
  EightDoubles a1, a2, d, h1, h2, x1, x2;
  memcpy(&a1, v1, sizeof a1);
  memcpy(&a2, v2, sizeof a2);
  memcpy(&d, dpi, sizeof d);
  memcpy(&h1, mart1, sizeof h1);
  memcpy(&h2, mart2, sizeof h2);
  memcpy(&x1, cross1, sizeof x1);
  memcpy(&x2, cross2, sizeof x2);
  const double n = static_cast<double>(trials);
  const EightDoubles pmix = {p, p, p, p, p, p, p, p}, nmix = {n, n, n, n, n, n, n, n};
  const EightDoubles size1 = {rows1, rows1, rows1, rows1, rows1, rows1, rows1, rows1};
  const EightDoubles size2 = {rows2, rows2, rows2, rows2, rows2, rows2, rows2, rows2};
  EightDoubles vpi = {0, 0, 0, 0, 0, 0, 0, 0}, m1, m2, varhaz, e;
  if (!pmix_known) pmix_variance_of(pmix, d, nmix, vpi);
  per_member_of(h1, size1, m1);
  per_member_of(h2, size2, m2);
  cumhaz_variance_of(a1, a2, vpi, m1, m2, x1, x2, size1, size2, varhaz);
  standard_error_of(varhaz, e);
  memcpy(sehaz, &e, sizeof e);
}
#endif

// ------------------------------------------------------------ the definition

// The walk over one sample: from its last row down while the row's time is
// at least tk, each row reached getting update(x) of the value x it holds.
// The stopping test is false for NaN, so NaN rows are updated.
template <class Update>
void walk_from_last_row(const double *times, int32_t rows, double *infl, double tk, Update update) {
  for (row_index i = static_cast<row_index>(rows) - 1; i >= 0; --i) {
    if (tk > times[i]) break;
    infl[i] = update(infl[i]);
  }
}

}  // namespace

namespace tavisk {
namespace detail {

// The estimator walks the grid once in row order.  Each grid point forms
// the point estimate, then updates the per-row accumulators and the running
// values of the variance, then writes the limits and the standard error.
// Every input is read at the step that uses it and every output is written
// at the step that produces it, so calls whose outputs overlap other
// arguments get the results that this order defines.
void estimate_when_outputs_overlap(const double *tab1, const int32_t *n1, const double *tab2,
                                   const int32_t *n2, const double *pmix, const int32_t *nmix,
                                   const double *grid, const int32_t *ngrid, double *infl1,
                                   double *infl2, double *surv, double *sesurv, double *upper,
                                   double *lower) {
  double cumhaz = 0.0;
  VarianceState state;

  // The extents of the call are those of the counts on entry, read before
  // any write; every later read is limited to them (load_count_within).
  const int32_t entry1 = load_count(n1);
  const int32_t entry2 = load_count(n2);
  const int32_t entry_points = load_count(ngrid);
  const auto rows1 = [&] { return load_count_within(n1, entry1); };
  const auto rows2 = [&] { return load_count_within(n2, entry2); };

  for (row_index i = 0; i < entry1; ++i) infl1[i] = 0.0;
  const int32_t zeroed2 = rows2();  // zeroing infl1 may have changed n2
  for (row_index i = 0; i < zeroed2; ++i) infl2[i] = 0.0;

  const int32_t points = load_count_within(ngrid, entry_points);
  for (row_index k = 0; k < points; ++k) {
    // --- Point estimate. ---
    const double tk = grid[k];
    const double fk = grid[points + k];
    const double y1 = step_lookup(tab1, rows1(), tk);
    const double y2 = step_lookup(tab2, rows2(), tk);
    const PointEstimate e = point_estimate(y1, y2, fk, rows1(), rows2(), *pmix);
    cumhaz = add_increments(cumhaz, e.inc1, e.inc2);
    surv[k] = exp(-cumhaz);

    // --- Variance and limits. ---
    // pmix is read again: surv(k) may share its storage.
    const double p = *pmix;
    const PointTerms t = point_terms(e, p, y1, y2);
    hazard_step(t, state);
    const double vpi = pmix_variance(p, state.dpi, load_count(nmix));

    walk_from_last_row(tab1, rows1(), infl1, tk, [&t](double x) { return updated_row1(x, t); });
    double sum1 = 0.0, squares1 = 0.0;
    add_rows(infl1, rows1(), sum1, squares1);
    double v1;
    accumulator_variance(sum1, squares1, static_cast<double>(rows1()), v1);

    walk_from_last_row(tab2, rows2(), infl2, tk, [&t](double x) { return updated_row2(x, t); });
    double sum2 = 0.0, squares2 = 0.0;
    add_rows(infl2, rows2(), sum2, squares2);
    double v2;
    accumulator_variance(sum2, squares2, static_cast<double>(rows2()), v2);

    const int32_t size1 = rows1(), size2 = rows2();
    const double varhaz =
        cumhaz_variance(v1, v2, vpi, per_member(state.mart1, size1), per_member(state.mart2, size2),
                        state.cross1, state.cross2, size1, size2);
    const double sehaz = standard_error(varhaz);
    upper[k] = exp(upper_exponent(sehaz, cumhaz));
    lower[k] = exp(lower_exponent(sehaz, cumhaz));
    sesurv[k] = sehaz * surv[k];
  }
}

}  // namespace detail
}  // namespace tavisk

namespace {

// ------------------------------------------------------------ the fast path
//
// For calls whose outputs overlap no other argument (estimator_ checks), so
// that no write can change an input and the order of reads and writes
// cannot show.  Every value is formed by the per-point algebra above, on
// the same operands as in the definition.

// True when the times column is non-decreasing and holds no NaN.  Such a
// table's walks and lookups have a known extent: for any tk that is not
// NaN, the rows whose time is at least tk are exactly the rows from the
// first such row to the last.
bool times_sorted(const double *times, int32_t rows) {
  if (rows <= 0 || !(times[0] == times[0])) return false;
  for (row_index i = 1; i < rows; ++i) {
    if (!(times[i - 1] <= times[i])) return false;
  }
  return true;
}

// The first row of a sorted times column whose time is at least tk (rows if
// none), for tk not NaN.  The search gallops from the previous answer, so
// an ascending grid costs little more than a pointer that moves forward,
// and any other grid costs a bisection.
row_index first_at_least(const double *times, row_index rows, double tk, row_index hint) {
  // Invariant: lo < answer <= hi, with lo = -1 or times[lo] < tk, and
  // hi = rows or times[hi] >= tk.
  row_index lo, hi;
  if (hint >= rows || times[hint] >= tk) {
    hi = hint < rows ? hint : rows;
    for (row_index step = 1;; step *= 2) {
      lo = hi - step;
      if (lo < 0) {
        lo = -1;
        break;
      }
      if (!(times[lo] >= tk)) break;
      hi = lo;
    }
  } else {
    lo = hint;
    for (row_index step = 1;; step *= 2) {
      hi = lo + step;
      if (hi >= rows) {
        hi = rows;
        break;
      }
      if (times[hi] >= tk) break;
      lo = hi;
    }
  }
  while (hi - lo > 1) {
    const row_index mid = lo + (hi - lo) / 2;
    if (times[mid] >= tk) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

// The row-order sums of one accumulator at one grid row, as the fast path
// keeps them: the sums over the rows before the run, of the values and of
// their squares, and the run of `count` rows that all hold `value`.  The
// whole sums are the prefix sums followed by `count` additions of the value
// (of its square), which repeated_sum forms; that is left to the second
// pass, as nothing carried depends on it.
struct RunSums {
  double prefix_sum, prefix_squares, value;
  int64_t count;
};

// The prefix sums of an accumulator extended by `rows` rows that all hold
// w, with the bits of the rows' additions one by one (add_rows): the
// additions themselves for a few rows, repeated sums for more, which cost
// about as much as twenty additions and no more for millions.
inline void extend_prefix(double &sum, double &squares, double w, int64_t rows) {
  const double w2 = w * w;
  if (rows <= 24) {
    for (int64_t i = 0; i < rows; ++i) {
      squares = squares + w2;
      sum = sum + w;
    }
    return;
  }
  squares = tavisk::detail::repeated_sum(squares, w2, rows);
  sum = tavisk::detail::repeated_sum(sum, w, rows);
}

// One sample as the fast path sees it.
//
// In a sorted table each walk reaches a trailing run of rows, and every row
// it reaches gets the same update from the same values.  So the rows that
// every walk so far has reached all hold one value: the run [run_start,
// rows), held as run_value and not written until a row leaves it.  The
// row-order sums over the rows before the run, of the values and of their
// squares, are kept as well (RunSums).
//
// An unsorted table, or one with no rows, is handled row by row as the
// definition does it.
class SampleTrack {
 public:
  SampleTrack(const double *tab, int32_t rows, double *infl)
      : tab_(tab), infl_(infl), rows_(rows), sorted_(times_sorted(tab, rows)) {
    if (!sorted_) {
      for (row_index i = 0; i < rows_; ++i) infl_[i] = 0.0;
    }
  }

  // The at-risk count at tk, as the linear scan would find it.  Also fixes
  // the first row that this grid point's walk reaches.
  double lookup(double tk) {
    if (!sorted_) return step_lookup(tab_, rows_, tk);
    if (!(tk == tk)) {  // a NaN tk finds no row, and its walk reaches all
      walk_start_ = 0;
      have_last_ = false;
      return 0.0;
    }
    // Tied grid times find the same row: keep the last answer.
    if (!(have_last_ && tk == last_tk_)) {
      walk_start_ = first_at_least(tab_, rows_, tk, walk_start_);
      last_count_ = walk_start_ < rows_ ? tab_[rows_ + walk_start_] : 0.0;
      last_tk_ = tk;
      have_last_ = true;
    }
    return last_count_;
  }

  // This grid point's walk, with update(x) the value that a row holding x
  // gets.  For a sorted table it reaches rows [walk_start_, rows).
  template <class Update>
  void walk(double tk, Update update) {
    if (!sorted_) {
      walk_from_last_row(tab_, rows_, infl_, tk, update);
      return;
    }
    if (walk_start_ >= run_start_) {
      // The rows below this walk leave the run holding its value, in row
      // order, which extends the prefix sums.
      const double w = run_value_;
      for (row_index i = run_start_; i < walk_start_; ++i) infl_[i] = w;
      if (!prefix_stale_) extend_prefix(prefix_sum_, prefix_squares_, w, walk_start_ - run_start_);
      if (zero_rows_ == run_start_ && tavisk::detail::bits_of_double(w) == 0)
        zero_rows_ = walk_start_;
      run_start_ = walk_start_;
    } else {
      // The walk reaches below the run: those rows change one by one, and
      // the prefix sums must be formed again.
      for (row_index i = run_start_ - 1; i >= walk_start_; --i) infl_[i] = update(infl_[i]);
      prefix_stale_ = true;
      if (walk_start_ < zero_rows_) zero_rows_ = walk_start_;
    }
    run_value_ = update(run_value_);
  }

  // The row-order sums over all rows of the accumulator as they stand now,
  // in the form that RunSums describes.
  RunSums row_order_sums() {
    RunSums s;
    if (!sorted_) {
      s.prefix_sum = 0.0;
      s.prefix_squares = 0.0;
      add_rows(infl_, rows_, s.prefix_sum, s.prefix_squares);
      s.value = 0.0;
      s.count = 0;
      return s;
    }
    if (prefix_stale_) {
      // Leading rows of +0 leave row-order sums that start at +0 at +0, in
      // every rounding mode, so the sums start after them.
      prefix_sum_ = 0.0;
      prefix_squares_ = 0.0;
      add_rows(infl_ + zero_rows_, run_start_ - zero_rows_, prefix_sum_, prefix_squares_);
      prefix_stale_ = false;
    }
    s.prefix_sum = prefix_sum_;
    s.prefix_squares = prefix_squares_;
    s.value = run_value_;
    s.count = static_cast<int64_t>(rows_) - static_cast<int64_t>(run_start_);
    return s;
  }

  // Whether the walk of a grid row whose time repeats the last one
  // reaches the run alone: a sorted table whose last walk started at the
  // run.  Such walks only change the run's value.
  bool walks_reach_the_run() const { return sorted_ && walk_start_ == run_start_; }
  double run_value() const { return run_value_; }
  void set_run_value(double x) { run_value_ = x; }

  // Writes the run's value into the rows still in it.
  void finish() {
    if (!sorted_) return;
    for (row_index i = run_start_; i < rows_; ++i) infl_[i] = run_value_;
  }

 private:
  const double *tab_;
  double *infl_;
  int32_t rows_;
  bool sorted_;
  row_index run_start_ = 0;  // every row starts at +0: the run is all rows
  row_index zero_rows_ = 0;  // rows [0, zero_rows_) below the run hold +0
  double run_value_ = 0.0;
  double prefix_sum_ = 0.0;
  double prefix_squares_ = 0.0;
  bool prefix_stale_ = false;
  row_index walk_start_ = 0;  // also where the next search starts
  bool have_last_ = false;    // a lookup since the last NaN tk
  double last_tk_ = 0.0;
  double last_count_ = 0.0;
};

// One sample given as runs of equal rows (estimate_runs), as the fast path
// sees the sorted table that the runs stand for.
//
// A walk of a sorted table starts at the first row whose time is at least
// tk, which is the first row of a run (or of the first of several runs of
// one time), so the run of rows that every walk has reached always starts
// at a run: the rows that a walk leaves behind are whole runs, all holding
// the value of the rows still at risk.  They join the row-order sums as
// repeated sums of that value and of its square, which give the bits of
// the additions row by row.  Nothing here grows with the rows.
class RunTrack {
 public:
  // runs: the runs, checked (sorted_runs); total: their rows; final_values:
  // where each run's value goes at the end, or null.
  RunTrack(const tavisk::detail::Runs &runs, int64_t total, double *final_values)
      : time_(runs.time),
        value_(runs.value),
        rows_(runs.rows),
        runs_(runs.count),
        total_(total),
        final_(final_values) {}

  // The at-risk count at tk (never NaN), as the linear scan of the table
  // would find it: the count of the first run whose time is at least tk.
  double lookup(double tk) {
    if (!(have_last_ && tk == last_tk_)) {
      while (walk_run_ < runs_ && time_[walk_run_] < tk) walk_start_ += rows_[walk_run_++];
      last_count_ = walk_run_ < runs_ ? value_[walk_run_] : 0.0;
      last_tk_ = tk;
      have_last_ = true;
    }
    return last_count_;
  }

  // This grid point's walk: rows [walk_start_, total_) get update(x).
  template <class Update>
  void walk(double, Update update) {
    if (walk_start_ > run_start_) {
      // The runs below this walk leave holding the run's value; in the
      // table their rows would extend the prefix sums one by one.
      const double w = run_value_;
      extend_prefix(prefix_sum_, prefix_squares_, w, walk_start_ - run_start_);
      if (final_)
        for (int64_t g = run_first_; g < walk_run_; ++g) final_[g] = w;
      run_start_ = walk_start_;
      run_first_ = walk_run_;
    }
    // A sample without rows has no walk, as in the table (SampleTrack).
    if (runs_ > 0) run_value_ = update(run_value_);
  }

  // As SampleTrack::row_order_sums; a sample without rows has none.
  RunSums row_order_sums() const {
    RunSums s;
    s.prefix_sum = prefix_sum_;
    s.prefix_squares = prefix_squares_;
    s.value = runs_ > 0 ? run_value_ : 0.0;
    s.count = total_ - run_start_;
    return s;
  }

  // As SampleTrack's: every walk starts at the run, where there are rows.
  bool walks_reach_the_run() const { return runs_ > 0; }
  double run_value() const { return run_value_; }
  void set_run_value(double x) { run_value_ = x; }

  // The runs still at risk hold the run's value.
  void finish() {
    if (final_)
      for (int64_t g = run_first_; g < runs_; ++g) final_[g] = run_value_;
  }

 private:
  const double *time_, *value_;
  const int64_t *rows_;
  int64_t runs_, total_;
  double *final_;
  int64_t run_start_ = 0, run_first_ = 0;  // the run of rows at risk: its first row and run
  int64_t walk_start_ = 0, walk_run_ = 0;  // where the last lookup's walk starts
  double run_value_ = 0.0;
  double prefix_sum_ = 0.0;
  double prefix_squares_ = 0.0;
  bool have_last_ = false;
  double last_tk_ = 0.0;
  double last_count_ = 0.0;
};

// A grid point's increments and terms, formed again only when its counts or
// share differ in some bit.  pmix and the sizes are fixed during a fast
// call, so equal bits in give equal bits out (the environment does not
// change during the call either).  Tied grid times share their counts, and
// a grid built from subjects gives each sample's events at one time the
// same share, so a whole run of rows reuses one set: about twenty
// divisions per row saved.
class PointTermsCache {
 public:
  PointTermsCache(int32_t rows1, int32_t rows2, double p) : rows1_(rows1), rows2_(rows2), p_(p) {}

  // Sets inc1 and inc2 and returns the terms for counts y1, y2 and share fk.
  const PointTerms &at(double y1, double y2, double fk, double &inc1, double &inc2) {
    const uint64_t k1 = tavisk::detail::bits_of_double(y1);
    const uint64_t k2 = tavisk::detail::bits_of_double(y2);
    const uint64_t kf = tavisk::detail::bits_of_double(fk);
    if (!valid_ || k1 != key1_ || k2 != key2_ || kf != key_fk_) {
      const PointEstimate e = point_estimate(y1, y2, fk, rows1_, rows2_, p_);
      inc1_ = e.inc1;
      inc2_ = e.inc2;
      terms_ = point_terms(e, p_, y1, y2);
      key1_ = k1;
      key2_ = k2;
      key_fk_ = kf;
      valid_ = true;
    }
    inc1 = inc1_;
    inc2 = inc2_;
    return terms_;
  }

 private:
  int32_t rows1_, rows2_;
  double p_;
  bool valid_ = false;
  uint64_t key1_ = 0, key2_ = 0, key_fk_ = 0;
  double inc1_ = 0.0, inc2_ = 0.0;
  PointTerms terms_ = PointTerms();
};

// per_member(x, rows) for a running value x that often keeps its bits from
// one grid point to the next (a sample's hazard sum does not move at the
// other sample's events).
class PerMemberCache {
 public:
  explicit PerMemberCache(int32_t rows) : rows_(rows) {}

  double of(double x) {
    const uint64_t key = tavisk::detail::bits_of_double(x);
    if (!valid_ || key != key_) {
      value_ = per_member(x, rows_);
      key_ = key;
      valid_ = true;
    }
    return value_;
  }

 private:
  int32_t rows_;
  bool valid_ = false;
  uint64_t key_ = 0;
  double value_ = 0.0;
};

// The grid loop of the fast path, reporting the rows that Report chooses:
// report.wanted(k) says whether grid row k's results are written, and
// report.slot(k) where.  Rows that are not reported still carry their
// running values and walks; they skip the row-order sums and the second
// pass, which the carried work never reads.  With pmix_known the term of
// pmix in the variance is +0 in place of the quotient by nmix.
//
// The grid is taken in blocks.  For each row of a block, the first pass
// does the work that carries from row to row (the lookups, the walks and
// the running values of the variance) and keeps what the row's results
// need; the second pass forms those results: first the repeated sums of
// every row of the block, then each row's variance, limits and exp calls.
// None of that depends on anything computed nearby, so the rows of a block
// overlap in the processor instead of each waiting on the one before.
template <class Track, class Grid, class Report>
void fast_rows(Track &sample1, Track &sample2, int32_t rows1, int32_t rows2, double p,
               int32_t trials, bool pmix_known, Grid grid, Report report, double *surv,
               double *sesurv, double *upper, double *lower, double *cumhaz_out,
               double *sehaz_out) {
  double cumhaz = 0.0;
  VarianceState state;
  PointTermsCache terms(rows1, rows2, p);
  const DoublePair sizes = {static_cast<double>(rows1), static_cast<double>(rows2)};
  PerMemberCache hazard1(rows1), hazard2(rows2);

  // What the second pass needs of each reported row of the block.
  const row_index kBlock = 64;
  struct RowValues {
    row_index slot[kBlock];
    double cumhaz[kBlock], dpi[kBlock], mart1[kBlock], mart2[kBlock], cross1[kBlock],
        cross2[kBlock];
  };
  RowValues block;
  // The four repeated sums of each row (sample 1's values and squares,
  // then sample 2's), each as (start, step, count) and then its result:
  // kind after kind, kBlock places each (second_pass).
  double sum_start[4 * kBlock], sum_step[4 * kBlock], sum_of[4 * kBlock];
  int64_t sum_count[4 * kBlock];
  row_index filled = 0;
  // How many repeated sums the processor takes at once (sums_at_once):
  // asked when a block first has enough sums for the lanes (0: not yet).
  int lanes = 0;

  double variance1[kBlock], variance2[kBlock], error_of[kBlock];
  const auto second_pass = [&] {
    // The sums lie kind after kind (sample 1's values, their squares,
    // sample 2's values, their squares), so that 32 sums in the lanes are
    // mostly those of neighbouring rows, which end in about as many
    // binades.  A block not filled is closed up first.
    if (filled < kBlock) {
      for (int kind = 1; kind < 4; ++kind) {
        memmove(sum_start + kind * filled, sum_start + kind * kBlock, filled * sizeof(double));
        memmove(sum_step + kind * filled, sum_step + kind * kBlock, filled * sizeof(double));
        memmove(sum_count + kind * filled, sum_count + kind * kBlock, filled * sizeof(int64_t));
      }
    }
    if (lanes == 0 && 4 * filled >= tavisk::detail::kWideSums)
      lanes = tavisk::detail::sums_at_once();
    tavisk::detail::repeated_sums(sum_start, sum_step, sum_count, sum_of, 4 * filled,
                                  lanes > 0 ? lanes : 1);
    const double *sums1 = sum_of, *squares1 = sum_of + filled;
    const double *sums2 = sum_of + 2 * filled, *squares2 = sum_of + 3 * filled;
    // Both samples' accumulator variances, each by the operations that the
    // definition makes, two or (with AVX-512) eight at a time.
    row_index done = 0;
#if TAVISK_WIDE_SUMS
    if (lanes == tavisk::detail::kWidestSums)
      for (; done + 8 <= filled; done += 8) {
        eight_rows_of_variances(sums1 + done, squares1 + done, sizes[0], variance1 + done);
        eight_rows_of_variances(sums2 + done, squares2 + done, sizes[1], variance2 + done);
      }
#endif
    for (row_index b = done; b < filled; ++b) {
      DoublePair v;
      accumulator_variance(DoublePair{sums1[b], sums2[b]}, DoublePair{squares1[b], squares2[b]},
                           sizes, v);
      variance1[b] = v[0];
      variance2[b] = v[1];
    }
    // Each row's standard error (with AVX-512 eight rows at once), then
    // its limits and estimate: the exp calls of the block follow one
    // another, as nothing of them waits on the divisions and square roots.
    const RowValues &r = block;
    done = 0;
#if TAVISK_WIDE_SUMS
    if (lanes == tavisk::detail::kWidestSums)
      for (; done + 8 <= filled; done += 8)
        eight_rows_of_errors(variance1 + done, variance2 + done, r.dpi + done, r.mart1 + done,
                             r.mart2 + done, r.cross1 + done, r.cross2 + done, p, trials,
                             pmix_known, sizes[0], sizes[1], error_of + done);
#endif
    for (row_index b = done; b < filled; ++b) {
      const double vpi = pmix_known ? 0.0 : pmix_variance(p, r.dpi[b], trials);
      const double varhaz =
          cumhaz_variance(variance1[b], variance2[b], vpi, hazard1.of(r.mart1[b]),
                          hazard2.of(r.mart2[b]), r.cross1[b], r.cross2[b], rows1, rows2);
      error_of[b] = standard_error(varhaz);
    }
    for (row_index b = 0; b < filled; ++b) {
      const row_index k = r.slot[b];
      const double sehaz = error_of[b], c = r.cumhaz[b];
      const double estimate = exp(-c);
      surv[k] = estimate;
      upper[k] = exp(upper_exponent(sehaz, c));
      lower[k] = exp(lower_exponent(sehaz, c));
      sesurv[k] = sehaz * estimate;
      if (cumhaz_out) cumhaz_out[k] = c;
      if (sehaz_out) sehaz_out[k] = sehaz;
    }
    filled = 0;
  };

  // Sample `sample`'s sums of this row, at their places.
  const auto keep_sums = [&](int sample, const RunSums &s) {
    const row_index at = 2 * sample * kBlock + filled, squares = at + kBlock;
    sum_start[at] = s.prefix_sum;
    sum_step[at] = s.value;
    sum_count[at] = s.count;
    sum_start[squares] = s.prefix_squares;
    sum_step[squares] = s.value * s.value;
    sum_count[squares] = s.count;
  };

  const row_index points = grid.rows();
  const auto keep_row = [&](row_index k, const RunSums &sums1, const RunSums &sums2) {
    block.slot[filled] = report.slot(k);
    block.cumhaz[filled] = cumhaz;
    block.dpi[filled] = state.dpi;
    block.mart1[filled] = state.mart1;
    block.mart2[filled] = state.mart2;
    block.cross1[filled] = state.cross1;
    block.cross2[filled] = state.cross2;
    keep_sums(0, sums1);
    keep_sums(1, sums2);
    if (++filled == kBlock) second_pass();
  };

  for (row_index k = 0; k < points; ++k) {
    double tk, fk;
    grid.next(tk, fk);
    const double y1 = sample1.lookup(tk);
    const double y2 = sample2.lookup(tk);
    double inc1, inc2;
    const PointTerms &t = terms.at(y1, y2, fk, inc1, inc2);
    cumhaz = add_increments(cumhaz, inc1, inc2);
    hazard_step(t, state);
    sample1.walk(tk, [&t](double x) { return updated_row1(x, t); });
    sample2.walk(tk, [&t](double x) { return updated_row2(x, t); });
    if (report.wanted(k)) keep_row(k, sample1.row_order_sums(), sample2.row_order_sums());

    // The rows that repeat this one's time and share.  Their lookups find
    // the same counts, so their terms are this row's, and where each
    // sample's walk starts at its run, the walks reach the run alone: the
    // run's value is all that changes in them, and the sums over the rows
    // before the run stay.  They are taken here, with their running values
    // in registers; the work is the same as row by row.
    if (!(tk == tk) || !sample1.walks_reach_the_run() || !sample2.walks_reach_the_run()) continue;
    const row_index tied = grid.repeats(tk, fk, points - 1 - k);
    if (tied == 0) continue;
    double value1 = sample1.run_value(), value2 = sample2.run_value();
    double c = cumhaz;
    VarianceState running = state;
    bool have_sums = false;
    RunSums sums1 = RunSums(), sums2 = RunSums();
    for (row_index last = k + tied; k < last;) {
      ++k;
      c = add_increments(c, inc1, inc2);
      hazard_step(t, running);
      value1 = updated_row1(value1, t);
      value2 = updated_row2(value2, t);
      if (!report.wanted(k)) continue;
      if (!have_sums) {
        sums1 = sample1.row_order_sums();
        sums2 = sample2.row_order_sums();
        have_sums = true;
      }
      sums1.value = value1;
      sums2.value = value2;
      cumhaz = c;
      state = running;
      keep_row(k, sums1, sums2);
    }
    cumhaz = c;
    state = running;
    sample1.set_run_value(value1);
    sample2.set_run_value(value2);
  }
  second_pass();
  sample1.finish();
  sample2.finish();
}

// The grid as estimator_ takes it: row k is (grid(k,1), grid(k,2)).
class GridTable {
 public:
  GridTable(const double *grid, int32_t points) : grid_(grid), points_(points) {}
  row_index rows() const { return points_ > 0 ? points_ : 0; }
  void next(double &tk, double &fk) {
    tk = grid_[k_];
    fk = grid_[points_ + k_];
    ++k_;
  }
  // How many of the next rows, at most `most`, repeat the bits of (tk,
  // fk); they are passed over, as their values are known.
  row_index repeats(double tk, double fk, row_index most) {
    const uint64_t time_bits = tavisk::detail::bits_of_double(tk);
    const uint64_t share_bits = tavisk::detail::bits_of_double(fk);
    row_index n = 0;
    while (n < most && tavisk::detail::bits_of_double(grid_[k_ + n]) == time_bits &&
           tavisk::detail::bits_of_double(grid_[points_ + k_ + n]) == share_bits)
      ++n;
    k_ += n;
    return n;
  }

 private:
  const double *grid_;
  row_index points_;
  row_index k_ = 0;
};

// The grid given as runs of tied rows (estimate_runs): run g is rows[g]
// rows of time[g] and share value[g].
class GridRuns {
 public:
  GridRuns(const tavisk::detail::Runs &runs, int64_t total) : runs_(runs), total_(total) {}
  row_index rows() const { return total_; }
  void next(double &tk, double &fk) {
    while (left_ == 0) left_ = runs_.rows[++run_];
    --left_;
    tk = runs_.time[run_];
    fk = runs_.value[run_];
  }
  // The rest of the run repeats the last row, at most `most` of them.
  row_index repeats(double, double, row_index most) {
    const row_index n = left_ < most ? left_ : most;
    left_ -= n;
    return n;
  }

 private:
  tavisk::detail::Runs runs_;
  int64_t total_;
  int64_t run_ = -1, left_ = 0;
};

// Every grid row, at its own index.
struct EveryRow {
  bool wanted(row_index) const { return true; }
  row_index slot(row_index k) const { return k; }
};

// The listed grid rows, ascending, at their places in the list.
struct ListedRows {
  const int64_t *rows;
  int64_t count;
  int64_t next;
  bool wanted(row_index k) const { return next < count && rows[next] == k; }
  row_index slot(row_index) { return next++; }
};

}  // namespace

namespace tavisk {
namespace detail {

// Every input is read once: no write can change it.
void estimate_when_outputs_apart(const double *tab1, const int32_t *n1, const double *tab2,
                                 const int32_t *n2, const double *pmix, const int32_t *nmix,
                                 const double *grid, const int32_t *ngrid, double *infl1,
                                 double *infl2, double *surv, double *sesurv, double *upper,
                                 double *lower) {
  const int32_t rows1 = load_count(n1), rows2 = load_count(n2);
  SampleTrack sample1(tab1, rows1, infl1);
  SampleTrack sample2(tab2, rows2, infl2);
  fast_rows(sample1, sample2, rows1, rows2, *pmix, load_count(nmix), false,
            GridTable(grid, load_count(ngrid)), EveryRow(), surv, sesurv, upper, lower, nullptr,
            nullptr);
}

void estimate_listed_rows(const double *tab1, int32_t n1, const double *tab2, int32_t n2,
                          double pmix, int32_t nmix, bool pmix_known, const double *grid,
                          int32_t ngrid, const int64_t *rows, int64_t nrows, double *infl1,
                          double *infl2, double *surv, double *sesurv, double *upper, double *lower,
                          double *cumhaz, double *sehaz) {
  ListedRows listed = {rows, nrows, 0};
  SampleTrack sample1(tab1, n1, infl1);
  SampleTrack sample2(tab2, n2, infl2);
  fast_rows(sample1, sample2, n1, n2, pmix, nmix, pmix_known, GridTable(grid, ngrid), listed, surv,
            sesurv, upper, lower, cumhaz, sehaz);
}

namespace {

// The rows of runs that estimate_runs takes, or -1: every run's rows at
// least `least_rows`, the times non-decreasing and never NaN, and the
// rows in all at most `most`.
int64_t rows_of_runs(const Runs &r, int64_t least_rows, int64_t most) {
  if (r.count < 0 || (r.count > 0 && (!r.time || !r.value || !r.rows))) return -1;
  int64_t total = 0;
  for (int64_t g = 0; g < r.count; ++g) {
    if (r.rows[g] < least_rows || r.rows[g] > most - total) return -1;
    if (!(r.time[g] == r.time[g]) || (g > 0 && !(r.time[g - 1] <= r.time[g]))) return -1;
    total += r.rows[g];
  }
  return total;
}

}  // namespace

bool estimate_runs(const Runs &sample1, const Runs &sample2, double pmix, int32_t nmix,
                   bool pmix_known, const Runs &grid, const int64_t *rows, int64_t nrows,
                   double *final1, double *final2, double *surv, double *sesurv, double *upper,
                   double *lower, double *cumhaz, double *sehaz) {
  const int64_t n1 = rows_of_runs(sample1, 1, INT32_MAX);
  const int64_t n2 = rows_of_runs(sample2, 1, INT32_MAX);
  const int64_t points = rows_of_runs(grid, 0, INT64_MAX / 2);
  if (n1 < 0 || n2 < 0 || points < 0) return false;
  ListedRows listed = {rows, nrows, 0};
  RunTrack track1(sample1, n1, final1);
  RunTrack track2(sample2, n2, final2);
  fast_rows(track1, track2, static_cast<int32_t>(n1), static_cast<int32_t>(n2), pmix, nmix,
            pmix_known, GridRuns(grid, points), listed, surv, sesurv, upper, lower, cumhaz, sehaz);
  return true;
}

}  // namespace detail
}  // namespace tavisk

namespace {

// ------------------------------------------------------------ dispatch

// Whether a call may take the fast path: the byte ranges of all outputs
// must be disjoint from each other and from every input.
struct ByteRange {
  uint64_t begin, end;
};

ByteRange doubles_at(const void *p, int64_t count) {
  const uint64_t begin = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  const uint64_t bytes = count > 0 ? static_cast<uint64_t>(count) * sizeof(double) : 0;
  ByteRange r = {begin, begin + bytes};
  return r;
}

ByteRange object_at(const void *p, size_t size) {
  const uint64_t begin = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  ByteRange r = {begin, begin + size};
  return r;
}

inline bool overlap(ByteRange a, ByteRange b) {
  return a.begin < a.end && b.begin < b.end && a.begin < b.end && b.begin < a.end;
}

bool outputs_stand_apart(const double *tab1, const int32_t *n1, const double *tab2,
                         const int32_t *n2, const double *pmix, const int32_t *nmix,
                         const double *grid, const int32_t *ngrid, double *infl1, double *infl2,
                         double *surv, double *sesurv, double *upper, double *lower) {
  const int64_t rows1 = load_count(n1);
  const int64_t rows2 = load_count(n2);
  const int64_t points = load_count(ngrid);
  const ByteRange outputs[] = {doubles_at(infl1, rows1),  doubles_at(infl2, rows2),
                               doubles_at(surv, points),  doubles_at(sesurv, points),
                               doubles_at(upper, points), doubles_at(lower, points)};
  const ByteRange inputs[] = {doubles_at(tab1, 2 * rows1),   doubles_at(tab2, 2 * rows2),
                              doubles_at(grid, 2 * points),  object_at(pmix, sizeof *pmix),
                              object_at(n1, sizeof *n1),     object_at(n2, sizeof *n2),
                              object_at(nmix, sizeof *nmix), object_at(ngrid, sizeof *ngrid)};
  const size_t n_out = sizeof outputs / sizeof outputs[0];
  for (size_t i = 0; i < n_out; ++i) {
    for (size_t j = i + 1; j < n_out; ++j)
      if (overlap(outputs[i], outputs[j])) return false;
    for (const ByteRange &in : inputs)
      if (overlap(outputs[i], in)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

TAVISK_API double TAVISK_CALL samplemean_(const double *x, const int32_t *n) {
  return sample_mean(x, load_count(n));
}

TAVISK_API double TAVISK_CALL samplevar_(const double *x, const int32_t *n) {
  return sample_variance(x, load_count(n));
}

TAVISK_API double TAVISK_CALL stepout_(const double *tab, const int32_t *nrow, const double *t) {
  return step_lookup(tab, load_count(nrow), *t);
}

// When no output overlaps another argument, the order of reads and writes
// cannot show, and the fast path gives the definition's bits; otherwise the
// definition itself runs.
// Each input beside its count, as in tavisk.h.
// clang-format off
TAVISK_API void TAVISK_CALL estimator_(const double *tab1, const int32_t *n1,
                                       const double *tab2, const int32_t *n2,
                                       const double *pmix, const int32_t *nmix,
                                       const double *grid, const int32_t *ngrid,
                                       double *infl1, double *infl2,
                                       double *surv, double *sesurv,
                                       double *upper, double *lower) {
  // clang-format on
  if (outputs_stand_apart(tab1, n1, tab2, n2, pmix, nmix, grid, ngrid, infl1, infl2, surv, sesurv,
                          upper, lower)) {
    tavisk::detail::estimate_when_outputs_apart(tab1, n1, tab2, n2, pmix, nmix, grid, ngrid, infl1,
                                                infl2, surv, sesurv, upper, lower);
  } else {
    tavisk::detail::estimate_when_outputs_overlap(tab1, n1, tab2, n2, pmix, nmix, grid, ngrid,
                                                  infl1, infl2, surv, sesurv, upper, lower);
  }
}

}  // extern "C"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" {

// The entry hook that Windows calls when the DLL is loaded or unloaded and
// when a thread of the process starts or ends.  The library keeps no state,
// so there is nothing to set up or release: every notification succeeds.
// The build makes this the DLL's entry point, without the C runtime's
// start-up code, so loading runs nothing else.  It is not exported.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// exp is the C runtime DLL's.  mingw-w64 would otherwise link its own
// static exp, which computes on the x87 unit: its last bits then follow the
// x87 precision setting of the calling thread, which differs between a
// program's main thread and the threads it starts, and between hosts built
// by different compilers.  Defining exp here keeps that copy out of the
// DLL; the call goes through the import slot of msvcrt.dll's exp.
#if defined(_WIN64)
extern double(__cdecl *const tavisk_crt_exp)(double) __asm__("__imp_exp");
#else
extern double(__cdecl *const tavisk_crt_exp)(double) __asm__("__imp__exp");
#endif
double __cdecl exp(double x) { return tavisk_crt_exp(x); }

}  // extern "C"
#endif
