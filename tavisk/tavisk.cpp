// tavisk.cpp -- the four routines of the tavisk library.
//
// Everything here is plain IEEE double arithmetic in the grouping that the
// comments give; changing any grouping changes the last bits of the results,
// which callers rely on.  The code needs no C++ runtime: no exceptions, no
// RTTI, no allocation, no statics with constructors.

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

namespace {

// The multiplier of the 95% band: the single-precision value nearest to
// 1.96, widened to double.  It is part of the results' definition, so it is
// not the double nearest to 1.96.
const double kBandMultiplier = 1.9600000381469727;

// Counts are read through memcpy.  A memcpy read may alias any store, so a
// count that shares storage with an output array is read as it stands at the
// moment of use, whatever aliasing rules the compiler applies.
inline int32_t load_count(const int32_t *count) {
  int32_t value;
  memcpy(&value, count, sizeof value);
  return value;
}

// The library's own calls go to these internal definitions, never through
// the exported names: a host that defines stepout_ or samplevar_ itself
// (common Fortran names) must not change what estimator_ computes.

double sample_mean(const double *x, const int32_t *n) {
  const int32_t count = load_count(n);
  double sum = 0.0;
  for (ptrdiff_t i = 0; i < count; ++i) sum = sum + x[i];
  return sum / static_cast<double>(count);
}

// One-pass sample variance: mean of the squares, minus the square of the
// mean, times n, over n - 1.  The cancellation in q - m*m is part of the
// definition; a two-pass or running form would give other values.
double sample_variance(const double *x, const int32_t *n) {
  const int32_t count = load_count(n);
  double sum_squares = 0.0;
  for (ptrdiff_t i = 0; i < count; ++i) sum_squares = sum_squares + x[i] * x[i];
  const double dn = static_cast<double>(count);
  const double q = sum_squares / dn;
  const double m = sample_mean(x, n);
  const double d = q - m * m;
  const double p = dn * d;
  return p / (dn - 1.0);
}

// Linear scan from row 1 for the first row whose time is at least t.  The
// comparison is false for NaN on either side, so NaN rows are passed over
// and a NaN t finds nothing.  Indices are ptrdiff_t: row + nrow can exceed
// the range of a 32-bit count.
double step_lookup(const double *tab, const int32_t *nrow, const double t) {
  const int32_t rows = load_count(nrow);
  for (ptrdiff_t i = 0; i < rows; ++i) {
    if (tab[i] >= t) return tab[rows + i];
  }
  return 0.0;
}

}  // namespace

extern "C" {

TAVISK_API double TAVISK_CALL samplemean_(const double *x, const int32_t *n) {
  return sample_mean(x, n);
}

TAVISK_API double TAVISK_CALL samplevar_(const double *x, const int32_t *n) {
  return sample_variance(x, n);
}

TAVISK_API double TAVISK_CALL stepout_(const double *tab, const int32_t *nrow,
                                       const double *t) {
  return step_lookup(tab, nrow, *t);
}

// The estimator walks the grid once in row order.  Each grid point forms
// the point estimate, then updates the per-row accumulators and the running
// values of the variance, then writes the limits and the standard error.
// Every input is read at the step that uses it and every output is written
// at the step that produces it, so calls whose outputs overlap other
// arguments get the results that this order defines.
TAVISK_API void TAVISK_CALL estimator_(const double *tab1, const int32_t *n1,
                                       const double *tab2, const int32_t *n2,
                                       const double *pmix, const int32_t *nmix,
                                       const double *grid, const int32_t *ngrid,
                                       double *infl1, double *infl2,
                                       double *surv, double *sesurv,
                                       double *upper, double *lower) {
  // The ten running values, carried from grid point to grid point.
  double cumhaz = 0.0;  // cumulative hazard
  double dpi = 0.0;     // derivative of cumhaz with respect to pmix
  double mart1 = 0.0;   // hazard variance of sample 1's weighted increments
  double mart2 = 0.0;
  double prev1 = 0.0;   // last grid point's inc1 / r1 (or +0)
  double prev2 = 0.0;
  double lag1 = 0.0;    // sum of the earlier prev1
  double lag2 = 0.0;
  double cross1 = 0.0;  // cross term of sample 1
  double cross2 = 0.0;

  {
    const int32_t rows1 = load_count(n1);
    for (ptrdiff_t i = 0; i < rows1; ++i) infl1[i] = 0.0;
    const int32_t rows2 = load_count(n2);
    for (ptrdiff_t i = 0; i < rows2; ++i) infl2[i] = 0.0;
  }

  const int32_t points = load_count(ngrid);
  for (ptrdiff_t k = 0; k < points; ++k) {
    // --- Point estimate. ---
    const double tk = grid[k];
    const double fk = grid[points + k];

    const double y1 = step_lookup(tab1, n1, tk);
    const double y2 = step_lookup(tab2, n2, tk);
    const double r1 = y1 / static_cast<double>(load_count(n1));
    const double r2 = y2 / static_cast<double>(load_count(n2));

    double p = *pmix;
    const double part1 = (1.0 - p) * r1;
    const double part2 = p * r2;
    const double den = part1 + part2;
    const double wt1 = part1 / den;
    const double wt2 = part2 / den;

    // A count below 1 contributes no increment; NaN counts fail the test
    // and reach the division.
    const double dh1 = (y1 < 1.0) ? 0.0 : (1.0 - fk) / y1;
    const double dh2 = (y2 < 1.0) ? 0.0 : fk / y2;

    const double inc2 = wt2 * dh2;
    const double inc1 = wt1 * dh1;
    cumhaz = (cumhaz + inc2) + inc1;  // sample 2's increment first
    surv[k] = exp(-cumhaz);

    // --- Variance and limits. ---
    const double den2 = den * den;
    const double g12 = (r2 * r1) / den2;
    p = *pmix;  // read again: surv(k) may share its storage
    const double pq = (1.0 - p) * p;
    dpi = ((-g12) * dh1 + dpi) + g12 * dh2;
    const double c2 = (r1 * pq) / den2;
    const double c1 = (r2 * pq) / den2;
    const double vpi =
        ((1.0 - p) * (p * (dpi * dpi))) / static_cast<double>(load_count(nmix));

    // Walk sample 1 from its last row down while the row's time is at least
    // tk.  The stopping test is false for NaN, so NaN rows are updated.
    for (ptrdiff_t i = static_cast<ptrdiff_t>(load_count(n1)) - 1; i >= 0; --i) {
      if (tk > tab1[i]) break;
      infl1[i] = (c1 * dh1 + infl1[i]) + (-c1) * dh2;
    }
    const double v1 = sample_variance(infl1, n1) / static_cast<double>(load_count(n1));

    for (ptrdiff_t i = static_cast<ptrdiff_t>(load_count(n2)) - 1; i >= 0; --i) {
      if (tk > tab2[i]) break;
      infl2[i] = (infl2[i] + (-c2) * dh1) + c2 * dh2;
    }
    const double v2 = sample_variance(infl2, n2) / static_cast<double>(load_count(n2));

    // The 0.5 tests keep counts below one half out of the divisions by r1
    // and r2; they are false for NaN.
    if (y1 >= 0.5) mart1 = mart1 + ((wt1 * wt1) * dh1) / r1;
    if (y2 >= 0.5) mart2 = mart2 + ((wt2 * wt2) * dh2) / r2;

    lag1 = lag1 + prev1;
    prev1 = (y1 >= 0.5) ? inc1 / r1 : 0.0;
    cross1 = cross1 + (r1 * (c1 * dh1 + (-c1) * dh2)) * lag1;

    lag2 = lag2 + prev2;
    prev2 = (y2 >= 0.5) ? inc2 / r2 : 0.0;
    cross2 = cross2 + (((-c2) * dh1 + c2 * dh2) * r2) * lag2;

    const double m1 = mart1 / static_cast<double>(load_count(n1));
    const double m2 = mart2 / static_cast<double>(load_count(n2));
    const double x1 = -(cross1 / static_cast<double>(load_count(n1)));
    const double x2 = -(cross2 / static_cast<double>(load_count(n2)));
    const double varhaz = (x2 + x2) + ((x1 + x1) + (((v2 + (vpi + v1)) + m1) + m2));

    // A negative variance (cancellation, or a negative nmix) clamps to +0;
    // the test is false for NaN, which goes on to the square root.
    const double sehaz = (varhaz < 0.0) ? 0.0 : sqrt(varhaz);
    const double zse = sehaz * kBandMultiplier;
    upper[k] = exp(zse - cumhaz);
    lower[k] = exp(-cumhaz - zse);
    sesurv[k] = sehaz * surv[k];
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
