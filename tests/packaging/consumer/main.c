/* SPDX-License-Identifier: MIT */
/* main.c -- a C99 program built against an installed tavisk.

   It includes the installed header, links the installed shared library
   directly (no dlopen) and checks a few results whose bits are known
   exactly.  It exits 0 only if every result matches bit for bit, and names
   each mismatch otherwise.  The install test builds it twice, once through
   find_package(tavisk) and once through pkg-config. */

#include <tavisk/tavisk.h>

#include <inttypes.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if TAVISK_VERSION_MAJOR != 1
#error "this program checks the results of tavisk 1.x"
#endif

static int failures = 0;

static uint64_t bits_of(double x) {
  uint64_t b;
  memcpy(&b, &x, sizeof b);
  return b;
}

/* Same bits, sign of zero included. */
static void expect_bits(const char *what, double got, double want) {
  if (bits_of(got) == bits_of(want)) {
    printf("ok        %-32s %.17g\n", what, got);
  } else {
    printf("MISMATCH  %-32s got %.17g (0x%016" PRIx64 "), want %.17g (0x%016" PRIx64 ")\n",
           what, got, bits_of(got), want, bits_of(want));
    ++failures;
  }
}

/* Any NaN: all exponent bits set and a non-zero fraction.  The sign and
   payload of the NaN that 0/0 produces differ between processors (x86 gives
   a negative one, ARM a positive one), so they are not checked. */
static void expect_nan(const char *what, double got) {
  const uint64_t b = bits_of(got);
  const uint64_t exponent = UINT64_C(0x7ff0000000000000);
  const uint64_t fraction = UINT64_C(0x000fffffffffffff);
  if ((b & exponent) == exponent && (b & fraction) != 0) {
    printf("ok        %-32s NaN (0x%016" PRIx64 ")\n", what, b);
  } else {
    printf("MISMATCH  %-32s got %.17g (0x%016" PRIx64 "), want NaN\n", what, got, b);
    ++failures;
  }
}

/* exp() of the C library at run time.  The argument passes through a
   volatile so that the compiler cannot fold the call into a constant of its
   own: the library calls the C library's exp, and so must the reference. */
static double runtime_exp(double x) {
  volatile double arg = x;
  return exp(arg);
}

int main(void) {
  printf("tavisk header version %s\n", TAVISK_VERSION);

  /* samplevar_: the one-pass variance, divisor n - 1. */
  {
    const double x[8] = {2, 4, 4, 4, 5, 5, 7, 9};
    const int32_t n = 8;
    expect_bits("samplevar_(2,4,4,4,5,5,7,9)", samplevar_(x, &n), 32.0 / 7.0);
  }
  {
    const double x[2] = {1, 3};
    const int32_t n = 2;
    expect_bits("samplevar_(1,3)", samplevar_(x, &n), 2.0);
  }

  /* samplemean_ with an empty vector still divides: 0/0 and 0/-3. */
  {
    const double x[1] = {42.0};
    const int32_t zero = 0;
    const int32_t minus3 = -3;
    expect_nan("samplemean_(n = 0)", samplemean_(x, &zero));
    expect_bits("samplemean_(n = -3)", samplemean_(x, &minus3), -0.0);
  }

  /* stepout_: first row in row order whose time is at least t, +0 if none.
     The table is stored column by column: times, then values. */
  {
    const double tab[6] = {5, 2, 8, 50, 20, 80};
    const int32_t nrow = 3;
    const double t1 = 1, t6 = 6, t9 = 9;
    expect_bits("stepout_(t = 1)", stepout_(tab, &nrow, &t1), 50.0);
    expect_bits("stepout_(t = 6)", stepout_(tab, &nrow, &t6), 80.0);
    expect_bits("stepout_(t = 9)", stepout_(tab, &nrow, &t9), 0.0);
  }

  /* estimator_ on two small samples and a two-point grid.  The cumulative
     hazards are 0.10625 and 0.23124999999999998 in double arithmetic. */
  {
    const double tab1[10] = {1, 2, 3, 4, 5, 5, 4, 3, 2, 1};
    const int32_t n1 = 5;
    const double tab2[8] = {1.5, 2.5, 3.5, 4.5, 4, 3, 2, 1};
    const int32_t n2 = 4;
    const double pmix = 0.5;
    const int32_t nmix = 100;
    const double grid[4] = {1, 1.5, 0.25, 0.5};
    const int32_t ngrid = 2;
    double infl1[5], infl2[4], surv[2], sesurv[2], upper[2], lower[2];
    estimator_(tab1, &n1, tab2, &n2, &pmix, &nmix, grid, &ngrid,
               infl1, infl2, surv, sesurv, upper, lower);
    expect_bits("estimator_ surv[0]", surv[0], runtime_exp(-0.10625));
    expect_bits("estimator_ surv[1]", surv[1], runtime_exp(-0.23124999999999998));
  }

  if (failures != 0) {
    printf("%d check(s) failed\n", failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}
