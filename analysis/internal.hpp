// SPDX-License-Identifier: MIT
// internal.hpp -- the analysis core's own types, shared by its sources.
//
// Nothing here is part of the interface: tavisk_analysis.h is.  The C
// structs that the header leaves opaque are defined here, as the C++
// objects that hold a samples' counts and a fit's results, and so are the
// helpers that carry out the header's conventions once: problems, arrays
// that count themselves, misaligned input, handles, threads.
#ifndef TAVISK_ANALYSIS_INTERNAL_HPP
#define TAVISK_ANALYSIS_INTERNAL_HPP

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavisk/estimator_paths.hpp"
#include "tavisk_analysis.h"

namespace tavisk {
namespace analysis {

// Each object begins with a number of its kind, so that a call can tell
// a handle of another kind (or of none) from its own: MISUSE.  Freeing an
// object clears it, which catches many a use after the free (not all: the
// memory may be reused).
enum Magic : uint32_t {
  kSamplesMagic = 0x54615331u,  // "TaS1"
  kFitMagic = 0x54614631u,      // "TaF1"
  kOptionsMagic = 0x54614f31u,  // "TaO1"
  kCsvMagic = 0x54614331u,      // "TaC1"
};

// Whether p points to an object that begins with magic.
inline bool is_object(const void *p, uint32_t magic) {
  if (!p) return false;
  uint32_t first;
  memcpy(&first, p, sizeof first);
  return first == magic;
}

// The two samples as counts per distinct time.  Counts are 32-bit: a
// sample has at most 2^31 - 1 subjects, the library's largest count.
struct Counts {
  std::vector<double> time;                     // distinct, ascending, >= +0
  std::vector<int32_t> events[2], censored[2];  // per sample, per time
  int64_t size[2] = {0, 0};                     // subjects per sample
  int64_t total_events[2] = {0, 0};
  // The coding the statuses were read in (LOGICAL, ZERO_ONE or ONE_TWO), -1
  // for samples made from counts, so that a summary can say what it read.
  int32_t coding = -1;
  // Where the samples' order may not be the one meant (see
  // TAVISK_NOTE_GROUP_ORDER): why, with the labels as a message shows
  // them, sample 2's label first; empty otherwise.
  std::string order_doubt, weighed_label;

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
  int32_t stype = 1;
  int32_t rows = TAVISK_ROWS_TIME;
  int32_t conf_type = TAVISK_CONF_LOG;
  double conf_int = 0.0;  // NaN: the library's band
  int32_t threads = 1;
  double min_count = 0.0;    // counts from 1 to min_count - 1 shown as "<min_count"
  double count_round = 1.0;  // the other counts shown to a multiple of it
  // A count of subjects as this fit's texts and files show it.
  std::string count(double n) const;
  bool releases() const { return min_count > 1 || count_round > 1; }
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
  void reserve(size_t runs) {
    time.reserve(runs);
    value.reserve(runs);
    rows.reserve(runs);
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

// The bytes a fit of the counts with these settings needs at most while
// it is made (see "Memory" in the header), and the machine's memory (0
// where it cannot be told).
double fit_bytes(const Counts &counts, const Settings &settings);
double machine_bytes();

}  // namespace analysis
}  // namespace tavisk

// The counts are shared, never changed once made: a fit keeps the samples
// it was made of, and every bootstrap replicate of it reads them.
struct tavisk_samples {
  uint32_t magic = tavisk::analysis::kSamplesMagic;
  std::shared_ptr<const tavisk::analysis::Counts> counts;
  explicit tavisk_samples(std::shared_ptr<const tavisk::analysis::Counts> c)
      : counts(std::move(c)) {}
  tavisk_samples(const tavisk_samples &) = default;
  tavisk_samples &operator=(const tavisk_samples &) = default;
  ~tavisk_samples() { magic = 0; }
};

struct tavisk_fit {
  uint32_t magic = tavisk::analysis::kFitMagic;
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
  explicit tavisk_fit(const tavisk_samples &s) : samples(s) {}
  ~tavisk_fit() { magic = 0; }
};

struct tavisk_options {
  uint32_t magic = tavisk::analysis::kOptionsMagic;
  double value[TAVISK_ARGUMENTS];
  tavisk_options();
  ~tavisk_options() { magic = 0; }
};

namespace tavisk {
namespace analysis {

// ------------------------------------------------------------ problems

// Fills in a problem (which may be null) and returns its code.
int report(tavisk_problem *problem, int32_t code, int32_t argument, int64_t record,
           const std::string &message, int32_t hint = TAVISK_HINT_NONE);
int no_memory(tavisk_problem *problem);
// The calling program's fault (see MISUSE in the header).
int misuse(tavisk_problem *problem, const std::string &message);
int bad_value(tavisk_problem *problem, int32_t argument, const std::string &message);

// The body of a call, with every exception it could raise as the problem
// the header promises instead: a failed allocation is NO_MEMORY.
template <class Body>
int guarded(tavisk_problem *problem, Body &&body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return no_memory(problem);
  } catch (const std::length_error &) {
    return no_memory(problem);
  } catch (const std::exception &error) {
    return report(problem, TAVISK_PROBLEM_NO_MEMORY, TAVISK_ARGUMENT_NONE, -1,
                  std::string("out of memory: ") + error.what());
  }
}

// Whether each pointer is a handle of its kind, for the calls' checks.
inline bool is_samples(const tavisk_samples *p) { return is_object(p, kSamplesMagic); }
inline bool is_fit(const tavisk_fit *p) { return is_object(p, kFitMagic); }
inline bool is_options(const tavisk_options *p) { return is_object(p, kOptionsMagic); }

// ------------------------------------------------------------ arrays

template <class T>
bool aligned(const T *p) {
  return reinterpret_cast<uintptr_t>(p) % alignof(T) == 0;
}

// An input array as the core reads it: the caller's own when it is
// aligned, otherwise a copy (an unaligned double cannot be read as one).
template <class T>
class Input {
 public:
  Input(const T *p, int64_t n) : data_(p) {
    if (p && n > 0 && !aligned(p)) {
      copy_.resize(static_cast<size_t>(n));
      memcpy(copy_.data(), p, static_cast<size_t>(n) * sizeof(T));
      data_ = copy_.data();
    }
  }
  const T *data() const { return data_; }
  template <class Index>
  const T &operator[](Index i) const {
    return data_[static_cast<size_t>(i)];
  }

 private:
  const T *data_;
  std::vector<T> copy_;
};

// The header's "count me" convention for an array whose length the call
// decides: writes *length; with out NULL nothing else, with capacity short
// TOO_SMALL, otherwise the values.  For misuse (a NULL length, an output
// not aligned) the caller checks first: see check_output.
int put_array(const double *values, int64_t n, double *out, int64_t capacity, int64_t *length,
              tavisk_problem *problem);
inline int put_array(const std::vector<double> &values, double *out, int64_t capacity,
                     int64_t *length, tavisk_problem *problem) {
  return put_array(values.data(), static_cast<int64_t>(values.size()), out, capacity, length,
                   problem);
}
// An output array's misuse: a NULL length, a negative capacity, or an
// array not aligned for doubles.  0 when it is none.
int check_output(const double *out, int64_t capacity, const void *length, tavisk_problem *problem);
// The same convention for a text.
int put_text(const std::string &text, char *buffer, size_t size, size_t *length,
             tavisk_problem *problem);

// ------------------------------------------------------------ threads

// Runs job(0), ..., job(jobs - 1), each once, on at most `threads` threads
// in all, this one included: the others are started for the call and
// joined before it returns.  A thread that cannot be started leaves its
// jobs to those that did start and to this one, so the jobs always run;
// the first exception a job raises is raised here once all have ended.
void run_jobs(int32_t threads, size_t jobs, const std::function<void(size_t)> &job);

// For the tests: how many more threads may start (-1: any number); once 0,
// every start fails as a refused one does.
extern std::atomic<int64_t> thread_starts_left;

// ------------------------------------------------------------ settings

// The check of a setting (tavisk_setting_check), and its name.
int check_setting(int32_t setting, double value, tavisk_problem *problem);
const char *argument_name(int32_t argument);
const char *enum_name(int32_t enumeration, int32_t code);
// The settings of a fit from its options, checked.
int settings_of(const tavisk_options &options, Settings *settings, tavisk_problem *problem);
// A count as released with the settings (tavisk_count_text), which are
// those of the settings table.
std::string count_text(double count, double min_count, double count_round);

// ------------------------------------------------------------ text

// The shortest decimal text that reads back as x ("1.0000001", "inf",
// "nan"), for messages.
std::string shortest(double x);
// x as %g with the given significant digits (NA for NaN), for summaries.
std::string general(double x, int digits = 6);
// x with the given decimals, "NA" for NaN, never "-0.00", every digit
// written however long.
std::string fixed(double x, int decimals);
// A level such as 0.95 as the summaries write it: "95%".
std::string percent(double level);
// Bytes as a summary or a message shows them (see "Names" in the
// header): control characters and bytes that are not UTF-8 text escaped,
// and the backslash; with quote, the quote too, and at most limit bytes
// (cut between characters and marked "...").
std::string escaped(const char *data, size_t n, size_t limit = SIZE_MAX, char quote = 0);
inline std::string escaped(const std::string &text, size_t limit = SIZE_MAX, char quote = 0) {
  return escaped(text.data(), text.size(), limit, quote);
}
// A label in a message: 'a' (quoted, escaped, at most 60 bytes).
std::string quoted(const char *data, size_t n);
// The group's name and the samples' labels as the summaries show them.
struct Names {
  std::string group, label[2];
};
Names names_of(const tavisk_bytes *names);

// R's quantile.survfit rule on the points (x[i], y[i]), x[0] = 0, y[0] =
// 0, for each p: see tavisk_fit_quantile.
void find_quantiles(const std::vector<double> &x, const std::vector<double> &y, double x_max,
                    const double *probs, int64_t n, double *out);

// The normal quantile function, and the level 2 Phi(z) - 1 of a multiplier.
double normal_quantile(double p);
double level_of(double z);
// The library's band multiplier: the single-precision value of 1.96.
extern const double kLibraryZ;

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
// The same, refused (TOO_LARGE) where it would need more than the
// machine's memory; 0 or the problem's code.
int checked_fit(const tavisk_samples &samples, const Settings &settings,
                std::unique_ptr<tavisk_fit> *out, tavisk_problem *problem);

// The summary's first lines (title, data, samples) and the mixture's line.
std::string summary_head(const tavisk_fit &fit, const std::string &title, const Names &names,
                         const tavisk_bytes *columns, const char *source);
// Whether names and columns are bytes where they are given.
bool names_are_bytes(const tavisk_bytes *names, int n);
std::string mixture_lines(const Settings &st, const std::string &pmix, const Names &names,
                          int64_t dropped);
// The times asked for, without NaN (TIMES otherwise): 0 or the code.
int check_no_nan(const double *times, int64_t n, tavisk_problem *problem);
// The distinct times, ascending, as tavisk_fit_at gives its rows.
std::vector<double> distinct(const double *times, int64_t n);
// The curve's value of a column at t, by tavisk_fit_at's rule.
double step_value(const tavisk_fit &fit, int column, double start, double t);

// The samples of records already split into samples
// (tavisk_samples_from_records); weights may be null: one subject each.
int samples_of_records(const double *time, const double *status, const uint8_t *sample2,
                       const double *weights, int64_t n, int32_t coding, int32_t threads,
                       std::unique_ptr<tavisk_samples> *out, tavisk_problem *problem);

// ------------------------------------------------------------ weights

// The rule of a frequency weight, for every caller (the records calls'
// weights and a CSV reader's weights column): the number of subjects a
// record stands for, a whole number >= 0.  NaN is a missing value, which
// the caller's own rule takes.  "" when w passes; otherwise the message
// after the weight's name: "must be a whole number >= 0 (the subjects the
// record stands for), got 1.5".
std::string weight_problem(double w);
// A sample holds at most this many subjects: the library's 32-bit counts.
constexpr int64_t kMaxSubjects = INT32_MAX;
// The message of a record whose weight takes its sample past kMaxSubjects.
std::string past_limit(int sample);
// The samples' sizes checked: none empty, none past kMaxSubjects.
int check_sample_sizes(const int64_t size[2], int32_t argument, tavisk_problem *problem);

// The rule of tavisk_samples_from_labels on the labels that the records
// have (used[k] for labels[k], in the caller's order): which is sample 1
// and which sample 2, as indices into labels.  group names the group in
// the messages ("" for a binding, which prefixes the argument itself).
// The coding the statuses were read in (Counts::coding) for a coding
// asked for and whether the statuses were read as 1/2.
int32_t coding_read(int32_t coding, bool two_coded);
// Marks samples made from labels in the order chosen ([0] sample 1) with
// the doubt of TAVISK_NOTE_GROUP_ORDER, where the order may not be the one
// meant and neither reference nor weighted was given.
void note_order(const std::vector<std::string> &labels, const int64_t chosen[2],
                const tavisk_bytes *reference, const tavisk_bytes *weighted, Counts &counts);
int choose_samples(const std::vector<std::string> &labels, const std::vector<uint8_t> &used,
                   const tavisk_bytes *reference, const tavisk_bytes *weighted,
                   const std::string &group, int64_t chosen[2], tavisk_problem *problem);

// ------------------------------------------------------------ cells

// Records reduced to the subjects at one time of each of the four runs:
// sample 1's events, its censorings, sample 2's events, its censorings,
// as samples.cpp orders them.  key is the time's bit pattern (>= +0, so
// that the patterns order as the times do).
struct TimeRow {
  uint64_t key;
  uint32_t subjects[4];
};
// The counts of rows whose samples' sizes are already checked to be at most
// kMaxSubjects; rows of one time are added.  Sorts rows.
std::shared_ptr<Counts> counts_of_rows(std::vector<TimeRow> &rows);
// The key of a time >= 0 (-0 is +0).
uint64_t time_key(double t);

// The statuses' coding once every status is known: the coding they are
// read in (1/2 when two_coded), and the message for a status outside it
// ("must be coded 0/1, 1/2 or as booleans; read as 0/1 (1 = event), it
// holds 3").  largest is the largest status.
bool is_two_coded(int32_t coding, double largest);
bool is_valid_status(double status, bool two_coded);
std::string status_problem(double status, int32_t coding, bool two_coded);

// The double that a CSV field's text reads as (see the values of
// tavisk_csv): a decimal number to the nearest double, inf, nan.  False
// when the text is not a number.  read_number takes a short decimal by
// Clinger's exact path, then std::from_chars where the C++ library has it
// for doubles, read_number_by_strtod (which does not depend on the
// locale) otherwise; all give the same double.
bool read_number(const char *text, size_t n, double *out);
bool read_number_by_strtod(const char *text, size_t n, double *out);
// Clinger's path alone: false where it does not apply (more than 19
// significant digits, a significand past 2^53, a power of ten past 10^22).
bool read_short_decimal(const char *text, size_t n, double *out);

// ------------------------------------------------------------ CSV files written

// A number in a CSV file that tavisk writes (see "CSV files" in the
// header), appended: the shortest text that reads back as x, laid out as
// std::to_chars lays it out, by std::to_chars where the C++ library has it
// for doubles; NaN as NaN, inf and -inf.
void csv_number(std::string &out, double x);
// The same text by Ryu's digits (where the C++ library has no to_chars for
// doubles), and by printf's (the slow reference of the tests).
void csv_number_by_ryu(std::string &out, double x);
void csv_number_by_printf(std::string &out, double x);
// A text cell, appended: quoted where it holds a comma, a quote, CR or LF,
// and after a ' where it begins with =, +, - or @ and is not a number.
void csv_text(std::string &out, const char *s, size_t n);

// ------------------------------------------------------------ the CSV reader's insides

// For the tests: what a reader read of one record, as it read it.
struct SeenRecord {
  double time, event, weight;
  const std::string *label;  // null for a missing group
  int64_t line;
};
// Each record the reader's own thread reads, in order, to see (a reader
// that splits its input among threads sees only the records it reads
// itself); null for none.
void csv_observe(tavisk_csv *reader, std::function<void(const SeenRecord &)> see);
// The bytes of each piece that a reader with threads splits a feed into,
// and the fewest pieces worth splitting into (2 by default); with force, a
// reader on one thread splits too, so that the tests reach every split.
void csv_pieces(tavisk_csv *reader, size_t bytes, bool force);
// The reader's cells, for the tests of its memory.
size_t csv_cells(const tavisk_csv *reader);
// Everything a reader has kept, as text in an order of its own (the cells
// sorted, the labels by their text, each place), so that two readers of
// the same input can be compared: one thread against several.
std::string csv_digest(const tavisk_csv *reader);

}  // namespace analysis
}  // namespace tavisk

#endif
