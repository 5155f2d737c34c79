/* SPDX-License-Identifier: MIT */
/* edge_counts: the routines under hostile counts, with every array in its
   own memory, as a host that loads the library at run time sees them.

   The edge-count table: each count (estimator_'s n1, n2, nmix and ngrid,
   the small routines' n and nrow) takes INT32_MIN, -1 and 0 while the
   other arguments stay small and valid.  Every argument, scalars and
   counts included, lies in a region of its own (guard_pages.h), in each of
   three layouts: flush against a no-access page before it, flush against
   one after it, and between readable canaries.  An array whose count is
   zero or less points into a no-access page (or into a canary).  So a
   single access outside the extents faults, and a single write outside
   them changes a canary.  The results must be those of the same call on
   ordinary memory, and the documented ones for empty counts.

   The count-overlap layouts: a count stored in the low or the high half of
   the first or the last cell of each output in turn, so that the call
   itself rewrites it.  The extents of the call are the counts' values on
   entry; the same three layouts check that nothing outside them is read or
   written, and that no input changes.

   usage: edge_counts PATH-TO-LIBRARY */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>


#include "guard_pages.h"
#include "host_checks.h"
#include "host_library.h"

/* The call under way, named when an access faults: a fault ends the
   program, and this says which row of the table caused it. */
static char current_call[300] = "no call";

#ifdef _WIN32
static LONG WINAPI report_fault(EXCEPTION_POINTERS *info) {
  fprintf(stderr, "FAIL: exception 0x%08lx during the call with %s\n",
          (unsigned long)info->ExceptionRecord->ExceptionCode, current_call);
  fflush(stderr);
  return EXCEPTION_CONTINUE_SEARCH;
}
static void report_faults(void) { SetUnhandledExceptionFilter(report_fault); }
#else
#include <signal.h>
#include <unistd.h>
static void report_fault(int sig) {
  static const char head[] = "FAIL: fault during the call with ";
  ssize_t ignored = write(2, head, sizeof head - 1);
  ignored = write(2, current_call, strlen(current_call));
  ignored = write(2, "\n", 1);
  (void)ignored;
  signal(sig, SIG_DFL);
  raise(sig);
}
static void report_faults(void) {
  signal(SIGSEGV, report_fault);
  signal(SIGBUS, report_fault);
}
#endif

/* estimator_'s arguments, in order. */
enum {
  TAB1, N1, TAB2, N2, PMIX, NMIX, GRID, NGRID,
  INFL1, INFL2, SURV, SESURV, UPPER, LOWER, NARGS
};
static const char *const argument_names[NARGS] = {
    "tab1", "n1", "tab2", "n2", "pmix", "nmix", "grid", "ngrid",
    "infl1", "infl2", "surv", "sesurv", "upper", "lower"};

/* The four counts, as indices into a counts array. */
enum { C_N1, C_N2, C_NMIX, C_NGRID, NCOUNTS };
static const int count_argument[NCOUNTS] = {N1, N2, NMIX, NGRID};

/* The small valid call: grid time 0.5 makes both walks reach every row,
   6 makes both lookups scan every row. */
static const double tab1[] = {1, 2, 3, 4, 5, 5, 4, 3, 2, 1};
static const double tab2[] = {1.5, 2.5, 3.5, 4.5, 4, 3, 2, 1};
static const double grid[] = {0.5, 2, 6, 0, 1, 0.5};
static const double pmix = 0.3;
static const int32_t valid_counts[NCOUNTS] = {5, 4, 100, 3};
enum { MAX_CELLS = 10 }; /* the longest array */

static const int32_t hostile[] = {INT32_MIN, -1, 0};

static size_t rows(int32_t count) { return count > 0 ? (size_t)count : 0; }

/* The extent in bytes of argument a, for the counts on entry. */
static size_t extent(int a, const int32_t *c) {
  switch (a) {
    case TAB1: return 2 * rows(c[C_N1]) * sizeof(double);
    case TAB2: return 2 * rows(c[C_N2]) * sizeof(double);
    case GRID: return 2 * rows(c[C_NGRID]) * sizeof(double);
    case INFL1: return rows(c[C_N1]) * sizeof(double);
    case INFL2: return rows(c[C_N2]) * sizeof(double);
    case SURV: case SESURV: case UPPER: case LOWER: return rows(c[C_NGRID]) * sizeof(double);
    case PMIX: return sizeof(double);
    default: return sizeof(int32_t);
  }
}

/* The contents of input argument a, or NULL for an output.  Only the first
   extent() bytes are used, which a valid count makes the whole array. */
static const void *contents(int a, const int32_t *c) {
  switch (a) {
    case TAB1: return tab1;
    case TAB2: return tab2;
    case GRID: return grid;
    case PMIX: return &pmix;
    case N1: return &c[C_N1];
    case N2: return &c[C_N2];
    case NMIX: return &c[C_NMIX];
    case NGRID: return &c[C_NGRID];
    default: return NULL;
  }
}

/* A count kept inside an output: count `count` in the given half (0: the
   cell's first four bytes) of cell `cell` of output argument `output`. */
typedef struct {
  int count, output, cell, half;
} count_inside;

/* What one call left in the outputs: MAX_CELLS doubles per output. */
typedef struct {
  double cell[NARGS][MAX_CELLS];
} outputs;

static void describe(char *text, size_t size, const int32_t *c, int layout,
                     const count_inside *in) {
  int n = snprintf(text, size, "n1 %ld, n2 %ld, nmix %ld, ngrid %ld, %s", (long)c[C_N1],
                   (long)c[C_N2], (long)c[C_NMIX], (long)c[C_NGRID], region_layout_names[layout]);
  if (in && n > 0 && (size_t)n < size)
    snprintf(text + n, size - (size_t)n, ", %s in the %s half of %s[%d]",
             argument_names[count_argument[in->count]], in->half ? "high" : "low",
             argument_names[in->output], in->cell);
}

/* Calls estimator_ with every argument in a region of its own (or, for a
   count inside an output, in that output's region) and checks canaries
   and inputs.  Copies the outputs to out.  Returns the number of faults. */
static int call_in_regions(tavisk_estimator_fn est, const int32_t *c, int layout,
                           const count_inside *in, outputs *out) {
  region r[NARGS];
  void *p[NARGS];
  int bad = 0, a;
  char what[200];
  describe(what, sizeof what, c, layout, in);
  memcpy(current_call, what, sizeof what);
  for (a = 0; a < NARGS; ++a) {
    if (in && a == count_argument[in->count]) continue;
    region_open(&r[a], contents(a, c), extent(a, c), layout);
    if (!contents(a, c)) memset(r[a].data, 0, r[a].bytes);
    p[a] = r[a].data;
  }
  if (in) {
    p[count_argument[in->count]] = r[in->output].data + (size_t)in->cell * sizeof(double) +
                                   (size_t)in->half * sizeof(int32_t);
    memcpy(p[count_argument[in->count]], &c[in->count], sizeof(int32_t));
  }

  est((const double *)p[TAB1], (const int32_t *)p[N1], (const double *)p[TAB2],
      (const int32_t *)p[N2], (const double *)p[PMIX], (const int32_t *)p[NMIX],
      (const double *)p[GRID], (const int32_t *)p[NGRID], (double *)p[INFL1], (double *)p[INFL2],
      (double *)p[SURV], (double *)p[SESURV], (double *)p[UPPER], (double *)p[LOWER]);

  for (a = 0; a < NARGS; ++a) {
    if (in && a == count_argument[in->count]) continue;
    if (!region_canaries_intact(&r[a])) {
      fprintf(stderr, "FAIL (%s): a canary around %s changed\n", what, argument_names[a]);
      ++bad;
    }
    if (contents(a, c) && memcmp(r[a].data, contents(a, c), r[a].bytes) != 0) {
      fprintf(stderr, "FAIL (%s): input %s changed\n", what, argument_names[a]);
      ++bad;
    }
    if (a >= INFL1) memcpy(out->cell[a], r[a].data, r[a].bytes);
    region_close(&r[a]);
  }
  return bad;
}

/* The same call on ordinary memory. */
static void plain_call(tavisk_estimator_fn est, const int32_t *c, outputs *out) {
  memset(out, 0, sizeof *out);
  est(tab1, &c[C_N1], tab2, &c[C_N2], &pmix, &c[C_NMIX], grid, &c[C_NGRID], out->cell[INFL1],
      out->cell[INFL2], out->cell[SURV], out->cell[SESURV], out->cell[UPPER], out->cell[LOWER]);
}

/* One row of the table for estimator_, in one layout. */
static int check_estimator_row(tavisk_estimator_fn est, const int32_t *c, int layout) {
  outputs got, want;
  int bad, a;
  size_t i;
  char what[200];
  describe(what, sizeof what, c, layout, NULL);
  bad = call_in_regions(est, c, layout, NULL, &got);
  plain_call(est, c, &want);
  for (a = INFL1; a < NARGS; ++a) {
    for (i = 0; i < extent(a, c) / sizeof(double); ++i) {
      if (!host_same(got.cell[a][i], want.cell[a][i])) {
        fprintf(stderr, "FAIL (%s): %s[%d] is %.17g, %.17g on ordinary memory\n", what,
                argument_names[a], (int)i, got.cell[a][i], want.cell[a][i]);
        ++bad;
      }
      /* An empty sample makes every estimate NaN (0/0); an empty grid
         leaves only the accumulators, set to +0. */
      if (a == SURV && (c[C_N1] == 0 || c[C_N2] == 0) && !isnan(got.cell[a][i])) {
        fprintf(stderr, "FAIL (%s): surv[%d] is %.17g, not NaN\n", what, (int)i, got.cell[a][i]);
        ++bad;
      }
      if ((a == INFL1 || a == INFL2) && c[C_NGRID] <= 0 && host_bits(got.cell[a][i]) != 0) {
        fprintf(stderr, "FAIL (%s): %s[%d] is %.17g, not +0\n", what, argument_names[a], (int)i,
                got.cell[a][i]);
        ++bad;
      }
    }
  }
  return bad;
}

/* The small routines with a count n (and their arrays empty if n <= 0).
   Valid counts give the host's worked values. */
static int check_small_routines_row(tavisk_samplemean_fn mean, tavisk_samplevar_fn var,
                                    tavisk_stepout_fn step, int32_t n, int layout) {
  static const double x[] = {2, 4, 4, 4, 5, 5, 7, 9};
  static const double tab[] = {5, 2, 8, 50, 20, 80};
  const double t = 6;
  const int valid = n > 0;
  const int32_t nx = valid ? 8 : n, nrow = valid ? 3 : n;
  region rx, rn, rtab, rnrow, rt;
  double got[3], want[3];
  int bad = 0, i;
  snprintf(current_call, sizeof current_call, "n = nrow = %ld, %s (small routines)", (long)n,
           region_layout_names[layout]);
  region_open(&rx, x, rows(nx) * sizeof(double), layout);
  region_open(&rn, &nx, sizeof nx, layout);
  region_open(&rtab, tab, 2 * rows(nrow) * sizeof(double), layout);
  region_open(&rnrow, &nrow, sizeof nrow, layout);
  region_open(&rt, &t, sizeof t, layout);
  got[0] = mean((const double *)rx.data, (const int32_t *)rn.data);
  got[1] = var((const double *)rx.data, (const int32_t *)rn.data);
  got[2] = step((const double *)rtab.data, (const int32_t *)rnrow.data, (const double *)rt.data);
  /* n = 0 divides 0 by 0; a negative n divides +0 by it. */
  want[0] = valid ? 5.0 : n == 0 ? host_double(UINT64_C(0x7ff8000000000000)) : -0.0;
  want[1] = valid ? 32.0 / 7.0 : want[0];
  want[2] = valid ? 80.0 : 0.0;
  for (i = 0; i < 3; ++i) {
    static const char *const names[] = {"samplemean_", "samplevar_", "stepout_"};
    if (!host_same(got[i], want[i])) {
      fprintf(stderr, "FAIL (n %ld, %s): %s gives %.17g, expected %.17g\n", (long)n,
              region_layout_names[layout], names[i], got[i], want[i]);
      ++bad;
    }
  }
  if (!region_canaries_intact(&rx) || !region_canaries_intact(&rn) ||
      !region_canaries_intact(&rtab) || !region_canaries_intact(&rnrow) ||
      !region_canaries_intact(&rt)) {
    fprintf(stderr, "FAIL (n %ld, %s): a canary changed\n", (long)n, region_layout_names[layout]);
    ++bad;
  }
  region_close(&rx), region_close(&rn), region_close(&rtab), region_close(&rnrow),
      region_close(&rt);
  return bad;
}

int main(int argc, char **argv) {
  host_routines r;
  int layout, total = 0;
  report_faults();
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH-TO-LIBRARY\n", argv[0]);
    return 2;
  }
  if (!host_load_routines(argv[1], &r)) return 1;

  for (layout = REGION_FLUSH_START; layout <= REGION_CANARY; ++layout) {
    int bad = 0, calls = 0, count, v, output, end, half;
    int32_t c[NCOUNTS];
    memcpy(c, valid_counts, sizeof c);
    bad += check_estimator_row(r.est, c, layout), ++calls;
    bad += check_small_routines_row(r.mean, r.var, r.step, 1, layout), ++calls;
    for (v = 0; v < (int)(sizeof hostile / sizeof *hostile); ++v) {
      for (count = 0; count < NCOUNTS; ++count) {
        memcpy(c, valid_counts, sizeof c);
        c[count] = hostile[v];
        bad += check_estimator_row(r.est, c, layout), ++calls;
      }
      bad += check_small_routines_row(r.mean, r.var, r.step, hostile[v], layout), ++calls;
    }
    printf("edge-count table, %s: %d rows, %d faults\n", region_layout_names[layout], calls, bad);
    fflush(stdout);
    total += bad;

    bad = calls = 0;
    memcpy(c, valid_counts, sizeof c);
    for (count = 0; count < NCOUNTS; ++count) {
      for (output = INFL1; output < NARGS; ++output) {
        const int last = (int)(extent(output, c) / sizeof(double)) - 1;
        for (end = 0; end < 2; ++end) {
          for (half = 0; half < 2; ++half) {
            const count_inside in = {count, output, end ? last : 0, half};
            outputs ignored;
            bad += call_in_regions(r.est, c, layout, &in, &ignored), ++calls;
          }
        }
      }
    }
    printf("count-overlap layouts, %s: %d calls, %d faults\n", region_layout_names[layout], calls,
           bad);
    fflush(stdout);
    total += bad;
  }
  printf("edge counts: %s\n", total ? "FAILED" : "all checks passed");
  return total ? 1 : 0;
}
