/* SPDX-License-Identifier: MIT */
/* init.c -- the library routines as R's .Call entry points.

   The library checks nothing: it reads and writes exactly as many doubles
   as its counts say, so a vector shorter than its count makes it read or
   write past the end of R's memory.  Every entry point here therefore
   checks each argument's type and length first, and stops with an R error
   that names the argument; only then is the library called.  Values are
   never checked: NaN, infinities, negative counts and unordered tables go
   to the library unchanged and get its defined results.

   The four entry points are registered under the library's own names:
       .Call("estimator_", tab1, n1, tab2, n2, pmix, nmix, grid, ngrid,
             PACKAGE = "tavisk")
   returns the six output vectors in a list, and samplemean_, samplevar_
   and stepout_ return their double.  Counts are R integers (5L), reals
   and tables double vectors, tables column by column (all times, then all
   values).  Outputs are fresh vectors and inputs are read in place, so
   nothing is copied. */

#include <stdint.h>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include <tavisk.h>

#include "analysis.h"

/* R's integer is a 32-bit int on every platform R runs on; the library's
   counts are int32_t.  Refuse to build where the two differ. */
typedef char r_integer_is_int32[(sizeof(int) == sizeof(int32_t)) ? 1 : -1];

/* A count: one R integer, not NA.  NA_integer_ shares its bits with the
   most negative int32_t, which the library would take for an empty array;
   in R it means a missing value, so it is refused. */
static const int32_t *count_arg(SEXP x, const char *name) {
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != 1) {
    Rf_error("'%s' must be a single integer (a 32-bit count such as 5L), not %s of length %lld",
             name, Rf_type2char(TYPEOF(x)), (long long)XLENGTH(x));
  }
  if (INTEGER(x)[0] == NA_INTEGER) Rf_error("'%s' is NA; a count must be a whole number", name);
  return (const int32_t *)INTEGER(x);
}

/* A double vector that the library reads `needed` elements of. */
static const double *reals_arg(SEXP x, const char *name, R_xlen_t needed) {
  if (TYPEOF(x) != REALSXP) {
    Rf_error("'%s' must be a double vector, not %s", name, Rf_type2char(TYPEOF(x)));
  }
  if (XLENGTH(x) < needed) {
    Rf_error("'%s' has %lld values; its count needs %lld", name, (long long)XLENGTH(x),
             (long long)needed);
  }
  return REAL(x);
}

static const double *real_arg(SEXP x, const char *name) {
  if (TYPEOF(x) != REALSXP || XLENGTH(x) != 1) {
    Rf_error("'%s' must be a single double, not %s of length %lld", name, Rf_type2char(TYPEOF(x)),
             (long long)XLENGTH(x));
  }
  return REAL(x);
}

/* Elements of a vector of n, or of a two-column table of n rows. */
static R_xlen_t extent(int32_t n, int columns) { return n > 0 ? (R_xlen_t)columns * n : 0; }

static SEXP call_samplemean(SEXP x, SEXP n) {
  const int32_t *count = count_arg(n, "n");
  const double *values = reals_arg(x, "x", extent(*count, 1));
  return Rf_ScalarReal(samplemean_(values, count));
}

static SEXP call_samplevar(SEXP x, SEXP n) {
  const int32_t *count = count_arg(n, "n");
  const double *values = reals_arg(x, "x", extent(*count, 1));
  return Rf_ScalarReal(samplevar_(values, count));
}

static SEXP call_stepout(SEXP tab, SEXP nrow, SEXP t) {
  const int32_t *rows = count_arg(nrow, "nrow");
  const double *table = reals_arg(tab, "tab", extent(*rows, 2));
  return Rf_ScalarReal(stepout_(table, rows, real_arg(t, "t")));
}

static SEXP call_estimator(SEXP tab1, SEXP n1, SEXP tab2, SEXP n2, SEXP pmix, SEXP nmix, SEXP grid,
                           SEXP ngrid) {
  const int32_t *c1 = count_arg(n1, "n1"), *c2 = count_arg(n2, "n2");
  const int32_t *cmix = count_arg(nmix, "nmix"), *cgrid = count_arg(ngrid, "ngrid");
  const double *t1 = reals_arg(tab1, "tab1", extent(*c1, 2));
  const double *t2 = reals_arg(tab2, "tab2", extent(*c2, 2));
  const double *g = reals_arg(grid, "grid", extent(*cgrid, 2));
  const double *p = real_arg(pmix, "pmix");

  static const char *names[] = {"infl1", "infl2", "surv", "sesurv", "upper", "lower", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  R_xlen_t lengths[] = {extent(*c1, 1),    extent(*c2, 1),    extent(*cgrid, 1),
                        extent(*cgrid, 1), extent(*cgrid, 1), extent(*cgrid, 1)};
  for (int i = 0; i < 6; ++i) SET_VECTOR_ELT(out, i, Rf_allocVector(REALSXP, lengths[i]));
  /* An empty count writes nothing; the vectors are then of length 0. */
  estimator_(t1, c1, t2, c2, p, cmix, g, cgrid, REAL(VECTOR_ELT(out, 0)), REAL(VECTOR_ELT(out, 1)),
             REAL(VECTOR_ELT(out, 2)), REAL(VECTOR_ELT(out, 3)), REAL(VECTOR_ELT(out, 4)),
             REAL(VECTOR_ELT(out, 5)));
  UNPROTECT(1);
  return out;
}

/* The version compiled in, from the library's header. */
static SEXP library_version(void) { return Rf_mkString(TAVISK_VERSION); }

static const R_CallMethodDef call_methods[] = {
    {"estimator_", (DL_FUNC)&call_estimator, 8},
    {"samplemean_", (DL_FUNC)&call_samplemean, 2},
    {"samplevar_", (DL_FUNC)&call_samplevar, 2},
    {"stepout_", (DL_FUNC)&call_stepout, 3},
    {"tavisk_version", (DL_FUNC)&library_version, 0},
    {"tavisk_enum_names", (DL_FUNC)&tavisk_enum_names, 1},
    {"tavisk_setting_of", (DL_FUNC)&tavisk_setting_of, 1},
    {"tavisk_setting_checked", (DL_FUNC)&tavisk_setting_checked, 2},
    {"tavisk_fit_settings", (DL_FUNC)&tavisk_fit_settings, 1},
    {"tavisk_library_band_of", (DL_FUNC)&tavisk_library_band_of, 0},
    {"tavisk_seed_checked", (DL_FUNC)&tavisk_seed_checked, 1},
    {"tavisk_fit_labelled", (DL_FUNC)&tavisk_fit_labelled, 9},
    {"tavisk_fit_counts", (DL_FUNC)&tavisk_fit_counts, 2},
    {"tavisk_fit_contents", (DL_FUNC)&tavisk_fit_contents, 2},
    {"tavisk_fit_at_times", (DL_FUNC)&tavisk_fit_at_times, 2},
    {"tavisk_fit_rows_at_times", (DL_FUNC)&tavisk_fit_rows_at_times, 2},
    {"tavisk_fit_quantiles", (DL_FUNC)&tavisk_fit_quantiles, 2},
    {"tavisk_fit_rmeans", (DL_FUNC)&tavisk_fit_rmeans, 2},
    {"tavisk_fit_contrasts", (DL_FUNC)&tavisk_fit_contrasts, 3},
    {"tavisk_fit_contrast_at_of", (DL_FUNC)&tavisk_fit_contrast_at_of, 4},
    {"tavisk_fit_summary_text", (DL_FUNC)&tavisk_fit_summary_text, 5},
    {"tavisk_paper_headings_of", (DL_FUNC)&tavisk_paper_headings_of, 4},
    {"tavisk_range_summary_text", (DL_FUNC)&tavisk_range_summary_text, 8},
    {"tavisk_range_envelope_of", (DL_FUNC)&tavisk_range_envelope_of, 2},
    {"tavisk_estimate_cells", (DL_FUNC)&tavisk_estimate_cells, 4},
    {"tavisk_count_texts", (DL_FUNC)&tavisk_count_texts, 3},
    {"tavisk_fit_default_times_of", (DL_FUNC)&tavisk_fit_default_times_of, 1},
    {"tavisk_rmean_line", (DL_FUNC)&tavisk_rmean_line, 4},
    {"tavisk_bootstrap_rmeans", (DL_FUNC)&tavisk_bootstrap_rmeans, 4},
    {"tavisk_bootstrap_quantiles", (DL_FUNC)&tavisk_bootstrap_quantiles, 4},
    {"tavisk_fit_censor_marks_of", (DL_FUNC)&tavisk_fit_censor_marks_of, 4},
    {"tavisk_risk_rows_of", (DL_FUNC)&tavisk_risk_rows_of, 5},
    {"tavisk_bootstrap_replicates", (DL_FUNC)&tavisk_bootstrap_replicates, 4},
    {"tavisk_bootstrap_statistics", (DL_FUNC)&tavisk_bootstrap_statistics, 4},
    {"tavisk_bootstrap_at_times", (DL_FUNC)&tavisk_bootstrap_at_times, 4},
    {"tavisk_bootstrap_text_of", (DL_FUNC)&tavisk_bootstrap_text_of, 8},
    {"tavisk_library_tables", (DL_FUNC)&tavisk_library_tables, 4},
    {"tavisk_labelled_tables", (DL_FUNC)&tavisk_labelled_tables, 5},
    {"tavisk_pointer_alive", (DL_FUNC)&tavisk_pointer_alive, 1},
    {"tavisk_core_version", (DL_FUNC)&tavisk_core_version, 0},
    {NULL, NULL, 0}};

void attribute_visible R_init_tavisk(DllInfo *dll) {
  R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
  /* Only the registered names can be called: no search of the shared
     object for other symbols. */
  R_useDynamicSymbols(dll, FALSE);
}
