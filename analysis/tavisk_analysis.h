/* SPDX-License-Identifier: MIT */
/* tavisk_analysis.h -- the analysis core of tavisk: one statement of every
   rule of an analysis, for R, Python, the command line and the browser.

   The library (tavisk/tavisk.h) computes the estimate on tables that its
   caller builds.  This core is everything around it that an analyst reads:

     settings              every default, bound and choice of an analysis,
                           with calls to check a value against them and the
                           names of every enumeration
     records to samples    one record per subject (time, status, group)
                           into the two samples' counts per distinct time,
                           the labels into samples 1 and 2
     the fit               the library's estimate on the rows kept, the
                           rows where the curve is defined, bands of every
                           conf.type, the summary numbers and the notes
     queries on a fit      the curve at chosen times, quantiles with
                           limits, restricted means, contrasts
     presenting a fit      summaries, table cells and headings, the end of
                           a drawn curve, censor marks, ranges of pmix
     the bootstrap         resampling by a counter-based generator keyed by
                           the seed and the replicate's number, the
                           statistics over the replicates and their text
     CSV files             the table, the counts and the paper table as the
                           command line and the browser write them
     records from CSV      the command line's and the browser's reader

   The bindings (R, Python, the command line, the browser page) keep only
   what is their language's own: formulas and model frames, data frames
   and factor or Categorical labels, the handling of missing values, the
   names of arguments as their users write them, printing, plotting, and
   the executors that run bootstrap chunks.

   ================================================================ conventions

   Every call follows these, and a call added later follows them too.

   Results.  Every call returns an int: TAVISK_OK (0) on success, or a
   TAVISK_PROBLEM_* code (> 0) after filling in *problem, when problem is
   not NULL.  Its outputs go through pointers, and a call that fails writes
   none of them, except where its contract says so (the size that a short
   array asks for is written).  The few calls that cannot fail return their
   value instead: the *_free calls (void), tavisk_problem_name,
   tavisk_analysis_version and tavisk_analysis_version_number.  Nothing is
   printed, nothing aborts, and no C++ exception crosses this interface.

   Problems.  A problem names its code, the argument at fault
   (TAVISK_ARGUMENT_*), the record at fault, what a binding may add in its
   own words (TAVISK_HINT_*), and a message: see tavisk_problem.  Codes:
     TAVISK_PROBLEM_BAD_VALUE  an argument's value or a record is invalid:
                               the user's to change
     TAVISK_PROBLEM_TOO_LARGE  more than the library's 32-bit counts hold,
                               or than this machine's memory
     TAVISK_PROBLEM_NO_MEMORY  an allocation failed
     TAVISK_PROBLEM_BAD_INPUT  a CSV input that cannot be read as records
     TAVISK_PROBLEM_MISUSE     the calling program's fault, never the
                               user's data: a NULL pointer where the
                               contract needs one, a negative count, an
                               output array not aligned for its type, or a
                               handle that is not an object of the kind the
                               call takes.  A binding reports it as an
                               internal error.
     TAVISK_PROBLEM_TOO_SMALL  an output array shorter than its result; the
                               size it needs has been written
   tavisk_problem_name names each code.

   Arrays.  Every array belongs to the caller and is read or written only
   during the call.  An input array of n elements may be NULL only when n
   is 0; it need not be aligned for its type (a misaligned one is copied
   before it is read).  An output array must be aligned for its type.  The
   length of each output array is either one that follows from the call's
   inputs (a value per time asked for), which its contract gives and the
   caller allocates; or one that the call decides (the rows of a fit),
   which the call reports through a pointer, *length or *count:
     - with the array NULL, the call writes only that number, so that the
       caller can allocate the array and call again ("count me");
     - with capacity, the room the array has, less than that number, it
       writes the number and returns TAVISK_PROBLEM_TOO_SMALL, and no
       element;
     - otherwise it fills the first *length elements.
   A text is such an array of bytes, the buffer of size bytes: *length is
   the length of the text without its terminating NUL, and the buffer needs
   *length + 1 bytes.  Every text is UTF-8, and ends without a newline.

   Names.  The group's name and the labels of the samples come as
   tavisk_bytes, a pointer and a length, so that a label may hold any
   byte, a NUL included.  Where the core shows them (summaries, headings,
   messages), bytes that are not UTF-8 text and the control characters are
   escaped, as \t, \n, \r, \0 and \xHH (a backslash as \\), so that every
   label shows on its line and two labels that differ show differently.

   Objects.  Objects are opaque, made by a *_new or *_from_* call and
   released by the matching *_free (which takes NULL).  An object is never
   changed after it is made, except an options object by
   tavisk_options_set and a CSV reader until it is finished, so any number
   of threads may query it at once.

   Numbers.  Times and values are IEEE doubles; counts of subjects are
   reported as doubles too (they are whole numbers below 2^53).  A missing
   value is NaN.  Every value the core reports from the library is the
   library's bits; values that the core derives (bands of other levels and
   types, quantiles, cumhaz) are computed here once, so every binding shows
   the same bits.

   Threads.  The calls that may start threads are these, and no other:
     tavisk_samples_from_records and tavisk_samples_from_labels: up to 3
       more threads, to sort the records' four runs at the same time, when
       there are 200,000 records or more;
     tavisk_csv_feed, for a reader given threads (tavisk_csv_set_threads):
       up to threads - 1 more, one per piece of a large feed;
     tavisk_fit_new, tavisk_fit_contrast, tavisk_range_summary and
       tavisk_range_envelope: 1 more, the check of the weights beside the
       estimate;
     tavisk_bootstrap_summary: up to threads - 1 more, one per 64 times.
   Each of them takes the most threads it may run on, the caller's own
   included (the setting TAVISK_ARGUMENT_THREADS, from 1 to 256; the fit's
   option for the fit calls): 1, its default, starts none.  A binding asks
   for more only in a call its user makes once, never in one it makes per
   bootstrap replicate or per worker.  A thread that cannot start (the
   system refuses one, as under a limit of processes per user) never makes
   a call fail or abort: its work runs on the threads that did start, or on
   the caller's own, with the same bits.  Every thread a call starts has
   ended when it returns.  The build for WebAssembly starts no thread.

   Memory.  A call needs, besides its outputs, memory in proportion to its
   inputs: a fit, from its samples' counts, some 100 bytes per distinct
   time while it is made (the library's estimate from the counts' runs,
   never a row per subject) and its table after, about 190 bytes a row (a
   row per event with rows "event"); a range of pmix one fit at a time.  A fit that would
   need more than this machine's memory is refused before anything is
   allocated (TOO_LARGE, with the bytes it would need), so that no input
   that passes the checks asks for memory the machine does not have.

   Stability.  Each call says whether it is Stable: its name, its
   arguments and their meaning stay as they are in every 1.x release, and
   a new need gets a new call.  A Provisional call may still change in a
   minor release (its texts' wording, or arguments that the coming
   features extend), and the CHANGELOG says so.  Codes and names of the
   enumerations keep their values; new ones are added at their ends.

   Version: this core is versioned with the library, TAVISK_VERSION of
   tavisk/tavisk.h. */

#ifndef TAVISK_ANALYSIS_H
#define TAVISK_ANALYSIS_H

#include <stddef.h>
#include <stdint.h>

#include "tavisk/tavisk.h"

/* TAVISK_ANALYSIS_API marks the calls that the core's shared library
   exports.  A build that compiles the core into its own shared object
   (the R package does) defines it as empty, so that they stay inside. */
#ifndef TAVISK_ANALYSIS_API
#if defined(_WIN32)
#define TAVISK_ANALYSIS_API __declspec(dllexport)
#elif defined(__GNUC__)
#define TAVISK_ANALYSIS_API __attribute__((visibility("default")))
#else
#define TAVISK_ANALYSIS_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------ versions */

/* The version of this header as one number, MAJOR * 10000 + MINOR * 100 +
   PATCH (10100 for 1.1.0), for a binding to compare with the library it
   loads. */
#define TAVISK_ANALYSIS_VERSION_NUMBER \
  (TAVISK_VERSION_MAJOR * 10000 + TAVISK_VERSION_MINOR * 100 + TAVISK_VERSION_PATCH)

/* The version of the core that is loaded, and the library it carries:
   TAVISK_VERSION of the build ("1.1.0"), and that version as
   TAVISK_ANALYSIS_VERSION_NUMBER gives it.  Stable. */
TAVISK_ANALYSIS_API const char *tavisk_analysis_version(void);
TAVISK_ANALYSIS_API unsigned tavisk_analysis_version_number(void);

/* ------------------------------------------------------------ problems */

#define TAVISK_OK 0
#define TAVISK_PROBLEM_BAD_VALUE 1
#define TAVISK_PROBLEM_TOO_LARGE 2
#define TAVISK_PROBLEM_NO_MEMORY 3
#define TAVISK_PROBLEM_BAD_INPUT 4
#define TAVISK_PROBLEM_MISUSE 5
#define TAVISK_PROBLEM_TOO_SMALL 6

/* What a binding may add to a problem's message in its own words, as its
   users name the thing to do. */
#define TAVISK_HINT_NONE 0
#define TAVISK_HINT_NAME_COLUMNS 1 /* a column named is not there: how to name the columns */
#define TAVISK_HINT_DROP_MISSING 2 /* missing values: how to drop such records */

/* What went wrong, for the binding to report in its own words.

   code      one of TAVISK_PROBLEM_*.
   argument  which argument is at fault (TAVISK_ARGUMENT_*), so that the
             binding can name it as its users write it: R's conf.int,
             Python's conf_int, the command line's --conf-int.
   record    the first record (0-based, in the caller's order) at fault,
             for a problem of the records (TIME, STATUS, GROUP) or of a row
             of counts (COUNTS); -1 otherwise.
   hint      TAVISK_HINT_*: what the binding may add after the message.
   message   one line of UTF-8, without the argument's name and without
             the record's position: "must lie in [0, 1], got 1.0000001".
             The binding prefixes the name and appends the place (a
             data frame's row label, a file's line).  A CSV reader's
             messages are whole lines, with the place: see tavisk_csv. */
typedef struct tavisk_problem {
  int32_t code;
  int32_t argument;
  int64_t record;
  int32_t hint;
  int32_t reserved; /* 0 */
  char message[400];
} tavisk_problem;

/* The name of a problem's code, as TAVISK_ENUM_PROBLEM names it ("ok",
   "bad value", ..., "too small"), or "unknown problem".  Stable. */
TAVISK_ANALYSIS_API const char *tavisk_problem_name(int code);

/* ------------------------------------------------------------ names */

/* A byte string: length bytes at data, which may hold any byte (data may
   be NULL when length is 0). */
typedef struct tavisk_bytes {
  const char *data;
  size_t length;
} tavisk_bytes;

/* The enumerations of this interface, each numbered from 0 without gaps. */
#define TAVISK_ENUM_PROBLEM 0          /* TAVISK_OK, TAVISK_PROBLEM_*: "ok", "bad value", ... */
#define TAVISK_ENUM_ARGUMENT 1         /* TAVISK_ARGUMENT_*: "none", "time", ..., "pmix", ... */
#define TAVISK_ENUM_HINT 2             /* TAVISK_HINT_* */
#define TAVISK_ENUM_STATUS 3           /* TAVISK_STATUS_*: "numbers", "logical", "01", "12" */
#define TAVISK_ENUM_METHOD 4           /* TAVISK_METHOD_*: "hazard", "curves", "grouped" */
#define TAVISK_ENUM_ROWS 5             /* TAVISK_ROWS_*: "time", "event" */
#define TAVISK_ENUM_CONF_TYPE 6        /* TAVISK_CONF_*: "log", "log-log", ... */
#define TAVISK_ENUM_COLUMN 7           /* TAVISK_COLUMN_*: "time", "n.risk1", ... */
#define TAVISK_ENUM_COUNT_COLUMN 8     /* TAVISK_COUNT_* */
#define TAVISK_ENUM_VALUE 9            /* TAVISK_VALUE_*: "pmix", ..., "drawn_end" */
#define TAVISK_ENUM_NOTE 10            /* TAVISK_NOTE_*: "check", "censoring differs", ... */
#define TAVISK_ENUM_CSV_COLUMN 11      /* TAVISK_CSV_*: "time", "event", "group" */
#define TAVISK_ENUM_BOOT_COLUMN 12     /* TAVISK_BOOT_*: "boot.std.err", ..., "n.boot" */
#define TAVISK_ENUM_RMEAN_COLUMN 13    /* TAVISK_RMEAN_*: "rmean", "se", "lower", "upper" */
#define TAVISK_ENUM_CONTRAST_COLUMN 14 /* TAVISK_CONTRAST_*: "time", "difference", ... */
#define TAVISK_ENUM_ENVELOPE_COLUMN 15 /* TAVISK_ENVELOPE_*: "time", "low", "high" */
#define TAVISK_ENUM_TOTAL 16           /* TAVISK_TOTAL_*: "subjects", "events", "censored" */
#define TAVISK_ENUM_BAND 17            /* TAVISK_BAND_*: "pointwise", "simultaneous" */
#define TAVISK_ENUM_GROUP_COLUMN 18    /* TAVISK_GROUP_COLUMN_*: "time", "n.risk", ... */
#define TAVISK_ENUM_GROUP_VALUE 19     /* TAVISK_GROUP_VALUE_*: "weight", "subjects", ... */
#define TAVISK_ENUMS 20

/* tavisk_enum_name -- the name of a code of an enumeration, and how many
   codes it has.

   @param enumeration  TAVISK_ENUM_*.
   @param code         a code of it, from 0 to *count - 1 (read only when
                       name is not NULL).
   @param name         receives the name, static text (may be NULL).
   @param count        receives the number of codes (may be NULL).
   @return             0, or BAD_VALUE for an unknown enumeration or code.

   The bindings read every name of the interface here (the choices of a
   setting, the columns of a table, the kinds of notes), so that no name
   is written twice.  Stable. */
TAVISK_ANALYSIS_API int tavisk_enum_name(int32_t enumeration, int32_t code, const char **name,
                                         int32_t *count, tavisk_problem *problem);

/* ------------------------------------------------------------ settings */

/* The arguments of the interface.  Those that are settings (pmix to
   threads below, pmix_range, min_count and count_round) have a default, bounds and a check in the
   settings table: see tavisk_setting_info. */
#define TAVISK_ARGUMENT_NONE 0
#define TAVISK_ARGUMENT_TIME 1
#define TAVISK_ARGUMENT_STATUS 2
#define TAVISK_ARGUMENT_GROUP 3
#define TAVISK_ARGUMENT_PMIX 4      /* setting: the weight of sample 2 */
#define TAVISK_ARGUMENT_NMIX 5      /* setting: the trials behind pmix, or +inf */
#define TAVISK_ARGUMENT_METHOD 6    /* setting: a choice of TAVISK_ENUM_METHOD */
#define TAVISK_ARGUMENT_STYPE 7     /* setting: 1 or 2 */
#define TAVISK_ARGUMENT_ROWS 8      /* setting: a choice of TAVISK_ENUM_ROWS */
#define TAVISK_ARGUMENT_CONF_TYPE 9 /* setting: a choice of TAVISK_ENUM_CONF_TYPE */
#define TAVISK_ARGUMENT_CONF_INT 10 /* setting: the band's level, or NaN for the library's */
#define TAVISK_ARGUMENT_TIMES 11
#define TAVISK_ARGUMENT_PROBS 12
#define TAVISK_ARGUMENT_REPLICATES 13 /* setting: a bootstrap's replicates */
#define TAVISK_ARGUMENT_SEED 14       /* setting: a bootstrap's seed */
#define TAVISK_ARGUMENT_LEVEL 15      /* setting: the percentile limits' level */
#define TAVISK_ARGUMENT_MIN_BOOT 16   /* setting: the share of replicates for limits */
#define TAVISK_ARGUMENT_TAU 17
#define TAVISK_ARGUMENT_COUNTS 18
#define TAVISK_ARGUMENT_DECIMALS 19    /* setting: the decimals of a table cell */
#define TAVISK_ARGUMENT_THREADS 20     /* setting: the most threads a call runs on */
#define TAVISK_ARGUMENT_PMIX_RANGE 21  /* setting: the number of values of a range of pmix */
#define TAVISK_ARGUMENT_REFERENCE 22   /* the label of sample 1 */
#define TAVISK_ARGUMENT_FIRST 23       /* the first replicate of a chunk */
#define TAVISK_ARGUMENT_BINS 24        /* the bins of censor marks, and their bounds */
#define TAVISK_ARGUMENT_WEIGHTS 25     /* a record's frequency weight, or the groups' weights */
#define TAVISK_ARGUMENT_MIN_COUNT 26   /* setting: counts below it shown as "<K" */
#define TAVISK_ARGUMENT_COUNT_ROUND 27 /* setting: counts shown to a multiple of it */
#define TAVISK_ARGUMENT_BAND 28        /* setting: a choice of TAVISK_ENUM_BAND */
#define TAVISK_ARGUMENT_BAND_FROM 29   /* setting: where a simultaneous band begins */
#define TAVISK_ARGUMENT_BAND_TO 30     /* setting: where it ends */
#define TAVISK_ARGUMENT_BAND_DRAWS 31  /* setting: the draws behind its critical value */
#define TAVISK_ARGUMENT_ENTRY 32       /* the records' entry times (delayed entry) */
#define TAVISK_ARGUMENT_ID 33          /* the records' subjects */
#define TAVISK_ARGUMENT_SMALL_RISK 34  /* setting: the at-risk count of the early mark */
#define TAVISK_ARGUMENT_STRATA 35      /* setting: the most groups a fit may have */
#define TAVISK_ARGUMENTS 36

/* What a setting takes.  A value passes its check when it is one of:
     - a number from lowest to highest (either bound left out by
       TAVISK_SETTING_LOW_OPEN or TAVISK_SETTING_HIGH_OPEN), and a whole
       number where TAVISK_SETTING_WHOLE says so;
     - +inf, where TAVISK_SETTING_INFINITE says so (nmix: pmix known);
     - NaN, where TAVISK_SETTING_NAN says so: it asks for the default,
       which is then what NaN means (conf_int: the library's band);
     - for TAVISK_SETTING_CHOICE, a code of its enumeration (lowest 0,
       highest the last code), which tavisk_setting_code gives by name.
   TAVISK_SETTING_REQUIRED: there is no default (default_value NaN), the
   caller must give it (pmix, nmix). */
#define TAVISK_SETTING_WHOLE 1
#define TAVISK_SETTING_LOW_OPEN 2
#define TAVISK_SETTING_HIGH_OPEN 4
#define TAVISK_SETTING_INFINITE 8
#define TAVISK_SETTING_NAN 16
#define TAVISK_SETTING_CHOICE 32
#define TAVISK_SETTING_REQUIRED 64

typedef struct tavisk_setting {
  double default_value; /* NaN where REQUIRED, or where NaN is the default */
  double lowest, highest;
  int32_t flags;       /* TAVISK_SETTING_* */
  int32_t enumeration; /* for a CHOICE, its TAVISK_ENUM_*; -1 otherwise */
} tavisk_setting;

/* The settings table (TAVISK_ENUM_ARGUMENT names each):
     setting     default  takes
     pmix        -        [0, 1]
     nmix        -        (0, DBL_MAX], not necessarily whole (an effective
                          number of trials), or +inf (pmix known)
     method      hazard   a choice of TAVISK_ENUM_METHOD
     stype       1        whole, [1, 2]: 1 Kaplan-Meier, 2 exp(-Nelson-Aalen)
     rows        time     a choice of TAVISK_ENUM_ROWS
     conf_type   log      a choice of TAVISK_ENUM_CONF_TYPE
     conf_int    NaN      (0, 1), or NaN: the library's band (its z and
                          level: tavisk_library_band)
     replicates  1000     whole, [2, 2147483647]
     seed        0        whole, [0, 2^64); 2^64 - 1 and all below it as
                          text: tavisk_seed_from_text
     level       0.95     (0, 1)
     min_boot    0.9      [0, 1]
     decimals    2        whole, [0, 17]
     threads     1        whole, [1, 256]
     pmix_range  -        whole, [1, 10001]: the values of a range
     min_count   0        whole, [0, 2147483647]: counts from 1 to
                          min_count - 1 shown as "<min_count" (0 and 1:
                          none); see tavisk_count_text
     count_round 1        whole, [1, 1000]: the other counts shown rounded
                          to a multiple of it (1: as they are)
     band        pointwise  a choice of TAVISK_ENUM_BAND
     band_from   NaN      [0, DBL_MAX], or NaN: not given
     band_to     NaN      [0, DBL_MAX] or +inf (to the curve's end), or NaN:
                          not given; with band simultaneous both must be
                          given, band_from <= band_to
     band_draws  1000     whole, [20, 1000000]
     small_risk  20       whole, [1, 2147483647]: the rows of a fit with
                          entries before each group's risk set reaches it
                          are marked (TAVISK_COLUMN_SMALL_RISK)
     strata      256      whole, [1, 256]: its highest is the most groups
                          that a fit of strata may have (the variance's
                          pair term costs K (K - 1)/2 products a row)
   The seed of a simultaneous band is the setting seed, its default that
   of the table; tavisk_options_set_seed sets any 64-bit seed exactly.

   tavisk_setting_info -- a setting's default, bounds and kind.
   @return  0, or BAD_VALUE for an argument that is not a setting.  Stable. */
TAVISK_ANALYSIS_API int tavisk_setting_info(int32_t setting, tavisk_setting *info,
                                            tavisk_problem *problem);

/* tavisk_setting_check -- whether value passes the setting's check.
   @return  0, or BAD_VALUE with the message the setting's calls give
            ("must lie in [0, 1], got 1.5"), its argument the setting.
            Stable. */
TAVISK_ANALYSIS_API int tavisk_setting_check(int32_t setting, double value,
                                             tavisk_problem *problem);

/* tavisk_setting_code -- the code of a choice by its name.
   @param name  the name, length bytes ("log-log").
   @param code  receives the code.
   @return      0, or BAD_VALUE: 'must be one of "log", "log-log", "plain",
                "logit", "arcsin", got "loglog"' (for two names: 'must be
                "hazard" or "curves", got ...'), or for a setting that is
                not a choice.  Stable. */
TAVISK_ANALYSIS_API int tavisk_setting_code(int32_t setting, const char *name, size_t length,
                                            int32_t *code, tavisk_problem *problem);

/* Counts safe to release.  A fit whose options set min_count or
   count_round shows every count of subjects with them, in every text and
   file the core makes of it: its summary's n, events and censored,
   tavisk_fit_csv's and tavisk_paper_csv's counts, and (given the options)
   tavisk_counts_csv_released's n.  The bindings show the counts of their
   tables and risk tables as tavisk_count_text writes them.  The estimates
   are not changed, and the numbers a fit reports (tavisk_fit_column,
   tavisk_fit_value) are the counts themselves.

   What this protects: no count from 1 to min_count - 1 is shown, and a
   count rounded to a multiple of count_round tells only its band.  What
   it does not: tables of overlapping subsets can be differenced (the
   counts of two cuts of follow-up, or of a data set with and without a
   few records, give the small count between them); the estimate itself,
   its steps and its standard errors, can give back the numbers at risk
   and the events (a Kaplan-Meier step of 1 - 1/n tells n); and rounded
   margins with their cells can narrow a suppressed cell.  Choose
   min_count a multiple of count_round, so that a rounded count never
   falls below it.  The release rules of the environment the data sit in
   decide; this is the tool, not the review. */

/* tavisk_count_text -- a count of subjects as released (a text, see
   "Arrays"): "<K" for a count from 1 to min_count - 1, K = min_count;
   otherwise the count rounded to the nearest multiple of count_round,
   halves up ("0" stays "0"); NaN is "NaN".
   @param count        a whole number >= 0, or NaN.
   @param min_count, count_round   the settings (see the table above).
   @return  0, or BAD_VALUE for a setting out of its bounds, or (argument
            COUNTS) a count that is not a whole number >= 0.  Stable. */
TAVISK_ANALYSIS_API int tavisk_count_text(double count, double min_count, double count_round,
                                          char *buffer, size_t size, size_t *length,
                                          tavisk_problem *problem);

/* tavisk_seed_from_text -- a seed written in decimal digits, from 0 to
   2^64 - 1 (18446744073709551615), with no sign, space or other byte.
   @return  0, or BAD_VALUE (argument SEED).  Stable. */
TAVISK_ANALYSIS_API int tavisk_seed_from_text(const char *text, size_t length, uint64_t *seed,
                                              tavisk_problem *problem);

/* tavisk_library_band -- the library's own band: its multiplier z =
   1.9600000381469727, the single-precision value of 1.96 (tavisk.h), and
   the level it has, 2 Phi(z) - 1 = 0.950004 (either may be NULL).  A fit
   with conf_int NaN has this z and this level.  Stable. */
TAVISK_ANALYSIS_API int tavisk_library_band(double *z, double *level, tavisk_problem *problem);

/* Options: the settings of a fit (pmix, nmix, method, stype, rows,
   conf_type, conf_int, threads, min_count, count_round, and for a
   simultaneous band band, band_from, band_to, band_draws and seed), each
   at its default until set; pmix and nmix have none and must be set.  The
   other settings may be set too and
   are kept, for the calls that read them.  Stable. */
typedef struct tavisk_options tavisk_options;

TAVISK_ANALYSIS_API int tavisk_options_new(tavisk_options **out, tavisk_problem *problem);
/* Sets a setting, checked as tavisk_setting_check checks it (a choice by
   its code); a refused value leaves the options as they were. */
TAVISK_ANALYSIS_API int tavisk_options_set(tavisk_options *options, int32_t setting, double value,
                                           tavisk_problem *problem);

/* tavisk_options_set_weights -- the weights of the groups of strata, in
   the groups' order (tavisk_weights_from_labels gives them from labels),
   in place of pmix.  Checked as there: each finite and >= 0, their sum
   within 1e-9 of 1 (argument PMIX).  A fit uses w_1 .. w_{K-1} as given
   and, for the first group, w_0 = 1 - (w_1 + ... + w_{K-1}) summed left
   to right, so that at K = 2 the weights are (1 - pmix, pmix) to the bit
   with pmix = w_1; the fit refuses weights whose count is not its K.
   count 0 clears them.  tavisk_options_get_weights gives them back (the
   count of them through *count; see "Arrays").  Provisional. */
TAVISK_ANALYSIS_API int tavisk_options_set_weights(tavisk_options *options, const double *weights,
                                                   int32_t count, tavisk_problem *problem);
TAVISK_ANALYSIS_API int tavisk_options_get_weights(const tavisk_options *options, double *out,
                                                   int32_t capacity, int32_t *count,
                                                   tavisk_problem *problem);
/* The value of a setting: as set, else its default; NaN for a required
   setting not set. */
TAVISK_ANALYSIS_API int tavisk_options_get(const tavisk_options *options, int32_t setting,
                                           double *value, tavisk_problem *problem);
/* The seed as a 64-bit number, which a double cannot hold above 2^53:
   tavisk_options_set_seed sets it exactly (tavisk_options_set(SEED) sets
   it from a whole double), tavisk_options_get_seed reads it.  Stable. */
TAVISK_ANALYSIS_API int tavisk_options_set_seed(tavisk_options *options, uint64_t seed,
                                                tavisk_problem *problem);
TAVISK_ANALYSIS_API int tavisk_options_get_seed(const tavisk_options *options, uint64_t *seed,
                                                tavisk_problem *problem);
/* Whether the options make a fit, as tavisk_fit_new checks them first:
   BAD_VALUE naming the first setting that a fit needs and the options do
   not give, "is required: the weight of sample 2 in the mixture, from 0
   to 1"; with band simultaneous, band_from and band_to ('is required
   with band = "simultaneous": the times from and to that the band
   holds over'), band_to not below band_from (argument BAND_TO: "must
   not end before it begins: from 3 to 2").  For a binding that checks its
   user's settings before it reads any data. */
TAVISK_ANALYSIS_API int tavisk_options_check(const tavisk_options *options,
                                             tavisk_problem *problem);
TAVISK_ANALYSIS_API void tavisk_options_free(tavisk_options *options);

/* ------------------------------------------------------------ samples */

/* The two samples of an analysis, as counts per distinct time: at each
   distinct time of either sample, in ascending order, each sample's
   events and censorings there.  This is all that an analysis uses of the
   records: the library's tables and grid follow from it (how: see
   tavisk_fit_new), and so does every query. */
typedef struct tavisk_samples tavisk_samples;

/* How a status is coded.  NUMBERS reads 0/1 or 1/2 from the values, as R's
   Surv does; ZERO_ONE and ONE_TWO are a caller's explicit choice, for a
   file that the values alone cannot tell (a 1/2 file whose statuses are all
   1 is everyone censored, not everyone dead). */
#define TAVISK_STATUS_NUMBERS 0  /* 0/1 (1 = event), or 1/2 (1 = censored, 2 = event) */
#define TAVISK_STATUS_LOGICAL 1  /* false/true as 0/1 (true = event) */
#define TAVISK_STATUS_ZERO_ONE 2 /* 0/1 (1 = event), whatever the values */
#define TAVISK_STATUS_ONE_TWO 3  /* 1/2 (1 = censored, 2 = event), whatever the values */

/* tavisk_samples_from_records -- the two samples of n records.

   @param time    n doubles: each subject's time of follow-up, >= 0.  +inf
                  is a time; -0 is taken as +0.
   @param status  n doubles: the status, coded as `coding` says.  With
                  TAVISK_STATUS_NUMBERS a status whose largest value is 2
                  is read as 1/2 (1 = censored, 2 = event), as R's Surv
                  reads it; otherwise as 0/1 (1 = event).  ZERO_ONE and
                  ONE_TWO read every status in that coding.  Every value
                  must be one of the two codes of its coding.
   @param sample2 n bytes: non-zero for a subject of sample 2, zero for
                  sample 1.
   @param weights n doubles, or NULL for one subject per record: each
                  record's frequency weight, the number of subjects it
                  stands for (see "Weights" below).
   @param n       the number of records, >= 0.
   @param threads the most threads to run on (see "Threads").
   @param out     receives the samples.
   @return        0, or a problem:
                  - WEIGHTS: a NaN weight ("is missing"), one that is not a
                    whole number >= 0 (negative, fractional, infinite);
                  - TIME: a NaN time ("is missing"), a negative time;
                  - STATUS: a value outside the coding, a NaN status;
                  - GROUP: a sample without subjects;
                  - TOO_LARGE: a sample of more than 2^31 - 1 subjects
                    (with weights, argument WEIGHTS and the record whose
                    weight takes its sample past that).
                  The problem names the first record at fault.

   Weights.  A record of weight w stands for w subjects with its time,
   status and sample: the samples are those of the records repeated, each
   as many times as its weight, so a fit of them has the bits of the fit of
   the repeated records.  These are frequency weights; case weights (a
   survey's, or inverse-probability weights) are not, and their variance
   would need another form.  Every weight must be a whole number >= 0.  A
   record of weight 0 stands for no subject: its time and status are
   checked for NaN as every record's are, and it is then left out, as a
   record repeated no times is (it makes no time, no label and no coding).

   Equal times are those that == calls equal.  The cost is linear in n
   (a radix sort of each sample's event and censoring times), with weights
   n log n.  Stable. */
TAVISK_ANALYSIS_API int tavisk_samples_from_records(const double *time, const double *status,
                                                    const uint8_t *sample2, const double *weights,
                                                    int64_t n, int32_t coding, int32_t threads,
                                                    tavisk_samples **out, tavisk_problem *problem);

/* tavisk_samples_from_labels -- the two samples of n records that carry
   their group's label: which label is sample 1 and which sample 2.

   @param label     n int32s: each record's label, an index into labels.
   @param weights   n doubles, or NULL: the records' frequency weights, as
                    for tavisk_samples_from_records (a label whose records
                    all have weight 0 is one that no record has).
   @param labels    label_count labels, in the binding's order (a factor's
                    levels, a Categorical's categories, or the labels
                    sorted as the binding's language sorts its values),
                    as text.
   @param reference the label of sample 1, or NULL.
   @param weighted  the label that a pmix is given for, which is sample 2,
                    or NULL.
   @param samples_labels  receives the indices of the labels of sample 1
                    and sample 2 (may be NULL).
   The others as for tavisk_samples_from_records.

   The rule.  The records' labels must be exactly two of the labels
   (labels no record has are passed over).  Sample 1 is the first of the
   two in the order given, sample 2 the other; reference, when given,
   names sample 1, and weighted, when given, names sample 2, whatever the
   order.  A reference or weighted label is matched by its bytes.

   @return  0, or a problem (argument GROUP unless said):
            - "must have exactly two distinct labels, got 3: 'a', 'b',
              'c'" (at most five shown, then ", ...");
            - a record whose label is not an index into labels (its
              record);
            - REFERENCE: "reference = 'x' is not one of the two groups 'a'
              and 'b'";
            - PMIX: "is given for 'x', which is not one of the two groups
              'a' and 'b'", or "is given for 'a', which reference = 'a'
              makes sample 1";
            - those of tavisk_samples_from_records.
   Labels in messages are quoted and escaped (see "Names").  Stable. */
TAVISK_ANALYSIS_API int tavisk_samples_from_labels(
    const double *time, const double *status, const int32_t *label, const double *weights,
    int64_t n, int32_t coding, const tavisk_bytes *labels, int32_t label_count,
    const tavisk_bytes *reference, const tavisk_bytes *weighted, int32_t threads,
    tavisk_samples **out, int32_t samples_labels[2], tavisk_problem *problem);

/* tavisk_samples_from_counts -- the samples again, from their counts.

   @param time      m doubles, strictly ascending, >= 0: the distinct times.
   @param events1, censored1, events2, censored2
                    m doubles each: whole numbers from 0 to 2^31 - 1, the
                    events and censorings of each sample at each time;
                    every time has at least one subject.
   @return          0, or a problem (argument COUNTS) naming the first row
                    at fault; TOO_LARGE for a sample of more than 2^31 - 1
                    subjects in all.

   For the bootstrap's workers, and for a fit that a binding saved and
   reads again: a fit of these samples has the bits of the fit of the
   records they came from.  Stable. */
TAVISK_ANALYSIS_API int tavisk_samples_from_counts(const double *time, const double *events1,
                                                   const double *censored1, const double *events2,
                                                   const double *censored2, int64_t m,
                                                   tavisk_samples **out, tavisk_problem *problem);

TAVISK_ANALYSIS_API void tavisk_samples_free(tavisk_samples *samples);

/* The columns of the counts, one row per distinct time. */
#define TAVISK_COUNT_TIME 0
#define TAVISK_COUNT_N_RISK1 1   /* sample 1's subjects with a time >= this time */
#define TAVISK_COUNT_N_EVENT1 2  /* sample 1's events at this time */
#define TAVISK_COUNT_N_CENSOR1 3 /* sample 1's censorings at this time */
#define TAVISK_COUNT_N_RISK2 4
#define TAVISK_COUNT_N_EVENT2 5
#define TAVISK_COUNT_N_CENSOR2 6
#define TAVISK_COUNT_COLUMNS 7

/* The number of distinct times.  Stable. */
TAVISK_ANALYSIS_API int tavisk_samples_times(const tavisk_samples *samples, int64_t *times,
                                             tavisk_problem *problem);
/* Column `column` (TAVISK_COUNT_*) of the counts: *length, the number of
   distinct times, doubles (see "Arrays").  Stable. */
TAVISK_ANALYSIS_API int tavisk_samples_column(const tavisk_samples *samples, int32_t column,
                                              double *out, int64_t capacity, int64_t *length,
                                              tavisk_problem *problem);

#define TAVISK_TOTAL_SUBJECTS 0
#define TAVISK_TOTAL_EVENTS 1
#define TAVISK_TOTAL_CENSORED 2

/* Subjects, events or censorings (TAVISK_TOTAL_*) of sample 1 or 2.
   Stable. */
TAVISK_ANALYSIS_API int tavisk_samples_total(const tavisk_samples *samples, int32_t sample,
                                             int32_t what, double *total, tavisk_problem *problem);

/* tavisk_samples_tables -- the library's inputs of the samples, as
   tavisk_fit_new builds them (see there), column by column as estimator_
   takes them: tab1 gets 2*n1 doubles, tab2 2*n2 and grid 2*ngrid, with
   n1 and n2 the samples' subjects and ngrid the events of both
   (tavisk_samples_total).  Stable. */
TAVISK_ANALYSIS_API int tavisk_samples_tables(const tavisk_samples *samples, double *tab1,
                                              double *tab2, double *grid, tavisk_problem *problem);

/* ------------------------------------------------------------ strata

   Strata are K groups (1 <= K <= the highest of the setting strata),
   indexed 0 .. K-1 in the order of their labels as given, whose records
   may have entries (delayed entry: a subject is under observation from
   its entry to its exit).  They are a tavisk_samples too; today's two
   samples are the case K = 2 without entries, and every call that takes
   samples takes them, except those that are two-sample only (the hazard
   method, the check of the weights, ranges of pmix, tavisk_fit_contrast,
   the bootstrap, tavisk_samples_column, _total and _tables), which refuse
   strata of K != 2 or with entries with one line (BAD_VALUE, argument
   GROUP or ENTRY).

   The counts.  On one time axis, every distinct exit time and every
   distinct entry time of any group, per group g and time t_j: d (exits
   with status event), c (exits censored) and e (entries at t_j).  The
   number at risk counts entry < t_j <= exit, in whole numbers:
       Y[g][j] = sum over i >= j of (d + c)[g][i]  -  sum over i >= j of e[g][i],
   so that a subject entering at t_j is not at risk at t_j.  Without
   entries Y is the right-censored one, exit >= t_j.  Memory: a few
   doubles per group and time, never per record. */

/* tavisk_strata_from_records -- the strata of n records.

   @param entry   n doubles, each record's entry time (finite, >= 0, below
                  its exit), or NULL for right-censored records.
   @param exit    n doubles, as the time of tavisk_samples_from_records.
   @param status  n doubles, coded as `coding` says (as there).
   @param group   n int32s: each record's group, an index into labels.
   @param weight  n doubles, each record's frequency weight (a whole number
                  >= 0; a record of weight 0 is counted nowhere), or NULL:
                  each record is one subject.
   @param id      n doubles, each record's subject, or NULL: each record is
                  a subject.  Two records of one id are refused (one
                  interval (entry, exit] per subject).
   @param labels  label_count labels, the groups in their order; every
                  group has at least one subject (a label that no record
                  has is refused: drop it, as R's droplevels does).
   @return  0, or a problem naming the first record at fault:
            - ENTRY: "entry is missing" (the drop hint), "entry must be >=
              0, got -1", "entry must be finite, got inf";
            - TIME: as tavisk_samples_from_records, and "exit must be after
              entry, got entry 70 and exit 70";
            - STATUS: as there;
            - WEIGHTS: "must be a whole number of 0 or more, got 0.5";
            - ID: "id 17 has a second record here (its first is record
              12); give one interval (entry, exit] per subject";
            - GROUP: a record's group not an index into labels; "has no
              subjects in the group 'old'"; "has 300 groups, more than
              the 256 a fit may have";
            - TOO_LARGE: a group of more than 2^31 - 1 subjects.
   The cost is O(n log n).  Provisional. */
TAVISK_ANALYSIS_API int tavisk_strata_from_records(
    const double *entry, const double *exit, const double *status, const int32_t *group,
    const double *weight, const double *id, int64_t n, int32_t coding, const tavisk_bytes *labels,
    int32_t label_count, int32_t threads, tavisk_samples **out, tavisk_problem *problem);

/* tavisk_strata_from_counts -- strata again from their counts by time and
   group (the marginal form: a saved fit, a bootstrap's worker, a counts
   table reduced by time).

   @param time, group, events, censored, entered
                  m rows: a time >= 0, its group (0 .. groups - 1), and the
                  group's events, censorings and entries at that time (whole
                  numbers from 0 to 2^31 - 1; entered NULL: no entries).  Rows
                  may come in any order; rows of one time and group add up.
   @param groups  K, from 1 to 256; the groups are labelled "1" .. "K".
   @return  0, or a problem (argument COUNTS, naming the row where one is at
            fault): a time or count out of range, a group outside K, a group
            without subjects, or entries that do not leave after they enter
            ("group 2 has 3 entries at or after 5 and only 2 exits after it:
            each subject's exit must be after its entry").
   A fit of these strata has the bits of the fit of the records they came
   from (with the groups' labels as numbers).  Their bootstrap is refused
   as every strata's is.  Provisional. */
TAVISK_ANALYSIS_API int tavisk_strata_from_counts(const double *time, const int32_t *group,
                                                  const double *events, const double *censored,
                                                  const double *entered, int64_t m, int32_t groups,
                                                  tavisk_samples **out, tavisk_problem *problem);

/* The number of groups K of samples (2 for today's two samples).
   Provisional. */
TAVISK_ANALYSIS_API int tavisk_samples_groups(const tavisk_samples *samples, int32_t *groups,
                                              tavisk_problem *problem);
/* Group g's label (valid as long as the samples; "1" and "2" for two
   samples made without labels).  Provisional. */
TAVISK_ANALYSIS_API int tavisk_samples_group_label(const tavisk_samples *samples, int32_t g,
                                                   tavisk_bytes *label, tavisk_problem *problem);
/* Whether the records had entries (1) or not (0).  Provisional. */
TAVISK_ANALYSIS_API int tavisk_samples_has_entries(const tavisk_samples *samples, int32_t *yes,
                                                   tavisk_problem *problem);

/* The columns of a group, of its counts (one row per distinct time of
   the axis) and of a fit (one row per row of the fit's table). */
#define TAVISK_GROUP_COLUMN_TIME 0
#define TAVISK_GROUP_COLUMN_N_RISK 1   /* Y, at risk at this time */
#define TAVISK_GROUP_COLUMN_N_EVENT 2  /* events at this time */
#define TAVISK_GROUP_COLUMN_N_CENSOR 3 /* censorings at this time */
#define TAVISK_GROUP_COLUMN_N_ENTER 4  /* entries at this time */
#define TAVISK_GROUP_COLUMN_SURV 5     /* a fit's: the group's own curve */
#define TAVISK_GROUP_COLUMN_STD_ERR 6  /* a fit's: its standard error */

/* Column `column` (TAVISK_GROUP_COLUMN_TIME .. N_ENTER) of group g's
   counts: *length, the number of distinct times, doubles (see "Arrays").
   Provisional. */
TAVISK_ANALYSIS_API int tavisk_samples_group_column(const tavisk_samples *samples, int32_t g,
                                                    int32_t column, double *out, int64_t capacity,
                                                    int64_t *length, tavisk_problem *problem);

/* tavisk_weights_from_labels -- the groups' weights, given by label.

   @param names    count labels, each naming a group of the samples.
   @param values   count weights.
   @param weights  receives K doubles, the weights in the groups' order.
   The rule: every group has a weight and every weight names a group,
   once; each weight is finite and >= 0; their sum, taken in the groups'
   order, is within 1e-9 of 1.  Groups of weight 0 take no part in the
   estimate.  @return 0, or BAD_VALUE (argument PMIX): "has no weight for
   the group 'old' of the data; give one weight per group: young,
   middle, old", "gives a weight for 'elderly', which is not a group of
   the data (young, middle, old)", "gives two weights for 'old'",
   "weights must sum to 1 (within 1e-9), got 0.99 (young 0.2 + middle
   0.29 + old 0.5)", "weight of 'old' must be 0 or more, got -0.1",
   "weight of 'old' must be a number, got nan" (groups listed at most 20,
   then "and N more").  A binding prefixes its argument's name.
   Provisional. */
TAVISK_ANALYSIS_API int tavisk_weights_from_labels(const tavisk_samples *samples,
                                                   const tavisk_bytes *names, const double *values,
                                                   int32_t count, double *weights,
                                                   tavisk_problem *problem);

/* ------------------------------------------------------------ the fit */

typedef struct tavisk_fit tavisk_fit;

#define TAVISK_METHOD_HAZARD 0  /* the library's estimate: exp(-H), at-risk weights */
#define TAVISK_METHOD_CURVES 1  /* (1 - pmix) S1 + pmix S2 of the samples' own curves */
#define TAVISK_METHOD_GROUPED 2 /* the same of the samples' life tables: times as intervals */

#define TAVISK_BAND_POINTWISE 0    /* limits that hold at each time */
#define TAVISK_BAND_SIMULTANEOUS 1 /* limits that hold over a range of times at once */

#define TAVISK_ROWS_TIME 0  /* one row per distinct event time */
#define TAVISK_ROWS_EVENT 1 /* one row per event: the library's grid */

#define TAVISK_CONF_LOG 0 /* exp(log S +- z se): the library's own at its level */
#define TAVISK_CONF_LOG_LOG 1
#define TAVISK_CONF_PLAIN 2
#define TAVISK_CONF_LOGIT 3
#define TAVISK_CONF_ARCSIN 4

/* tavisk_fit_new -- the mixture curve of two samples.

   @param samples    the two samples; the fit keeps its own reference, so
                     they may be freed at once.
   @param options    the settings (see tavisk_options): read, not kept.
                       pmix       the weight of sample 2 in the mixture.
                       nmix       the number of trials behind pmix, or +inf
                                  when pmix is known, without sampling
                                  error; any number > 0, an effective
                                  number of trials need not be whole.
                       method     TAVISK_METHOD_*.
                       stype      for TAVISK_METHOD_CURVES: 1, each
                                  sample's Kaplan-Meier curve; 2,
                                  exp(-Nelson-Aalen).  Ignored for the
                                  hazard method, which is exp(-H) by its
                                  definition, and for the grouped one.
                       rows       TAVISK_ROWS_*.
                       conf_type  TAVISK_CONF_*.
                       conf_int   the level of the band, or NaN for the
                                  library's own multiplier.
                       threads    see "Threads".
                       band, band_from, band_to, band_draws, seed
                                  the band: see "The simultaneous band".
   @param out        receives the fit.
   @return           0, or a problem naming the argument: pmix or nmix not
                     set ("is required: ..."), TOO_LARGE for samples whose
                     fit needs more than this machine's memory.

   The library's inputs.  From the samples' counts: tab1 has one row per
   subject of sample 1 in ascending time, each with the number of sample
   1's subjects whose time is at least that time (tied times all carry
   the count of their first row), and n1 rows; tab2 likewise.  The grid
   has one row per event in ascending time; at a time, sample 1's events
   come first, with share 0, then sample 2's, with share 1.

   The curves method.  The estimate is (1 - pmix) S1 + pmix S2, where Sk
   is sample k's own curve: with stype 1 its Kaplan-Meier curve, the
   running product, in time order, of Sk = Sk * (1 - d/n) over the
   distinct times at which it has d events among n at risk; with stype 2
   Sk = exp(-Hk), Hk the running sum of d/n.  Sk's variance Vk is Sk*Sk
   times the running sum of d/(n*(n - d)) (Greenwood's) for stype 1, or
   of d/(n*n) for stype 2, and 0 where Sk = 0.  With q = 1 - pmix:
       var = ((q*q)*V1 + (pmix*pmix)*V2) + ((S1 - S2)*(S1 - S2))*((pmix*q)/nmix)
   (the last term +0 when pmix is known), std.err = sqrt(var), cumhaz =
   0 - log(surv) (+0 where surv = 1) and std.cumhaz = std.err/surv.  Its rows, where it is
   defined and its bands follow the same rules as the hazard method's;
   with TAVISK_ROWS_EVENT each event's row holds the values after all the
   events of its time.

   The grouped method.  Times recorded in whole units are intervals: the
   events of a time fell somewhere in it, and its censorings, on average,
   half-way.  Each sample's curve is then its actuarial life table: the
   curves method with stype 1 on the effective numbers at risk n' = n -
   0.5*c, c the sample's censorings at the time, in place of n (Sk = Sk *
   (1 - d/n'), and Greenwood's sum of d/(n'*(n' - d))), with the same
   mixture, variance, rows and bands.  Where no time has both events and
   censorings of one sample it is the curves method with stype 1, bit for
   bit.

   The hazard method with an nmix that is not whole, or above 2147483647:
   the library takes a count of trials, so the estimate is the library's
   with pmix known, and its variance of the cumulative hazard
   sehaz^2 + ((1 - pmix)*(pmix*(dpi*dpi)))/nmix, sehaz the library's
   standard error with pmix known and dpi the library's running derivative
   of the cumulative hazard in pmix (tavisk.h), both at the row.  A whole
   nmix up to 2147483647 is the library's own count: its bits.

   The rows.  With TAVISK_ROWS_TIME, a row per distinct event time, with
   the library's values at the last grid row of that time; with
   TAVISK_ROWS_EVENT, every grid row.  Each row carries the counts of its
   time: both samples' numbers at risk, and for TAVISK_ROWS_TIME their
   events and censorings at that time (for TAVISK_ROWS_EVENT, the row's
   own event and no censorings).

   The rows where the curve is defined.  A sample of non-zero weight (1
   when pmix < 1, 2 when pmix > 0) whose last time has a censoring has a
   curve that is unknown past that time: the mixture is undefined past the
   earliest such time.  A sample whose last subjects all had events has a
   curve of zero after them, and the mixture goes on with the other
   sample alone.  Past the last time of every sample of non-zero weight
   nothing is known either.  So the curve is defined from 0 up to and
   including TAVISK_VALUE_DEFINED_TO, and rows past it are left out
   (TAVISK_VALUE_ROWS_LEFT_OUT counts them).  Should the estimate be NaN
   at a row before that (it is not, for samples of at least one subject
   each), the curve is defined only before that row's time: DEFINED_TO is
   then the largest double below it, and that row and all later ones are
   left out.

   The band.  With pmix known, conf_int NaN and conf_type TAVISK_CONF_LOG,
   the hazard method's limits are the library's own lower and upper.
   Otherwise the limits are derived from surv and std.cumhaz (the standard
   error of the cumulative hazard) with z = the normal quantile at (1 +
   conf_int)/2, as R's survfit derives them for each conf.type (z the
   library's for conf_int NaN).  The upper limit is capped at 1;
   TAVISK_COLUMN_UPPER_UNCAPPED keeps it as it was.

   pmix from nmix trials: the limits.  std.err takes pmix's share of the
   variance as the binomial pmix*(1 - pmix)/nmix (Wald's), which at nmix =
   20 and 1,000 per sample gives bands that cover 91 to 94% at the median
   and 75th percentile.  The limits take it from each side of pmix's Wilson
   (score) interval instead, and cover 94 to 96% at the quartiles at 100
   and 1,000 per sample (docs/study.md, Table 13).  With z the band's multiplier and q = 1 -
   pmix:
       z2n    = (z*z)/nmix
       centre = (pmix + z2n/2)/(1 + z2n)
       half   = (z/(1 + z2n))*sqrt((pmix*q)/nmix + z2n/(4*nmix))
       below  = (pmix - (centre - half))/z,  above = ((centre + half) - pmix)/z
   With D = dS/dpmix at the row (S2 - S1 for the curves and grouped
   methods, -surv*dpi for the hazard method) and W = D*D*((pmix*q)/nmix),
   the share of Wald's term in var = std.err^2, the upper limit takes the
   side of pmix in which S rises (above where D > 0, else below), the lower
   limit the other:
       se_up   = sqrt(max(0, var - W) + D*D*(s_up*s_up))/surv
       se_down = sqrt(max(0, var - W) + D*D*(s_down*s_down))/surv
   and each limit is that of the conf_type with its standard error in
   place of std.cumhaz (the log band's lower limit exp(log(surv) -
   z*se_down)).  At pmix 0 or 1 Wald's term is 0 and Wilson's is not.
   With pmix known, below = above = 0 and the limits are those above.

   The simultaneous band.  With band TAVISK_BAND_SIMULTANEOUS the limits
   hold over [band_from, band_to] at once, with the fit's level: the band
   of the fit's conf_type with a critical value c in place of z, from
   std.cumhaz (Wald's term of pmix), NaN outside the range (a simultaneous
   band means nothing there): every row is NaN but the row in force at
   band_from and those with band_from < t <= band_to.  c is simulated from
   multipliers of each sample's increments and a draw for pmix, M =
   band_draws times from the counter-based streams of the seed:
     - the normals: normal i of stream `purpose` of draw m is the
       Philox4x32-10 block at the counter (i, purpose, m mod 2^32, m div
       2^32) under the key (seed mod 2^32, seed div 2^32) (the
       bootstrap's generator), its words w0..w3 giving u1 = unit(w0, w1)
       and u2 = unit(w2, w3) (the bootstrap's unit()) and G =
       sqrt(-2*log_of(u1))*cos(2*pi*u2), log_of that of "The binomial
       draw" below and the cosine in basic operations (its text in
       analysis/band.cpp), so that every platform draws the same normals;
     - the curves and grouped methods: per sample k over its distinct
       event times, W_k = W_k + G*sqrt(d/(n*(n - d))) (0 where n = d; n'
       for the grouped method), G normal i of purpose 3 (sample 1) or 4
       (sample 2), i the event time's index among the sample's from 0;
       then Z = ((-(q*S1)*W1) - (pmix*S2)*W2) + (S2 - S1)*sqrt((pmix*q)/nmix)*G0
       (the last term with nmix finite), G0 normal 0 of purpose 5, and its
       standard deviation is std.err;
     - the hazard method: each grid row j's increment inc = inc1 + inc2
       gets G_j*inc, G_j normal j of purpose 3; each subject's accumulator
       a gets G*(a - mean)/n_k, G normal i of purpose 6 (sample 1) or 7
       (sample 2), i its place in tavisk_bootstrap_draw's order of the
       sample's subjects (time order, censorings before events) and mean
       the accumulator's mean over the sample; and pmix
       dpi*sqrt((pmix*q)/nmix)*G0 (nmix finite).  Z is their sum, and its
       standard deviation the square root of the sum of their variances
       (the library's variance less its cross terms, which such a process
       does not carry).  The d events of a sample at a time share inc, and
       its m subjects at a time their a, so only the sum of their normals
       counts: for d (m) above 16 it is drawn as one normal, the first
       one's, times sqrt(d) (sqrt(m)), which has the same distribution;
     - T_m = the largest |Z|/sd over the rows of the range whose sd > 0,
       and c the ceil(level*M)-th smallest T_m, level the fit's (NaN where
       no row has sd > 0).
   The cost is M times at most 16 normals per distinct time of each
   sample and the rows, not the subjects.
   Quantiles take their limits from the pointwise band whatever the band.
   TAVISK_VALUE_BAND_CRITICAL is c (z for a pointwise band).

   Thin samples.  Column TAVISK_COLUMN_THIN is 1 at a row where a sample of
   non-zero weight has fewer than TAVISK_THIN_EVENTS events at or before
   its time, else 0.  Its share of the variance then rests on too few
   events (none: its curve is 1 there, with variance 0), and the bands
   covered 0 to 87% in the study where that was so, against 93 to 100%
   elsewhere (docs/study.md, Table 10); no method or band corrects it.
   TAVISK_VALUE_THIN_UNTIL is the time of the first row that is not thin
   (+inf when every row is; NaN for a table without rows); rows before it
   are thin.

   Tied times.  Two statistics, in standard errors of the fit, over the
   rows of each distinct event time whose std.err > 0 (0 where none):
     TIES_FORM (hazard method; NaN otherwise): the largest |P_events -
       P_times|/std.err, P_events the running product of (1 - inc) over the
       grid rows up to the last of the row's time, inc = inc1 + inc2, and
       P_times that over the distinct times of (1 - dH), dH the sum of the
       increments of a time: they differ only where events share a time,
       by about the sum of d(d - 1)/(2n^2), the share of the exp(-H) form's
       bias that ties make and that does not shrink with n;
     TIES_AT_RISK (every method; NaN for the grouped one): the largest
       |K - L|/se_K, K the curves method's estimate with stype 1 and pmix
       known, L the grouped method's with pmix known and se_K the curves
       method's standard error with pmix known: what counting a time's
       censorings at risk for all of it does, 0 unless censorings share a
       time with events.
   Each with the time of its largest (TIES_FORM_TIME, TIES_AT_RISK_TIME,
   NaN where it is 0 or NaN).  The fit warns (TAVISK_NOTE_TIES) where
   either is above TAVISK_TIES_THRESHOLD, the hazard method on both and the
   curves method on TIES_AT_RISK: a bias of 0.3 standard errors costs a
   95% band about one point of coverage (P(|Z + 0.3| < 1.96) = 0.940).
   The grouped method never warns.

   The cost: linear in the subjects, with the library's variance formed
   only on the rows kept.  Stable. */
TAVISK_ANALYSIS_API int tavisk_fit_new(const tavisk_samples *samples, const tavisk_options *options,
                                       tavisk_fit **out, tavisk_problem *problem);

TAVISK_ANALYSIS_API void tavisk_fit_free(tavisk_fit *fit);

/* The samples of a fit (the fit's own reference: do not free it).
   Stable. */
TAVISK_ANALYSIS_API int tavisk_fit_samples(const tavisk_fit *fit, const tavisk_samples **samples,
                                           tavisk_problem *problem);

/* The columns of a fit's table and of tavisk_fit_at. */
#define TAVISK_COLUMN_TIME 0
#define TAVISK_COLUMN_N_RISK1 1
#define TAVISK_COLUMN_N_EVENT1 2
#define TAVISK_COLUMN_N_CENSOR1 3
#define TAVISK_COLUMN_N_RISK2 4
#define TAVISK_COLUMN_N_EVENT2 5
#define TAVISK_COLUMN_N_CENSOR2 6
#define TAVISK_COLUMN_SURV 7        /* the estimate */
#define TAVISK_COLUMN_STD_ERR 8     /* its standard error */
#define TAVISK_COLUMN_LOWER 9       /* lower limit */
#define TAVISK_COLUMN_UPPER 10      /* upper limit, capped at 1 */
#define TAVISK_COLUMN_CUMHAZ 11     /* the cumulative hazard H, surv = exp(-H) */
#define TAVISK_COLUMN_STD_CUMHAZ 12 /* its standard error; std.err = std.cumhaz * surv */
#define TAVISK_COLUMN_UPPER_UNCAPPED 13
#define TAVISK_COLUMN_THIN 14       /* 1 where a sample of weight has too few events yet */
#define TAVISK_COLUMN_SMALL_RISK 15 /* 1 before a group's risk set has filled: see "Strata" */
#define TAVISK_COLUMNS 16

/* The thin-sample mark's events, and the tie warning's threshold. */
#define TAVISK_THIN_EVENTS 3
#define TAVISK_TIES_THRESHOLD 0.3

/* The number of rows of the table.  Stable. */
TAVISK_ANALYSIS_API int tavisk_fit_rows(const tavisk_fit *fit, int64_t *rows,
                                        tavisk_problem *problem);
/* One column (TAVISK_COLUMN_*) of the table: *length, the number of rows,
   doubles (see "Arrays").  Stable. */
TAVISK_ANALYSIS_API int tavisk_fit_column(const tavisk_fit *fit, int32_t column, double *out,
                                          int64_t capacity, int64_t *length,
                                          tavisk_problem *problem);

/* The fit's numbers. */
#define TAVISK_VALUE_PMIX 0
#define TAVISK_VALUE_NMIX 1     /* +inf: pmix known */
#define TAVISK_VALUE_CONF_INT 2 /* the band's level, 2 Phi(z) - 1 for the library's */
#define TAVISK_VALUE_Z 3        /* the band's multiplier */
#define TAVISK_VALUE_N1 4
#define TAVISK_VALUE_N2 5
#define TAVISK_VALUE_EVENTS1 6
#define TAVISK_VALUE_EVENTS2 7
#define TAVISK_VALUE_CENSORED1 8
#define TAVISK_VALUE_CENSORED2 9
#define TAVISK_VALUE_MEDIAN 10 /* by quantile.survfit's rule; NaN if not reached */
#define TAVISK_VALUE_MEDIAN_LOWER 11
#define TAVISK_VALUE_MEDIAN_UPPER 12
#define TAVISK_VALUE_DEFINED_TO 13 /* the curve is defined on [0, this]; see tavisk_fit_new */
#define TAVISK_VALUE_ROWS_LEFT_OUT 14
#define TAVISK_VALUE_FOLLOW_UP_END 15   /* the last time of the samples of non-zero weight */
#define TAVISK_VALUE_CHECK_STATISTIC 16 /* the check of the weights: see below */
#define TAVISK_VALUE_CHECK_P_VALUE 17
#define TAVISK_VALUE_CHECK_TIMES 18
#define TAVISK_VALUE_UNDEFINED_SAMPLE 19 /* 1 or 2: whose end makes the curve undefined; 0 */
#define TAVISK_VALUE_METHOD 20
#define TAVISK_VALUE_STYPE 21
#define TAVISK_VALUE_ROWS 22
#define TAVISK_VALUE_CONF_TYPE 23
#define TAVISK_VALUE_LIBRARY_BAND 24 /* 1 when the limits are the library's own */
#define TAVISK_VALUE_CHECK_TIME 25
#define TAVISK_VALUE_CHECK_DIFFERENCE 26
#define TAVISK_VALUE_CHECK_SURV_DIFFERENCE 27
#define TAVISK_VALUE_DRAWN_END 28  /* where a figure ends the curve: see below */
#define TAVISK_VALUE_CHECK_HARM 29 /* |bias| over the band's half-width: see below */
#define TAVISK_VALUE_TIES_FORM 30  /* see "Tied times" in tavisk_fit_new */
#define TAVISK_VALUE_TIES_FORM_TIME 31
#define TAVISK_VALUE_TIES_AT_RISK 32
#define TAVISK_VALUE_TIES_AT_RISK_TIME 33
#define TAVISK_VALUE_THIN_UNTIL 34 /* see "Thin samples" in tavisk_fit_new */
#define TAVISK_VALUE_BAND 35       /* TAVISK_BAND_* */
#define TAVISK_VALUE_BAND_FROM 36  /* a simultaneous band's range; NaN for a pointwise one */
#define TAVISK_VALUE_BAND_TO 37
#define TAVISK_VALUE_BAND_CRITICAL 38    /* c, or z for a pointwise band */
#define TAVISK_VALUE_BAND_DRAWS 39       /* M; 0 for a pointwise band */
#define TAVISK_VALUE_STRATA 40           /* K, the groups of the samples */
#define TAVISK_VALUE_ENTRIES 41          /* 1 when the records have entries (delayed entry) */
#define TAVISK_VALUE_METHOD_DEFAULTED 42 /* 1 when the data chose the method */
#define TAVISK_VALUE_SMALL_RISK_UNTIL 43 /* rows before it are marked; NaN: none */
#define TAVISK_VALUES 44

/* The end of a drawn curve.  A figure draws the curve from (0, 1) and
   holds its last value up to DRAWN_END: DEFINED_TO where that is finite;
   otherwise (a sample of weight ends with a time of +inf) the largest
   finite time among the table's rows and the censorings of the samples of
   non-zero weight, or 0 when there is none.  Every binding ends its
   figures there, the step lines of a bootstrap's limits too. */

/* The check of the weights.  The library's estimate weights each sample's
   hazard at t by its share at risk; the mixture (1 - pmix) S1 + pmix S2
   weights it by (1 - pmix) S1(t-) against pmix S2(t-).  The two agree in
   expectation when both samples are censored alike, and where they do not
   the estimate is biased.  The check compares them over the defined rows:
   with the samples' own curves K1, K2 (Kaplan-Meier's, where a time with
   both events and censorings of a sample is taken as an interval of
   constant hazards) and their censoring hazards, the difference between
   the estimate's cumulative hazard and the one weighted by the curves is,
   to first order,
       T(t) = sum over censoring times u < t of B(u, t) x(u),
   x(u) sample 2's censoring hazard at u less sample 1's, and B(u, t) the
   sum over event times u < s <= t of w(1 - w)(dh1 - dh2)(s), w sample 1's
   weight by the curves.  Given the censorings at each time and who is at
   risk, equal censoring makes each time's split of its censorings between
   the samples hypergeometric, which gives T's variance.

   T is taken at up to 8 event times (TAVISK_VALUE_CHECK_TIMES), spread
   evenly over those at which each sample has 5 or more at risk after 10 or
   more censorings in all.  STATISTIC is the largest |T/se|; DIFFERENCE is
   that T/se, with its sign, at TIME; SURV_DIFFERENCE is the estimate's
   survival there less that of the hazard weighted by the curves.  The
   P_VALUE is the share of 20000 draws of the hypergeometric splits whose
   statistic is at least STATISTIC, plus one, over 20001 (a Monte Carlo
   test of the splits); where that would take more than 4e6 draws of
   single censorings, the draws are of normals with T's correlations.  The
   draws come from a fixed stream, so a fit gives the same p-value every
   time.  Where no test is made, all five are NaN and CHECK_TIMES is 0:
   pmix 0 or 1 (nothing is mixed), no such time, or T with no variance.
   The check is made whatever the method, and says whether the hazard
   method's weights can be trusted on these data.  It does not see bias
   from censoring that depends on the subject's own risk, which no
   comparison of the samples can see.

   The harm.  A difference can be significant and still small beside the
   band.  CHECK_HARM is |SURV_DIFFERENCE|/H, H the half-width
   (min(1, exp(z*se - h)) - exp(-h - z*se))/2 of the library's log band at
   CHECK_TIME, h and se the cumulative hazard and std.cumhaz at the row in
   force there and z the library's, whatever band the fit asks for (the
   rule was studied on that band).  It is NaN without a test and for the
   curves and grouped methods, whose estimates these weights do not bias.
   The hazard method warns (TAVISK_NOTE_CENSORING_DIFFERS) where the
   p-value is below TAVISK_CHECK_LEVEL and CHECK_HARM is at least
   TAVISK_CHECK_HARM: in the study the rule fired in 99.8 to 100% of the
   data sets whose censoring differed at 1,000 per sample, where the
   hazard method's log band covered 0 to 78% at the 75th percentile, and
   in at most 0.17% of those whose censoring did not (docs/study.md,
   Tables 11 and 12).  Its advice names method = "curves" where the
   smaller sample has 1,000 subjects or more (its log and log-log bands
   covered 94.7 to 95.7% at the median and 75th percentile there); below
   that size neither method's band was reliable where the rule fired, and
   the warning says so. */
#define TAVISK_CHECK_LEVEL 0.01
#define TAVISK_CHECK_HARM 0.5

/* One of the fit's numbers (TAVISK_VALUE_*).  Stable. */
TAVISK_ANALYSIS_API int tavisk_fit_value(const tavisk_fit *fit, int32_t which, double *value,
                                         tavisk_problem *problem);

/* Notes: what a reader of the fit must be told, in the order to print
   them.  Each is one line of text that names samples as "sample 1" and
   "sample 2"; its kind says what it is about, so that a binding can
   raise a warning of its language for the kinds that warn:

     TAVISK_NOTE_CENSORING_DIFFERS  warns (hazard method): the at-risk
                                    weights differ from the curves' as
                                    when censoring differs between the
                                    samples, enough to harm the band (see
                                    "The harm")
     TAVISK_NOTE_UNDEFINED          the curve is undefined past
                                    DEFINED_TO, and why
     TAVISK_NOTE_THIN_SAMPLE        a sample with fewer than two subjects
                                    or no event: what cannot be estimated
     TAVISK_NOTE_NO_EVENTS          no events at all: the curve is 1
     TAVISK_NOTE_CHECK              the check's result, or why none was
                                    made (always present)
     TAVISK_NOTE_PMIX_AT_EDGE       warns: pmix is 0 or 1 with a finite
                                    nmix, so its binomial variance, in
                                    std.err and the bootstrap, is zero
     TAVISK_NOTE_TIES               warns: many subjects share their times
                                    (see "Tied times" in tavisk_fit_new)
     TAVISK_NOTE_THIN_BAND          the table has thin rows (see "Thin
                                    samples"): before when, and why, the
                                    band is unreliable
     TAVISK_NOTE_SMALL_RISK         warns (entries): a group's risk set is
                                    small early on, and the rows before it
                                    fills are marked (see "Strata")
     TAVISK_NOTE_METHOD             the method is the default chosen by
                                    the data: curves, with more than two
                                    groups or with entries
     TAVISK_NOTE_CONDITIONAL        (entries) a group of non-zero weight
                                    has nobody at risk before its first
                                    entry, so its curve is of survival
                                    beyond that time
     TAVISK_NOTE_GROUP_ORDER        warns: samples made by
                                    tavisk_samples_from_labels (or from a
                                    CSV) with no reference and no label
                                    for pmix, where the order that made
                                    the samples may not be the one the
                                    user meant: the labels came in an
                                    order other than that of their
                                    characters, or of their values where
                                    both read as numbers (the CSV
                                    reader's numbers): a factor's levels,
                                    or numbers read as text, "10" before
                                    "9".  It names the label pmix weighs,
                                    so that the binding can say how to
                                    name it.
   A note that warns begins with "warning: ".  A fit of strata (see
   "Strata") names each group by its label, "group 'old'", in place of
   "sample 1" and "sample 2". */
#define TAVISK_NOTE_CHECK 0
#define TAVISK_NOTE_CENSORING_DIFFERS 1
#define TAVISK_NOTE_UNDEFINED 2
#define TAVISK_NOTE_THIN_SAMPLE 3
#define TAVISK_NOTE_NO_EVENTS 4
#define TAVISK_NOTE_PMIX_AT_EDGE 5
#define TAVISK_NOTE_TIES 6
#define TAVISK_NOTE_THIN_BAND 7
#define TAVISK_NOTE_SMALL_RISK 8
#define TAVISK_NOTE_METHOD 9
#define TAVISK_NOTE_CONDITIONAL 10
#define TAVISK_NOTE_GROUP_ORDER 11

/* Strata in a fit.  A fit of strata (K groups, entries or not) takes the
   curves method (the grouped method without entries); the weights are the
   options' (tavisk_options_set_weights), or at K = 2 pmix for group 1 as
   today; at K = 1 there is no weight, nor pmix nor nmix to give.
     The method's default.  With more than two groups or with entries the
   method, unless the options set it, is curves (TAVISK_VALUE_METHOD_-
   DEFAULTED 1, and a TAVISK_NOTE_METHOD note says why).  The hazard
   method there is refused (METHOD): '"hazard" fits two samples of
   right-censored records, and these data have 3 groups: the library's
   estimate and its variance are defined for two samples only;
   method = "curves" fits K groups', or for entries '"hazard" fits
   right-censored records, and these records have entries (delayed
   entry): ...; method = "curves" fits them'.  A scalar pmix with K != 2
   is refused (PMIX): "one pmix is the weight of the second of two
   groups, and the data have 3 (young, middle, old); give a weight per
   group".  A simultaneous band over strata is refused (BAND) as not
   built for K != 2 or entries.
     The estimate.  Per group g of non-zero weight, its own curve S_g and
   its variance V_g as the curves method's (Y the at-risk count of
   "Strata"), and at each row, with the used weights w:
       S   = ((0 + w_0*S_0) + w_1*S_1) + ... + w_{K-1}*S_{K-1}
       A   = ((w_0*w_0)*V_0 + (w_1*w_1)*V_1) + ... + (w_{K-1}*w_{K-1})*V_{K-1}
       B   = sum over pairs j < k, in the order (0,1), (0,2), ..., (0,K-1),
             (1,2), ..., of ((S_j - S_k)*(S_j - S_k))*((w_k*w_j)/nmix),
             +0 when nmix is +inf (the weights known)
       var = A + B,  std.err = sqrt(var)
   B is the multinomial variance of weights that are the shares of nmix
   trials, sum_j sum_k S_j S_k (w_j delta_jk - w_j w_k)/nmix, in its
   pairwise form: never negative, and at K = 2 the curves method's term.
   cumhaz, std.cumhaz and the bands as the curves method's, the limits from
   std.cumhaz (with nmix finite too).  Rows are at the event times of any
   group, as for two samples.
     Where it is defined.  A group of non-zero weight is unknown past the
   earliest of its last exit, where a censoring is there, and a gap: the
   first exit time after which nobody of it is at risk while some of it
   enter later.  DEFINED_TO is the smallest of these and FOLLOW_UP_END;
   UNDEFINED_SAMPLE is the group's index + 1.  A group whose first entry
   is > 0 has a curve of survival beyond that time (a CONDITIONAL note).
     The early mark.  For each group of non-zero weight with entries,
   t_m(g) is its first exit time with Y >= m (m the setting small_risk),
   or, where Y never reaches m, the first time of its largest Y.  Rows at
   times before the largest t_m(g) have TAVISK_COLUMN_SMALL_RISK 1 (else
   0), SMALL_RISK_UNTIL is that time, and a SMALL_RISK note says so.  A
   fit without entries marks nothing.
     Per group: the table's N_RISK1 .. N_CENSOR2 columns and the values N1
   .. CENSORED2 are two samples' (NaN for K != 2, with entries too where
   their meaning differs: N_RISK is Y); each group's own are in
   tavisk_fit_group_column and tavisk_fit_group_value. */

/* tavisk_fit_contrast_weights -- the difference between the standardised
   curves of two weight vectors a and b (count = K, in the groups' order) of
   the fit's groups, with its standard error and limits, as
   tavisk_fit_contrast's columns (TAVISK_CONTRAST_*, column by column, *rows
   rows, see "Arrays").  Each vector follows tavisk_weights_from_labels'
   rule (its messages begin "a: " or "b: ") and the closure on the first
   group, and is taken as known.  The difference is S_a - S_b, each as the
   fit computes S.  With d_g = b_g - a_g for g >= 1 and d_0 = -(d_1 + ... +
   d_{K-1}):
       var = sum over classes c of (c * (sum of V_g over the groups with d_g*d_g = c))
   the classes of equal squared coefficient in the order of their first
   group, the V's of a class summed in group order, the class terms summed
   left to right; std.err = sqrt(max(var, 0)); limits difference -/+ z
   std.err.  At K = 2 this is tavisk_fit_contrast's curves method, bit for
   bit.  @return 0, or BAD_VALUE: METHOD "a contrast of weight vectors
   needs method = \"curves\"" for the hazard method; PMIX for a vector's
   fault.  Provisional. */
TAVISK_ANALYSIS_API int tavisk_fit_contrast_weights(const tavisk_fit *fit, const double *a,
                                                    const double *b, int32_t count, double *out,
                                                    int64_t capacity, int64_t *rows,
                                                    tavisk_problem *problem);

/* Column `column` (TAVISK_GROUP_COLUMN_*) of group g at each row of the
   fit's table: its counts at the row's time, and its own curve and
   standard error there.  *length is the table's rows (see "Arrays").
   Provisional. */
TAVISK_ANALYSIS_API int tavisk_fit_group_column(const tavisk_fit *fit, int32_t g, int32_t column,
                                                double *out, int64_t capacity, int64_t *length,
                                                tavisk_problem *problem);

#define TAVISK_GROUP_VALUE_WEIGHT 0 /* the weight used */
#define TAVISK_GROUP_VALUE_SUBJECTS 1
#define TAVISK_GROUP_VALUE_EVENTS 2
#define TAVISK_GROUP_VALUE_CENSORED 3
#define TAVISK_GROUP_VALUE_ENTERED 4          /* subjects with an entry time > 0 */
#define TAVISK_GROUP_VALUE_FIRST_ENTRY 5      /* 0 without entries */
#define TAVISK_GROUP_VALUE_DEFINED_TO 6       /* where its own curve is known to */
#define TAVISK_GROUP_VALUE_SMALL_RISK_UNTIL 7 /* t_m(g); NaN without entries or weight */

/* Value `which` (TAVISK_GROUP_VALUE_*) of group g.  Provisional. */
TAVISK_ANALYSIS_API int tavisk_fit_group_value(const tavisk_fit *fit, int32_t g, int32_t which,
                                               double *value, tavisk_problem *problem);

/* The number of notes.  Stable. */
TAVISK_ANALYSIS_API int tavisk_fit_notes(const tavisk_fit *fit, int32_t *count,
                                         tavisk_problem *problem);
/* Note i: its kind (TAVISK_NOTE_*) and its text, valid as long as the fit
   (either may be NULL).  Stable. */
TAVISK_ANALYSIS_API int tavisk_fit_note(const tavisk_fit *fit, int32_t i, int32_t *kind,
                                        const char **text, tavisk_problem *problem);

/* ------------------------------------------------------------ queries */

/* tavisk_fit_at -- the curve at chosen times.

   @param times  n times, none NaN, in any order; repeats are taken once.
   @param out    TAVISK_COLUMNS x n doubles, column by column: column c of
                 the result occupies out[c*n .. c*n + *count).
   @param count  receives the number of distinct times (their ascending
                 order is the rows' order).
   @return       0, or a problem (argument TIMES).

   Per time t: the numbers at risk (each sample's subjects whose time is
   at least t); the events and censorings since the time before it (the
   first counts from the start); and the values of the last table row
   at or before t, the curve being a step function of its rows.  Before
   the first row the curve is 1, with standard errors 0 and limits 1
   (negative times included), and thin (no sample has an event yet).  A
   simultaneous band's limits are NaN at the times outside [band_from,
   band_to].  Past DEFINED_TO the curve is not defined and its values are
   NaN; they are never carried forward.  Stable. */
TAVISK_ANALYSIS_API int tavisk_fit_at(const tavisk_fit *fit, const double *times, int64_t n,
                                      double *out, int64_t *count, tavisk_problem *problem);

/* tavisk_fit_rows_at -- the table row in force at each time, by
   tavisk_fit_at's rule, for a binding that holds a value per table row (a
   bootstrap's replicates or statistics) and reads it at chosen times.

   @param rows   n int64s, written: the last table row at or before
                 times[i] (the last of its ties with rows = "event");
                 TAVISK_ROW_BEFORE before the first row, where the curve
                 is 1; TAVISK_ROW_UNDEFINED past DEFINED_TO or for a NaN
                 time, where it is not defined.  Stable. */
#define TAVISK_ROW_BEFORE (-1)
#define TAVISK_ROW_UNDEFINED (-2)
TAVISK_ANALYSIS_API int tavisk_fit_rows_at(const tavisk_fit *fit, const double *times, int64_t n,
                                           int64_t *rows, tavisk_problem *problem);

/* tavisk_fit_quantile -- quantiles of the time to event, with limits.

   @param probs     n probabilities in [0, 1].
   @param quantile, lower, upper   n doubles each, written.
   @return          0, or a problem (argument PROBS).

   R's quantile.survfit rule, exactly, on each of the three curves (the
   estimate, then its lower and its upper limit, which give the lower and
   the upper limit of the quantile): on the points (0, 0) and (t, 1 -
   S(t)) of the table's rows, with repeated values taken at their first
   time, the p-quantile is the mean of the time of the smallest value at
   least p - tol and the time of the smallest value at least p + tol (tol
   = sqrt of the double epsilon), so that a curve lying flat at 1 - p
   gives the middle of that stretch.  Where the last value is within tol
   of p, the stretch runs to DEFINED_TO.  A curve that rises (a limit
   curve can) is searched by value, not for its first crossing, as
   survfit does.  NaN where a curve never gets to p, and everywhere when
   it never gets to the smallest of the probabilities.  Stable. */
TAVISK_ANALYSIS_API int tavisk_fit_quantile(const tavisk_fit *fit, const double *probs, int64_t n,
                                            double *quantile, double *lower, double *upper,
                                            tavisk_problem *problem);

/* The columns of a restricted mean, as bindings name them. */
#define TAVISK_RMEAN_RMEAN 0
#define TAVISK_RMEAN_STD_ERR 1
#define TAVISK_RMEAN_LOWER 2
#define TAVISK_RMEAN_UPPER 3

/* tavisk_fit_rmean -- the restricted mean survival time up to each tau:
   the area under the curve from 0 to tau.

   @param taus      n times, each 0 or more (a problem, argument TAU, names
                    the first that is not).
   @param rmean, std_err, lower, upper   n doubles each, written.
   @return          0, or a problem.

   The area of the step curve, 1 before its first row, is survfit's sum of
   rectangles from the left: t_1 + (t_2 - t_1) S(t_1) + ... + (tau - t_m)
   S(t_m) over the rows t_1 < ... < t_m at or before tau.  All four are NaN
   for a tau past DEFINED_TO, where the curve is unknown.

   METHOD_CURVES: rmean = (1 - pmix) mu1 + pmix mu2, mu_k the area under
   sample k's own curve (of stype), with the variance (1 - pmix)^2 V1 +
   pmix^2 V2 + (mu1 - mu2)^2 pmix (1 - pmix)/nmix (no last term when pmix
   is known), V_k survfit's variance of a restricted mean, the sum over
   the sample's event times t_j <= tau of A_j^2 d_j/(Y_j (Y_j - d_j)), A_j
   the area from t_j to tau (a term of 0 where Y_j = d_j); the limits are
   rmean -/+ z std_err with the fit's z.  At pmix 0 or 1 this is survfit's
   print(fit, rmean = tau) of that sample's curve.  METHOD_GROUPED: the
   same with the samples' life tables, n' in place of Y_j.

   METHOD_HAZARD: the delta method on the cumulative hazard.  A change of
   grid row j's increment moves the area by -A_j times it, A_j the area
   under the step curve from the row's time to tau (survfit's rectangles
   from the right: the last is (tau - t_m) S(t_m), and A at a row is A at
   the next row plus the rectangle between them).  The variance is the
   library's variance of the cumulative hazard (tavisk.h) at the last grid
   row at or before tau with every per-row term of row j taken times A_j,
   in the library's order and groupings, each of its running values
   carried over the grid rows up to tau:
       dpiA   = (a*((-g12)*dh1) + dpiA) + a*(g12*dh2)
       martA1 = martA1 + (a*a)*(((wt1*wt1)*dh1)/r1)       (y1 >= 0.5)
       lagA1  = lagA1 + prevA1,  prevA1 = a*(inc1/r1)      (+0 for y1 < 0.5)
       crossA1 = crossA1 + (a*(r1*(c1*dh1 + (-c1)*dh2)))*lagA1
       WA1    = WA1 + a*(c1*dh1 + (-c1)*dh2)
   (sample 2 likewise, with ((-c2)*dh1 + c2*dh2)*r2 as its cross factor and
   WA2 = WA2 + a*((-c2)*dh1 + c2*dh2)), a = A_j; each subject of sample k
   holds WA_k as it stood after the last row at its time, the sums S and Q
   of those values and of their squares over the subjects give vA_k =
   ((n_k*(Q/n_k - (S/n_k)*(S/n_k)))/(n_k - 1))/n_k, and
       var = (x2 + x2) + ((x1 + x1) + (((vA2 + (vpiA + vA1)) + martA1/n1) + martA2/n2))
   with x_k = -(crossA_k/n_k) and vpiA = ((1 - pmix)*(pmix*(dpiA*dpiA)))/nmix
   (+0 when pmix is known); std_err = sqrt(var) (0 where var < 0), the
   limits rmean -/+ z std_err.  With every A_j = 1 this is the library's
   variance of the cumulative hazard.  In the study its standard error was
   0.98 to 1.02 times the estimate's spread and its interval covered 93.9
   to 95.4% at 50 to 1,000 per sample (docs/study.md, Table 14).  The cost
   is linear in the events and the distinct times of the samples, per
   tau.  Stable. */
TAVISK_ANALYSIS_API int tavisk_fit_rmean(const tavisk_fit *fit, const double *taus, int64_t n,
                                         double *rmean, double *std_err, double *lower,
                                         double *upper, tavisk_problem *problem);

/* The columns of a contrast. */
#define TAVISK_CONTRAST_TIME 0
#define TAVISK_CONTRAST_DIFFERENCE 1
#define TAVISK_CONTRAST_STD_ERR 2
#define TAVISK_CONTRAST_LOWER 3
#define TAVISK_CONTRAST_UPPER 4

/* tavisk_fit_contrast -- the difference between the mixtures of the fit's
   samples at pmix_a and at pmix_b, S_a(t) - S_b(t), with its standard
   error and limits, at each event time up to where both are defined.

   @param pmix_a, pmix_b  the two weights of sample 2, each in [0, 1],
                    taken as known; the fit gives the method, stype and
                    the band's z.
   @param out       5 x *rows doubles, column by column (TAVISK_CONTRAST_*):
                    column c at out[c * *rows ...]; capacity is the rows
                    it has room for (see "Arrays"), and the number of
                    distinct times of the samples is always enough.
   @param critical  receives the limits' multiplier (may be NULL): the
                    fit's z, or for a fit with a simultaneous band the
                    contrast's own critical value over the fit's range.
   @return          0, or a problem (argument PMIX).

   difference is the two fits' surv at the row, a's less b's.  With the
   samples' own curves K1, K2 (METHOD_CURVES, and METHOD_GROUPED with
   their life tables) the difference is (pmix_b - pmix_a)(K1 - K2) and its
   variance (pmix_b - pmix_a)^2 (V1 + V2), V_k the sample's variance as the
   fit forms it.  For the library's estimate
   the variance is, by the delta method on exp(-H),
       S_a^2 C(a, a) + S_b^2 C(b, b) - 2 S_a S_b C(a, b),
   C(x, y) the covariance of the cumulative hazards at x and y: the
   library's variance (tavisk.h) with each of its products of two factors
   of one fit taken with one factor from the fit at x and one from the fit
   at y -- w1(x) w1(y) dh1/r1 in place of w1^2 dh1/r1, the sample
   covariance of the two fits' influence accumulators in place of their
   sample variance, and cross1(x, y) + cross1(y, x) in place of twice
   cross1, and so for sample 2; C(x, x) is the library's variance with
   pmix known.  The limits are difference -/+ z std_err.

   With the fit's band simultaneous the limits are difference -/+ c
   std_err over the fit's range (the row in force at band_from and those
   with band_from < t <= band_to; NaN at the others), c simulated as the
   fit's is, with the same normals driving both mixtures: for the curves
   and grouped methods Z = (-((pmix_b - pmix_a)*K1)*W1) - ((pmix_a -
   pmix_b)*K2)*W2, with std_err its standard deviation; for the
   hazard method Z = (-S_a)*Z_a + S_b*Z_b, Z_x the hazard process of the
   fit at x without its term of pmix, its standard deviation from the
   accumulators' sums of both fits (the library's cross terms left out, as
   for the fit).  Provisional: a contrast of two weight vectors will
   extend it. */
TAVISK_ANALYSIS_API int tavisk_fit_contrast(const tavisk_fit *fit, double pmix_a, double pmix_b,
                                            double *out, int64_t capacity, int64_t *rows,
                                            double *critical, tavisk_problem *problem);

/* tavisk_fit_contrast_at -- the contrast of tavisk_fit_contrast at chosen
   times, as tavisk_fit_at reads the curve: at each time the row in force
   (the last at or before it); before the first row the difference, its
   standard error and its limits are 0 (both curves are 1); past where
   either mixture is defined (DEFINED_TO of its fit, pmix known) they are
   NaN.

   @param times  n times, none NaN, in any order; repeats are taken once.
   @param out    5 x n doubles, column by column (TAVISK_CONTRAST_*):
                 column c at out[c*n .. c*n + *count).
   @param count  receives the number of distinct times (ascending).
   @return       0, or a problem (argument PMIX or TIMES).  Provisional. */
TAVISK_ANALYSIS_API int tavisk_fit_contrast_at(const tavisk_fit *fit, double pmix_a, double pmix_b,
                                               const double *times, int64_t n, double *out,
                                               int64_t *count, tavisk_problem *problem);

/* ------------------------------------------------------------ presenting a fit */

/* tavisk_fit_default_times -- the times at which a summary shows the curve
   when none are asked for: about TAVISK_DEFAULT_TIMES round times from 0
   (not included) to the end, the end included where it is not round.

   The end is DEFINED_TO, or FOLLOW_UP_END where that is infinite.  The
   step is the smallest of 1, 2, 2.5, 5 and 10 times 10^floor(log10(end /
   TAVISK_DEFAULT_TIMES)) that takes at most that many steps to the end;
   the times are step * k for k = 1 .. floor(end/step + 1e-9).  An end of
   0 or less, infinite or too small for such a step is the one time (0 for
   an infinite end).  *count times (see "Arrays").  Stable. */
#define TAVISK_DEFAULT_TIMES 10
TAVISK_ANALYSIS_API int tavisk_fit_default_times(const tavisk_fit *fit, double *out,
                                                 int64_t capacity, int64_t *count,
                                                 tavisk_problem *problem);

/* tavisk_estimate_text -- a table cell for papers: "0.72 (0.67 to 0.78)",
   the estimate and its limits with the given decimals (the setting
   decimals: a whole number from 0 to 17), "NA" for a NaN estimate or
   limit, never "-0.00"; every digit of a large value is written ("1e308"
   to 0 decimals is all 309 of its digits).  A text (see "Arrays").
   Stable. */
TAVISK_ANALYSIS_API int tavisk_estimate_text(double surv, double lower, double upper,
                                             int32_t decimals, char *buffer, size_t size,
                                             size_t *length, tavisk_problem *problem);

/* tavisk_paper_headings -- the headings of a paper table of the fit, one
   per line (a text, see "Arrays"): "time"; for sample 1 and then sample 2,
   "GROUP = LABEL: at risk", "GROUP = LABEL: events" and "GROUP = LABEL:
   censored" (the counts at a row are tavisk_fit_at's: the numbers at risk
   there, the events and censorings since the row before); and last "S(t)
   (95% CI)" with the fit's level, whose cells are tavisk_estimate_text's
   ("S(t) (95% CI) at pmix = 0.3" when at_pmix is non-zero, for a table of
   several fits).  names: the group's name and the labels of samples 1 and
   2 (NULL: "group", "1" and "2").  Provisional: the layout may still
   change. */
TAVISK_ANALYSIS_API int tavisk_paper_headings(const tavisk_fit *fit, const tavisk_bytes names[3],
                                              int32_t at_pmix, char *buffer, size_t size,
                                              size_t *length, tavisk_problem *problem);

/* tavisk_fit_censor_marks -- where a plot marks the censorings: at each
   distinct time with a censoring in a sample of non-zero weight, up to
   DEFINED_TO and within [from, to], the curve's value there (read as
   tavisk_fit_at reads it).  Where more such times fall in [from, to]
   than `bins` (> 0), marks closer than one bin, (to - from) / bins, could
   not be told apart on a figure, so only the first censoring time of each
   bin is kept; bins <= 0 keeps them all.

   @param out       2 x *count doubles: the times, then the values (see
                    "Arrays": capacity counts the marks).
   @param all       if not NULL, receives the number of marks before
                    thinning, so that a binding can say that it thinned.
   @return          0, or BAD_VALUE (argument BINS) for from > to or a NaN
                    bound.  Stable. */
TAVISK_ANALYSIS_API int tavisk_fit_censor_marks(const tavisk_fit *fit, double from, double to,
                                                int32_t bins, double *out, int64_t capacity,
                                                int64_t *count, int64_t *all,
                                                tavisk_problem *problem);

/* tavisk_risk_rows -- the rows of numbers at risk under a figure of
   several fits, the same in every front end's figures: which rows there
   are, in which order, what each is called and its counts.

   A row is a sample of non-zero weight of a fit (a sample of no weight
   adds nothing to a curve, so it has no row), in the order of the fits
   and, within a fit, sample 1 first.  Its counts are the numbers at risk
   of that sample at each of the times (tavisk_fit_at's n.risk1 or
   n.risk2).  A row whose name and counts are those of an earlier row is
   the same sample of the same data seen in another fit, and is shown
   once, as the earlier row.  A row is named "GROUP = LABEL (weight W)"
   with its weight in the fits drawn (%g, 0.4), or "(weight W1 to W2)"
   where the fits that share it weigh it differently; where rows of other
   counts share a name (fits of other data), each such name is led by its
   fit's label, "LABEL: GROUP = ..." (fit_labels NULL, or a label whose
   data is NULL: "fit K", from 1).  A name longer than
   TAVISK_LABEL_WIDTH characters has its group and label cut, their last
   character kept being an ellipsis (U+2026), so that its weight is
   never lost.

   @param fits        nfits fits (nfits >= 1).
   @param names       3 x nfits names, fit by fit: its group's name and
                      the labels of its samples 1 and 2, as in
                      tavisk_fit_summary (NULL: "group", "1", "2" for
                      every fit).
   @param fit_labels  nfits names of the fits, or NULL.
   @param times       n times, none NaN, in the order the counts follow.
   @param counts      *rows x n doubles, row by row: row r's count at
                      times[i] is counts[r*n + i].  capacity counts rows.
   @param rows        receives the number of rows (see "Arrays").
   @param buffer      the rows' names, one per line, in the rows' order (a
                      text, see "Arrays"; with counts, either may be NULL
                      to ask for its size).
   @return            0, or a problem (argument TIMES).  Provisional: the
                      names' wording may still change. */
#define TAVISK_LABEL_WIDTH 60
TAVISK_ANALYSIS_API int tavisk_risk_rows(const tavisk_fit *const *fits, int64_t nfits,
                                         const tavisk_bytes *names, const tavisk_bytes *fit_labels,
                                         const double *times, int64_t n, double *counts,
                                         int64_t capacity, int64_t *rows, char *buffer, size_t size,
                                         size_t *length, tavisk_problem *problem);

/* tavisk_fit_summary -- the summary lines that the command line and the
   browser page print, Python's print(fit) and R's print(fit) show (a text,
   see "Arrays").

   @param names    the group's name and the labels of sample 1 and sample
                   2 as the binding knows them (NULL: "group", "1", "2").
   @param columns  the names of the time's and the status's columns (or
                   variables) as the user gave them, or NULL.  Given, the
                   summary says what it read on a line of its own after the
                   data's: "  read: time = futime, event = death (0/1, 1 =
                   event), group = sex", the coding being the one the
                   statuses were read in (TAVISK_STATUS_*: "0/1, 1 =
                   event", "1/2, 2 = event", "false/true, true = event";
                   none for samples made from counts).
   @param source   the data's name (UTF-8), shown on a line of its own
                   after the first ("  data: subjects.csv"), or NULL for
                   none.
   @param dropped  records left out for missing values, shown after the
                   mixture's line when there are any.
   Provisional: its wording may still change. */
TAVISK_ANALYSIS_API int tavisk_fit_summary(const tavisk_fit *fit, const tavisk_bytes names[3],
                                           const tavisk_bytes columns[2], const char *source,
                                           int64_t dropped, char *buffer, size_t size,
                                           size_t *length, tavisk_problem *problem);

/* tavisk_rmean_text -- the summary's line for a restricted mean up to tau,
   as tavisk_fit_rmean or the bootstrap gives it: "restricted mean to 730:
   412 (se 12, 95% CI 389 to 437)", the standard error to two significant
   digits and the mean and its limits to the same decimals (%g where the
   standard error is 0 or not finite), the bootstrap's with
   from_bootstrap non-zero, or why there is no standard error or no mean.
   level is that of the limits (a text, see "Arrays").  Provisional: its
   wording may still change. */
TAVISK_ANALYSIS_API int tavisk_rmean_text(const tavisk_fit *fit, double tau, double rmean,
                                          double std_err, double lower, double upper, double level,
                                          int32_t from_bootstrap, char *buffer, size_t size,
                                          size_t *length, tavisk_problem *problem);

/* ------------------------------------------------------------ ranges of pmix */

/* tavisk_pmix_range -- the values of a range of pmix, FROM:TO:STEP: from,
   from + step, ... up to to, each rounded to 12 significant digits (so
   that 0.3 + 2 * 0.05 is 0.4), the last the largest at most to (within
   1e-9 steps).

   @param from, to  in [0, 1], from <= to.
   @param step      > 0 and finite.
   @param out       *count doubles (see "Arrays").
   @return          0, or BAD_VALUE (argument PMIX_RANGE): a bound outside
                    [0, 1] or NaN, to < from, a step that is not > 0 or not
                    finite, or more values than the setting pmix_range
                    allows ("0:1:1e-12 makes 1000000000001 values, more
                    than the 10001 a range may have").  Provisional. */
TAVISK_ANALYSIS_API int tavisk_pmix_range(double from, double to, double step, double *out,
                                          int64_t capacity, int64_t *count,
                                          tavisk_problem *problem);

/* tavisk_fit_range_text -- a range's line for one fit: "pmix = 0.3: median
   310 (95% CI 285 to 363); at 365: 0.41 (0.35 to 0.48), at 730: ...", the
   estimates at the n times with tavisk_estimate_text's decimals (a text,
   see "Arrays").  Provisional. */
TAVISK_ANALYSIS_API int tavisk_fit_range_text(const tavisk_fit *fit, const double *times, int64_t n,
                                              int32_t decimals, char *buffer, size_t size,
                                              size_t *length, tavisk_problem *problem);

/* tavisk_range_summary -- the summary of the fits of fit's samples and
   settings at each of count values of pmix (fit's own pmix is not one of
   them unless given), for the command line and the bindings alike: the
   title, what was read and the samples as tavisk_fit_summary gives them
   (names, columns and source as there), the mixture's line
   with the values of pmix (the first and the last, when there are more
   than 8), then one tavisk_fit_range_text line per value with the
   estimates at the n times.  The fits' notes are not repeated: each fit's
   own summary has them.  The fits are made one at a time, so that the
   call needs the memory of one fit and of its text (see "Arrays").
   Provisional. */
TAVISK_ANALYSIS_API int tavisk_range_summary(const tavisk_fit *fit, const double *pmix,
                                             int64_t count, const tavisk_bytes names[3],
                                             const tavisk_bytes columns[2], const char *source,
                                             int64_t dropped, const double *times, int64_t n,
                                             int32_t decimals, char *buffer, size_t size,
                                             size_t *length, tavisk_problem *problem);

/* The columns of an envelope. */
#define TAVISK_ENVELOPE_TIME 0
#define TAVISK_ENVELOPE_LOW 1
#define TAVISK_ENVELOPE_HIGH 2

/* tavisk_range_envelope -- the envelope of the curves of fit's samples and
   settings over count values of pmix: at time 0, every step time of any
   of the curves and each one's DEFINED_TO (where finite), ascending, the
   smallest and the largest of their estimates there (each curve read as
   tavisk_fit_at reads it), NaN where any curve is undefined.  The fits
   are made one at a time: the call needs the memory of one fit and of the
   envelope.

   @param out       3 x *rows doubles, column by column (TAVISK_ENVELOPE_*,
                    see "Arrays"); *rows is at most the samples' distinct
                    times + count + 1, room that a caller can give up front,
                    since asking for the count first makes every fit twice
                    (so does tavisk_range_summary's text).
   @return          0, or a problem.  Provisional. */
TAVISK_ANALYSIS_API int tavisk_range_envelope(const tavisk_fit *fit, const double *pmix,
                                              int64_t count, double *out, int64_t capacity,
                                              int64_t *rows, tavisk_problem *problem);

/* ------------------------------------------------------------ the bootstrap */

/* The binomial draw.  Binomial(n, p), 0 <= n <= 2^53 and 0 <= p <= 1, of
   the bootstrap's streams: an exact method at O(1) expected cost for every
   n and p, whose integers are the same on every platform, as it uses only
   the IEEE operations +, -, *, /, sqrt, floor, and the exact scalings of
   frexp and ldexp, each operation as grouped here, in double precision
   and round to nearest.  Constants are the doubles nearest the values
   written (1/3 is the double nearest 1/3).

   - n = 0 or p = 0 gives 0 and p = 1 gives n, drawing no word; p > 1/2
     gives n - Binomial(n, 1 - p).  Otherwise, with p <= 1/2:
   - Inversion where n*p < 10.  f = exp_of(n * log1p_of_minus(p)) and
     ratio = p / (1 - p).  Each try: u = unit(), k = 0; while u > f: u = u
     - f; the try ends if k = n; f = f * (((n - k) / (k + 1)) * ratio); k
     = k + 1; the try ends if f = 0.  Once u <= f, k is drawn.  A try that
     ends (u left over by the rounding of the sums) is followed by another.
   - Otherwise Hormann's BTRS (J. Statist. Comput. Simul. 46, 1993):
     M1 = n*p, M2 = n - M1, s = sqrt(M1 * (1 - p)), b = 1.15 + 2.53*s,
     a = (-0.0873 + 0.0248*b) + 0.01*p, c = M1 + 0.5, alpha = (2.83 +
     5.1/b) * s, v_r = 0.92 - 4.2/b, m = floor((n + 1) * p).  Each try:
     u = unit() - 0.5, then v = unit(); us = 0.5 - |u|; k = floor(((2*a)/us
     + b) * u + c).  A k < 0 or > n is refused.  Then k is drawn if us >=
     0.07 and v <= v_r, or if log_of((v * alpha) / (a/(us*us) + b)) <=
     W(k) - W(m); otherwise a new try.
     W(k) = ((-(S(k) + S(n-k))) - (bd0(k, M1) + bd0(n-k, M2))) -
     0.5 * log_of((k * (n-k)) / n) for 0 < k < n, and W(0) = ((-(M1 +
     bd0(n, M2))) - S(n)) + L, W(n) = ((-(M2 + bd0(n, M1))) - S(n)) + L,
     L = 0.9189385332046728 (log(2 pi)/2): the log-probabilities less a
     constant, in Loader's form, accurate where n is large.
   - S(k), for whole k >= 1, is the double nearest log(k!) - (k + 1/2)
     log k + k - log(2 pi)/2 for k <= 15, and (1/12 - (1/360 - (1/1260 -
     (1/1680 - (1/1188)/kk)/kk)/kk)/kk)/k beyond, kk = k*k.
   - bd0(x, M), for x >= 1: with d = x - M, where |d| < 0.1 * (x + M):
     v = d / (x + M), s = d * v, t = (2*x) * v, v = v*v; then for j = 3, 5,
     7, ...: t = t * v, s' = s + t/j, giving s' once s' = s, else s = s'.
     Elsewhere (x * log_of(x / M) + M) - x.
   - log_of(x), x > 0: frexp gives x = f * 2^e, f in [1/2, 1); if f <
     sqrt(1/2), f = f + f and e = e - 1.  s = (f - 1)/(f + 1), z = s*s,
     t = z*(1/3 + z*(1/5 + z*(1/7 + ... + z*(1/19 + z*(1/21))))), ten
     coefficients 1/(2j + 1) for j = 1 .. 10, and log_of(x) = e*H + (e*G
     + ((s + s) + (s + s)*t)), H = 0.6931471803691238 (0x3fe62e42fee00000,
     log 2 to 32 bits) and G = 1.9082149292705877e-10 (log 2 - H).
   - exp_of(x), -708 <= x <= 0: k = floor(x * (1/log 2) + 0.5), r = (x -
     k*H) - k*G, and exp_of(x) = ldexp(1 + r*(1 + r*(1/2! + r*(1/3! + ... +
     r*(1/12! + r*(1/13!))))), k).
   - log1p_of_minus(p), 0 <= p <= 1/2: q = 1 - p, and log_of(q) + ((1 -
     q) - p)/q.

   The mode m = floor((n + 1) p) is where BTRS's hat was fitted.  A draw
   takes 1.41 tries at a mean of 10, 1.13 at large means, and the squeeze
   takes 0.86 v_r of the tries (26% to 79%) without a logarithm.  log_of and
   exp_of are within 2 units in the last place of the true values (the
   core's tests check them against the C library's long double functions),
   and W(k) - W(m) within 2e-11 of the true log-ratio up to n = 2^31 - 1
   and 2e-8 at n = 2^53, most of it the rounding of n*p (measured by
   tests/analysis/binomial_accuracy.py), where the difference of
   log-gammas near 10^17 would lose whole units.  The draws' distribution
   is checked by the core's tests, and over many seeds by
   tests/analysis/binomial_study.cpp (docs/draws.md). */

/* tavisk_bootstrap_draw -- replicates first .. first + count - 1 of a fit.

   @param fit     the fit whose samples are resampled; the replicates take
                  its settings.
   @param seed    any 64-bit number.
   @param first   the number of the first replicate, >= 0, with first +
                  count at most 2^63 - 1 (argument FIRST).
   @param count   how many, >= 0.
   @param curves  count x rows doubles, replicate by replicate, rows those
                  of the fit's table: replicate first + r's curve at the
                  fit's table times occupies curves[r*rows .. (r+1)*rows).
   @param pmix    count doubles: each replicate's pmix (may be NULL).
   @param defined_to  count doubles: each replicate's DEFINED_TO, up to
                  which its own curve is defined (may be NULL); the
                  restricted means of the replicates need it.
   @return        0, or a problem: for a fit whose nmix is finite and not
                  a whole number up to 2147483647, BAD_VALUE (argument
                  NMIX) "must be a whole number from 1 to 2147483647 for
                  the bootstrap, which redraws pmix from nmix trials, got
                  20.5: declare a whole nmix to bootstrap" (a redraw for
                  an effective nmix has not been studied).

   Replicate r draws from its own streams, so any replicate can be drawn
   anywhere, alone or in any chunk, with the same bits, and every platform
   draws the same integers (only the curves' exp may differ in a last bit):

   - The generator is Philox4x32-10 (Salmon et al., SC 2011) under the
     key (seed mod 2^32, seed div 2^32).  Stream `purpose` of replicate r
     is the sequence of 32-bit words of the blocks at the counters
     (b, purpose, r mod 2^32, r div 2^32) for b = 0, 1, 2, ..., each
     block's four words in order.  unit() takes the next two words h and
     l and gives ((h*2^32 + l) div 2^12 + 0.5) * 2^-52, in (0, 1); below(n)
     is Lemire's method: m = w*n for a word w, redrawn while m mod 2^32 <
     (2^32 - n) mod n (only looked at when m mod 2^32 < n), giving m div
     2^32.
   - pmix, from stream 0 (left as it is when pmix is known): k =
     Binomial(nmix, pmix), as "The binomial draw" above states it, and
     pmix* = k/nmix.
   - The subjects: a sample's cells are its distinct times and statuses
     that hold subjects, in the order of time and, at a time, censorings
     before events, cell c holding w_c of the sample's n subjects.  n
     subjects drawn with replacement fall into the cells as
     Multinomial(n; w_1/n, ..., w_C/n), drawn from stream 1 for sample 1
     and stream 2 for sample 2, in one of two ways:
     - where n >= 16 C, as conditional binomials over the cells in order:
       x_c = Binomial(n - x_1 - ... - x_{c-1}, w_c / (w_c + ... + w_C)),
       the probability one division of the two whole numbers.  Once all
       n are placed the later cells get 0 with no draw, and the last
       cell's probability is 1, so the counts add up to n.
     - where n < 16 C, subject by subject: n draws of below(n), each
       putting one subject into the cell of that subject in the cells'
       order (subjects 0 .. w_1 - 1 in cell 1, and so on).
     A subject's draw is some 20 times cheaper than a cell's binomial, so
     either way the cost is at most proportional to the cells, not to n
     (docs/performance.md has the figures), and the samples are cells
     whether the fit was made from records or from counts.
   - The cells' counts are fitted with pmix* and the fit's settings, one
     row per distinct event time, and the curve is read at each of the
     fit's table times as tavisk_fit_at would read it: the value of its
     last row at or before the time, 1 before its first, and NaN past
     where the replicate's own curve is defined.
   No thread is started: a binding runs chunks of replicates on its own
   workers.  Provisional: the draw of the subjects is to become one over
   the cells, whose bits differ. */
TAVISK_ANALYSIS_API int tavisk_bootstrap_draw(const tavisk_fit *fit, uint64_t seed, int64_t first,
                                              int64_t count, double *curves, double *pmix,
                                              double *defined_to, tavisk_problem *problem);

/* tavisk_bootstrap_rmean -- each replicate's restricted mean up to each
   tau, from its curve and its DEFINED_TO as tavisk_bootstrap_draw gives
   them.

   @param areas   replicates x n doubles, replicate by replicate, written:
                  the area under replicate r's curve up to taus[i] in
                  areas[r*n + i], by tavisk_fit_rmean's sum of rectangles
                  over the fit's table times (a replicate steps only at the
                  fit's event times), NaN where tau is past the replicate's
                  end or the fit's.
   @return        0, or a problem (argument TAU).

   tavisk_bootstrap_summary of the areas gives their standard error and
   percentile limits, with min_boot's rule.  Stable. */
TAVISK_ANALYSIS_API int tavisk_bootstrap_rmean(const tavisk_fit *fit, const double *curves,
                                               const double *defined_to, int64_t replicates,
                                               const double *taus, int64_t n, double *areas,
                                               tavisk_problem *problem);

/* tavisk_bootstrap_quantile -- each replicate's quantiles of the time to
   event, from its curve and its DEFINED_TO as tavisk_bootstrap_draw gives
   them.

   @param out     replicates x n doubles, replicate by replicate, written:
                  the probs[i]-quantile of replicate r in out[r*n + i], by
                  tavisk_fit_quantile's rule on the replicate's curve at
                  the fit's table times, up to the smaller of its own and
                  the fit's DEFINED_TO; NaN where it never gets to p.
   @return        0, or a problem (argument PROBS).

   tavisk_bootstrap_summary of out gives the quantiles' bootstrap standard
   error and percentile limits, with min_boot's rule.  Stable. */
TAVISK_ANALYSIS_API int tavisk_bootstrap_quantile(const tavisk_fit *fit, const double *curves,
                                                  const double *defined_to, int64_t replicates,
                                                  const double *probs, int64_t n, double *out,
                                                  tavisk_problem *problem);

/* The columns of a bootstrap's statistics. */
#define TAVISK_BOOT_STD_ERR 0
#define TAVISK_BOOT_LOWER 1
#define TAVISK_BOOT_UPPER 2
#define TAVISK_BOOT_N_BOOT 3

/* tavisk_bootstrap_summary -- the statistics of R replicates at T times.

   @param curves    R x T doubles, replicate by replicate (as drawn).
   @param level     the level of the percentile limits (the setting level).
   @param min_boot  the share of replicates that must be defined at a time
                    for its limits to be given (the setting min_boot).
   @param threads   the most threads to run on (see "Threads").
   @param std_err, lower, upper, n_boot   T doubles each, written.
   @return          0, or a problem.

   Per time, over the m replicates defined there (n_boot): the standard
   error is the standard deviation, sqrt(sum (x - mean)^2 / (m - 1)), each
   sum taken over the replicates in their order; the limits are the
   (1 - level)/2 and (1 + level)/2 quantiles by R's default rule, type 7,
   in R's own arithmetic: with index = 1 + (m - 1) p, lo = floor(index)
   and h = index - lo, the lo-th smallest value x_lo, or (1 - h) x_lo +
   h x_hi when h > 0 and the next smallest x_hi differs from it.  All
   three are NaN where m < 2 or m < min_boot * R.  Stable. */
TAVISK_ANALYSIS_API int tavisk_bootstrap_summary(const double *curves, int64_t replicates,
                                                 int64_t times, double level, double min_boot,
                                                 int32_t threads, double *std_err, double *lower,
                                                 double *upper, double *n_boot,
                                                 tavisk_problem *problem);

/* tavisk_bootstrap_at -- a bootstrap's statistics at chosen times.

   @param std_err, lower, upper, n_boot  the statistics of the replicates
                    at every row of the fit's table (tavisk_bootstrap_summary
                    of the replicates' curves).
   @param replicates  the replicates behind them.
   @param times     n times, none NaN, in any order; repeats are taken once.
   @param out       5 x n doubles, column by column: the times (distinct,
                    ascending), then TAVISK_BOOT_* at each, column c at
                    out[c*n .. c*n + *count).
   @param count     receives the number of distinct times.
   @return          0, or a problem (argument TIMES).

   At a time, the statistics of the table row in force there
   (tavisk_fit_rows_at): before the first row, where every replicate is 1,
   a standard error of 0, limits of 1 and all replicates defined; past
   DEFINED_TO, NaN and none defined.  Stable. */
TAVISK_ANALYSIS_API int tavisk_bootstrap_at(const tavisk_fit *fit, const double *std_err,
                                            const double *lower, const double *upper,
                                            const double *n_boot, int64_t replicates,
                                            const double *times, int64_t n, double *out,
                                            int64_t *count, tavisk_problem *problem);

/* tavisk_bootstrap_text -- the summary lines of a bootstrap of the fit (a
   text, see "Arrays"): the replicates and the seed, how they were drawn,
   the limits, how the bootstrap standard error compares with the fit's,
   and where replicates are left out or there are no limits.

   @param std_err, lower, n_boot  the statistics at every row of the fit's
                    table, as tavisk_bootstrap_summary gives them with this
                    level and min_boot.
   Provisional: its wording may still change. */
TAVISK_ANALYSIS_API int tavisk_bootstrap_text(const tavisk_fit *fit, uint64_t seed,
                                              int64_t replicates, double level, double min_boot,
                                              const double *std_err, const double *lower,
                                              const double *n_boot, char *buffer, size_t size,
                                              size_t *length, tavisk_problem *problem);

/* ------------------------------------------------------------ CSV files */

/* The CSV files that tavisk writes: a fit's table (the command line's
   --out, the page's download), the counts table of samples
   (--counts-out) and the paper table.  The command line and the page
   write them with these calls, so they write the same bytes.

   The cells.  A number is the shortest text that reads back to the same
   double (std::to_chars's: "0.1", "1e-05", "138", "-0"), NaN is NaN and
   the infinities inf and -inf, all as tavisk's reader reads them.  A text
   (a label, a heading, a paper table's cell) is written in double quotes
   where it holds a comma, a quote, CR or LF, a quote inside as "".  And a
   text that begins with =, +, - or @ and is not a number is written after
   a single quote mark, '=1+2 for =1+2, so that a spreadsheet (Excel,
   LibreOffice, Google Sheets) shows it as the text it is and never runs it
   as a formula; a number such as -0.5 is written as it is.

   The pieces.  Each writer writes its lines (line 0 the header, then one
   per row, each ending in LF) into the caller's buffer, as many whole
   lines as fit, so that a file of any size is written through one buffer
   (1 MiB serves well):
     @param row     in: the next line to write (0 to begin); out: the line
                    after the last one written.
     @param buffer  size bytes, written (no NUL is added).
     @param length  receives the bytes written: 0 once every line is.
     @return        0, or TOO_SMALL when the next line alone does not fit
                    (*length the bytes it needs), or a problem.
   A caller loops: row = 0; do { call; write length bytes } while (length).
   Provisional: the files' columns may still grow. */

#define TAVISK_WRITE_NO_HEADER \
  1                         /* leave out the header (a table of several fits, after the first) */
#define TAVISK_WRITE_PMIX 2 /* a first column "pmix", the fit's pmix on every row */

/* tavisk_fit_csv -- the fit's table: the columns TAVISK_COLUMN_* up to
   TAVISK_COLUMN_STD_CUMHAZ, then TAVISK_COLUMN_THIN, under their names
   (TAVISK_ENUM_COLUMN; not the uncapped upper limit, nor the early rows'
   mark of a fit with entries), then `extra` columns of the binding's own (a
   bootstrap's limits), names[k] over columns[k], a value per row of the
   table.  flags: TAVISK_WRITE_*. */
TAVISK_ANALYSIS_API int tavisk_fit_csv(const tavisk_fit *fit, int32_t flags, int32_t extra,
                                       const char *const *names, const double *const *columns,
                                       int64_t *row, char *buffer, size_t size, size_t *length,
                                       tavisk_problem *problem);

/* tavisk_counts_csv -- the counts table of the samples: "time,event,group,n",
   one row per cell with subjects, event 1 for events and 0 for
   censorings, group the label of the cell's sample (labels: those of
   sample 1 and sample 2), n its subjects; the groups in their labels' byte
   order (code-point order, as tavisk.counts() sorts text labels), in each
   the times ascending, a time's censorings before its events.  Read back
   with the weights column n, it gives the same samples.
   tavisk_counts_csv_released writes n as tavisk_count_text writes it, with
   the options' min_count and count_round (NULL: as they are); such a file
   is for release, and "<K" does not read back. */
TAVISK_ANALYSIS_API int tavisk_counts_csv_released(const tavisk_samples *samples,
                                                   const tavisk_bytes labels[2],
                                                   const tavisk_options *options, int64_t *row,
                                                   char *buffer, size_t size, size_t *length,
                                                   tavisk_problem *problem);
TAVISK_ANALYSIS_API int tavisk_counts_csv(const tavisk_samples *samples,
                                          const tavisk_bytes labels[2], int64_t *row, char *buffer,
                                          size_t size, size_t *length, tavisk_problem *problem);

/* tavisk_paper_csv -- the paper table of the fit at the n times:
   tavisk_paper_headings's headings, then per distinct time, ascending: the
   time, the six counts there (tavisk_fit_at's) and the estimate's
   tavisk_estimate_text with the decimals (the setting decimals).  With
   count values of pmix (pmix NULL and count 0: the fit's own), one
   estimate column per value, each of the fit's samples and settings at
   that pmix, the fits made one at a time; at_pmix as for the headings
   ("S(t) (95% CI) at pmix = 0.3"). */
TAVISK_ANALYSIS_API int tavisk_paper_csv(const tavisk_fit *fit, const double *pmix, int64_t count,
                                         const tavisk_bytes names[3], const double *times,
                                         int64_t n, int32_t decimals, int32_t at_pmix, int64_t *row,
                                         char *buffer, size_t size, size_t *length,
                                         tavisk_problem *problem);

/* ------------------------------------------------------------ records from CSV */

/* A reader of one record per subject from CSV text, for the command line
   and the browser page.  The caller reads the input (a file, a pipe, a
   browser's File) and feeds its bytes in chunks of any size, split
   anywhere.  The reader reduces each record to its cell as it reads it,
   the subjects at one time, with one group label and one raw status
   value, and keeps only the cells: its memory grows with the distinct
   times, labels and statuses, never with the records, so that a file of
   10^9 records is read in the memory of its cells.  What a message needs
   is kept with the cells: the first line of each raw status value, of the
   first missing value, of the first negative time, and of the record that
   takes a label past the library's counts.  It reads no file.

   The text.  UTF-8, a leading byte-order mark skipped, beginning with a
   header.  Lines end in LF, CRLF or a lone CR, and are numbered from 1,
   every line of the input counted; a line may hold at most 1 MiB (2^20
   bytes, its end not counted).  A line that is empty or holds only spaces
   and tabs is skipped, before the header too.  Fields are separated by
   commas and may be quoted with double quotes, "" standing for a quote
   inside; a quoted field may hold commas and line ends, and a record that
   spans lines so is placed at the line where it starts.  A quote opens a
   quoted field only as the field's first byte: a quote inside an unquoted
   field is text, and so are bytes after a closing quote (`"ab"cd` is
   abcd).

   Bytes that cannot be text are refused: a NUL byte, wherever it is, is a
   problem naming its line.  The reader drops no other byte and cuts at
   none: tabs and the other control characters are text, kept in a label as
   they are, and not part of any number.

   The columns.  The header's fields, stripped of surrounding spaces and
   tabs, name the columns; the time, event and group columns (and the
   weights column, tavisk_csv_set_weights) are found by name, in any
   order.  The other columns are read past, their quotes honoured, and not
   kept.  A record may have fewer fields than the header, the missing ones
   being missing values, but not more.

   The values, each stripped of surrounding spaces and tabs:
     time    a decimal number, with an optional sign, point and exponent
             ("12", "-0.5", ".5", "1e-3"), read as the nearest double (ties
             to even); inf or infinity in any case, with an optional sign;
             missing (NaN) when empty, NA, or nan in any case, signed or
             not.  A negative time is tavisk_csv_samples's to refuse.
     event   a number, read as the time is; or TRUE, True, true as 1 and
             FALSE, False, false as 0.  Missing when empty, NA or nan.  The
             events are either all numbers or all booleans; which, says
             tavisk_csv_event_coding.  Which of them are events is decided
             once every status is known (tavisk_csv_samples), by the rule
             of tavisk_samples_from_records.
     group   a label: any text but empty or NA, which are missing.  The
             labels are sorted by their bytes, which for UTF-8 is the order
             of the code points.
     weights a number, read as the time is, missing when the time would
             be: the subjects that the record stands for, by the rule of
             tavisk_samples_from_records (a whole number >= 0; a record of
             weight 0 is left out).  A counts table (time, event, group,
             n) is read back with the weights column n.

   Problems.  A problem of the input, code TAVISK_PROBLEM_BAD_INPUT, has
   a message that is the whole line to show, naming the source and the
   line: "data.csv:4: time must hold numbers, got '1.5x'" (unlike the
   messages of the other calls, which the binding completes).  Its argument
   is TIME, STATUS, GROUP or WEIGHTS for a problem of one of those columns,
   NONE otherwise; its record is the record at fault (0-based, the first
   after the header), or -1.  After a problem the reader is spent: feed and
   finish return the same problem again, and the getters report no records.

   Threads.  A reader given threads (tavisk_csv_set_threads) splits each
   large feed into pieces at line ends and reads them at the same time; a
   piece whose start turns out to lie inside a quoted field, or whose
   records depend on those before it (a kind of event the pieces before
   disagree with, a label whose subjects pass the library's counts), is
   read again after the pieces before it, as one thread reads it.  So the
   cells, the labels and every problem, with its line, are those of one
   thread, on any input.

   A reader is changed by feed and finish, so it belongs to one thread at a
   time until it is finished; after that it is not changed.  Every call of
   the reader is Stable. */
typedef struct tavisk_csv tavisk_csv;

/* The columns of a reader. */
#define TAVISK_CSV_TIME 0
#define TAVISK_CSV_EVENT 1
#define TAVISK_CSV_GROUP 2
#define TAVISK_CSV_WEIGHTS 3

/* tavisk_csv_new -- a reader, before its first byte.

   @param time_column, event_column, group_column
                  the names of the three columns in the header (UTF-8).
   @param source  the input's name for the messages ("data.csv", "standard
                  input"), or NULL for "input".
   @param out     receives the reader, to be released by tavisk_csv_free.
   @return        0, or MISUSE for a missing name. */
TAVISK_ANALYSIS_API int tavisk_csv_new(const char *time_column, const char *event_column,
                                       const char *group_column, const char *source,
                                       tavisk_csv **out, tavisk_problem *problem);

/* tavisk_csv_set_weights -- read the column of this name (UTF-8) as the
   records' frequency weights (see the values above), or none (NULL, the
   default: one subject per record).
   @return  0, or MISUSE for a reader that has been fed. */
TAVISK_ANALYSIS_API int tavisk_csv_set_weights(tavisk_csv *reader, const char *weights_column,
                                               tavisk_problem *problem);

/* tavisk_csv_set_threads -- the most threads each feed runs on, the
   caller's own included (the setting TAVISK_ARGUMENT_THREADS: 1, the
   default, starts none).  A feed of a few MiB or more is then read on up
   to threads - 1 more threads, as "Threads" above says, with the same
   results; feeds of 8 MiB per thread use them well.  The build for
   WebAssembly starts no thread.
   @return  0, or BAD_VALUE (argument THREADS). */
TAVISK_ANALYSIS_API int tavisk_csv_set_threads(tavisk_csv *reader, int32_t threads,
                                               tavisk_problem *problem);

/* tavisk_csv_feed -- the next n bytes of the input.

   @param bytes  n bytes (may be NULL when n is 0), the caller's: the reader
                 keeps no pointer to them.
   @return       0, or a problem that the bytes so far show:
                 - a NUL byte: "SOURCE:LINE: line LINE holds a NUL byte,
                   which is not text; is this a CSV file?";
                 - "SOURCE:LINE: not UTF-8 text", at the first byte that is
                   not part of a UTF-8 character (an overlong form, a
                   surrogate, a code point past U+10FFFF, a cut sequence);
                 - "SOURCE:LINE: line LINE is longer than 1 MiB; is this a
                   CSV file?", as soon as its bytes pass the limit, so that
                   an endless line stops at once;
                 - "SOURCE:LINE: a field of NAME is longer than 1 MiB; is
                   this a CSV file?" for a time, event, group or weight that
                   quotes more than 1 MiB across lines, and "SOURCE:LINE:
                   the header is longer than 1 MiB; ..." likewise;
                 - with the header complete: "SOURCE:LINE: no column 'NAME'
                   for the time; the header names a, b, c" (for the event,
                   the group, the weights; at most 20 names, then "and N
                   more"), with the hint TAVISK_HINT_NAME_COLUMNS, or
                   "SOURCE:LINE: column 'NAME' appears twice in the header";
                 - with a record complete: "SOURCE:LINE: N fields, more than
                   the header's M";
                 - with a field complete: "SOURCE:LINE: NAME must hold
                   numbers, got 'TEXT'" (a time or a weight); "SOURCE:LINE:
                   NAME must hold 0/1, 1/2 (1 = censored, 2 = event) or
                   booleans, got 'TEXT'" (an event); "SOURCE:LINE: NAME
                   holds both numbers and booleans: 'TEXT' here, a number on
                   line L" (or a boolean; "on line L of OTHER" for another
                   input); "SOURCE:LINE: NAME must be a whole
                   number >= 0 (the subjects the record stands for), got
                   1.5" (a weight);
                 - TAVISK_PROBLEM_NO_MEMORY; TAVISK_PROBLEM_TOO_LARGE for
                   more than 2^32 - 2 distinct labels;
                 - MISUSE, the reader unchanged: a reader that is
                   finished, or bytes NULL with n > 0.
                 A text shown in a message is cut at 60 bytes, and its
                 control characters escaped: 'a\tb'. */
TAVISK_ANALYSIS_API int tavisk_csv_feed(tavisk_csv *reader, const char *bytes, size_t n,
                                        tavisk_problem *problem);

/* tavisk_csv_next_input -- the end of one input and the start of the
   next, read as part of one data set: several files, or the parts of one.
   The input that ends is ended as tavisk_csv_finish ends it (its last line
   may lack its line end; its problems are finish's), and the next begins
   as the first did, with its own byte-order mark, its own header and its
   lines numbered from 1, each message naming `source` (NULL: "input").

   The header rule: each input's header must name the reader's columns
   (the time, event, group and weights), found by name as in the first, so
   that inputs whose columns come in other orders, or that hold other
   columns, are read alike; an input whose header lacks one is refused, its
   message naming that input and what its header names.  The records go on
   counting from the input before (the record of a problem counts through
   every input), and their cells are the same cells.
   @return  0, or a problem of the input that ends. */
TAVISK_ANALYSIS_API int tavisk_csv_next_input(tavisk_csv *reader, const char *source,
                                              tavisk_problem *problem);

/* tavisk_csv_finish -- the end of the input: the last line may lack its
   line end.

   @return  0, or a problem: those of tavisk_csv_feed that the end shows (a
            cut UTF-8 character, the last record's), and
            - "SOURCE:LINE: unterminated quote: a quoted field opened here
              runs to the end of the input", LINE being where it opened;
            - "SOURCE: the input is empty; it needs a header naming the
              columns TIME, EVENT, GROUP" (the names given, and the
              weights'), or "SOURCE: the input holds only blank lines; it
              needs ...".
            A header without records is not a problem: the reader has no
            records.  Finishing again returns 0. */
TAVISK_ANALYSIS_API int tavisk_csv_finish(tavisk_csv *reader, tavisk_problem *problem);

/* The records read so far, every record after the header (those with
   missing values and those of weight 0 too); 0 after a problem. */
TAVISK_ANALYSIS_API int tavisk_csv_records(const tavisk_csv *reader, int64_t *records,
                                           tavisk_problem *problem);

/* How the events are coded: the coding set by tavisk_csv_set_event_coding,
   or else TAVISK_STATUS_LOGICAL when they are booleans and
   TAVISK_STATUS_NUMBERS otherwise (and when every event is missing). */
TAVISK_ANALYSIS_API int tavisk_csv_event_coding(const tavisk_csv *reader, int32_t *coding,
                                                tavisk_problem *problem);

/* tavisk_csv_set_event_coding -- the coding that tavisk_csv_samples reads
   the events with: TAVISK_STATUS_ZERO_ONE or TAVISK_STATUS_ONE_TWO (a
   boolean reads as 0/1 there), or -1 for the one the values say; BAD_VALUE
   (argument STATUS) for another value. */
TAVISK_ANALYSIS_API int tavisk_csv_set_event_coding(tavisk_csv *reader, int32_t coding,
                                                    tavisk_problem *problem);

/* The number of distinct labels of a finished reader (of every record,
   those with missing values and those of weight 0 too), any number of
   them, and label i in byte order, valid as long as the reader (MISUSE for
   a reader not finished or a bad i). */
TAVISK_ANALYSIS_API int tavisk_csv_labels(const tavisk_csv *reader, int64_t *count,
                                          tavisk_problem *problem);
TAVISK_ANALYSIS_API int tavisk_csv_label(const tavisk_csv *reader, int64_t i, const char **text,
                                         size_t *length, tavisk_problem *problem);

/* The bytes fed so far, for a progress line. */
TAVISK_ANALYSIS_API int tavisk_csv_bytes_read(const tavisk_csv *reader, double *bytes,
                                              tavisk_problem *problem);

/* Releases a reader (NULL is taken). */
TAVISK_ANALYSIS_API void tavisk_csv_free(tavisk_csv *reader);

/* tavisk_csv_samples -- the two samples of a finished reader's records, as
   the command line and the browser page take them.

   @param source        the input's name for the messages, as given to
                        tavisk_csv_new (NULL: "input").
   @param names         the names of the time, event and group columns,
                        for the messages.
   @param reference     the label of sample 1, or NULL.
   @param weighted      the label that a pmix is given for, sample 2, or
                        NULL.
   @param drop_missing  non-zero: a record with a missing time, event,
                        group or weight is left out, and counted in
                        *dropped (which may be NULL).  Zero: the first such
                        record is a problem.
   @param threads       the most threads to run on (see "Threads"); the
                        cells need none.
   @param out           receives the samples.
   @param labels_of_samples  receives the indices (tavisk_csv_label) of the
                        labels of sample 1 and sample 2 (may be NULL).
   @return              0, or a problem whose message is the whole line:
                        - "SOURCE:LINE: NAME is missing; K more records have
                          missing values" (the part after the first as it
                          applies), with the hint TAVISK_HINT_DROP_MISSING;
                        - "SOURCE: " and the problems of
                          tavisk_samples_from_labels, its labels those of
                          the records kept, in code-point order:
                          "SOURCE: NAME must have exactly two distinct
                          labels, got 3: 'a', 'b', 'c'", "SOURCE: reference
                          = 'x' is not one of ...", "SOURCE: pmix is given
                          for 'x', ...";
                        - those of tavisk_samples_from_records, each with
                          the line of its record and the column's name:
                          "SOURCE:LINE: NAME must be >= 0, got -1", and
                          with weights "SOURCE:LINE: NAME takes sample 1
                          past 2147483647 subjects, the most the library
                          counts" (TOO_LARGE).
   The cost is that of sorting the cells: the records were reduced as they
   were read. */
TAVISK_ANALYSIS_API int tavisk_csv_samples(const tavisk_csv *reader, const char *source,
                                           const char *const names[3], const char *reference,
                                           const char *weighted, int32_t drop_missing,
                                           int32_t threads, tavisk_samples **out, int64_t *dropped,
                                           int64_t labels_of_samples[2], tavisk_problem *problem);

#ifdef __cplusplus
}
#endif

#endif /* TAVISK_ANALYSIS_H */
