/* SPDX-License-Identifier: MIT */
/* Checks shared by the C test hosts that load libtavisk at run time.  Each
   check prints what it found and returns the number of mismatches. */
#ifndef TAVISK_TESTS_HOST_CHECKS_H
#define TAVISK_TESTS_HOST_CHECKS_H

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The hosts call the routines through the public header's pointer types. */
#include "tavisk/tavisk.h"

static uint64_t host_bits(double x) {
  uint64_t u;
  memcpy(&u, &x, sizeof u);
  return u;
}

static double host_double(uint64_t u) {
  double x;
  memcpy(&x, &u, sizeof x);
  return x;
}

/* The library's promise: the same bits, except that any NaN matches any NaN. */
static int host_same(double got, double want) {
  return (isnan(got) && isnan(want)) || host_bits(got) == host_bits(want);
}

static int host_expect(const char *what, double got, double want) {
  if (host_same(got, want)) return 0;
  fprintf(stderr, "mismatch: %s = %.17g (0x%016llx), expected %.17g (0x%016llx)\n", what, got,
          (unsigned long long)host_bits(got), want, (unsigned long long)host_bits(want));
  return 1;
}

static int check_small_routines(tavisk_samplemean_fn mean, tavisk_samplevar_fn var, tavisk_stepout_fn step) {
  static const double x[] = {2, 4, 4, 4, 5, 5, 7, 9};
  static const double tab[] = {5, 2, 8, 50, 20, 80};
  const int32_t n = 8, rows = 3;
  const double t1 = 1, t6 = 6, t9 = 9;
  int bad = 0;
  bad += host_expect("samplemean_", mean(x, &n), 5.0);
  bad += host_expect("samplevar_", var(x, &n), 32.0 / 7.0);
  bad += host_expect("stepout_(t=1)", step(tab, &rows, &t1), 50.0);
  bad += host_expect("stepout_(t=6)", step(tab, &rows, &t6), 80.0);
  bad += host_expect("stepout_(t=9)", step(tab, &rows, &t9), 0.0);
  return bad;
}

/* Two samples, pmix = 0.3, nmix = 100, grid (1, 0), (1.5, 1), (2, 0).  The
   bits of the cumulative hazard and of its standard error at each grid
   point, and of the final accumulators, were computed independently in IEEE
   double arithmetic; the four result vectors follow through exp. */
static int check_estimator(tavisk_estimator_fn estimator) {
  static const double tab1[] = {1, 2, 3, 4, 5, 5, 4, 3, 2, 1};
  static const double tab2[] = {1.5, 2.5, 3.5, 4.5, 4, 3, 2, 1};
  static const double grid[] = {1, 1.5, 2, 0, 1, 0};
  static const uint64_t cumhaz[] = {0x3fc1eb851eb851ebULL, 0x3fcd1531c56aecb6ULL,
                                    0x3fd9f4959fdaf72cULL};
  static const uint64_t sehaz[] = {0x3fc1f5570306e85aULL, 0x3fc663d3b5ccd88dULL,
                                   0x3fcfd97c50ff04d5ULL};
  static const uint64_t want1[] = {0x3fa5810624dd2f1bULL, 0x3fa1e01729764cbbULL,
                                   0x3fa1e01729764cbbULL, 0x3fa1e01729764cbbULL,
                                   0x3fa1e01729764cbbULL};
  static const uint64_t want2[] = {0x3f8e48e24d1d7880ULL, 0xbfab533e45042874ULL,
                                   0xbfab533e45042874ULL, 0xbfab533e45042874ULL};
  const int32_t n1 = 5, n2 = 4, nmix = 100, ngrid = 3;
  const double pmix = 0.3, z = 1.9600000381469727;
  double infl1[5], infl2[4], surv[3], sesurv[3], upper[3], lower[3];
  char what[64];
  int bad = 0, k;
  estimator(tab1, &n1, tab2, &n2, &pmix, &nmix, grid, &ngrid, infl1, infl2, surv, sesurv, upper,
            lower);
  for (k = 0; k < 3; ++k) {
    const double c = host_double(cumhaz[k]), s = host_double(sehaz[k]);
    const double e = exp(-c);
    snprintf(what, sizeof what, "surv[%d]", k);
    bad += host_expect(what, surv[k], e);
    snprintf(what, sizeof what, "sesurv[%d]", k);
    bad += host_expect(what, sesurv[k], s * e);
    snprintf(what, sizeof what, "upper[%d]", k);
    bad += host_expect(what, upper[k], exp(s * z - c));
    snprintf(what, sizeof what, "lower[%d]", k);
    bad += host_expect(what, lower[k], exp(-c - s * z));
  }
  for (k = 0; k < 5; ++k) {
    snprintf(what, sizeof what, "infl1[%d]", k);
    bad += host_expect(what, infl1[k], host_double(want1[k]));
  }
  for (k = 0; k < 4; ++k) {
    snprintf(what, sizeof what, "infl2[%d]", k);
    bad += host_expect(what, infl2[k], host_double(want2[k]));
  }
  return bad;
}

#endif
