/* SPDX-License-Identifier: MIT */
/* analysis.c -- the analysis core (analysis/tavisk_analysis.h) as R's
   .Call entry points.

   Every rule of an analysis is the core's; this file turns R vectors into
   the core's arrays and its results into R lists, and a core problem into
   an R error whose condition carries the argument and the record, so that
   the R code can name them as R users write them.

   A fit is kept as an external pointer, freed by R's garbage collector.
   The R object keeps the counts and settings beside it, from which
   tavisk_fit_counts makes the same fit again (with the same bits) when
   the pointer is gone, as after saveRDS() and readRDS(). */

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <R.h>
#include <Rinternals.h>

#include <tavisk_analysis.h>

#include "analysis.h"

/* Stops with the problem: tavisk_stop_problem() in R words the message as
   R users write the argument's name, and signals an error. */
static void stop_problem(const tavisk_problem *problem) {
  SEXP argument = PROTECT(Rf_ScalarInteger(problem->argument));
  SEXP record = PROTECT(Rf_ScalarReal((double)problem->record));
  SEXP message = PROTECT(Rf_ScalarString(Rf_mkCharCE(problem->message, CE_UTF8)));
  SEXP call = PROTECT(Rf_lang4(Rf_install("tavisk_stop_problem"), argument, record, message));
  SEXP ns = PROTECT(R_FindNamespace(Rf_mkString("tavisk")));
  Rf_eval(call, ns);
  UNPROTECT(5);
  Rf_error("%s", problem->message); /* not reached: tavisk_stop_problem() stops */
}

static void fit_finalizer(SEXP pointer) {
  tavisk_fit *fit = (tavisk_fit *)R_ExternalPtrAddr(pointer);
  if (fit) {
    tavisk_fit_free(fit);
    R_ClearExternalPtr(pointer);
  }
}

static const tavisk_fit *fit_of(SEXP pointer) {
  if (TYPEOF(pointer) != EXTPTRSXP) Rf_error("not a tavisk fit pointer");
  const tavisk_fit *fit = (const tavisk_fit *)R_ExternalPtrAddr(pointer);
  if (!fit) Rf_error("the tavisk fit pointer is empty");
  return fit;
}

static double real_of(SEXP settings, int i) { return REAL(VECTOR_ELT(settings, i))[0]; }
static int32_t int_of(SEXP settings, int i) { return (int32_t)INTEGER(VECTOR_ELT(settings, i))[0]; }

/* settings: list(pmix = double, nmix = double, method = int, stype = int,
   rows = int, conf_type = int, conf_int = double), whose types the R code
   has made so. */
SEXP tavisk_check_settings(SEXP settings) {
  tavisk_problem problem;
  if (tavisk_settings_check(real_of(settings, 0), real_of(settings, 1), int_of(settings, 2),
                            int_of(settings, 3), int_of(settings, 4), int_of(settings, 5),
                            real_of(settings, 6), &problem) != 0)
    stop_problem(&problem);
  return R_NilValue;
}

static SEXP fit_or_stop(tavisk_samples *samples, SEXP settings) {
  tavisk_problem problem;
  tavisk_fit *fit = NULL;
  const int code = tavisk_fit_new(samples, real_of(settings, 0), real_of(settings, 1),
                                  int_of(settings, 2), int_of(settings, 3), int_of(settings, 4),
                                  int_of(settings, 5), real_of(settings, 6), &fit, &problem);
  tavisk_samples_free(samples);
  if (code != 0) stop_problem(&problem);
  SEXP pointer = PROTECT(R_MakeExternalPtr(fit, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(pointer, fit_finalizer, TRUE);
  UNPROTECT(1);
  return pointer;
}

/* The fit of records: time and status doubles, sample an integer vector
   of 1 and 2, coding the status coding. */
SEXP tavisk_fit_records(SEXP time, SEXP status, SEXP sample, SEXP coding, SEXP settings) {
  const R_xlen_t n = XLENGTH(time);
  if (TYPEOF(time) != REALSXP || TYPEOF(status) != REALSXP || TYPEOF(sample) != INTSXP ||
      XLENGTH(status) != n || XLENGTH(sample) != n)
    Rf_error("tavisk_fit_records: time and status must be doubles, sample integers, one each "
             "per subject");
  uint8_t *sample2 = (uint8_t *)R_alloc(n > 0 ? (size_t)n : 1, 1);
  const int *s = INTEGER(sample);
  for (R_xlen_t i = 0; i < n; ++i) sample2[i] = (uint8_t)(s[i] == 2);
  tavisk_samples *samples = NULL;
  tavisk_problem problem;
  if (tavisk_samples_from_records(REAL(time), REAL(status), sample2, (int64_t)n,
                                  Rf_asInteger(coding), &samples, &problem) != 0)
    stop_problem(&problem);
  return fit_or_stop(samples, settings);
}

/* The fit again from its counts: list(time, n.event1, n.censor1,
   n.event2, n.censor2). */
SEXP tavisk_fit_counts(SEXP counts, SEXP settings) {
  const R_xlen_t m = XLENGTH(VECTOR_ELT(counts, 0));
  for (int i = 0; i < 5; ++i)
    if (TYPEOF(VECTOR_ELT(counts, i)) != REALSXP || XLENGTH(VECTOR_ELT(counts, i)) != m)
      Rf_error("tavisk_fit_counts: the counts must be five double vectors of one length");
  tavisk_samples *samples = NULL;
  tavisk_problem problem;
  if (tavisk_samples_from_counts(REAL(VECTOR_ELT(counts, 0)), REAL(VECTOR_ELT(counts, 1)),
                                 REAL(VECTOR_ELT(counts, 2)), REAL(VECTOR_ELT(counts, 3)),
                                 REAL(VECTOR_ELT(counts, 4)), (int64_t)m, &samples, &problem) != 0)
    stop_problem(&problem);
  return fit_or_stop(samples, settings);
}

/* Everything the R object keeps of a fit: its table, numbers, notes and
   counts. */
SEXP tavisk_fit_contents(SEXP pointer) {
  const tavisk_fit *fit = fit_of(pointer);
  static const char *names[] = {"table", "values", "note.kind", "note.text", "counts", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));

  const int64_t rows = tavisk_fit_rows(fit);
  SEXP table = PROTECT(Rf_allocVector(VECSXP, TAVISK_COLUMNS));
  for (int c = 0; c < TAVISK_COLUMNS; ++c) {
    SEXP column = Rf_allocVector(REALSXP, (R_xlen_t)rows);
    SET_VECTOR_ELT(table, c, column);
    tavisk_fit_column(fit, c, REAL(column), rows);
  }
  SET_VECTOR_ELT(out, 0, table);

  SEXP values = PROTECT(Rf_allocVector(REALSXP, TAVISK_VALUES));
  for (int v = 0; v < TAVISK_VALUES; ++v) REAL(values)[v] = tavisk_fit_value(fit, v);
  SET_VECTOR_ELT(out, 1, values);

  const int32_t notes = tavisk_fit_notes(fit);
  SEXP kinds = PROTECT(Rf_allocVector(INTSXP, notes));
  SEXP texts = PROTECT(Rf_allocVector(STRSXP, notes));
  for (int32_t i = 0; i < notes; ++i) {
    INTEGER(kinds)[i] = tavisk_fit_note_kind(fit, i);
    SET_STRING_ELT(texts, i, Rf_mkCharCE(tavisk_fit_note_text(fit, i), CE_UTF8));
  }
  SET_VECTOR_ELT(out, 2, kinds);
  SET_VECTOR_ELT(out, 3, texts);

  /* The counts that make the fit again: the times, and each sample's
     events and censorings there, as integers (the numbers at risk follow
     from them). */
  const tavisk_samples *samples = tavisk_fit_samples(fit);
  const int64_t m = tavisk_samples_times(samples);
  static const int kept[] = {TAVISK_COUNT_TIME, TAVISK_COUNT_N_EVENT1, TAVISK_COUNT_N_CENSOR1,
                             TAVISK_COUNT_N_EVENT2, TAVISK_COUNT_N_CENSOR2};
  SEXP counts = PROTECT(Rf_allocVector(VECSXP, 5));
  double *buffer = (double *)R_alloc((size_t)(m > 0 ? m : 1), sizeof(double));
  for (int c = 0; c < 5; ++c) {
    SEXP column = Rf_allocVector(c == 0 ? REALSXP : INTSXP, (R_xlen_t)m);
    SET_VECTOR_ELT(counts, c, column);
    tavisk_samples_column(samples, kept[c], c == 0 ? REAL(column) : buffer, m);
    if (c > 0)
      for (int64_t i = 0; i < m; ++i) INTEGER(column)[i] = (int)buffer[i];
  }
  SET_VECTOR_ELT(out, 4, counts);
  UNPROTECT(6);
  return out;
}

/* The curve at chosen times: a list of the TAVISK_COLUMNS columns. */
SEXP tavisk_fit_at_times(SEXP pointer, SEXP times) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(times) != REALSXP) Rf_error("tavisk_fit_at_times: times must be doubles");
  const R_xlen_t n = XLENGTH(times);
  double *out = (double *)R_alloc((size_t)(n > 0 ? n : 1) * TAVISK_COLUMNS, sizeof(double));
  tavisk_problem problem;
  const int64_t count = tavisk_fit_at(fit, REAL(times), (int64_t)n, out, &problem);
  if (count < 0) stop_problem(&problem);
  SEXP result = PROTECT(Rf_allocVector(VECSXP, TAVISK_COLUMNS));
  for (int c = 0; c < TAVISK_COLUMNS; ++c) {
    SEXP column = Rf_allocVector(REALSXP, (R_xlen_t)count);
    SET_VECTOR_ELT(result, c, column);
    if (count > 0)
      memcpy(REAL(column), out + (size_t)c * (size_t)n, (size_t)count * sizeof(double));
  }
  UNPROTECT(1);
  return result;
}

SEXP tavisk_fit_quantiles(SEXP pointer, SEXP probs) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(probs) != REALSXP) Rf_error("tavisk_fit_quantiles: probs must be doubles");
  const R_xlen_t n = XLENGTH(probs);
  static const char *names[] = {"quantile", "lower", "upper", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  for (int i = 0; i < 3; ++i) SET_VECTOR_ELT(out, i, Rf_allocVector(REALSXP, n));
  tavisk_problem problem;
  if (tavisk_fit_quantile(fit, REAL(probs), (int64_t)n, REAL(VECTOR_ELT(out, 0)),
                          REAL(VECTOR_ELT(out, 1)), REAL(VECTOR_ELT(out, 2)), &problem) != 0)
    stop_problem(&problem);
  UNPROTECT(1);
  return out;
}

/* The restricted means up to taus: rmean, std.err, lower, upper. */
SEXP tavisk_fit_rmeans(SEXP pointer, SEXP taus) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(taus) != REALSXP) Rf_error("tavisk_fit_rmeans: taus must be doubles");
  const R_xlen_t n = XLENGTH(taus);
  static const char *names[] = {"rmean", "se", "lower", "upper", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  for (int i = 0; i < 4; ++i) SET_VECTOR_ELT(out, i, Rf_allocVector(REALSXP, n));
  tavisk_problem problem;
  if (tavisk_fit_rmean(fit, REAL(taus), (int64_t)n, REAL(VECTOR_ELT(out, 0)),
                       REAL(VECTOR_ELT(out, 1)), REAL(VECTOR_ELT(out, 2)), REAL(VECTOR_ELT(out, 3)),
                       &problem) != 0)
    stop_problem(&problem);
  UNPROTECT(1);
  return out;
}

/* A list of the columns in out, column by column of rows each, under the
   names (a list ended by ""). */
static SEXP named_columns(const char **names, const double *out, int64_t rows) {
  SEXP result = PROTECT(Rf_mkNamed(VECSXP, names));
  for (int c = 0; names[c][0]; ++c) {
    SEXP column = Rf_allocVector(REALSXP, (R_xlen_t)rows);
    SET_VECTOR_ELT(result, c, column);
    for (int64_t i = 0; i < rows; ++i) REAL(column)[i] = out[c * rows + i];
  }
  UNPROTECT(1);
  return result;
}

/* The difference between the mixtures at pmix_a and pmix_b: time,
   difference, std.err, lower, upper; capacity rows are enough (the number
   of distinct times). */
SEXP tavisk_fit_contrasts(SEXP pointer, SEXP pmix_a, SEXP pmix_b, SEXP capacity) {
  const tavisk_fit *fit = fit_of(pointer);
  const R_xlen_t room = (R_xlen_t)Rf_asReal(capacity);
  double *out = (double *)R_alloc(5 * (size_t)(room > 0 ? room : 1), sizeof(double));
  tavisk_problem problem;
  const int64_t rows =
      tavisk_fit_contrast(fit, Rf_asReal(pmix_a), Rf_asReal(pmix_b), out, room, &problem);
  if (rows < 0) stop_problem(&problem);
  static const char *names[] = {"time", "difference", "std.err", "lower", "upper", ""};
  return named_columns(names, out, rows);
}

/* The summary lines, with the group's name and the samples' labels
   (UTF-8) and the records dropped for missing values. */
SEXP tavisk_fit_summary_text(SEXP pointer, SEXP group, SEXP labels, SEXP dropped) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(group) != STRSXP || TYPEOF(labels) != STRSXP || XLENGTH(labels) != 2)
    Rf_error("tavisk_fit_summary_text: needs the group's name and two labels");
  const char *name = Rf_translateCharUTF8(STRING_ELT(group, 0));
  const char *one = Rf_translateCharUTF8(STRING_ELT(labels, 0));
  const char *two = Rf_translateCharUTF8(STRING_ELT(labels, 1));
  const int64_t left_out = (int64_t)Rf_asReal(dropped);
  const size_t size = tavisk_fit_summary(fit, name, one, two, NULL, left_out, NULL, 0);
  char *text = R_alloc(size + 1, 1);
  tavisk_fit_summary(fit, name, one, two, NULL, left_out, text, size + 1);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(out, 0, Rf_mkCharCE(text, CE_UTF8));
  UNPROTECT(1);
  return out;
}

/* The fits of a list of fit pointers, in R's memory. */
static const tavisk_fit **fits_of(SEXP pointers) {
  if (TYPEOF(pointers) != VECSXP || XLENGTH(pointers) < 1)
    Rf_error("needs a list of one or more tavisk fit pointers");
  const R_xlen_t count = XLENGTH(pointers);
  const tavisk_fit **fits = (const tavisk_fit **)R_alloc((size_t)count, sizeof(tavisk_fit *));
  for (R_xlen_t i = 0; i < count; ++i) fits[i] = fit_of(VECTOR_ELT(pointers, i));
  return fits;
}

/* The envelope of the fits' curves: time, low, high; capacity rows are
   enough. */
SEXP tavisk_fits_envelope(SEXP pointers, SEXP capacity) {
  const tavisk_fit **fits = fits_of(pointers);
  const R_xlen_t room = (R_xlen_t)Rf_asReal(capacity);
  double *out = (double *)R_alloc(3 * (size_t)(room > 0 ? room : 1), sizeof(double));
  tavisk_problem problem;
  const int64_t rows = tavisk_envelope(fits, XLENGTH(pointers), out, room, &problem);
  if (rows < 0) stop_problem(&problem);
  static const char *names[] = {"time", "low", "high", ""};
  return named_columns(names, out, rows);
}

/* The summary of fits over a range of pmix, with the estimates at times. */
SEXP tavisk_fits_range_summary(SEXP pointers, SEXP group, SEXP labels, SEXP dropped, SEXP times,
                               SEXP decimals) {
  const tavisk_fit **fits = fits_of(pointers);
  if (TYPEOF(group) != STRSXP || TYPEOF(labels) != STRSXP || XLENGTH(labels) != 2 ||
      TYPEOF(times) != REALSXP)
    Rf_error("tavisk_fits_range_summary: needs the group's name, two labels and the times");
  const char *name = Rf_translateCharUTF8(STRING_ELT(group, 0));
  const char *one = Rf_translateCharUTF8(STRING_ELT(labels, 0));
  const char *two = Rf_translateCharUTF8(STRING_ELT(labels, 1));
  const int64_t left_out = (int64_t)Rf_asReal(dropped);
  const int32_t places = Rf_asInteger(decimals);
  const R_xlen_t count = XLENGTH(pointers), n = XLENGTH(times);
  const size_t size = tavisk_range_summary(fits, count, name, one, two, NULL, left_out, REAL(times),
                                           n, places, NULL, 0);
  char *text = R_alloc(size + 1, 1);
  tavisk_range_summary(fits, count, name, one, two, NULL, left_out, REAL(times), n, places, text,
                       size + 1);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(out, 0, Rf_mkCharCE(text, CE_UTF8));
  UNPROTECT(1);
  return out;
}

/* A table cell for papers: "0.72 (0.67 to 0.78)", one per element. */
SEXP tavisk_estimate_cells(SEXP surv, SEXP lower, SEXP upper, SEXP decimals) {
  if (TYPEOF(surv) != REALSXP || TYPEOF(lower) != REALSXP || TYPEOF(upper) != REALSXP ||
      XLENGTH(lower) != XLENGTH(surv) || XLENGTH(upper) != XLENGTH(surv))
    Rf_error("tavisk_estimate_cells: needs three double vectors of one length");
  const int32_t places = Rf_asInteger(decimals);
  const R_xlen_t n = XLENGTH(surv);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  char text[256];
  for (R_xlen_t i = 0; i < n; ++i) {
    tavisk_estimate_text(REAL(surv)[i], REAL(lower)[i], REAL(upper)[i], places, text, sizeof text);
    SET_STRING_ELT(out, i, Rf_mkChar(text));
  }
  UNPROTECT(1);
  return out;
}

/* The times a summary shows when none are asked for. */
SEXP tavisk_fit_default_times_of(SEXP pointer) {
  const tavisk_fit *fit = fit_of(pointer);
  const int32_t count = tavisk_fit_default_times(fit, NULL, 0);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, count > 0 ? count : 0));
  if (count > 0) tavisk_fit_default_times(fit, REAL(out), count);
  UNPROTECT(1);
  return out;
}

/* The summary's line for one restricted mean. */
SEXP tavisk_rmean_line(SEXP pointer, SEXP values, SEXP level, SEXP from_bootstrap) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(values) != REALSXP || XLENGTH(values) != 5)
    Rf_error("tavisk_rmean_line: values must be tau, rmean, se, lower and upper");
  const double *v = REAL(values);
  const double lv = Rf_asReal(level);
  const int32_t boot = Rf_asLogical(from_bootstrap) == TRUE;
  const size_t size = tavisk_rmean_text(fit, v[0], v[1], v[2], v[3], v[4], lv, boot, NULL, 0);
  char *text = R_alloc(size + 1, 1);
  tavisk_rmean_text(fit, v[0], v[1], v[2], v[3], v[4], lv, boot, text, size + 1);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(out, 0, Rf_mkCharCE(text, CE_UTF8));
  UNPROTECT(1);
  return out;
}

/* The core's calls that give each replicate a value per one asked for,
   from its curve and its end (tavisk_bootstrap_rmean, tavisk_bootstrap_quantile). */
typedef int (*per_replicate_call)(const tavisk_fit *, const double *, const double *, int64_t,
                                  const double *, int64_t, double *, tavisk_problem *);

/* curves a times x replicates matrix as tavisk_bootstrap_replicates gives
   it, defined_to the replicates' ends; the result is a values x replicates
   matrix, for tavisk_bootstrap_statistics. */
static SEXP per_replicate(per_replicate_call call, const char *name, SEXP pointer, SEXP curves,
                          SEXP defined_to, SEXP values) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(curves) != REALSXP || !Rf_isMatrix(curves) || TYPEOF(defined_to) != REALSXP ||
      TYPEOF(values) != REALSXP || Rf_ncols(curves) != XLENGTH(defined_to) ||
      (int64_t)Rf_nrows(curves) != tavisk_fit_rows(fit))
    Rf_error("%s: needs the replicates' curves, their ends and the values asked for", name);
  const int replicates = Rf_ncols(curves), n = (int)XLENGTH(values);
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, n, replicates));
  tavisk_problem problem;
  const int code =
      call(fit, REAL(curves), REAL(defined_to), replicates, REAL(values), n, REAL(out), &problem);
  if (code != 0) stop_problem(&problem);
  UNPROTECT(1);
  return out;
}

/* Each replicate's restricted means up to the taus. */
SEXP tavisk_bootstrap_rmeans(SEXP pointer, SEXP curves, SEXP defined_to, SEXP taus) {
  return per_replicate(tavisk_bootstrap_rmean, "tavisk_bootstrap_rmeans", pointer, curves,
                       defined_to, taus);
}

/* Each replicate's quantiles at the probs. */
SEXP tavisk_bootstrap_quantiles(SEXP pointer, SEXP curves, SEXP defined_to, SEXP probs) {
  return per_replicate(tavisk_bootstrap_quantile, "tavisk_bootstrap_quantiles", pointer, curves,
                       defined_to, probs);
}

/* The table row in force at each time (tavisk_fit_rows_at), 1-based as R
   indexes; 0 before the first row, NA past the end of the curve. */
SEXP tavisk_fit_rows_at_times(SEXP pointer, SEXP times) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(times) != REALSXP) Rf_error("tavisk_fit_rows_at_times: times must be double");
  const R_xlen_t n = XLENGTH(times);
  int64_t *rows = (int64_t *)R_alloc(n > 0 ? (size_t)n : 1, sizeof(int64_t));
  if (tavisk_fit_rows_at(fit, REAL(times), (int64_t)n, rows) != 0)
    Rf_error("tavisk_fit_rows_at_times: no fit");
  SEXP out = PROTECT(Rf_allocVector(INTSXP, n));
  for (R_xlen_t i = 0; i < n; ++i)
    INTEGER(out)[i] = rows[i] == TAVISK_ROW_UNDEFINED ? NA_INTEGER : (int)(rows[i] + 1);
  UNPROTECT(1);
  return out;
}

/* Where a plot marks the censorings in [from, to], thinned to the first of
   each of bins bins: list(time, surv, all), all the marks before thinning. */
SEXP tavisk_fit_censor_marks_of(SEXP pointer, SEXP from, SEXP to, SEXP bins) {
  const tavisk_fit *fit = fit_of(pointer);
  const double lo = Rf_asReal(from), hi = Rf_asReal(to);
  const int32_t b = Rf_asInteger(bins);
  int64_t all = 0;
  const int64_t count = tavisk_fit_censor_marks(fit, lo, hi, b, NULL, 0, &all);
  if (count < 0) Rf_error("tavisk_fit_censor_marks: needs from <= to, neither NA");
  double *marks = (double *)R_alloc(2 * (size_t)(count > 0 ? count : 1), sizeof(double));
  const int64_t written = tavisk_fit_censor_marks(fit, lo, hi, b, marks, count, &all);
  static const char *names[] = {"time", "surv", ""};
  SEXP out = PROTECT(named_columns(names, marks, written));
  Rf_setAttrib(out, Rf_install("all"), Rf_ScalarReal((double)all));
  UNPROTECT(1);
  return out;
}

/* Replicates first .. first + count - 1; the seed as a double holding a
   whole number from 0 to 2^53. */
SEXP tavisk_bootstrap_replicates(SEXP pointer, SEXP seed, SEXP first, SEXP count) {
  const tavisk_fit *fit = fit_of(pointer);
  const double s = Rf_asReal(seed), f = Rf_asReal(first), k = Rf_asReal(count);
  const int64_t rows = tavisk_fit_rows(fit);
  static const char *names[] = {"curves", "pmix", "defined.to", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  /* Replicate by replicate in the core's layout: R's matrix is column by
     column, so the curves arrive as a rows x count matrix, one column per
     replicate. */
  SEXP curves = PROTECT(Rf_allocMatrix(REALSXP, (int)rows, (int)k));
  SET_VECTOR_ELT(out, 0, curves);
  SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, (R_xlen_t)k));
  SET_VECTOR_ELT(out, 2, Rf_allocVector(REALSXP, (R_xlen_t)k));
  tavisk_problem problem;
  if (tavisk_bootstrap_draw(fit, (uint64_t)s, (int64_t)f, (int64_t)k, REAL(curves),
                            REAL(VECTOR_ELT(out, 1)), REAL(VECTOR_ELT(out, 2)), &problem) != 0)
    stop_problem(&problem);
  UNPROTECT(2);
  return out;
}

/* The statistics of the replicates: curves a times x replicates matrix,
   one column per replicate, as tavisk_bootstrap_replicates gives them. */
SEXP tavisk_bootstrap_statistics(SEXP curves, SEXP level, SEXP min_boot, SEXP threads) {
  if (TYPEOF(curves) != REALSXP || !Rf_isMatrix(curves))
    Rf_error("tavisk_bootstrap_statistics: curves must be a double matrix");
  const int times = Rf_nrows(curves), replicates = Rf_ncols(curves);
  static const char *names[] = {"boot.std.err", "boot.lower", "boot.upper", "n.boot", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  for (int i = 0; i < 4; ++i) SET_VECTOR_ELT(out, i, Rf_allocVector(REALSXP, times));
  tavisk_problem problem;
  if (tavisk_bootstrap_summary(REAL(curves), replicates, times, Rf_asReal(level),
                               Rf_asReal(min_boot), Rf_asInteger(threads), REAL(VECTOR_ELT(out, 0)),
                               REAL(VECTOR_ELT(out, 1)), REAL(VECTOR_ELT(out, 2)),
                               REAL(VECTOR_ELT(out, 3)), &problem) != 0)
    stop_problem(&problem);
  UNPROTECT(1);
  return out;
}

/* The library's tables of records, as tavisk_tables() returns them. */
SEXP tavisk_library_tables(SEXP time, SEXP status, SEXP sample, SEXP coding) {
  const R_xlen_t n = XLENGTH(time);
  if (TYPEOF(time) != REALSXP || TYPEOF(status) != REALSXP || TYPEOF(sample) != INTSXP ||
      XLENGTH(status) != n || XLENGTH(sample) != n)
    Rf_error("tavisk_library_tables: time and status must be doubles, sample integers");
  uint8_t *sample2 = (uint8_t *)R_alloc(n > 0 ? (size_t)n : 1, 1);
  const int *s = INTEGER(sample);
  for (R_xlen_t i = 0; i < n; ++i) sample2[i] = (uint8_t)(s[i] == 2);
  tavisk_samples *samples = NULL;
  tavisk_problem problem;
  if (tavisk_samples_from_records(REAL(time), REAL(status), sample2, (int64_t)n,
                                  Rf_asInteger(coding), &samples, &problem) != 0)
    stop_problem(&problem);
  const double n1 = tavisk_samples_total(samples, 1, 0), n2 = tavisk_samples_total(samples, 2, 0);
  const double grid = tavisk_samples_total(samples, 1, 1) + tavisk_samples_total(samples, 2, 1);
  static const char *names[] = {"tab1", "tab2", "grid", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_allocMatrix(REALSXP, (int)n1, 2));
  SET_VECTOR_ELT(out, 1, Rf_allocMatrix(REALSXP, (int)n2, 2));
  SET_VECTOR_ELT(out, 2, Rf_allocMatrix(REALSXP, (int)grid, 2));
  const int code =
      tavisk_samples_tables(samples, REAL(VECTOR_ELT(out, 0)), REAL(VECTOR_ELT(out, 1)),
                            REAL(VECTOR_ELT(out, 2)), &problem);
  tavisk_samples_free(samples);
  if (code != 0) stop_problem(&problem);
  UNPROTECT(1);
  return out;
}

/* Whether a fit's pointer still holds its fit: one read back by readRDS()
   does not. */
SEXP tavisk_pointer_alive(SEXP pointer) {
  return Rf_ScalarLogical(TYPEOF(pointer) == EXTPTRSXP && R_ExternalPtrAddr(pointer) != NULL);
}

SEXP tavisk_core_version(void) { return Rf_mkString(tavisk_analysis_version()); }
