/* SPDX-License-Identifier: MIT */
/* subjects.c -- the library's input tables, and counts per distinct time,
   from one record per subject, in one pass over the subjects sorted by
   time.

   R sorts (order(time, method = "radix"), stable); this file does the
   linear part, which in R would take several passes and temporary
   vectors.  The rules are those that every front end follows, stated once
   in the repository's README.md ("From subjects to tables").  It also
   gives, for every distinct time, the numbers at risk, of events
   and of censorings of each sample, and the log-rank statistic that
   compares the two samples' censoring: survdiff's, with censoring taken
   as the event.

   Times are equal when == says so, so -0 and +0 are one time; every table
   row keeps its subject's own time, bit for bit. */

#include <stdint.h>

#include <R.h>
#include <Rinternals.h>

#include "subjects.h"

enum { EVENT = 1, SECOND_SAMPLE = 2 };

/* The log-rank terms of one time with d = d1 + d2 censorings among
   n = n1 + n2 at risk: U gains d1 - d n1/n and V gains
   d (n1/n) (1 - n1/n) (n - d)/(n - 1), nothing when n = 1. */
static void add_logrank_term(double d1, double d, double n1, double n, double *u, double *v) {
  double share = n1 / n;
  *u += d1 - d * share;
  if (n > 1) *v += d * share * (1 - share) * (n - d) / (n - 1);
}

/* Makes a vector of 2 * rows doubles an R matrix with columns time and
   value_name, in place. */
static void as_table(SEXP x, R_xlen_t rows, const char *value_name) {
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(dim)[0] = (int)rows;
  INTEGER(dim)[1] = 2;
  Rf_setAttrib(x, R_DimSymbol, dim);
  SEXP columns = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(columns, 0, Rf_mkChar("time"));
  SET_STRING_ELT(columns, 1, Rf_mkChar(value_name));
  SEXP names = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(names, 1, columns);
  Rf_setAttrib(x, R_DimNamesSymbol, names);
  UNPROTECT(3);
}

SEXP subject_tables(SEXP time, SEXP status, SEXP sample, SEXP order) {
  R_xlen_t n = XLENGTH(time);
  if (TYPEOF(time) != REALSXP || TYPEOF(status) != INTSXP || TYPEOF(sample) != INTSXP ||
      TYPEOF(order) != INTSXP) {
    Rf_error("subject_tables: time must be double, status, sample and order integer");
  }
  if (XLENGTH(status) != n || XLENGTH(sample) != n || XLENGTH(order) != n) {
    Rf_error("subject_tables: time, status, sample and order must have one value per subject");
  }
  if (n > INT32_MAX) Rf_error("subject_tables: more than %d subjects", INT32_MAX);
  const double *t = REAL(time);
  const int *st = INTEGER(status), *sm = INTEGER(sample), *ord = INTEGER(order);

  /* The subjects in time order: times, and a flag byte each. */
  double *sorted = (double *)R_alloc(n > 0 ? n : 1, sizeof(double));
  unsigned char *flags = (unsigned char *)R_alloc(n > 0 ? n : 1, 1);
  int32_t size[2] = {0, 0}, events[2] = {0, 0};
  R_xlen_t distinct = 0;
  for (R_xlen_t k = 0; k < n; ++k) {
    int i = ord[k];
    if (i < 1 || i > n) {
      Rf_error("subject_tables: order[%lld] = %d is not a subject", (long long)k + 1, i);
    }
    --i;
    if (st[i] != 0 && st[i] != 1) Rf_error("subject_tables: status[%d] must be 0 or 1", i + 1);
    if (sm[i] != 1 && sm[i] != 2) Rf_error("subject_tables: sample[%d] must be 1 or 2", i + 1);
    sorted[k] = t[i];
    if (k > 0 && !(sorted[k - 1] <= sorted[k])) {
      Rf_error("subject_tables: times are not in ascending order at order[%lld]", (long long)k + 1);
    }
    if (k == 0 || sorted[k - 1] != sorted[k]) ++distinct;
    flags[k] = (unsigned char)((st[i] ? EVENT : 0) | (sm[i] == 2 ? SECOND_SAMPLE : 0));
    ++size[sm[i] - 1];
    events[sm[i] - 1] += st[i];
  }

  static const char *names[] = {"tab1", "tab2", "grid", "time", "n.risk1", "n.event1",
                                "n.censor1", "n.risk2", "n.event2", "n.censor2",
                                "logrank.u", "logrank.v", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  R_xlen_t ngrid = (R_xlen_t)events[0] + events[1];
  R_xlen_t lengths[] = {2 * (R_xlen_t)size[0], 2 * (R_xlen_t)size[1], 2 * ngrid, distinct,
                        distinct, distinct, distinct, distinct, distinct, distinct, 1, 1};
  for (int j = 0; j < 12; ++j) SET_VECTOR_ELT(out, j, Rf_allocVector(REALSXP, lengths[j]));
  double *tab[2] = {REAL(VECTOR_ELT(out, 0)), REAL(VECTOR_ELT(out, 1))};
  double *grid = REAL(VECTOR_ELT(out, 2));
  double *at = REAL(VECTOR_ELT(out, 3));
  double *risk[2] = {REAL(VECTOR_ELT(out, 4)), REAL(VECTOR_ELT(out, 7))};
  double *died[2] = {REAL(VECTOR_ELT(out, 5)), REAL(VECTOR_ELT(out, 8))};
  double *censored[2] = {REAL(VECTOR_ELT(out, 6)), REAL(VECTOR_ELT(out, 9))};

  int32_t row[2] = {0, 0};       /* next table row of each sample */
  R_xlen_t next_grid = 0, block = 0;
  double remaining[2] = {size[0], size[1]};  /* at risk: time at least the current one */
  double u = 0, v = 0;
  for (R_xlen_t first = 0; first < n; ++block) {
    R_xlen_t end = first + 1;
    while (end < n && sorted[end] == sorted[first]) ++end;
    double d[2] = {0, 0}, c[2] = {0, 0};
    for (R_xlen_t k = first; k < end; ++k) {
      int s = (flags[k] & SECOND_SAMPLE) ? 1 : 0;
      tab[s][row[s]] = sorted[k];
      tab[s][size[s] + row[s]] = remaining[s];
      ++row[s];
      if (flags[k] & EVENT) ++d[s]; else ++c[s];
    }
    /* The grid rows of this time: sample 1's events first. */
    for (int s = 0; s < 2; ++s) {
      for (R_xlen_t k = first; k < end && d[s] > 0; ++k) {
        if ((flags[k] & EVENT) && ((flags[k] & SECOND_SAMPLE) ? 1 : 0) == s) {
          grid[next_grid] = sorted[k];
          grid[ngrid + next_grid] = s;
          ++next_grid;
        }
      }
    }
    at[block] = sorted[first];
    for (int s = 0; s < 2; ++s) {
      risk[s][block] = remaining[s];
      died[s][block] = d[s];
      censored[s][block] = c[s];
    }
    if (c[0] + c[1] > 0) {
      add_logrank_term(c[0], c[0] + c[1], remaining[0], remaining[0] + remaining[1], &u, &v);
    }
    remaining[0] -= d[0] + c[0];
    remaining[1] -= d[1] + c[1];
    first = end;
  }
  as_table(VECTOR_ELT(out, 0), size[0], "n.risk");
  as_table(VECTOR_ELT(out, 1), size[1], "n.risk");
  as_table(VECTOR_ELT(out, 2), ngrid, "share2");
  REAL(VECTOR_ELT(out, 10))[0] = u;
  REAL(VECTOR_ELT(out, 11))[0] = v;
  UNPROTECT(1);
  return out;
}
