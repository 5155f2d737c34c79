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

// The groups (two samples, or K strata) as counts per distinct time.
// Counts are 32-bit: a group has at most 2^31 - 1 subjects, the
// library's largest count.  The two samples of today's calls are K = 2
// without entries; the strata calls may give any K from 1 to the bound
// and entries (delayed entry), whose times are on the same axis.
struct Counts {
  std::vector<double> time;  // distinct exit and entry times, ascending, >= +0
  std::vector<std::vector<int32_t>> events, censored;  // per group, per time
  std::vector<std::vector<int32_t>> entered;           // per group, per time; empty: none
  std::vector<int64_t> size, total_events;             // per group
  std::vector<std::string> labels;                     // per group; empty: samples 1 and 2
  bool from_cells = false;  // whole cells, so that a bootstrap may resample subjects
  // The coding the statuses were read in (LOGICAL, ZERO_ONE or ONE_TWO), -1
  // for samples made from counts, so that a summary can say what it read.
  int32_t coding = -1;
  // Where the samples' order may not be the one meant (see
  // TAVISK_NOTE_GROUP_ORDER): why, with the labels as a message shows
  // them, sample 2's label first; empty otherwise.
  std::string order_doubt, weighed_label;

  explicit Counts(int groups = 2)
      : events(groups), censored(groups), size(groups, 0), total_events(groups, 0) {}
  int groups() const { return static_cast<int>(events.size()); }
  bool has_entries() const { return !entered.empty(); }
  // Today's two samples of right-censored records: what the hazard
  // method, the check, ranges, contrasts and the bootstrap take.
  bool two_samples() const { return groups() == 2 && !has_entries(); }
  int64_t times() const { return static_cast<int64_t>(time.size()); }
  // The group's subjects at risk at time[j] (entry < time[j] <= exit,
  // or exit >= time[j] without entries), for every j.
  std::vector<double> at_risk(int group) const;
  // The last exit time of the group, and whether it has a censoring.
  double last_time(int group, bool *censored_there) const;
  // The group's first entry time (0 without entries), NaN with no subjects.
  double first_entry(int group) const;
  // The group as a message names it: "sample 1", or "group 'old'".
  std::string group_name(int group) const;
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
  int32_t band = TAVISK_BAND_POINTWISE;
  double band_from = NAN, band_to = NAN;
  int32_t band_draws = 1000;
  uint64_t seed = 0;
  bool pmix_known() const;
  // Whether the limits are the library's own (see "The band").
  bool library_band() const;
  // Whether nmix is a count of trials that the library takes: a whole
  // number up to 2^31 - 1 (or pmix known).
  bool library_trials() const;
  bool simultaneous() const { return band == TAVISK_BAND_SIMULTANEOUS; }
  // The curves and grouped methods mix the samples' own curves.
  bool own_curves() const { return method != TAVISK_METHOD_HAZARD; }
  // The weights used, per group (see tavisk_options_set_weights): empty
  // for two samples mixed by pmix, whose weights are 1 - pmix and pmix.
  std::vector<double> weights;
  bool method_set = false;        // the caller chose the method
  bool method_defaulted = false;  // the data chose it (see tavisk_fit_new)
  bool pmix_given = false;
  int32_t small_risk = 20;
  double weight(int group) const {
    return weights.empty() ? (group == 0 ? 1 - pmix : pmix) : weights[static_cast<size_t>(group)];
  }
  bool weighs(int group) const {
    return weights.empty() ? (group == 0 ? pmix < 1.0 : pmix > 0.0)
                           : weights[static_cast<size_t>(group)] > 0.0;
  }
};

// Where the curve of two samples is defined (see tavisk_fit_new): on
// [0, defined_to], cut short at the first NaN estimate.
struct Support {
  double defined_to = 0.0;
  double follow_up_end = 0.0;
  int undefined_sample = -1;  // the group whose end or gap cuts the curve, or -1
  double gap_until = NAN;     // that group's next entry, where a gap cuts it
};
Support support_of(const Counts &counts, const Settings &settings);

// A curve of a fit, before the table's counts are added: per row its time,
// the index of its distinct time in the counts, and the values.
struct Curve {
  std::vector<double> time;
  std::vector<int64_t> at;  // index into Counts::time
  std::vector<double> surv, std_err, lower, upper, cumhaz, std_cumhaz;
  // The groups' own curves at each row (the curves and grouped methods).
  std::vector<std::vector<double>> own = std::vector<std::vector<double>>(2);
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
// the sum behind its variance (Greenwood's d/(n(n - d)), or d/n^2).  The
// grouped method's life table is Kaplan and Meier's on the effective
// numbers at risk (at_risk_of).
struct OwnCurve {
  double surv = 1.0, hazard = 0.0, sum = 0.0;
  // Across a time with d > 0 events among n at risk.
  void step(int32_t stype, double d, double n);
  // surv^2 times the sum; 0 where the curve has fallen to 0.
  double variance() const { return surv == 0 ? 0.0 : (surv * surv) * sum; }
};

// The number at risk that a sample's own curve divides by at a time with c
// censorings among n at risk: n, or n - c/2 for the grouped method, whose
// censorings were at risk for half the interval.
inline double at_risk_of(int32_t method, double n, double c) {
  return method == TAVISK_METHOD_GROUPED ? n - 0.5 * c : n;
}
// The stype of a sample's own curve under a method: the grouped method's
// life table takes Kaplan and Meier's products.
inline int32_t own_stype(const Settings &s) {
  return s.method == TAVISK_METHOD_GROUPED ? 1 : s.stype;
}

// The mixture of the samples' own curves (see tavisk_fit_new), without
// limits.
Curve sample_curves(const Counts &counts, const std::vector<double> (&risk)[2],
                    const Settings &settings, const Support &support);
// The same over the K groups of any counts, with the settings' weights
// (see "Strata in a fit"): at K = 2 sample_curves' bits.
Curve strata_curves(const Counts &counts, const std::vector<std::vector<double>> &risk,
                    const Settings &settings, const Support &support);
// Where group g's own curve stops being known (see tavisk_fit_new):
// false where nothing cuts it.
bool group_cap(const Counts &counts, int g, double *cap, double *gap_until);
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
  // The pointwise limits at each step row, for the quantiles, where the
  // table holds a simultaneous band.
  std::vector<double> pointwise[2];
  double values[TAVISK_VALUES];
  double z = 0.0;
  // Per group: its own curve's rows (N_RISK, ..., STD_ERR of
  // tavisk_fit_group_column) and its values (tavisk_fit_group_value).
  std::vector<tavisk::analysis::Table> group_rows;
  std::vector<std::vector<double>> group_values;
  std::vector<tavisk::analysis::Note> notes;
  explicit tavisk_fit(const tavisk_samples &s) : samples(s) {}
  ~tavisk_fit() { magic = 0; }
};

struct tavisk_options {
  uint32_t magic = tavisk::analysis::kOptionsMagic;
  double value[TAVISK_ARGUMENTS];
  uint64_t seed = 0;            // the seed exactly; value[SEED] as a double
  std::vector<double> weights;  // per group, as given; empty: none
  bool method_set = false;
  bool pmix_set = false;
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
// The same for samples of `groups` groups: pmix is required of two
// groups without weights, and refused with more; nmix of two or more.
int settings_of(const tavisk_options &options, int groups, Settings *settings,
                tavisk_problem *problem);
// The weights' rule (tavisk_weights_from_labels), on weights in the
// groups' order; labels may be empty (the groups then named by number).
int check_weights(const double *weights, int32_t count, const std::vector<std::string> &labels,
                  const char *which, tavisk_problem *problem);
// "young, middle, old", at most 20 then "and N more".
std::string group_list(const std::vector<std::string> &labels);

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
  // kStrata: K != 2 or entries, where the check (of the hazard method's
  // two-sample weights) has nothing to compare, and says nothing.
  enum Reason { kTested, kOneSample, kTooFew, kNothingToCompare, kStrata };
  Reason reason = kNothingToCompare;
  double statistic = NAN, p_value = NAN, time = NAN, z = NAN, difference = NAN;
  int points = 0;
  bool exact = false;  // the p-value from draws of the urns, not from normals
};
WeightCheck weight_check(const Counts &counts, const std::vector<double> (&risk)[2],
                         const Settings &settings, double defined_to);

// ------------------------------------------------------------ the library's terms

// One grid row's terms of the library's estimate (tavisk.h, "The
// formulas"), in its groupings, for what the core derives from them: the
// pmix derivative dpi behind the limits with pmix from trials, the tie
// statistic, the restricted mean's variance and the simultaneous band.
// The library forms them again at each grid row; the events of one
// sample at one time give the same terms, so the core forms them once
// per such run of rows, which is all it needs of the subjects: the
// counts per distinct time, never a row per subject.
struct HazardTerms {
  double r[2], wt[2], dh[2], inc[2];
  double dpi_from[2];      // (-g12)*dh1 and g12*dh2
  double update[2];        // the accumulators' steps: c1*dh1 + (-c1)*dh2, (-c2)*dh1 + c2*dh2
  double mart[2];          // ((wt*wt)*dh)/r, +0 below half a member
  double prev[2];          // inc/r, +0 below half a member
  double cross_factor[2];  // r1*(c1*dh1 + (-c1)*dh2), ((-c2)*dh1 + c2*dh2)*r2
  bool at_risk[2];         // y >= 0.5
};
// The terms of an event of `sample` (0 or 1) with y[k] at risk of n[k].
HazardTerms hazard_terms(const double y[2], const double n[2], int sample, double pmix);
// dpi after a grid row with these terms, in the library's grouping.
inline double next_dpi(double dpi, const HazardTerms &t) {
  return (t.dpi_from[0] + dpi) + t.dpi_from[1];
}
// The library's variance term of pmix from dpi.
inline double pmix_term(double pmix, double dpi, double nmix) {
  return ((1 - pmix) * (pmix * (dpi * dpi))) / nmix;
}

// ------------------------------------------------------------ the simultaneous band

// The band's normals: normal `index` of stream `purpose` of draw `draw`
// (see "The simultaneous band" in the header).
double band_normal(uint64_t seed, uint32_t purpose, uint64_t draw, uint64_t index);
// cos(2 pi u) for u in [0, 1], in basic operations.
double cos_two_pi(double u);
// The rows of a step table with times `time` that are in force in [from,
// to]: [first, last).
void band_rows(const std::vector<double> &time, double from, double to, size_t *first,
               size_t *last);
// The rows at which a band's process is taken, one per distinct event
// time in the band's range, with what the processes need there.
struct BandRows {
  std::vector<int64_t> at;        // the rows' indices into Counts::time, ascending
  std::vector<double> std_err;    // curves: the process's standard deviation
  std::vector<double> own[2];     // curves: the samples' own curves K1, K2
  std::vector<double> factor[2];  // hazard: each mixture's factor (the fit's is 1)
  std::vector<double> dpi;        // hazard with a term of pmix: its derivative
};
// The critical values (see "The simultaneous band" in the header), over M
// = settings.band_draws draws of settings.seed: for the samples' own
// curves, Z = weight[0]*(-(K1*W1)) + weight[1]*(-(K2*W2)), with the term of
// pmix where asked; for the library's estimate, Z the sum over the
// mixtures (1 for a fit, 2 for a contrast) at pmix[x] of factor[x] times
// its process of the cumulative hazard, with the term of pmix where asked.
double curves_critical_value(const Counts &c, const std::vector<double> (&risk)[2],
                             const Settings &settings, const BandRows &rows, const double weight[2],
                             bool pmix_term, double level);
double hazard_critical_value(const Counts &c, const std::vector<double> (&risk)[2],
                             const Settings &settings, const BandRows &rows, const double *pmix,
                             int mixtures, bool pmix_term, double level);

// 0 for two samples of right-censored records; otherwise the refusal of
// a call that is theirs only (see "Strata"), naming what it is.
int two_samples_only(const Counts &counts, const char *what, tavisk_problem *problem);
// The settings of a fit of these counts: settings_of with their groups,
// the weights' rule, the method's default and the refusals of strata
// (see "Strata in a fit").
int strata_settings(const Counts &counts, const tavisk_options &options, Settings *settings,
                    tavisk_problem *problem);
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

// The records' statuses checked against the coding, and whether they are
// read as 1/2; 0 or the problem's code.  A record of weight 0 (weights may
// be null) has its status checked for NaN alone: it is left out of the coding.
int read_statuses(const double *status, const double *weights, int64_t n, int32_t coding,
                  bool *two_coded, tavisk_problem *problem);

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
int check_sample_sizes(const int64_t *size, int32_t argument, tavisk_problem *problem);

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
