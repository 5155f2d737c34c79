// SPDX-License-Identifier: MIT
// internal.hpp -- the analysis core's own types, shared by its sources.
//
// Nothing here is part of the interface: tavisk_analysis.h is.  The C
// structs that the header leaves opaque are defined here, as the C++
// objects that hold a samples' counts and a fit's results.
#ifndef TAVISK_ANALYSIS_INTERNAL_HPP
#define TAVISK_ANALYSIS_INTERNAL_HPP

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "tavisk/estimator_paths.hpp"
#include "tavisk_analysis.h"

namespace tavisk {
namespace analysis {

// The two samples as counts per distinct time.  Counts are 32-bit: a
// sample has at most 2^31 - 1 subjects, the library's largest count.
struct Counts {
  std::vector<double> time;                     // distinct, ascending, >= +0
  std::vector<int32_t> events[2], censored[2];  // per sample, per time
  int64_t size[2] = {0, 0};                     // subjects per sample
  int64_t total_events[2] = {0, 0};

  int64_t times() const { return static_cast<int64_t>(time.size()); }
  // The sample's subjects whose time is at least time[j], for every j.
  std::vector<double> at_risk(int sample) const;
  // The last distinct time of the sample, and whether it has a censoring.
  double last_time(int sample, bool *censored_there) const;
};

// The table of a fit, column by column (TAVISK_COLUMN_*).
struct Table {
  std::vector<double> column[TAVISK_COLUMNS];
  int64_t rows() const { return static_cast<int64_t>(column[0].size()); }
};

struct Note {
  int32_t kind;
  std::string text;
};

// The settings of a fit, checked.
struct Settings {
  double pmix = 0.0;
  double nmix = 1.0;  // +inf: pmix known
  int32_t method = TAVISK_METHOD_HAZARD;
  int32_t stype = 2;
  int32_t rows = TAVISK_ROWS_TIME;
  int32_t conf_type = TAVISK_CONF_LOG;
  double conf_int = 0.0;  // NaN: the library's band
  bool pmix_known() const;
  bool library_band() const;
  bool weighs(int sample) const { return sample == 0 ? pmix < 1.0 : pmix > 0.0; }
};

// Where the curve of two samples is defined (see tavisk_fit_new): on
// [0, defined_to], cut short at the first NaN estimate.
struct Support {
  double defined_to = 0.0;
  double follow_up_end = 0.0;
  int undefined_sample = -1;  // the sample whose censored end cuts the curve, or -1
};
Support support_of(const Counts &counts, const Settings &settings);

// A curve of a fit, before the table's counts are added: per row its time,
// the index of its distinct time in the counts, and the values.
struct Curve {
  std::vector<double> time;
  std::vector<int64_t> at;  // index into Counts::time
  std::vector<double> surv, std_err, lower, upper, cumhaz, std_cumhaz;
  int64_t rows() const { return static_cast<int64_t>(time.size()); }
};

// The library's inputs of the counts: tab1, tab2 and the grid, column by
// column, the grid holding the events of the first `times` distinct times.
struct LibraryInputs {
  std::vector<double> tab[2], grid;
};
// Fills in, reusing the vectors' memory.
void library_inputs(const Counts &counts, const std::vector<double> (&risk)[2], size_t times,
                    LibraryInputs &in);

// Runs of equal rows, as the library's estimate_runs takes them.
struct RunColumns {
  std::vector<double> time, value;
  std::vector<int64_t> rows;
  void clear() {
    time.clear();
    value.clear();
    rows.clear();
  }
  void add(double t, double v, int64_t r) {
    time.push_back(t);
    value.push_back(v);
    rows.push_back(r);
  }
  tavisk::detail::Runs runs() const {
    return {time.data(), value.data(), rows.data(), static_cast<int64_t>(time.size())};
  }
};

// The library's inputs of the counts as runs, in memory that grows with
// the distinct times and not with the subjects: each sample's table (a run
// per time at which the sample has subjects), and the grid (per time of
// the first `times`, sample 1's events, then sample 2's), the runs of the
// rows that library_inputs writes out.
struct LibraryRuns {
  RunColumns sample[2], grid;
};
// Fills in, reusing the vectors' memory.
void library_runs(const Counts &counts, const std::vector<double> (&risk)[2], size_t times,
                  LibraryRuns &in);

// What the library's estimate needs besides its results: its inputs as
// runs.  A run of many curves (the bootstrap's replicates) keeps one from
// curve to curve, so that its vectors are not allocated afresh each time.
// Every value in it is written before it is read, so reuse changes no bit.
struct Workspace {
  LibraryRuns runs;
};

// The library's estimate on the rows that the settings keep, and the
// curve's rows up to where it is defined.  With limits false the library's
// lower and upper are not needed (the bootstrap reads surv alone).
// risk holds each sample's numbers at risk at every distinct time
// (Counts::at_risk).
Curve hazard_curve(const Counts &counts, const std::vector<double> (&risk)[2],
                   const Settings &settings, const Support &support, bool limits,
                   Workspace &workspace);
// A sample's own curve, one distinct time at a time: Kaplan and Meier's
// (stype 1) or exp(-Nelson-Aalen) (stype 2), as survfit forms them, with
// the sum behind its variance (Greenwood's d/(n(n - d)), or d/n^2).
struct OwnCurve {
  double surv = 1.0, hazard = 0.0, sum = 0.0;
  // Across a time with d > 0 events among n at risk.
  void step(int32_t stype, double d, double n);
  // surv^2 times the sum; 0 where the curve has fallen to 0.
  double variance() const { return surv == 0 ? 0.0 : (surv * surv) * sum; }
};

// The mixture of the samples' own curves (see tavisk_fit_new), without
// limits.
Curve sample_curves(const Counts &counts, const std::vector<double> (&risk)[2],
                    const Settings &settings, const Support &support);
// The curve of the settings' method; a workspace, where given, is kept
// for the next curve.
Curve curve_of(const Counts &counts, const std::vector<double> (&risk)[2], const Settings &settings,
               const Support &support, bool limits, Workspace *workspace = nullptr);

}  // namespace analysis
}  // namespace tavisk

// The counts are shared, never changed once made: a fit keeps the samples
// it was made of, and every bootstrap replicate of it reads them.
struct tavisk_samples {
  std::shared_ptr<const tavisk::analysis::Counts> counts;
};

struct tavisk_fit {
  tavisk_samples samples;
  tavisk::analysis::Settings settings;
  tavisk::analysis::Support support;
  tavisk::analysis::Table table;
  // The curve as a step function, one row per distinct time: the table
  // itself with one row per time, its last row of each time otherwise.
  tavisk::analysis::Table event_steps;  // only for rows = "event"
  const tavisk::analysis::Table &steps() const {
    return settings.rows == TAVISK_ROWS_EVENT ? event_steps : table;
  }
  double values[TAVISK_VALUES];
  double z = 0.0;
  std::vector<tavisk::analysis::Note> notes;
};

namespace tavisk {
namespace analysis {

// Fills in a problem (which may be null) and returns its code.
int report(tavisk_problem *problem, int32_t code, int32_t argument, int64_t record,
           const std::string &message);
int no_memory(tavisk_problem *problem);

// The shortest decimal text that reads back as x ("1.0000001", "inf",
// "nan"), for messages.
std::string shortest(double x);
// x as %g with the given significant digits (NA for NaN), for summaries.
std::string general(double x, int digits = 6);
// A level such as 0.95 as the summaries write it: "95%".
std::string percent(double level);
// Copies text into buffer, cut to size - 1 bytes and ended with a NUL, as
// snprintf does; returns the whole text's length.
size_t copy_text(const std::string &text, char *buffer, size_t size);

// R's quantile.survfit rule on the points (x[i], y[i]), x[0] = 0, y[0] =
// 0, for each p: see tavisk_fit_quantile.
void find_quantiles(const std::vector<double> &x, const std::vector<double> &y, double x_max,
                    const double *probs, int64_t n, double *out);

// The normal quantile function, and the level 2 Phi(z) - 1 of a multiplier.
double normal_quantile(double p);
double level_of(double z);

// The band of conf_type at multiplier z, from surv and the standard error
// of the cumulative hazard, as survfit derives it (upper uncapped).
void derived_band(int32_t conf_type, double z, double surv, double std_cumhaz, double *lower,
                  double *upper);

// One Philox4x32-10 block: the counter encrypted under the key.
void philox4x32_10(const uint32_t ctr[4], const uint32_t key[2], uint32_t out[4]);

// The check of the at-risk weights (check.cpp): the largest difference,
// in its own standard errors, between the library's cumulative hazard and
// the one weighted by the samples' own curves, and its p-value.
struct WeightCheck {
  enum Reason { kTested, kOneSample, kTooFew, kNothingToCompare };
  Reason reason = kNothingToCompare;
  double statistic = NAN, p_value = NAN, time = NAN, z = NAN, difference = NAN;
  int points = 0;
  bool exact = false;  // the p-value from draws of the urns, not from normals
};
WeightCheck weight_check(const Counts &counts, const std::vector<double> (&risk)[2],
                         const Settings &settings, double defined_to);

// The fit of samples with settings that are already checked.
std::unique_ptr<tavisk_fit> fit_samples(const tavisk_samples &samples, const Settings &settings);

// Settings checked; 0, or the problem's code.
int check_settings(double pmix, double nmix, int32_t method, int32_t stype, int32_t rows,
                   int32_t conf_type, double conf_int, Settings *settings, tavisk_problem *problem);

// The double that a CSV field's text reads as (see the values of
// tavisk_csv): a decimal number to the nearest double, inf, nan.  False
// when the text is not a number.  read_number takes std::from_chars where
// the C++ library has it for doubles, read_number_by_strtod (which does
// not depend on the locale) otherwise; both give the same double.
bool read_number(const char *text, size_t n, double *out);
bool read_number_by_strtod(const char *text, size_t n, double *out);

}  // namespace analysis
}  // namespace tavisk

#endif
