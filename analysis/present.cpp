// SPDX-License-Identifier: MIT
// present.cpp -- what the bindings show alike: the times a summary prints
// by default, a table cell "0.72 (0.67 to 0.78)" and the headings of a
// paper table, where a plot marks the censorings, and a bootstrap's
// statistics at chosen times and its summary lines, and the rows of
// numbers at risk under a figure.

#include <float.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal.hpp"

namespace tavisk {
namespace analysis {

// Turns a fitted curve into what the bindings display: default times, estimate cells, headings,
// censoring marks, bootstrap statistics and numbers at risk. step_value reads a column as a step
// function: the row last reached at or before t, start ahead of the first step, NaN past
// defined_to or for a NaN t. The exported functions check their pointers first and do the work
// inside guarded. Those that take a list of times reject NaN with check_no_nan before distinct
// sorts it, because NaN has no place in the sort's order. tavisk_fit_censor_marks and
// tavisk_risk_rows report sizes alone when their outputs are null, so a caller can ask first and
// fill later.
double step_value(const tavisk_fit &fit, int column, double start, double t) {
  if (!(t <= fit.support.defined_to)) return NAN;
  const Table &steps = fit.steps();
  const std::vector<double> &time = steps.column[TAVISK_COLUMN_TIME];
  const size_t row =
      static_cast<size_t>(std::upper_bound(time.begin(), time.end(), t) - time.begin());
  return row == 0 ? start : steps.column[column][row - 1];
}

// The times asked for, without NaN (TIMES otherwise).
int check_no_nan(const double *times, int64_t n, tavisk_problem *problem) {
  // Infinite times pass: they can be ordered, and the lookups place them before the first step or
  // past the end.
  for (int64_t i = 0; i < n; ++i)
    if (isnan(times[i]))
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_TIMES, -1,
                    "must not hold NaN");
  return TAVISK_OK;
}

// The distinct times, ascending, as tavisk_fit_at gives its rows.
std::vector<double> distinct(const double *times, int64_t n) {
  // Works on a copy, so the caller's order is kept; {5, 1, 5} gives {1, 5}. The input must be free
  // of NaN, which would break the ordering that sort and unique rely on.
  std::vector<double> asked(times, times + n);
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  return asked;
}

}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

namespace {

std::string estimate_text(double surv, double lower, double upper, int decimals) {
  // A NaN estimate replaces the whole cell, limits included. A NaN limit beside a defined estimate
  // still goes through fixed.
  if (isnan(surv)) return "NA";
  return fixed(surv, decimals) + " (" + fixed(lower, decimals) + " to " + fixed(upper, decimals) +
         ")";
}

// "1 time", "2 times".
std::string times_text(int64_t n) { return std::to_string(n) + (n == 1 ? " time" : " times"); }

// text cut to at most width characters (code points), its last one an
// ellipsis where it was cut.
std::string cut_to(const std::string &text, size_t width) {
  // keep becomes the byte offset of character number width, so the bytes before it hold width - 1
  // characters and the ellipsis makes up the last. With width 8 and ten characters, seven stay.
  // width must be at least 1, since width - 1 is unsigned.
  size_t chars = 0, keep = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx. Skipping them means keep can fall only
    // where a character starts, so the cut never splits one.
    if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;
    if (chars == width - 1) keep = i;
    ++chars;
  }
  if (chars <= width) return text;
  return text.substr(0, keep) + "\xe2\x80\xa6";  // U+2026, the ellipsis
}

// Counts the bytes that start a UTF-8 character, the same measure as cut_to uses, so the two can
// be combined when a line is fitted to a width.
size_t chars_of(const std::string &text) {
  size_t chars = 0;
  for (unsigned char ch : text)
    if ((ch & 0xc0) != 0x80) ++chars;
  return chars;
}

// One line of the numbers at risk, possibly standing for several fits that agree on it. counts
// follows the caller's times, in their order and with their repeats.
struct RiskRow {
  std::string name;
  std::vector<double> counts;
  double low, high;  // the weights of the fits that share the row
  // The 0-based index of the first fit that gave the row; its label is used when the name alone is
  // ambiguous.
  size_t fit;
};

}  // namespace

extern "C" {

// Divides the span up to the curve's end into round steps of 1, 2, 2.5, 5 or 10 times a power of
// ten, taking the smallest that needs no more than steps_at_most of them, and closes with the end
// itself where the steps stop short.
TAVISK_ANALYSIS_API int tavisk_fit_default_times(const tavisk_fit *fit, double *out,
                                                 int64_t capacity, int64_t *count,
                                                 tavisk_problem *problem) {
  if (!is_fit(fit)) return misuse(problem, "tavisk_fit_default_times needs a fit");
  if (int code = check_output(out, capacity, count, problem)) return code;
  return guarded(problem, [&] {
    // A curve defined without limit has no finite end to divide, so the end of follow-up stands in
    // for it.
    const double end =
        isfinite(fit->support.defined_to) ? fit->support.defined_to : fit->support.follow_up_end;
    const int32_t steps_at_most = TAVISK_DEFAULT_TIMES;
    std::vector<double> times;
    // Without a positive finite end there is nothing to divide: a zero or negative end is returned
    // as the single time, and an infinite or NaN one becomes 0.
    if (!isfinite(end) || end <= 0) {
      times.push_back(isfinite(end) ? end : 0.0);
    } else {
      // Were steps_at_most 5 and end 37, raw would be 7.4 and magnitude 1. Steps of 1, 2, 2.5 and
      // 5 need more than 5 each, 10 needs 3.7, and the times are 10, 20, 30 and 37.
      const double raw = end / steps_at_most;
      // A subnormal end has no round steps below it that a double can hold.
      const double magnitude = raw >= DBL_MIN ? pow(10.0, floor(log10(raw))) : 0.0;
      // This also catches a raw just above DBL_MIN whose power of ten, rounded down, falls below
      // it.
      if (magnitude < DBL_MIN) {
        times.push_back(end);
      } else {
        // The largest candidate is the starting value, so a step is set even if rounding in log10
        // or in the division makes each test below fail.
        double step = 10 * magnitude;
        for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
          if (end / (m * magnitude) <= steps_at_most) {
            step = m * magnitude;
            break;
          }
        }
        // The small addition keeps a quotient just under a whole number from being truncated to
        // the one below: 0.3 / 0.1 is 2.9999999999999996 in doubles and still counts as 3 steps.
        const int64_t steps = static_cast<int64_t>(end / step + 1e-9);
        // Each time is a product and not a running sum, so rounding errors do not build up along
        // the list.
        for (int64_t k = 1; k <= steps; ++k) times.push_back(step * static_cast<double>(k));
        // The list is empty here when end is shorter than one step; end is then the one time
        // given.
        if (times.empty() || times.back() < end) times.push_back(end);
      }
    }
    return put_array(times, out, capacity, count, problem);
  });
}

TAVISK_ANALYSIS_API int tavisk_estimate_text(double surv, double lower, double upper,
                                             int32_t decimals, char *buffer, size_t size,
                                             size_t *length, tavisk_problem *problem) {
  if (!length) return misuse(problem, "tavisk_estimate_text needs a place for the length");
  // decimals is checked before any text is formatted with it.
  if (int code = check_setting(TAVISK_ARGUMENT_DECIMALS, decimals, problem)) return code;
  return guarded(problem, [&] {
    return put_text(estimate_text(surv, lower, upper, decimals), buffer, size, length, problem);
  });
}

// The headings are joined by newlines with none at the end: the time, three counts for each sample
// in turn, then the estimate with its confidence level. That makes eight, in the column order a
// caller has to match.
TAVISK_ANALYSIS_API int tavisk_paper_headings(const tavisk_fit *fit, const tavisk_bytes names[3],
                                              int32_t at_pmix, char *buffer, size_t size,
                                              size_t *length, tavisk_problem *problem) {
  if (!is_fit(fit) || !length || !names_are_bytes(names, 3))
    return misuse(problem, "tavisk_paper_headings needs a fit, the names and a place for the "
                           "length");
  return guarded(problem, [&] {
    const Names shown = names_of(names);
    std::string text = "time";
    for (int s = 0; s < 2; ++s) {
      const std::string sample = shown.group + " = " + shown.label[s] + ": ";
      for (const char *count : {"at risk", "events", "censored"}) text += "\n" + sample + count;
    }
    text += "\nS(t) (" + percent(fit->values[TAVISK_VALUE_CONF_INT]) + " CI)";
    // The weight is shown on request, in the same heading as the estimate, so the number of
    // headings does not change.
    if (at_pmix) text += " at pmix = " + general(fit->settings.pmix);
    return put_text(text, buffer, size, length, problem);
  });
}

// Finds the distinct times within [from, to] that have a censoring, thins them to about one per
// bin for plotting, and pairs each with the curve's height there.
TAVISK_ANALYSIS_API int tavisk_fit_censor_marks(const tavisk_fit *fit, double from, double to,
                                                int32_t bins, double *out, int64_t capacity,
                                                int64_t *count, int64_t *all,
                                                tavisk_problem *problem) {
  // Set before the checks, so the caller reads 0 and not an old value when the call fails early.
  if (all) *all = 0;
  if (!is_fit(fit)) return misuse(problem, "tavisk_fit_censor_marks needs a fit");
  if (int code = check_output(out, capacity, count, problem)) return code;
  if (!(from <= to))
    return bad_value(problem, TAVISK_ARGUMENT_BINS,
                     "needs bounds from <= to, got " + shortest(from) + " and " + shortest(to));
  return guarded(problem, [&] {
    const Counts &counts = *fit->samples.counts;
    // A sample of zero weight adds nothing to the curve, so neither do its
    // censorings.
    std::vector<double> marks;
    for (int64_t j = 0; j < counts.times(); ++j) {
      const double t = counts.time[static_cast<size_t>(j)];
      // Written with a negation so that a NaN defined_to also excludes the time. Past the curve's
      // end there is no height at which to draw a mark.
      if (t < from || t > to || !(t <= fit->support.defined_to)) continue;
      const size_t k = static_cast<size_t>(j);
      bool censored = false;
      for (int g = 0; g < counts.groups(); ++g)
        censored = censored || (fit->settings.weighs(g) && counts.censored[g][k] > 0);
      if (censored) marks.push_back(t);
    }
    // Taken before thinning, so a caller can tell how many censoring times the marks kept stand
    // for.
    if (all) *all = static_cast<int64_t>(marks.size());
    // Thinning needs more marks than bins and a range of positive width, which the division by
    // width below depends on.
    if (bins > 0 && marks.size() > static_cast<size_t>(bins) && to > from) {
      const double width = (to - from) / bins;
      std::vector<double> kept;
      // Starting below any time keeps the first mark.
      double bin_end = -INFINITY;
      for (const double t : marks) {
        // Relies on marks being ascending: the first in a bin is kept and later ones are dropped
        // until the bin ends. Over 0 to 100 in 10 bins, marks at 3, 7 and 12 leave 3 and 12. A
        // mark exactly at to opens one bin more, so bins + 1 marks can remain.
        if (t < bin_end) continue;
        kept.push_back(t);
        // The bin that t falls in ends at from + (b + 1) * width.
        const double b = floor((t - from) / width);
        bin_end = from + (b + 1) * width;
      }
      marks.swap(kept);
    }
    const int64_t n = static_cast<int64_t>(marks.size());
    // Times first, then the curve's values in the same order, as one block of 2 * n doubles.
    std::vector<double> both(marks);
    for (const double t : marks) both.push_back(step_value(*fit, TAVISK_COLUMN_SURV, 1.0, t));
    *count = n;
    // A null out asks for the count alone.
    if (!out) return TAVISK_OK;
    if (capacity < n) return put_array(nullptr, n, out, capacity, count, problem);
    // capacity counts marks, not doubles, so out must have room for two doubles per mark.
    std::copy(both.begin(), both.end(), out);
    return TAVISK_OK;
  });
}

// Reads row-wise bootstrap statistics as step functions at chosen times. out is column-major with
// a stride of n: the times, then standard error, lower limit, upper limit and number of
// replicates, so it needs 5 * n doubles.
TAVISK_ANALYSIS_API int tavisk_bootstrap_at(const tavisk_fit *fit, const double *std_err_in,
                                            const double *lower_in, const double *upper_in,
                                            const double *n_boot_in, int64_t replicates,
                                            const double *times_in, int64_t n, double *out,
                                            int64_t *count_out, tavisk_problem *problem) {
  if (!is_fit(fit) || !count_out || n < 0 || replicates < 0 || (n > 0 && (!times_in || !out)))
    return misuse(problem, "tavisk_bootstrap_at needs a fit, the times and a place for the "
                           "statistics");
  const int64_t rows = fit->table.rows();
  // The four arrays run parallel to the fit's table, one value per row; a table without rows needs
  // none of them.
  if (rows > 0 && (!std_err_in || !lower_in || !upper_in || !n_boot_in))
    return misuse(problem, "tavisk_bootstrap_at needs the statistics at every row");
  if (n > 0 && !aligned(out)) return misuse(problem, "tavisk_bootstrap_at has out not aligned");
  return guarded(problem, [&] {
    const Input<double> times(times_in, n);
    if (const int bad = check_no_nan(times.data(), n, problem)) return bad;
    const Input<double> stats[4] = {Input<double>(std_err_in, rows), Input<double>(lower_in, rows),
                                    Input<double>(upper_in, rows), Input<double>(n_boot_in, rows)};
    const std::vector<double> asked = distinct(times.data(), n);
    std::vector<int64_t> row(asked.size());
    // Each entry is the 0-based index of the last table time at or before the time asked, or a
    // marker for a time before the first row or past the curve's end.
    tavisk_fit_rows_at(fit, asked.data(), static_cast<int64_t>(asked.size()), row.data(), nullptr);
    // Before the first row every replicate is 1: no spread, limits of 1.
    const double before[4] = {0.0, 1.0, 1.0, static_cast<double>(replicates)};
    // Past the curve's end the statistics are missing, while the number of replicates is a true 0.
    const double undefined[4] = {NAN, NAN, NAN, 0.0};
    for (size_t k = 0; k < asked.size(); ++k) {
      out[k] = asked[k];
      for (int c = 0; c < 4; ++c) {
        const int64_t r = row[k];
        // Column 0 holds the times, hence c + 1. The stride stays n even where repeats shorten the
        // list: times {5, 2, 5} write 2 and 5 to out[0] and out[1], their standard errors to
        // out[3] and out[4], and leave out[2] untouched.
        out[static_cast<size_t>(c + 1) * static_cast<size_t>(n) + k] =
            r == TAVISK_ROW_UNDEFINED ? undefined[c]
            : r == TAVISK_ROW_BEFORE  ? before[c]
                                      : stats[c][r];
      }
    }
    *count_out = static_cast<int64_t>(asked.size());
    return TAVISK_OK;
  });
}

// Builds the summary from the same per-row statistics as tavisk_bootstrap_at: what was resampled,
// how the limits are made, how bootstrap and analytic errors compare, and where replicates drop
// out.
TAVISK_ANALYSIS_API int tavisk_bootstrap_text(const tavisk_fit *fit, uint64_t seed,
                                              int64_t replicates, double level, double min_boot,
                                              const double *std_err_in, const double *lower_in,
                                              const double *n_boot_in, char *buffer, size_t size,
                                              size_t *length, tavisk_problem *problem) {
  if (!is_fit(fit) || !length || replicates < 0)
    return misuse(problem, "tavisk_bootstrap_text needs a fit and a place for the length");
  const int64_t rows = fit->table.rows();
  if (rows > 0 && (!std_err_in || !lower_in || !n_boot_in))
    return misuse(problem, "tavisk_bootstrap_text needs the statistics at every row");
  if (int code = check_setting(TAVISK_ARGUMENT_LEVEL, level, problem)) return code;
  if (int code = check_setting(TAVISK_ARGUMENT_MIN_BOOT, min_boot, problem)) return code;
  return guarded(problem, [&] {
    const Input<double> std_err(std_err_in, rows), lower(lower_in, rows), n_boot(n_boot_in, rows);
    const Settings &s = fit->settings;
    const double *v = fit->values;
    const std::vector<double> &time = fit->table.column[TAVISK_COLUMN_TIME];
    const std::vector<double> &analytic = fit->table.column[TAVISK_COLUMN_STD_ERR];
    std::string text = "tavisk bootstrap: " + std::to_string(replicates) + " replicates, seed " +
                       std::to_string(seed);
    // A known pmix is a constant and is not resampled. Otherwise its own sampling error enters
    // through a binomial draw out of nmix.
    const std::string redrawn = s.pmix_known()
                                    ? std::string("pmix kept (known)")
                                    : "pmix redrawn as Binomial(" + general(s.nmix, 15) + ", " +
                                          general(s.pmix) + ")/" + general(s.nmix, 15);
    text += "\n  resampled: subjects within each sample (n = " + general(v[TAVISK_VALUE_N1], 15) +
            " and " + general(v[TAVISK_VALUE_N2], 15) + "); " + redrawn;
    text += "\n  limits: " + percent(level) +
            " percentile (boot.lower, boot.upper), given where at least " + percent(min_boot) +
            " of the replicates are defined; boot.std.err: the replicates' standard deviation";
    // The ratio of the two standard errors where both are there.
    std::vector<double> ratio;
    for (int64_t r = 0; r < rows; ++r) {
      const double a = analytic[static_cast<size_t>(r)];
      // A standard deviation needs at least two replicates, and a > 0 rules out both division by
      // zero and a NaN analytic error.
      if (n_boot[r] >= 2 && a > 0 && isfinite(a) && isfinite(std_err[r]))
        ratio.push_back(std_err[r] / a);
    }
    // With no usable ratio the line is left out, which also protects front, back and the median
    // from an empty vector.
    if (!ratio.empty()) {
      std::vector<double> sorted(ratio);
      std::sort(sorted.begin(), sorted.end());
      const size_t m = sorted.size();
      // The median as numpy and R take it: the middle value, or the mean of
      // the middle two.
      const double median = m % 2 ? sorted[m / 2] : (sorted[m / 2 - 1] + sorted[m / 2]) / 2;
      text += "\n  boot.std.err / std.err: median " + general(median, 3) + " (from " +
              general(sorted.front(), 3) + " to " + general(sorted.back(), 3) + ") over " +
              times_text(static_cast<int64_t>(m));
    }
    // A first_ index of -1 means no such row yet. fewest starts at the full number, so it stays
    // there if no row falls short.
    int64_t short_rows = 0, first_short = -1, fewest = replicates, thin = 0, first_thin = -1;
    for (int64_t r = 0; r < rows; ++r) {
      if (n_boot[r] < static_cast<double>(replicates)) {
        if (first_short < 0) first_short = r;
        ++short_rows;
      }
      fewest = std::min<int64_t>(fewest, static_cast<int64_t>(n_boot[r]));
      // Two or more replicates but no limit marks a row where min_boot was not met; with fewer
      // than two, the row is not counted here.
      if (isnan(lower[r]) && n_boot[r] >= 2) {
        if (first_thin < 0) first_thin = r;
        ++thin;
      }
    }
    // With 1000 replicates and rows holding 1000, 990 and 940, two of three times are short, the
    // second is the first such, and at most 60 replicates are left out.
    if (short_rows > 0) {
      text += "\n  replicates left out at " + std::to_string(short_rows) + " of " +
              times_text(rows) + ", from time " + general(time[static_cast<size_t>(first_short)]) +
              " on (at most " + std::to_string(replicates - fewest) +
              "): their follow-up ends earlier";
      if (thin > 0)
        text += "\n  no limits at " + times_text(thin) + ", from time " +
                general(time[static_cast<size_t>(first_thin)]) + " on: fewer than " +
                percent(min_boot) + " of the replicates are defined there";
    } else if (rows > 0) {
      text += "\n  every replicate is defined at " +
              (rows > 1 ? "all " + times_text(rows) : std::string("the table's one time"));
    } else {
      text += "\n  no event times: the table, and so the bootstrap, has no rows";
    }
    return put_text(text, buffer, size, length, problem);
  });
}

// Collects a row per weighted sample of each fit, merges the rows that agree in name and counts,
// and labels what remains. counts is row-major, n values to a row, and capacity is in rows.
TAVISK_ANALYSIS_API int tavisk_risk_rows(const tavisk_fit *const *fits, int64_t nfits,
                                         const tavisk_bytes *names, const tavisk_bytes *fit_labels,
                                         const double *times_in, int64_t n, double *counts,
                                         int64_t capacity, int64_t *rows, char *buffer, size_t size,
                                         size_t *length, tavisk_problem *problem) {
  if (!fits || nfits < 1 || n < 0 || (n > 0 && !times_in) || !rows || !length || capacity < 0)
    return misuse(problem, "tavisk_risk_rows needs fits, the times and places for the number "
                           "of rows and the length of their names");
  for (int64_t i = 0; i < nfits; ++i)
    if (!is_fit(fits[i])) return misuse(problem, "tavisk_risk_rows needs a fit in each place");
  // names, if given, holds three entries per fit, one fit after another; null names are accepted.
  for (int64_t k = 0; names && k < 3 * nfits; ++k)
    if (!names[k].data && names[k].length > 0)
      return misuse(problem, "tavisk_risk_rows has a name without its bytes");
  if (counts && !aligned(counts))
    return misuse(problem, "tavisk_risk_rows has counts not aligned for doubles");
  return guarded(problem, [&] {
    const Input<double> times(times_in, n);
    if (const int bad = check_no_nan(times.data(), n, problem)) return bad;
    // tavisk_fit_at gives each distinct time once, ascending: the counts
    // at times[i] are those of its place among them.
    const std::vector<double> asked = distinct(times.data(), n);
    // Maps the caller's times to the sorted ones: {10, 0, 10} gives asked {0, 10} and place {1, 0,
    // 1}. lower_bound finds an exact match, as asked was built from these same values.
    std::vector<size_t> place(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
      place[static_cast<size_t>(i)] = static_cast<size_t>(
          std::lower_bound(asked.begin(), asked.end(), times[i]) - asked.begin());
    const size_t m = asked.size();
    std::vector<RiskRow> found;
    // Reused for each fit. At least one cell per column is kept, so the buffer is not empty when
    // no times are asked.
    std::vector<double> at(TAVISK_COLUMNS * std::max<size_t>(m, 1));
    for (int64_t f = 0; f < nfits; ++f) {
      const tavisk_fit &fit = *fits[f];
      int64_t distinct = 0;
      // asked is already sorted and distinct, so the table comes back with m rows in the same
      // order, and column c starts at c * m.
      if (int code = tavisk_fit_at(&fit, asked.data(), static_cast<int64_t>(m), at.data(),
                                   &distinct, problem))
        return code;
      const Names shown = names_of(names ? names + 3 * f : nullptr);
      for (int s = 0; s < 2; ++s) {
        // A sample of zero weight does not contribute to the curve, so it gets no row.
        if (!fit.settings.weighs(s)) continue;
        // pmix is the weight of the second sample; the first has the rest.
        const double weight = s == 0 ? 1 - fit.settings.pmix : fit.settings.pmix;
        RiskRow row{shown.group + " = " + shown.label[s],
                    std::vector<double>(static_cast<size_t>(n)), weight, weight,
                    static_cast<size_t>(f)};
        const int column = s == 0 ? TAVISK_COLUMN_N_RISK1 : TAVISK_COLUMN_N_RISK2;
        for (size_t i = 0; i < row.counts.size(); ++i)
          row.counts[i] = at[static_cast<size_t>(column) * m + place[i]];
        // Fits that differ only in pmix share their counts and so their rows. NaN is unequal to
        // itself, so rows holding NaN counts are not merged.
        auto same = std::find_if(found.begin(), found.end(), [&](const RiskRow &r) {
          return r.name == row.name && r.counts == row.counts;
        });
        if (same == found.end()) {
          found.push_back(std::move(row));
        } else {
          // Fits with pmix 0.3 and 0.5 on the same samples leave two rows, the first with weight
          // 0.5 to 0.7 and the second with 0.3 to 0.5.
          same->low = std::min(same->low, weight);
          same->high = std::max(same->high, weight);
        }
      }
    }
    std::string text;
    for (const RiskRow &row : found) {
      // Rows still sharing a name here have different counts, so the name alone would not tell
      // them apart and the fit's label is put in front.
      const bool shared = std::count_if(found.begin(), found.end(),
                                        [&](const RiskRow &r) { return r.name == row.name; }) > 1;
      std::string head = row.name;
      if (shared) {
        const tavisk_bytes *label = fit_labels ? &fit_labels[row.fit] : nullptr;
        // Without a label the fit is numbered from 1, in the order given.
        head = (label && label->data ? escaped(label->data, label->length)
                                     : "fit " + std::to_string(row.fit + 1)) +
               ": " + head;
      }
      const std::string after =
          " (weight " +
          (row.low == row.high ? general(row.low) : general(row.low) + " to " + general(row.high)) +
          ")";
      // The weight is kept whole and the name is cut to what is left, though never below 8
      // characters. Comparing with the 8 added first keeps the unsigned subtraction from wrapping.
      const size_t room =
          TAVISK_LABEL_WIDTH > chars_of(after) + 8 ? TAVISK_LABEL_WIDTH - chars_of(after) : 8;
      if (&row != &found.front()) text += "\n";
      text += cut_to(head, room) + after;
    }
    const int64_t count = static_cast<int64_t>(found.size());
    *rows = count;
    *length = text.size();
    // Too little room for the rows is settled before anything is written to counts or buffer.
    if (counts && capacity < count)
      return put_array(nullptr, count, counts, capacity, rows, problem);
    // The buffer needs one byte beyond the text. Testing this before the copy means a buffer that
    // is too small leaves counts untouched as well.
    if (buffer && size <= text.size()) return put_text(text, buffer, size, length, problem);
    if (counts)
      for (size_t r = 0; r < found.size(); ++r)
        std::copy(found[r].counts.begin(), found[r].counts.end(),
                  counts + r * static_cast<size_t>(n));
    if (buffer) return put_text(text, buffer, size, length, problem);
    // Reached when no buffer was given; the number of rows and the text length are already set for
    // the caller to size its arrays.
    return TAVISK_OK;
  });
}

}  // extern "C"
