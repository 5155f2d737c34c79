// SPDX-License-Identifier: MIT
// queries.cpp -- a fit's curve at chosen times, its quantiles, and its
// summary lines.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <unordered_set>

#include "internal.hpp"

namespace tavisk {
namespace analysis {

// R's quantile.survfit (its findq) for one curve: x[0] = 0, y[0] = 0, then
// the step times and 1 - S there.
//
// findq keeps only the first of each run of equal y (R's duplicated(),
// which also drops every NaN after the first), then for each p takes
// approx(y + tol, i, p, method = "constant", f = 1): i1, the index of the
// smallest y + tol that is at least p, and likewise i2 from y - tol.  The
// search is by value over all points, so a curve that rises is not
// searched for its first crossing.  NaN points are left out of the search
// (approx drops them), and knots whose y + tol tie take the mean of their
// indices, truncated, as approx's ties = mean and R's indexing do.
//
// Each search here is one scan over the points: the smallest y + shift at
// or above p, and the points of the kept (first-occurring) values that
// reach it.  A point whose value occurred before is never the first of
// its value, so among points of equal y only the earliest counts.
namespace {

// The knot that approx(y + shift, 1:n, p, "constant", f = 1) lands on, as
// R's 1-based index (a mean for tied knots), or NaN outside the knots.
double approx_index(const std::vector<double> &y, double shift, double p) {
  double best = INFINITY, index_sum = 0, count = 0, largest = -INFINITY, smallest = INFINITY;
  std::vector<double> seen;  // the distinct y that reach best
  for (size_t i = 0; i < y.size(); ++i) {
    if (isnan(y[i])) continue;
    const double knot = y[i] + shift;
    if (knot > largest) largest = knot;
    if (knot < smallest) smallest = knot;
    if (!(knot >= p) || knot > best) continue;
    if (knot < best) {
      best = knot;
      seen.clear();
      index_sum = 0;
      count = 0;
    }
    if (std::find(seen.begin(), seen.end(), y[i]) != seen.end()) continue;  // not its first
    seen.push_back(y[i]);
    index_sum += static_cast<double>(i + 1);
    count += 1;
  }
  // approx gives NaN below the first knot and above the last.
  if (count == 0 || !(p <= largest) || !(p >= smallest)) return NAN;
  return index_sum / count;
}

// The last value that findq's duplicated() keeps: the last point whose
// value did not occur before it (NaN counting as one value).
double last_kept(const std::vector<double> &y) {
  bool monotone = true;
  for (size_t i = 1; i < y.size() && monotone; ++i) monotone = !(y[i] < y[i - 1]);
  if (monotone) return y.back();  // equal values are neighbours: the last is kept
  std::unordered_set<uint64_t> earlier;
  bool nan_earlier = false;
  double last = NAN;
  for (double v : y) {
    if (isnan(v)) {
      if (!nan_earlier) last = v;
      nan_earlier = true;
      continue;
    }
    const double key_value = v == 0 ? 0.0 : v;  // -0 and +0 are one value
    uint64_t key;
    memcpy(&key, &key_value, sizeof key);
    if (earlier.insert(key).second) last = v;
  }
  return last;
}

}  // namespace

void find_quantiles(const std::vector<double> &x, const std::vector<double> &y, double x_max,
                    const double *probs, int64_t n, double *out) {
  for (int64_t k = 0; k < n; ++k) out[k] = NAN;
  if (n == 0) return;
  double largest = -INFINITY, smallest_p = INFINITY;
  for (double v : y)
    if (v > largest) largest = v;
  for (int64_t k = 0; k < n; ++k) smallest_p = std::min(smallest_p, probs[k]);
  if (largest < smallest_p) return;
  const double tol = sqrt(2.220446049250313e-16);
  // x[i] for R's 1-based index i, truncated toward zero; NaN for NaN.
  auto x_at = [&x](double index) -> double {
    if (isnan(index)) return NAN;
    const size_t i = static_cast<size_t>(index);
    return i >= 1 && i <= x.size() ? x[i - 1] : NAN;
  };
  const double last = last_kept(y);
  for (int64_t k = 0; k < n; ++k) {
    const double p = probs[k];
    const double i1 = approx_index(y, tol, p), i2 = approx_index(y, -tol, p);
    double q = (x_at(i1) + x_at(i2)) / 2;
    if (p == 0) q = x[0];
    if (!isnan(last) && fabs(p - last) < tol) q = (x_at(i1) + x_max) / 2;
    out[k] = q;
  }
}

namespace {

// The events and censorings of a sample up to and including each time.
std::vector<int64_t> cumulative(const std::vector<int32_t> &per_time) {
  std::vector<int64_t> sums(per_time.size() + 1, 0);
  for (size_t j = 0; j < per_time.size(); ++j) sums[j + 1] = sums[j] + per_time[j];
  return sums;
}

std::string pad(const std::string &text, size_t width) {
  // Widths in characters: UTF-8 continuation bytes take no column.
  size_t columns = 0;
  for (unsigned char ch : text)
    if ((ch & 0xc0) != 0x80) ++columns;
  return columns >= width ? text : text + std::string(width - columns, ' ');
}

// A number right-aligned in width columns, as R prints a column.
std::string pad_left(const std::string &text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

size_t columns_of(const std::string &text) {
  size_t columns = 0;
  for (unsigned char ch : text)
    if ((ch & 0xc0) != 0x80) ++columns;
  return columns;
}

const char *const kConfTypeNames[] = {"log", "log-log", "plain", "logit", "arcsin"};

// Every probability in [0, 1], or the problem with the first that is not.
int check_probs(const double *probs, int64_t n, tavisk_problem *problem) {
  for (int64_t i = 0; i < n; ++i)
    if (!(probs[i] >= 0 && probs[i] <= 1))
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PROBS, i,
                    "must be probabilities in [0, 1], got " + shortest(probs[i]));
  return TAVISK_OK;
}

}  // namespace
}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

extern "C" {

TAVISK_ANALYSIS_API int tavisk_fit_rows_at(const tavisk_fit *fit, const double *times, int64_t n,
                                           int64_t *rows) {
  if (!fit || n < 0 || (n > 0 && (!times || !rows))) return -1;
  const std::vector<double> &time = fit->table.column[TAVISK_COLUMN_TIME];
  for (int64_t i = 0; i < n; ++i) {
    const double t = times[i];
    if (!(t <= fit->support.defined_to)) {
      rows[i] = TAVISK_ROW_UNDEFINED;
      continue;
    }
    rows[i] =
        static_cast<int64_t>(std::upper_bound(time.begin(), time.end(), t) - time.begin()) - 1;
  }
  return 0;
}

TAVISK_ANALYSIS_API int64_t tavisk_fit_at(const tavisk_fit *fit, const double *times, int64_t n,
                                          double *out, tavisk_problem *problem) {
  if (!fit || n < 0 || (n > 0 && (!times || !out))) {
    report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_TIMES, -1,
           "needs a fit, the times and a place for the table");
    return -1;
  }
  for (int64_t i = 0; i < n; ++i) {
    if (isnan(times[i])) {
      report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_TIMES, i, "must not hold NaN");
      return -1;
    }
  }
  try {
    std::vector<double> asked(times, times + n);
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    const int64_t count = static_cast<int64_t>(asked.size());
    const Counts &c = *fit->samples.counts;
    const Table &steps = fit->steps();
    const std::vector<double> &step_time = steps.column[TAVISK_COLUMN_TIME];
    const double defined_to = fit->support.defined_to;
    std::vector<int64_t> events[2] = {cumulative(c.events[0]), cumulative(c.events[1])};
    std::vector<int64_t> censored[2] = {cumulative(c.censored[0]), cumulative(c.censored[1])};

    // The values before the first step: the curve at 1, without spread.
    double start[TAVISK_COLUMNS] = {};
    start[TAVISK_COLUMN_SURV] = start[TAVISK_COLUMN_LOWER] = start[TAVISK_COLUMN_UPPER] =
        start[TAVISK_COLUMN_UPPER_UNCAPPED] = 1.0;
    const int value_columns[] = {TAVISK_COLUMN_SURV,          TAVISK_COLUMN_STD_ERR,
                                 TAVISK_COLUMN_LOWER,         TAVISK_COLUMN_UPPER,
                                 TAVISK_COLUMN_CUMHAZ,        TAVISK_COLUMN_STD_CUMHAZ,
                                 TAVISK_COLUMN_UPPER_UNCAPPED};
    size_t before = 0;  // distinct times <= the previous time asked
    for (int64_t r = 0; r < count; ++r) {
      const double t = asked[static_cast<size_t>(r)];
      auto cell = [&](int column) -> double & { return out[column * n + r]; };
      cell(TAVISK_COLUMN_TIME) = t;
      const size_t first_at_or_after =
          static_cast<size_t>(std::lower_bound(c.time.begin(), c.time.end(), t) - c.time.begin());
      const size_t through =
          static_cast<size_t>(std::upper_bound(c.time.begin(), c.time.end(), t) - c.time.begin());
      for (int s = 0; s < 2; ++s) {
        const int base = s == 0 ? TAVISK_COLUMN_N_RISK1 : TAVISK_COLUMN_N_RISK2;
        // Those whose time is at least t: all but the ones before it.
        cell(base) = static_cast<double>(c.size[s] - events[s][first_at_or_after] -
                                         censored[s][first_at_or_after]);
        cell(base + 1) = static_cast<double>(events[s][through] - events[s][before]);
        cell(base + 2) = static_cast<double>(censored[s][through] - censored[s][before]);
      }
      before = through;
      const size_t row = static_cast<size_t>(
          std::upper_bound(step_time.begin(), step_time.end(), t) - step_time.begin());
      for (int column : value_columns) {
        double value = row == 0 ? start[column] : steps.column[column][row - 1];
        if (!(t <= defined_to)) value = NAN;
        cell(column) = value;
      }
    }
    return count;
  } catch (const std::exception &) {
    no_memory(problem);
    return -1;
  }
}

TAVISK_ANALYSIS_API int tavisk_fit_quantile(const tavisk_fit *fit, const double *probs, int64_t n,
                                            double *quantile, double *lower, double *upper,
                                            tavisk_problem *problem) {
  if (!fit || n < 0 || (n > 0 && (!probs || !quantile || !lower || !upper)))
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PROBS, -1,
                  "needs a fit, the probabilities and places for the quantiles");
  if (const int bad = check_probs(probs, n, problem)) return bad;
  try {
    const Table &steps = fit->steps();
    std::vector<double> x(1, 0.0);
    const std::vector<double> &time = steps.column[TAVISK_COLUMN_TIME];
    x.insert(x.end(), time.begin(), time.end());
    const int curves[3] = {TAVISK_COLUMN_SURV, TAVISK_COLUMN_LOWER, TAVISK_COLUMN_UPPER};
    double *outs[3] = {quantile, lower, upper};
    for (int k = 0; k < 3; ++k) {
      std::vector<double> y(1, 0.0);
      for (double s : steps.column[curves[k]]) y.push_back(1 - s);
      find_quantiles(x, y, fit->support.defined_to, probs, n, outs[k]);
    }
    return TAVISK_OK;
  } catch (const std::exception &) {
    return no_memory(problem);
  }
}

TAVISK_ANALYSIS_API int tavisk_bootstrap_quantile(const tavisk_fit *fit, const double *curves,
                                                  const double *defined_to, int64_t replicates,
                                                  const double *probs, int64_t n, double *out,
                                                  tavisk_problem *problem) {
  if (!fit || replicates < 0 || n < 0 ||
      (replicates > 0 && n > 0 && (!curves || !defined_to || !probs || !out)))
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PROBS, -1,
                  "needs a fit, its replicates' curves and ends, the probabilities and a place "
                  "for the quantiles");
  if (const int bad = check_probs(probs, n, problem)) return bad;
  try {
    // A replicate is read at the fit's table times, so those are its
    // steps; past its own end (NaN) the search leaves it out.
    const std::vector<double> &time = fit->table.column[TAVISK_COLUMN_TIME];
    const size_t rows = time.size();
    std::vector<double> x(1, 0.0);
    x.insert(x.end(), time.begin(), time.end());
    std::vector<double> y(rows + 1);
    for (int64_t r = 0; r < replicates; ++r) {
      const double *curve = curves + static_cast<size_t>(r) * rows;
      y[0] = 0.0;
      for (size_t i = 0; i < rows; ++i) y[i + 1] = 1 - curve[i];
      find_quantiles(x, y, std::min(defined_to[r], fit->support.defined_to), probs, n,
                     out + static_cast<size_t>(r) * static_cast<size_t>(n));
    }
    return TAVISK_OK;
  } catch (const std::exception &) {
    return no_memory(problem);
  }
}

namespace {

// The summary's first lines: the title, the data's name, the samples.
std::string summary_head(const tavisk_fit &fit, const std::string &title, const std::string &name,
                         const std::string (&labels)[2], const char *source) {
  const double *v = fit.values;
  std::string ns[2], events[2];
  size_t label_width = 0, n_width = 0, events_width = 0;
  for (int s = 0; s < 2; ++s) {
    ns[s] = general(v[TAVISK_VALUE_N1 + s], 15);
    events[s] = general(v[TAVISK_VALUE_EVENTS1 + s], 15);
    label_width = std::max(label_width, columns_of(labels[s]));
    n_width = std::max(n_width, ns[s].size());
    events_width = std::max(events_width, events[s].size());
  }
  std::string text = title;
  if (source) text += std::string("\n  data: ") + source;
  for (int s = 0; s < 2; ++s) {
    text += "\n  sample " + std::to_string(s + 1) + ": " + name + " = " +
            pad(labels[s], label_width) + "   n = " + pad_left(ns[s], n_width) +
            "   events = " + pad_left(events[s], events_width) +
            "   censored = " + general(v[TAVISK_VALUE_CENSORED1 + s], 15);
  }
  return text;
}

// The mixture's line, with pmix as given, and the dropped records' line.
std::string mixture_lines(const Settings &st, const std::string &pmix, const std::string &name,
                          const std::string &label2, int64_t dropped) {
  std::string text =
      "\n  mixture: pmix = " + pmix + " (weight of " + name + " = " + label2 + "), " +
      (st.pmix_known() ? std::string("pmix known") : "nmix = " + general(st.nmix, 15));
  if (st.method == TAVISK_METHOD_CURVES)
    text += std::string("; the mixture of the samples' ") +
            (st.stype == 1 ? "Kaplan-Meier curves" : "exp(-Nelson-Aalen) curves");
  if (dropped > 0)
    text += "\n  dropped " + std::to_string(dropped) + " record" + (dropped > 1 ? "s" : "") +
            " with missing values";
  return text;
}

}  // namespace

TAVISK_ANALYSIS_API size_t tavisk_fit_summary(const tavisk_fit *fit, const char *group,
                                              const char *label1, const char *label2,
                                              const char *source, int64_t dropped, char *buffer,
                                              size_t size) {
  std::string text;
  try {
    if (!fit) return 0;
    const double *v = fit->values;
    const std::string labels[2] = {label1 ? label1 : "1", label2 ? label2 : "2"};
    const std::string name = group ? group : "group";
    const Settings &st = fit->settings;
    text = summary_head(*fit, "tavisk: mixture of two samples", name, labels, source) +
           mixture_lines(st, general(st.pmix), name, labels[1], dropped);
    const std::string band =
        st.conf_type == TAVISK_CONF_LOG ? "" : std::string(" ") + kConfTypeNames[st.conf_type];
    text += "\n  median " + general(v[TAVISK_VALUE_MEDIAN]) + " (" +
            percent(v[TAVISK_VALUE_CONF_INT]) + band + " CI " +
            general(v[TAVISK_VALUE_MEDIAN_LOWER]) + " to " + general(v[TAVISK_VALUE_MEDIAN_UPPER]) +
            ")";
    for (const Note &note : fit->notes) text += "\n  " + note.text;
  } catch (const std::exception &) {
    text = "tavisk: out of memory";
  }
  return copy_text(text, buffer, size);
}

TAVISK_ANALYSIS_API size_t tavisk_range_summary(const tavisk_fit *const *fits, int64_t count,
                                                const char *group, const char *label1,
                                                const char *label2, const char *source,
                                                int64_t dropped, const double *times, int64_t n,
                                                int32_t decimals, char *buffer, size_t size) {
  std::string text;
  try {
    if (!fits || count < 1 || !fits[0]) return copy_text(text, buffer, size);
    const std::string labels[2] = {label1 ? label1 : "1", label2 ? label2 : "2"};
    const std::string name = group ? group : "group";
    std::string values;
    if (count <= 8) {
      for (int64_t f = 0; f < count; ++f)
        values += (f ? ", " : "") + general(fits[f]->settings.pmix);
    } else {
      values = general(fits[0]->settings.pmix) + " to " + general(fits[count - 1]->settings.pmix) +
               " in " + std::to_string(count) + " values";
    }
    text = summary_head(*fits[0], "tavisk: mixture of two samples over a range of pmix", name,
                        labels, source) +
           mixture_lines(fits[0]->settings, values, name, labels[1], dropped);
    for (int64_t f = 0; f < count; ++f) {
      if (!fits[f]) continue;
      const size_t length = tavisk_fit_range_text(fits[f], times, n, decimals, nullptr, 0);
      std::string line(length, '\0');
      tavisk_fit_range_text(fits[f], times, n, decimals, &line[0], length + 1);
      text += "\n  " + line;
    }
  } catch (const std::exception &) {
    text = "tavisk: out of memory";
  }
  return copy_text(text, buffer, size);
}

}  // extern "C"
