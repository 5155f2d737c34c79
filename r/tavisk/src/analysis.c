/* SPDX-License-Identifier: MIT */
/* analysis.c -- the analysis core (analysis/tavisk_analysis.h) as R's
   .Call entry points.

   Every rule of an analysis is the core's, and so is every default, bound,
   choice and name; this file turns R vectors into the core's arrays and its
   results into R lists, and a core problem into an R error whose condition
   carries the argument and the record, so that the R code can name them as
   R users write them.  An array whose length the core decides is asked for
   its length, allocated, then filled; a text likewise.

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
static void stop_problem(int code, const tavisk_problem *problem) {
  const char *argument = "none", *hint = "none";
  tavisk_enum_name(TAVISK_ENUM_ARGUMENT, problem->argument, &argument, NULL, NULL);
  tavisk_enum_name(TAVISK_ENUM_HINT, problem->hint, &hint, NULL, NULL);
  SEXP call = PROTECT(Rf_allocVector(LANGSXP, 6));
  SETCAR(call, Rf_install("tavisk_stop_problem"));
  SEXP args = CDR(call);
  SETCAR(args, Rf_mkString(tavisk_problem_name(code)));
  SETCAR(CDR(args), Rf_mkString(argument));
  SETCAR(CDDR(args), Rf_ScalarReal((double)problem->record));
  SETCAR(CDR(CDDR(args)), Rf_mkString(hint));
  SETCAR(CDDR(CDDR(args)), Rf_ScalarString(Rf_mkCharCE(problem->message, CE_UTF8)));
  SEXP ns = PROTECT(R_FindNamespace(Rf_mkString("tavisk")));
  Rf_eval(call, ns);
  UNPROTECT(2);
  Rf_error("%s", problem->message); /* not reached: tavisk_stop_problem() stops */
}

/* Runs a core call that returns a code; stops with its problem. */
#define CHECKED(call)                                     \
  do {                                                    \
    tavisk_problem problem_;                              \
    memset(&problem_, 0, sizeof problem_);                \
    tavisk_problem *problem = &problem_;                  \
    const int code_ = (call);                             \
    if (code_ != TAVISK_OK) stop_problem(code_, problem); \
  } while (0)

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

/* A character string's bytes as the core takes a label: its text in UTF-8,
   or its bytes as they are for a string of "bytes" encoding, which cannot
   be translated (the core shows what is not UTF-8 escaped). */
static tavisk_bytes bytes_of(SEXP string) {
  tavisk_bytes b;
  if (Rf_getCharCE(string) == CE_BYTES) {
    b.data = CHAR(string);
    b.length = (size_t)LENGTH(string);
  } else {
    b.data = Rf_translateCharUTF8(string);
    b.length = strlen(b.data);
  }
  return b;
}

/* The group's name and the samples' two labels, for the texts. */
static void names_of(SEXP group, SEXP labels, tavisk_bytes names[3]) {
  if (TYPEOF(group) != STRSXP || XLENGTH(group) != 1 || TYPEOF(labels) != STRSXP ||
      XLENGTH(labels) != 2)
    Rf_error("tavisk: needs the group's name and the two labels");
  names[0] = bytes_of(STRING_ELT(group, 0));
  names[1] = bytes_of(STRING_ELT(labels, 0));
  names[2] = bytes_of(STRING_ELT(labels, 1));
}

/* The code of a core argument by its name. */
static int32_t argument_code(const char *name) {
  int32_t count = 0;
  tavisk_enum_name(TAVISK_ENUM_ARGUMENT, 0, NULL, &count, NULL);
  for (int32_t k = 0; k < count; ++k) {
    const char *each = NULL;
    tavisk_enum_name(TAVISK_ENUM_ARGUMENT, k, &each, NULL, NULL);
    if (strcmp(each, name) == 0) return k;
  }
  Rf_error("tavisk: the core has no argument '%s'", name);
  return -1;
}

static int32_t code_of(int32_t enumeration, const char *name) {
  int32_t count = 0;
  tavisk_enum_name(enumeration, 0, NULL, &count, NULL);
  for (int32_t k = 0; k < count; ++k) {
    const char *each = NULL;
    tavisk_enum_name(enumeration, k, &each, NULL, NULL);
    if (strcmp(each, name) == 0) return k;
  }
  Rf_error("tavisk: the core's enumeration %d has no name '%s'", enumeration, name);
  return -1;
}

/* ------------------------------------------------------------ names and settings */

SEXP tavisk_enum_names(SEXP enumeration) {
  const int32_t e = Rf_asInteger(enumeration);
  int32_t count = 0;
  CHECKED(tavisk_enum_name(e, 0, NULL, &count, problem));
  SEXP out = PROTECT(Rf_allocVector(STRSXP, count));
  for (int32_t k = 0; k < count; ++k) {
    const char *name = NULL;
    CHECKED(tavisk_enum_name(e, k, &name, NULL, problem));
    SET_STRING_ELT(out, k, Rf_mkChar(name));
  }
  UNPROTECT(1);
  return out;
}

/* A setting's entry: list(default, lowest, highest, flags, enumeration),
   NULL for an argument that is not a setting. */
SEXP tavisk_setting_of(SEXP name) {
  tavisk_setting info;
  if (tavisk_setting_info(argument_code(CHAR(STRING_ELT(name, 0))), &info, NULL) != TAVISK_OK)
    return R_NilValue;
  static const char *names[] = {"default", "lowest", "highest", "flags", "enumeration", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal(info.default_value));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(info.lowest));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(info.highest));
  SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(info.flags));
  SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(info.enumeration));
  UNPROTECT(1);
  return out;
}

/* A value of a setting checked by the core: a double for a number, the
   code of a choice given by its name.  Returns the value as a double. */
static double checked_value(const char *setting, SEXP value) {
  const int32_t argument = argument_code(setting);
  if (TYPEOF(value) == STRSXP) {
    const tavisk_bytes name = bytes_of(STRING_ELT(value, 0));
    int32_t code = 0;
    CHECKED(tavisk_setting_code(argument, name.data, name.length, &code, problem));
    return code;
  }
  const double v = Rf_asReal(value);
  CHECKED(tavisk_setting_check(argument, v, problem));
  return v;
}

SEXP tavisk_setting_checked(SEXP name, SEXP value) {
  return Rf_ScalarReal(checked_value(CHAR(STRING_ELT(name, 0)), value));
}

static uint64_t seed_of(SEXP seed);

/* The options of a named list of settings (the core's names), each checked
   as it is set; the caller frees them. */
static tavisk_options *options_of(SEXP settings) {
  if (TYPEOF(settings) != VECSXP) Rf_error("tavisk: the settings must be a named list");
  SEXP names = Rf_getAttrib(settings, R_NamesSymbol);
  tavisk_options *options = NULL;
  CHECKED(tavisk_options_new(&options, problem));
  for (R_xlen_t i = 0; i < XLENGTH(settings); ++i) {
    const char *setting = CHAR(STRING_ELT(names, i));
    tavisk_problem problem;
    if (strcmp(setting, "seed") == 0) {
      /* Any 64-bit seed, from a number or its digits as text. */
      const uint64_t seed = seed_of(VECTOR_ELT(settings, i));
      CHECKED(tavisk_options_set_seed(options, seed, problem));
      continue;
    }
    const double value = checked_value(setting, VECTOR_ELT(settings, i));
    const int code = tavisk_options_set(options, argument_code(setting), value, &problem);
    if (code != TAVISK_OK) {
      tavisk_options_free(options);
      stop_problem(code, &problem);
    }
  }
  return options;
}

/* The effective settings of a fit of the given ones: a named list of
   doubles (choices as their codes), each given one checked. */
SEXP tavisk_fit_settings(SEXP settings) {
  tavisk_options *options = options_of(settings);
  static const char *names[] = {"pmix",      "nmix",      "method",  "stype",      "rows",
                                "conf_type", "conf_int",  "threads", "min_count",  "count_round",
                                "band",      "band_from", "band_to", "band_draws", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  for (int i = 0; names[i][0]; ++i) {
    double value = NAN;
    tavisk_options_get(options, argument_code(names[i]), &value, NULL);
    SET_VECTOR_ELT(out, i, Rf_ScalarReal(value));
  }
  tavisk_options_free(options);
  UNPROTECT(1);
  return out;
}

SEXP tavisk_library_band_of(void) {
  double z = NAN, level = NAN;
  CHECKED(tavisk_library_band(&z, &level, problem));
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(out)[0] = z;
  REAL(out)[1] = level;
  UNPROTECT(1);
  return out;
}

/* A seed from its decimal text, as a double when it is one exactly, else
   as the text: the core reads it again for the replicates. */
SEXP tavisk_seed_checked(SEXP seed) {
  uint64_t value = 0;
  if (TYPEOF(seed) == STRSXP) {
    const char *text = Rf_translateCharUTF8(STRING_ELT(seed, 0));
    CHECKED(tavisk_seed_from_text(text, strlen(text), &value, problem));
    return seed;
  }
  CHECKED(tavisk_setting_check(TAVISK_ARGUMENT_SEED, Rf_asReal(seed), problem));
  return Rf_ScalarReal(Rf_asReal(seed));
}

static uint64_t seed_of(SEXP seed) {
  uint64_t value = 0;
  if (TYPEOF(seed) == STRSXP) {
    const char *text = Rf_translateCharUTF8(STRING_ELT(seed, 0));
    CHECKED(tavisk_seed_from_text(text, strlen(text), &value, problem));
    return value;
  }
  const double s = Rf_asReal(seed);
  CHECKED(tavisk_setting_check(TAVISK_ARGUMENT_SEED, s, problem));
  return (uint64_t)s;
}

/* ------------------------------------------------------------ fits */

static SEXP fit_or_stop(tavisk_samples *samples, SEXP settings) {
  tavisk_options *options = options_of(settings);
  tavisk_problem problem;
  tavisk_fit *fit = NULL;
  const int code = tavisk_fit_new(samples, options, &fit, &problem);
  tavisk_samples_free(samples);
  tavisk_options_free(options);
  if (code != TAVISK_OK) stop_problem(code, &problem);
  SEXP pointer = PROTECT(R_MakeExternalPtr(fit, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(pointer, fit_finalizer, TRUE);
  UNPROTECT(1);
  return pointer;
}

/* The samples of labelled records: time and status doubles, label an
   integer vector of 1-based indices into labels (a character vector in
   R's order), reference and weighted NULL or a label, coding the core's
   name of the status coding.  Stops with the core's problem. */
/* A coding of statuses by the core's name ("numbers", "01", ...) or by its
   code (TAVISK_STATUS_*). */
static int32_t coding_code(SEXP coding) {
  if (TYPEOF(coding) == STRSXP && XLENGTH(coding) == 1)
    return code_of(TAVISK_ENUM_STATUS, CHAR(STRING_ELT(coding, 0)));
  return (int32_t)Rf_asInteger(coding);
}

/* weights: NULL, or the records' frequency weights as doubles, whose rule
   is the core's. */
static tavisk_samples *labelled_samples(SEXP time, SEXP status, SEXP label, SEXP labels,
                                        SEXP reference, SEXP weighted, SEXP coding, SEXP threads,
                                        SEXP weights, int32_t chosen[2]) {
  const R_xlen_t n = XLENGTH(time);
  if (TYPEOF(time) != REALSXP || TYPEOF(status) != REALSXP || TYPEOF(label) != INTSXP ||
      TYPEOF(labels) != STRSXP || XLENGTH(status) != n || XLENGTH(label) != n ||
      (weights != R_NilValue && (TYPEOF(weights) != REALSXP || XLENGTH(weights) != n)))
    Rf_error("tavisk: time, status and weights must be doubles, the labels integers, one each "
             "per subject");
  const R_xlen_t count = XLENGTH(labels);
  tavisk_bytes *texts = (tavisk_bytes *)R_alloc(count > 0 ? (size_t)count : 1, sizeof *texts);
  for (R_xlen_t k = 0; k < count; ++k) texts[k] = bytes_of(STRING_ELT(labels, k));
  int32_t *index = (int32_t *)R_alloc(n > 0 ? (size_t)n : 1, sizeof *index);
  const int *l = INTEGER(label);
  for (R_xlen_t i = 0; i < n; ++i) index[i] = l[i] - 1;
  tavisk_bytes chosen_text[2];
  const tavisk_bytes *given[2] = {NULL, NULL};
  SEXP wanted[2] = {reference, weighted};
  for (int k = 0; k < 2; ++k) {
    if (TYPEOF(wanted[k]) == STRSXP && XLENGTH(wanted[k]) == 1) {
      chosen_text[k] = bytes_of(STRING_ELT(wanted[k], 0));
      given[k] = &chosen_text[k];
    }
  }
  tavisk_samples *samples = NULL;
  const double *w = weights == R_NilValue ? NULL : REAL(weights);
  CHECKED(tavisk_samples_from_labels(REAL(time), REAL(status), index, w, (int64_t)n,
                                     coding_code(coding), texts, (int32_t)count, given[0], given[1],
                                     Rf_asInteger(threads), &samples, chosen, problem));
  return samples;
}

/* The fit of labelled records: list(pointer, chosen), chosen the 1-based
   indices of the labels of sample 1 and sample 2. */
SEXP tavisk_fit_labelled(SEXP time, SEXP status, SEXP label, SEXP labels, SEXP reference,
                         SEXP weighted, SEXP coding, SEXP settings, SEXP weights) {
  int32_t chosen[2] = {0, 0};
  double threads = 1;
  SEXP names = Rf_getAttrib(settings, R_NamesSymbol);
  for (R_xlen_t i = 0; i < XLENGTH(settings); ++i)
    if (strcmp(CHAR(STRING_ELT(names, i)), "threads") == 0)
      threads = Rf_asReal(VECTOR_ELT(settings, i));
  tavisk_samples *samples =
      labelled_samples(time, status, label, labels, reference, weighted, coding,
                       PROTECT(Rf_ScalarInteger((int)threads)), weights, chosen);
  UNPROTECT(1);
  SEXP pointer = PROTECT(fit_or_stop(samples, settings));
  static const char *out_names[] = {"pointer", "chosen", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, out_names));
  SET_VECTOR_ELT(out, 0, pointer);
  SEXP which = Rf_allocVector(INTSXP, 2);
  SET_VECTOR_ELT(out, 1, which);
  INTEGER(which)[0] = chosen[0] + 1;
  INTEGER(which)[1] = chosen[1] + 1;
  UNPROTECT(2);
  return out;
}

/* The fit again from its counts: list(time, n.event1, n.censor1,
   n.event2, n.censor2). */
SEXP tavisk_fit_counts(SEXP counts, SEXP settings) {
  const R_xlen_t m = XLENGTH(VECTOR_ELT(counts, 0));
  for (int i = 0; i < 5; ++i)
    if (TYPEOF(VECTOR_ELT(counts, i)) != REALSXP || XLENGTH(VECTOR_ELT(counts, i)) != m)
      Rf_error("tavisk_fit_counts: the counts must be five double vectors of one length");
  tavisk_samples *samples = NULL;
  CHECKED(tavisk_samples_from_counts(REAL(VECTOR_ELT(counts, 0)), REAL(VECTOR_ELT(counts, 1)),
                                     REAL(VECTOR_ELT(counts, 2)), REAL(VECTOR_ELT(counts, 3)),
                                     REAL(VECTOR_ELT(counts, 4)), (int64_t)m, &samples, problem));
  return fit_or_stop(samples, settings);
}

/* A named list of double vectors of rows each, one per name of an
   enumeration, under those names. */
static SEXP named_doubles(int32_t enumeration, int64_t rows) {
  SEXP names = PROTECT(tavisk_enum_names(Rf_ScalarInteger(enumeration)));
  SEXP result = PROTECT(Rf_allocVector(VECSXP, XLENGTH(names)));
  for (R_xlen_t c = 0; c < XLENGTH(names); ++c)
    SET_VECTOR_ELT(result, c, Rf_allocVector(REALSXP, (R_xlen_t)rows));
  Rf_setAttrib(result, R_NamesSymbol, names);
  UNPROTECT(2);
  return result;
}

/* A named list of the n x width doubles at out, column by column, under
   the names of an enumeration. */
static SEXP named_columns(int32_t enumeration, const double *out, int64_t rows, int64_t stride) {
  SEXP result = PROTECT(named_doubles(enumeration, rows));
  for (R_xlen_t c = 0; c < XLENGTH(result); ++c)
    for (int64_t i = 0; i < rows; ++i) REAL(VECTOR_ELT(result, c))[i] = out[c * stride + i];
  UNPROTECT(1);
  return result;
}

/* A getter of one column of rows doubles: tavisk_fit_column or
   tavisk_samples_column. */
typedef int (*column_call)(const void *object, int32_t column, double *out, int64_t rows,
                           tavisk_problem *problem);

static int fit_column_call(const void *fit, int32_t column, double *out, int64_t rows,
                           tavisk_problem *problem) {
  int64_t length = 0;
  return tavisk_fit_column((const tavisk_fit *)fit, column, out, rows, &length, problem);
}

static int samples_column_call(const void *samples, int32_t column, double *out, int64_t rows,
                               tavisk_problem *problem) {
  int64_t length = 0;
  return tavisk_samples_column((const tavisk_samples *)samples, column, out, rows, &length,
                               problem);
}

/* Every column of an enumeration's names, read by the getter straight into
   its R vector (through a buffer, a table of 10^7 rows took twice its size
   in fresh memory more); with nan_as_na the core's NaN become R's NA, as
   the fit's table shows them. */
static SEXP columns_read(column_call call, const void *object, int32_t enumeration, int64_t rows,
                         int nan_as_na) {
  SEXP result = PROTECT(named_doubles(enumeration, rows));
  for (R_xlen_t c = 0; c < XLENGTH(result); ++c) {
    double none = 0.0;
    double *values = rows > 0 ? REAL(VECTOR_ELT(result, c)) : &none;
    CHECKED(call(object, (int32_t)c, values, rows, problem));
    if (nan_as_na)
      for (int64_t i = 0; i < rows; ++i)
        if (ISNAN(values[i]) && !R_IsNA(values[i])) values[i] = NA_REAL;
  }
  UNPROTECT(1);
  return result;
}

/* Everything the R object keeps of a fit: its table, numbers, notes and
   counts, each by the core's names. */
SEXP tavisk_fit_contents(SEXP pointer, SEXP count_names) {
  const tavisk_fit *fit = fit_of(pointer);
  static const char *names[] = {"table", "values", "note.kind", "note.text", "counts", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));

  int64_t rows = 0;
  CHECKED(tavisk_fit_rows(fit, &rows, problem));
  SET_VECTOR_ELT(out, 0, columns_read(fit_column_call, fit, TAVISK_ENUM_COLUMN, rows, 1));

  SEXP value_names = PROTECT(tavisk_enum_names(Rf_ScalarInteger(TAVISK_ENUM_VALUE)));
  SEXP numbers = PROTECT(Rf_allocVector(REALSXP, TAVISK_VALUES));
  for (int v = 0; v < TAVISK_VALUES; ++v)
    CHECKED(tavisk_fit_value(fit, v, &REAL(numbers)[v], problem));
  Rf_setAttrib(numbers, R_NamesSymbol, value_names);
  SET_VECTOR_ELT(out, 1, numbers);

  int32_t notes = 0;
  CHECKED(tavisk_fit_notes(fit, &notes, problem));
  SEXP kinds = PROTECT(Rf_allocVector(STRSXP, notes));
  SEXP texts = PROTECT(Rf_allocVector(STRSXP, notes));
  for (int32_t i = 0; i < notes; ++i) {
    int32_t kind = 0;
    const char *text = NULL, *kind_name = NULL;
    CHECKED(tavisk_fit_note(fit, i, &kind, &text, problem));
    tavisk_enum_name(TAVISK_ENUM_NOTE, kind, &kind_name, NULL, NULL);
    SET_STRING_ELT(kinds, i, Rf_mkChar(kind_name));
    SET_STRING_ELT(texts, i, Rf_mkCharCE(text, CE_UTF8));
  }
  SET_VECTOR_ELT(out, 2, kinds);
  SET_VECTOR_ELT(out, 3, texts);

  /* The counts per distinct time that the object keeps (count_names, the
     core's names), the counts as integers: the others follow from them, and
     at 2*10^7 distinct times each column is 160 MB of doubles. */
  const tavisk_samples *samples = NULL;
  CHECKED(tavisk_fit_samples(fit, &samples, problem));
  int64_t m = 0;
  CHECKED(tavisk_samples_times(samples, &m, problem));
  if (TYPEOF(count_names) != STRSXP) Rf_error("tavisk_fit_contents: count_names must be names");
  int32_t codes = 0;
  tavisk_enum_name(TAVISK_ENUM_COUNT_COLUMN, 0, NULL, &codes, NULL);
  const R_xlen_t kept = XLENGTH(count_names);
  SEXP counts = PROTECT(Rf_allocVector(VECSXP, kept));
  double *buffer = (double *)R_alloc((size_t)(m > 0 ? m : 1), sizeof(double));
  for (R_xlen_t k = 0; k < kept; ++k) {
    int32_t code = -1;
    for (int32_t c = 0; c < codes && code < 0; ++c) {
      const char *name = NULL;
      tavisk_enum_name(TAVISK_ENUM_COUNT_COLUMN, c, &name, NULL, NULL);
      if (strcmp(name, CHAR(STRING_ELT(count_names, k))) == 0) code = c;
    }
    if (code < 0)
      Rf_error("tavisk_fit_contents: no count column %s", CHAR(STRING_ELT(count_names, k)));
    const int is_time = code == TAVISK_COUNT_TIME;
    SEXP column = Rf_allocVector(is_time ? REALSXP : INTSXP, (R_xlen_t)m);
    SET_VECTOR_ELT(counts, k, column);
    double *values = is_time && m > 0 ? REAL(column) : buffer;
    CHECKED(samples_column_call(samples, code, values, m, problem));
    if (!is_time)
      for (int64_t i = 0; i < m; ++i) INTEGER(column)[i] = (int)values[i];
  }
  Rf_setAttrib(counts, R_NamesSymbol, count_names);
  SET_VECTOR_ELT(out, 4, counts);
  UNPROTECT(6);
  return out;
}

/* The table row in force at each time (tavisk_fit_rows_at), 1-based: 0
   before the first row, NA where the curve is not defined. */
SEXP tavisk_fit_rows_at_times(SEXP pointer, SEXP times) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(times) != REALSXP) Rf_error("tavisk_fit_rows_at_times: times must be double");
  const R_xlen_t n = XLENGTH(times);
  int64_t *rows = (int64_t *)R_alloc(n > 0 ? (size_t)n : 1, sizeof(int64_t));
  CHECKED(tavisk_fit_rows_at(fit, REAL(times), (int64_t)n, rows, problem));
  SEXP out = PROTECT(Rf_allocVector(INTSXP, n));
  for (R_xlen_t i = 0; i < n; ++i)
    INTEGER(out)[i] = rows[i] == TAVISK_ROW_UNDEFINED ? NA_INTEGER : (int)(rows[i] + 1);
  UNPROTECT(1);
  return out;
}

/* The curve at chosen times: a named list of the core's columns. */
SEXP tavisk_fit_at_times(SEXP pointer, SEXP times) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(times) != REALSXP) Rf_error("tavisk_fit_at_times: times must be doubles");
  const R_xlen_t n = XLENGTH(times);
  double *out = (double *)R_alloc((size_t)(n > 0 ? n : 1) * TAVISK_COLUMNS, sizeof(double));
  int64_t count = 0;
  CHECKED(tavisk_fit_at(fit, REAL(times), (int64_t)n, out, &count, problem));
  return named_columns(TAVISK_ENUM_COLUMN, out, count, (int64_t)n);
}

SEXP tavisk_fit_quantiles(SEXP pointer, SEXP probs) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(probs) != REALSXP) Rf_error("tavisk_fit_quantiles: probs must be doubles");
  const R_xlen_t n = XLENGTH(probs);
  static const char *names[] = {"quantile", "lower", "upper", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  for (int i = 0; i < 3; ++i) SET_VECTOR_ELT(out, i, Rf_allocVector(REALSXP, n));
  CHECKED(tavisk_fit_quantile(fit, REAL(probs), (int64_t)n, REAL(VECTOR_ELT(out, 0)),
                              REAL(VECTOR_ELT(out, 1)), REAL(VECTOR_ELT(out, 2)), problem));
  UNPROTECT(1);
  return out;
}

/* The restricted means up to taus, by the core's names. */
SEXP tavisk_fit_rmeans(SEXP pointer, SEXP taus) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(taus) != REALSXP) Rf_error("tavisk_fit_rmeans: taus must be doubles");
  const R_xlen_t n = XLENGTH(taus);
  double *out = (double *)R_alloc(4 * (size_t)(n > 0 ? n : 1), sizeof(double));
  CHECKED(tavisk_fit_rmean(fit, REAL(taus), (int64_t)n, out, out + n, out + 2 * n, out + 3 * n,
                           problem));
  return named_columns(TAVISK_ENUM_RMEAN_COLUMN, out, (int64_t)n, (int64_t)n);
}

/* The difference between the mixtures at pmix_a and pmix_b, by the core's
   names. */
SEXP tavisk_fit_contrasts(SEXP pointer, SEXP pmix_a, SEXP pmix_b) {
  const tavisk_fit *fit = fit_of(pointer);
  const double a = Rf_asReal(pmix_a), b = Rf_asReal(pmix_b);
  int64_t rows = 0;
  double critical = NAN;
  CHECKED(tavisk_fit_contrast(fit, a, b, NULL, 0, &rows, NULL, problem));
  double *out = (double *)R_alloc(5 * (size_t)(rows > 0 ? rows : 1), sizeof(double));
  CHECKED(tavisk_fit_contrast(fit, a, b, out, rows, &rows, &critical, problem));
  SEXP columns = PROTECT(named_columns(TAVISK_ENUM_CONTRAST_COLUMN, out, rows, rows));
  Rf_setAttrib(columns, Rf_install("critical"), Rf_ScalarReal(critical));
  UNPROTECT(1);
  return columns;
}

/* The contrast at times, the rows in force there (tavisk_fit_contrast_at). */
SEXP tavisk_fit_contrast_at_of(SEXP pointer, SEXP pmix_a, SEXP pmix_b, SEXP times) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(times) != REALSXP) Rf_error("tavisk_fit_contrast_at_of: times must be doubles");
  const double a = Rf_asReal(pmix_a), b = Rf_asReal(pmix_b);
  const int64_t n = (int64_t)XLENGTH(times);
  int64_t count = 0;
  double *out = (double *)R_alloc(5 * (size_t)(n > 0 ? n : 1), sizeof(double));
  CHECKED(tavisk_fit_contrast_at(fit, a, b, REAL(times), n, out, &count, problem));
  return named_columns(TAVISK_ENUM_CONTRAST_COLUMN, out, count, n);
}

/* A text of the core, asked for its length and then written. */
typedef int (*text_call)(const void *context, char *buffer, size_t size, size_t *length,
                         tavisk_problem *problem);

static SEXP text_of(text_call call, const void *context) {
  size_t length = 0;
  CHECKED(call(context, NULL, 0, &length, problem));
  char *text = R_alloc(length + 1, 1);
  CHECKED(call(context, text, length + 1, &length, problem));
  return Rf_ScalarString(Rf_mkCharLenCE(text, (int)length, CE_UTF8));
}

/* The same, first written into room bytes, and again only if they are too
   few: for a call whose work is long (a range's fits), which a count would
   do twice. */
static SEXP text_in_room(text_call call, const void *context, size_t room) {
  size_t length = 0;
  char *text = R_alloc(room, 1);
  tavisk_problem problem;
  memset(&problem, 0, sizeof problem);
  const int code = call(context, text, room, &length, &problem);
  if (code == TAVISK_PROBLEM_TOO_SMALL) {
    text = R_alloc(length + 1, 1);
    CHECKED(call(context, text, length + 1, &length, problem));
  } else if (code != TAVISK_OK) {
    stop_problem(code, &problem);
  }
  return Rf_ScalarString(Rf_mkCharLenCE(text, (int)length, CE_UTF8));
}

struct summary_context {
  const tavisk_fit *fit;
  tavisk_bytes names[3], columns[2];
  int64_t dropped;
};

/* The time's and the status's names, for the summary's line of what it read. */
static void columns_of(SEXP columns, tavisk_bytes out[2]) {
  if (TYPEOF(columns) != STRSXP || XLENGTH(columns) != 2)
    Rf_error("tavisk: needs the time's and the status's names");
  out[0] = bytes_of(STRING_ELT(columns, 0));
  out[1] = bytes_of(STRING_ELT(columns, 1));
}

static int summary_call(const void *c, char *buffer, size_t size, size_t *length,
                        tavisk_problem *problem) {
  const struct summary_context *s = (const struct summary_context *)c;
  return tavisk_fit_summary(s->fit, s->names, s->columns, NULL, s->dropped, buffer, size, length,
                            problem);
}

/* The summary lines, with the group's name and the samples' labels and the
   records dropped for missing values. */
SEXP tavisk_fit_summary_text(SEXP pointer, SEXP group, SEXP labels, SEXP columns, SEXP dropped) {
  struct summary_context s;
  s.fit = fit_of(pointer);
  names_of(group, labels, s.names);
  columns_of(columns, s.columns);
  s.dropped = (int64_t)Rf_asReal(dropped);
  return text_of(summary_call, &s);
}

struct headings_context {
  const tavisk_fit *fit;
  tavisk_bytes names[3];
  int32_t at_pmix;
};

static int headings_call(const void *c, char *buffer, size_t size, size_t *length,
                         tavisk_problem *problem) {
  const struct headings_context *h = (const struct headings_context *)c;
  return tavisk_paper_headings(h->fit, h->names, h->at_pmix, buffer, size, length, problem);
}

/* The headings of the paper table, one per line. */
SEXP tavisk_paper_headings_of(SEXP pointer, SEXP group, SEXP labels, SEXP at_pmix) {
  struct headings_context h;
  h.fit = fit_of(pointer);
  names_of(group, labels, h.names);
  h.at_pmix = Rf_asLogical(at_pmix) == TRUE;
  return text_of(headings_call, &h);
}

struct range_context {
  const tavisk_fit *fit;
  const double *pmix;
  int64_t count;
  tavisk_bytes names[3], columns[2];
  int64_t dropped;
  const double *times;
  int64_t n;
  int32_t decimals;
};

static int range_call(const void *c, char *buffer, size_t size, size_t *length,
                      tavisk_problem *problem) {
  const struct range_context *r = (const struct range_context *)c;
  return tavisk_range_summary(r->fit, r->pmix, r->count, r->names, r->columns, NULL, r->dropped,
                              r->times, r->n, r->decimals, buffer, size, length, problem);
}

/* The summary of the fits of a fit's samples over a range of pmix, with the
   estimates at times; the core makes the fits one at a time. */
SEXP tavisk_range_summary_text(SEXP pointer, SEXP pmix, SEXP group, SEXP labels, SEXP columns,
                               SEXP dropped, SEXP times, SEXP decimals) {
  if (TYPEOF(pmix) != REALSXP || TYPEOF(times) != REALSXP)
    Rf_error("tavisk_range_summary_text: pmix and times must be doubles");
  struct range_context r;
  r.fit = fit_of(pointer);
  r.pmix = REAL(pmix);
  r.count = (int64_t)XLENGTH(pmix);
  names_of(group, labels, r.names);
  columns_of(columns, r.columns);
  r.dropped = (int64_t)Rf_asReal(dropped);
  r.times = REAL(times);
  r.n = (int64_t)XLENGTH(times);
  r.decimals = (int32_t)checked_value("decimals", decimals);
  /* Room for a line per value with its cells, so that the fits are made once. */
  const size_t room =
      4096 + (size_t)r.count * (128 + 64 * (size_t)r.n + 4 * (size_t)r.decimals * (size_t)r.n);
  return text_in_room(range_call, &r, room);
}

/* The envelope of the curves over the range, by the core's names. */
SEXP tavisk_range_envelope_of(SEXP pointer, SEXP pmix) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(pmix) != REALSXP) Rf_error("tavisk_range_envelope_of: pmix must be doubles");
  const int64_t count = (int64_t)XLENGTH(pmix);
  /* The header's bound on the rows, room given up front: a count first
     would make every fit twice. */
  const tavisk_samples *samples = NULL;
  int64_t times = 0, rows = 0;
  CHECKED(tavisk_fit_samples(fit, &samples, problem));
  CHECKED(tavisk_samples_times(samples, &times, problem));
  const int64_t room = times + count + 1;
  double *out = (double *)R_alloc(3 * (size_t)room, sizeof(double));
  CHECKED(tavisk_range_envelope(fit, REAL(pmix), count, out, room, &rows, problem));
  return named_columns(TAVISK_ENUM_ENVELOPE_COLUMN, out, rows, rows);
}

/* A table cell for papers, "0.72 (0.67 to 0.78)", one per element. */
SEXP tavisk_estimate_cells(SEXP surv, SEXP lower, SEXP upper, SEXP decimals) {
  if (TYPEOF(surv) != REALSXP || TYPEOF(lower) != REALSXP || TYPEOF(upper) != REALSXP ||
      XLENGTH(lower) != XLENGTH(surv) || XLENGTH(upper) != XLENGTH(surv))
    Rf_error("tavisk_estimate_cells: needs three double vectors of one length");
  const int32_t places = (int32_t)checked_value("decimals", decimals);
  const R_xlen_t n = XLENGTH(surv);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const double s = REAL(surv)[i], lo = REAL(lower)[i], hi = REAL(upper)[i];
    size_t length = 0;
    CHECKED(tavisk_estimate_text(s, lo, hi, places, NULL, 0, &length, problem));
    char *text = R_alloc(length + 1, 1);
    CHECKED(tavisk_estimate_text(s, lo, hi, places, text, length + 1, &length, problem));
    SET_STRING_ELT(out, i, Rf_mkCharCE(text, CE_UTF8));
  }
  UNPROTECT(1);
  return out;
}

/* Counts of subjects as released with min_count and count_round
   (tavisk_count_text), as text. */
SEXP tavisk_count_texts(SEXP counts, SEXP min_count, SEXP count_round) {
  if (TYPEOF(counts) != REALSXP) Rf_error("tavisk_count_texts: needs a double vector");
  const double k = checked_value("min_count", min_count);
  const double m = checked_value("count_round", count_round);
  const R_xlen_t n = XLENGTH(counts);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    char text[64];
    size_t length = 0;
    CHECKED(tavisk_count_text(REAL(counts)[i], k, m, text, sizeof text, &length, problem));
    SET_STRING_ELT(out, i, Rf_mkCharCE(text, CE_UTF8));
  }
  UNPROTECT(1);
  return out;
}

/* The times a summary shows when none are asked for. */
SEXP tavisk_fit_default_times_of(SEXP pointer) {
  const tavisk_fit *fit = fit_of(pointer);
  int64_t count = 0;
  CHECKED(tavisk_fit_default_times(fit, NULL, 0, &count, problem));
  SEXP out = PROTECT(Rf_allocVector(REALSXP, (R_xlen_t)count));
  CHECKED(tavisk_fit_default_times(fit, REAL(out), count, &count, problem));
  UNPROTECT(1);
  return out;
}

struct rmean_context {
  const tavisk_fit *fit;
  const double *v;
  double level;
  int32_t from_bootstrap;
};

static int rmean_call(const void *c, char *buffer, size_t size, size_t *length,
                      tavisk_problem *problem) {
  const struct rmean_context *r = (const struct rmean_context *)c;
  return tavisk_rmean_text(r->fit, r->v[0], r->v[1], r->v[2], r->v[3], r->v[4], r->level,
                           r->from_bootstrap, buffer, size, length, problem);
}

/* The summary's line for one restricted mean. */
SEXP tavisk_rmean_line(SEXP pointer, SEXP values, SEXP level, SEXP from_bootstrap) {
  struct rmean_context r;
  r.fit = fit_of(pointer);
  if (TYPEOF(values) != REALSXP || XLENGTH(values) != 5)
    Rf_error("tavisk_rmean_line: values must be tau, rmean, se, lower and upper");
  r.v = REAL(values);
  r.level = Rf_asReal(level);
  r.from_bootstrap = Rf_asLogical(from_bootstrap) == TRUE;
  return text_of(rmean_call, &r);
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
  int64_t rows = 0;
  tavisk_fit_rows(fit, &rows, NULL);
  if (TYPEOF(curves) != REALSXP || !Rf_isMatrix(curves) || TYPEOF(defined_to) != REALSXP ||
      TYPEOF(values) != REALSXP || Rf_ncols(curves) != XLENGTH(defined_to) ||
      (int64_t)Rf_nrows(curves) != rows)
    Rf_error("%s: needs the replicates' curves, their ends and the values asked for", name);
  const int replicates = Rf_ncols(curves), n = (int)XLENGTH(values);
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, n, replicates));
  CHECKED(
      call(fit, REAL(curves), REAL(defined_to), replicates, REAL(values), n, REAL(out), problem));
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

/* Where a plot marks the censorings in [from, to], thinned to the first of
   each of bins bins: list(time, surv, all), all the marks before thinning. */
SEXP tavisk_fit_censor_marks_of(SEXP pointer, SEXP from, SEXP to, SEXP bins) {
  const tavisk_fit *fit = fit_of(pointer);
  const double lo = Rf_asReal(from), hi = Rf_asReal(to);
  const int32_t b = Rf_asInteger(bins);
  int64_t all = 0, count = 0;
  CHECKED(tavisk_fit_censor_marks(fit, lo, hi, b, NULL, 0, &count, &all, problem));
  double *marks = (double *)R_alloc(2 * (size_t)(count > 0 ? count : 1), sizeof(double));
  CHECKED(tavisk_fit_censor_marks(fit, lo, hi, b, marks, count, &count, &all, problem));
  static const char *names[] = {"time", "surv", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  for (int c = 0; c < 2; ++c) {
    SEXP column = Rf_allocVector(REALSXP, (R_xlen_t)count);
    SET_VECTOR_ELT(out, c, column);
    for (int64_t i = 0; i < count; ++i) REAL(column)[i] = marks[c * count + i];
  }
  Rf_setAttrib(out, Rf_install("all"), Rf_ScalarReal((double)all));
  UNPROTECT(1);
  return out;
}

/* Replicates first .. first + count - 1; the seed a double that holds it
   exactly, or its decimal text. */
SEXP tavisk_bootstrap_replicates(SEXP pointer, SEXP seed, SEXP first, SEXP count) {
  const tavisk_fit *fit = fit_of(pointer);
  const uint64_t s = seed_of(seed);
  const double f = Rf_asReal(first), k = Rf_asReal(count);
  int64_t rows = 0;
  CHECKED(tavisk_fit_rows(fit, &rows, problem));
  static const char *names[] = {"curves", "pmix", "defined.to", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  /* Replicate by replicate in the core's layout: R's matrix is column by
     column, so the curves arrive as a rows x count matrix, one column per
     replicate. */
  SEXP curves = PROTECT(Rf_allocMatrix(REALSXP, (int)rows, (int)k));
  SET_VECTOR_ELT(out, 0, curves);
  SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, (R_xlen_t)k));
  SET_VECTOR_ELT(out, 2, Rf_allocVector(REALSXP, (R_xlen_t)k));
  CHECKED(tavisk_bootstrap_draw(fit, s, (int64_t)f, (int64_t)k, REAL(curves),
                                REAL(VECTOR_ELT(out, 1)), REAL(VECTOR_ELT(out, 2)), problem));
  UNPROTECT(2);
  return out;
}

/* The statistics of the replicates: curves a times x replicates matrix,
   one column per replicate, as tavisk_bootstrap_replicates gives them;
   the result by the core's names. */
SEXP tavisk_bootstrap_statistics(SEXP curves, SEXP level, SEXP min_boot, SEXP threads) {
  if (TYPEOF(curves) != REALSXP || !Rf_isMatrix(curves))
    Rf_error("tavisk_bootstrap_statistics: curves must be a double matrix");
  const int times = Rf_nrows(curves), replicates = Rf_ncols(curves);
  double *out = (double *)R_alloc(4 * (size_t)(times > 0 ? times : 1), sizeof(double));
  CHECKED(tavisk_bootstrap_summary(REAL(curves), replicates, times, Rf_asReal(level),
                                   Rf_asReal(min_boot), Rf_asInteger(threads), out, out + times,
                                   out + 2 * times, out + 3 * times, problem));
  return named_columns(TAVISK_ENUM_BOOT_COLUMN, out, times, times);
}

/* The bootstrap's statistics at chosen times: time and the core's columns. */
SEXP tavisk_bootstrap_at_times(SEXP pointer, SEXP statistics, SEXP replicates, SEXP times) {
  const tavisk_fit *fit = fit_of(pointer);
  if (TYPEOF(statistics) != VECSXP || XLENGTH(statistics) != 4 || TYPEOF(times) != REALSXP)
    Rf_error("tavisk_bootstrap_at_times: needs the four statistics and the times");
  const double *s[4];
  for (int c = 0; c < 4; ++c) s[c] = REAL(VECTOR_ELT(statistics, c));
  const R_xlen_t n = XLENGTH(times);
  double *out = (double *)R_alloc(5 * (size_t)(n > 0 ? n : 1), sizeof(double));
  int64_t count = 0;
  CHECKED(tavisk_bootstrap_at(fit, s[0], s[1], s[2], s[3], (int64_t)Rf_asReal(replicates),
                              REAL(times), (int64_t)n, out, &count, problem));
  SEXP columns = PROTECT(named_columns(TAVISK_ENUM_BOOT_COLUMN, out + n, count, (int64_t)n));
  SEXP time = PROTECT(Rf_allocVector(REALSXP, (R_xlen_t)count));
  if (count > 0) memcpy(REAL(time), out, (size_t)count * sizeof(double));
  Rf_setAttrib(columns, Rf_install("time"), time);
  UNPROTECT(2);
  return columns;
}

struct bootstrap_text_context {
  const tavisk_fit *fit;
  uint64_t seed;
  int64_t replicates;
  double level, min_boot;
  const double *std_err, *lower, *n_boot;
};

static int bootstrap_text_call(const void *c, char *buffer, size_t size, size_t *length,
                               tavisk_problem *problem) {
  const struct bootstrap_text_context *b = (const struct bootstrap_text_context *)c;
  return tavisk_bootstrap_text(b->fit, b->seed, b->replicates, b->level, b->min_boot, b->std_err,
                               b->lower, b->n_boot, buffer, size, length, problem);
}

/* The bootstrap's summary lines. */
SEXP tavisk_bootstrap_text_of(SEXP pointer, SEXP seed, SEXP replicates, SEXP level, SEXP min_boot,
                              SEXP std_err, SEXP lower, SEXP n_boot) {
  struct bootstrap_text_context b;
  b.fit = fit_of(pointer);
  b.seed = seed_of(seed);
  b.replicates = (int64_t)Rf_asReal(replicates);
  b.level = Rf_asReal(level);
  b.min_boot = Rf_asReal(min_boot);
  if (TYPEOF(std_err) != REALSXP || TYPEOF(lower) != REALSXP || TYPEOF(n_boot) != REALSXP)
    Rf_error("tavisk_bootstrap_text_of: the statistics must be doubles");
  b.std_err = REAL(std_err);
  b.lower = REAL(lower);
  b.n_boot = REAL(n_boot);
  return text_of(bootstrap_text_call, &b);
}

/* The library's tables of labelled records, as tavisk_tables() returns them,
   with the 1-based indices of the labels of samples 1 and 2. */
/* The library's tables of samples: tab1, tab2 and grid as matrices, and
   chosen, the indices of the labels of samples 1 and 2. */
static SEXP tables_of(tavisk_samples *samples, const int32_t chosen[2]) {
  double n1 = 0, n2 = 0, e1 = 0, e2 = 0;
  tavisk_samples_total(samples, 1, TAVISK_TOTAL_SUBJECTS, &n1, NULL);
  tavisk_samples_total(samples, 2, TAVISK_TOTAL_SUBJECTS, &n2, NULL);
  tavisk_samples_total(samples, 1, TAVISK_TOTAL_EVENTS, &e1, NULL);
  tavisk_samples_total(samples, 2, TAVISK_TOTAL_EVENTS, &e2, NULL);
  static const char *names[] = {"tab1", "tab2", "grid", "chosen", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_allocMatrix(REALSXP, (int)n1, 2));
  SET_VECTOR_ELT(out, 1, Rf_allocMatrix(REALSXP, (int)n2, 2));
  SET_VECTOR_ELT(out, 2, Rf_allocMatrix(REALSXP, (int)(e1 + e2), 2));
  SEXP which = Rf_allocVector(INTSXP, 2);
  SET_VECTOR_ELT(out, 3, which);
  INTEGER(which)[0] = chosen[0] + 1;
  INTEGER(which)[1] = chosen[1] + 1;
  tavisk_problem problem;
  const int code =
      tavisk_samples_tables(samples, REAL(VECTOR_ELT(out, 0)), REAL(VECTOR_ELT(out, 1)),
                            REAL(VECTOR_ELT(out, 2)), &problem);
  tavisk_samples_free(samples);
  if (code != TAVISK_OK) stop_problem(code, &problem);
  UNPROTECT(1);
  return out;
}

/* The tables of labelled records (tavisk_tables()): the labels' rule is
   the core's. */
SEXP tavisk_labelled_tables(SEXP time, SEXP status, SEXP label, SEXP labels, SEXP coding) {
  int32_t chosen[2] = {0, 0};
  tavisk_samples *samples =
      labelled_samples(time, status, label, labels, R_NilValue, R_NilValue, coding,
                       PROTECT(Rf_ScalarInteger(1)), R_NilValue, chosen);
  UNPROTECT(1);
  return tables_of(samples, chosen);
}

/* The tables of records whose sample is given, 1 or 2, and the statuses'
   coding by its code or name (the counts' reading of statuses). */
SEXP tavisk_library_tables(SEXP time, SEXP status, SEXP sample, SEXP coding) {
  const R_xlen_t n = XLENGTH(time);
  if (TYPEOF(time) != REALSXP || TYPEOF(status) != REALSXP || TYPEOF(sample) != INTSXP ||
      XLENGTH(status) != n || XLENGTH(sample) != n)
    Rf_error("tavisk_library_tables: time and status must be doubles, sample integers");
  uint8_t *sample2 = (uint8_t *)R_alloc(n > 0 ? (size_t)n : 1, 1);
  const int *s = INTEGER(sample);
  for (R_xlen_t i = 0; i < n; ++i) sample2[i] = (uint8_t)(s[i] == 2);
  tavisk_samples *samples = NULL;
  CHECKED(tavisk_samples_from_records(REAL(time), REAL(status), sample2, NULL, (int64_t)n,
                                      coding_code(coding), 1, &samples, problem));
  const int32_t chosen[2] = {0, 1};
  return tables_of(samples, chosen);
}

/* Whether a fit's pointer still holds its fit: one read back by readRDS()
   does not. */
SEXP tavisk_pointer_alive(SEXP pointer) {
  return Rf_ScalarLogical(TYPEOF(pointer) == EXTPTRSXP && R_ExternalPtrAddr(pointer) != NULL);
}

SEXP tavisk_core_version(void) { return Rf_mkString(tavisk_analysis_version()); }

/* The rows of numbers at risk under a figure of fits (a list of fit
   pointers), their groups' names and labels (two a fit), the fits' labels
   (NULL for none) at times: list(row, counts), counts a matrix of a row
   per row and a column per time. */
SEXP tavisk_risk_rows_of(SEXP pointers, SEXP groups, SEXP labels, SEXP fit_labels, SEXP times) {
  const R_xlen_t nfits = XLENGTH(pointers);
  if (TYPEOF(pointers) != VECSXP || nfits < 1 || TYPEOF(groups) != STRSXP ||
      XLENGTH(groups) != nfits || TYPEOF(labels) != STRSXP || XLENGTH(labels) != 2 * nfits ||
      (fit_labels != R_NilValue &&
       (TYPEOF(fit_labels) != STRSXP || XLENGTH(fit_labels) != nfits)) ||
      TYPEOF(times) != REALSXP)
    Rf_error("tavisk_risk_rows_of: needs fits, their names and labels, and times as doubles");
  const tavisk_fit **fits = (const tavisk_fit **)R_alloc((size_t)nfits, sizeof(tavisk_fit *));
  tavisk_bytes *names = (tavisk_bytes *)R_alloc(3 * (size_t)nfits, sizeof(tavisk_bytes));
  tavisk_bytes *fit_names = NULL;
  if (fit_labels != R_NilValue)
    fit_names = (tavisk_bytes *)R_alloc((size_t)nfits, sizeof(tavisk_bytes));
  for (R_xlen_t i = 0; i < nfits; ++i) {
    fits[i] = fit_of(VECTOR_ELT(pointers, i));
    names[3 * i] = bytes_of(STRING_ELT(groups, i));
    names[3 * i + 1] = bytes_of(STRING_ELT(labels, 2 * i));
    names[3 * i + 2] = bytes_of(STRING_ELT(labels, 2 * i + 1));
    if (fit_names) {
      SEXP each = STRING_ELT(fit_labels, i);
      fit_names[i] = each == NA_STRING ? (tavisk_bytes){NULL, 0} : bytes_of(each);
    }
  }
  const int64_t n = (int64_t)XLENGTH(times);
  int64_t rows = 0;
  size_t length = 0;
  CHECKED(tavisk_risk_rows(fits, (int64_t)nfits, names, fit_names, REAL(times), n, NULL, 0, &rows,
                           NULL, 0, &length, problem));
  double *counts = (double *)R_alloc((size_t)(rows * n > 0 ? rows * n : 1), sizeof(double));
  char *text = R_alloc(length + 1, 1);
  CHECKED(tavisk_risk_rows(fits, (int64_t)nfits, names, fit_names, REAL(times), n, counts, rows,
                           &rows, text, length + 1, &length, problem));
  static const char *parts[] = {"row", "counts", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, parts));
  SEXP row = Rf_allocVector(STRSXP, (R_xlen_t)rows);
  SET_VECTOR_ELT(out, 0, row);
  const char *start = text;
  for (int64_t r = 0; r < rows; ++r) {
    const char *end = strchr(start, '\n');
    if (!end) end = text + length;
    SET_STRING_ELT(row, (R_xlen_t)r, Rf_mkCharLenCE(start, (int)(end - start), CE_UTF8));
    start = end + 1;
  }
  SEXP matrix = Rf_allocMatrix(REALSXP, (int)rows, (int)n);
  SET_VECTOR_ELT(out, 1, matrix);
  /* The core gives the counts row by row; R's matrix is column by column. */
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t i = 0; i < n; ++i) REAL(matrix)[i * rows + r] = counts[r * n + i];
  UNPROTECT(1);
  return out;
}
