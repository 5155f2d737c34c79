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

// Every probability in [0, 1], or the problem with the first that is not.
int check_probs(const double *probs, int64_t n, tavisk_problem *problem) {
  for (int64_t i = 0; i < n; ++i)
    if (!(probs[i] >= 0 && probs[i] <= 1))
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PROBS, -1,
                    "must be probabilities in [0, 1], got " + shortest(probs[i]));
  return TAVISK_OK;
}

}  // namespace

// The summary's first lines: the title, the data's name, the samples.
bool names_are_bytes(const tavisk_bytes *names, int n) {
  for (int k = 0; names && k < n; ++k)
    if (!names[k].data && names[k].length > 0) return false;
  return true;
}

std::string summary_head(const tavisk_fit &fit, const std::string &title, const Names &names,
                         const tavisk_bytes *columns, const char *source) {
  const double *v = fit.values;
  std::string ns[2], events[2];
  size_t label_width = 0, n_width = 0, events_width = 0;
  const Settings &st = fit.settings;
  // The counts as released where the settings ask for it.
  const auto shown = [&](double count) {
    return st.releases() ? st.count(count) : general(count, 15);
  };
  std::string censored[2];
  for (int s = 0; s < 2; ++s) {
    ns[s] = shown(v[TAVISK_VALUE_N1 + s]);
    events[s] = shown(v[TAVISK_VALUE_EVENTS1 + s]);
    censored[s] = shown(v[TAVISK_VALUE_CENSORED1 + s]);
    label_width = std::max(label_width, columns_of(names.label[s]));
    n_width = std::max(n_width, ns[s].size());
    events_width = std::max(events_width, events[s].size());
  }
  std::string text = title;
  if (source) text += "\n  data: " + escaped(source, strlen(source));
  if (columns) {
    const int32_t coding = fit.samples.counts->coding;
    const char *read = coding == TAVISK_STATUS_LOGICAL    ? " (false/true, true = event)"
                       : coding == TAVISK_STATUS_ONE_TWO  ? " (1/2, 2 = event)"
                       : coding == TAVISK_STATUS_ZERO_ONE ? " (0/1, 1 = event)"
                                                          : "";
    text +=
        "\n  read: time = " + escaped(columns[0].data ? columns[0].data : "", columns[0].length) +
        ", event = " + escaped(columns[1].data ? columns[1].data : "", columns[1].length) + read +
        ", group = " + names.group;
  }
  for (int s = 0; s < 2; ++s) {
    text += "\n  sample " + std::to_string(s + 1) + ": " + names.group + " = " +
            pad(names.label[s], label_width) + "   n = " + pad_left(ns[s], n_width) +
            "   events = " + pad_left(events[s], events_width) + "   censored = " + censored[s];
  }
  return text;
}

// The head of a summary of strata: a line per group with its weight,
// and the standardised curve's line.
std::string strata_head(const tavisk_fit &fit, const Names &names, const char *source,
                        int64_t dropped) {
  const Counts &c = *fit.samples.counts;
  const Settings &st = fit.settings;
  const int K = c.groups();
  std::string text = K == 1 ? "tavisk: survival curve"
                            : "tavisk: standardised curve of " + std::to_string(K) + " groups";
  if (c.has_entries()) text += ", with delayed entry";
  if (source) text += "\n  data: " + escaped(source, strlen(source));
  size_t label_width = 0;
  std::vector<std::string> labels(static_cast<size_t>(K));
  for (int k = 0; k < K; ++k) {
    const std::string l = c.labels.empty() ? std::to_string(k + 1) : c.labels[k];
    labels[k] = escaped(l);
    label_width = std::max(label_width, columns_of(labels[k]));
  }
  for (int k = 0; k < K; ++k) {
    text += "\n  " + names.group + " = " + pad(labels[k], label_width) +
            "   n = " + general(static_cast<double>(c.size[k]), 15) +
            "   events = " + general(static_cast<double>(c.total_events[k]), 15) +
            "   censored = " + general(static_cast<double>(c.size[k] - c.total_events[k]), 15);
    if (K > 1) text += "   weight = " + general(st.weight(k));
  }
  if (K > 1) {
    text += "\n  standardised: ";
    for (int k = 0; k < K; ++k)
      text += (k > 0 ? ", " : "") + labels[k] + " " + general(st.weight(k));
    text += st.pmix_known() ? std::string(" (weights known)")
                            : " (weights the shares of nmix = " + general(st.nmix, 15) + ")";
  }
  text += std::string("\n  method: ") + enum_name(TAVISK_ENUM_METHOD, st.method) +
          (st.method_defaulted ? " (the default with these data)" : "");
  if (dropped > 0)
    text += "\n  dropped " + std::to_string(dropped) + " record" + (dropped > 1 ? "s" : "") +
            " with missing values";
  return text;
}

// The mixture's line, with pmix as given, and the dropped records' line.
std::string mixture_lines(const Settings &st, const std::string &pmix, const Names &names,
                          int64_t dropped) {
  std::string text =
      "\n  mixture: pmix = " + pmix + " (weight of " + names.group + " = " + names.label[1] +
      "), " + (st.pmix_known() ? std::string("pmix known") : "nmix = " + general(st.nmix, 15));
  if (st.method == TAVISK_METHOD_CURVES)
    text += std::string("; the mixture of the samples' ") +
            (st.stype == 1 ? "Kaplan-Meier curves" : "exp(-Nelson-Aalen) curves");
  if (st.method == TAVISK_METHOD_GROUPED)
    text += "; the mixture of the samples' life tables (each time an interval, its censorings "
            "at risk for half of it)";
  if (dropped > 0)
    text += "\n  dropped " + std::to_string(dropped) + " record" + (dropped > 1 ? "s" : "") +
            " with missing values";
  return text;
}

}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

namespace {

// The times of a query, checked: none NaN.
int check_times(const Input<double> &times, int64_t n, tavisk_problem *problem) {
  for (int64_t i = 0; i < n; ++i)
    if (isnan(times[i]))
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_TIMES, -1,
                    "must not hold NaN");
  return TAVISK_OK;
}

}  // namespace

extern "C" {

TAVISK_ANALYSIS_API int tavisk_fit_rows_at(const tavisk_fit *fit, const double *times_in, int64_t n,
                                           int64_t *rows, tavisk_problem *problem) {
  if (!is_fit(fit) || n < 0 || (n > 0 && (!times_in || !rows)))
    return misuse(problem, "tavisk_fit_rows_at needs a fit, the times and places for the rows");
  if (n > 0 && !aligned(rows))
    return misuse(problem, "tavisk_fit_rows_at has rows not aligned for int64s");
  return guarded(problem, [&] {
    const Input<double> times(times_in, n);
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
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_fit_at(const tavisk_fit *fit, const double *times_in, int64_t n,
                                      double *out, int64_t *count_out, tavisk_problem *problem) {
  if (!is_fit(fit) || !count_out || n < 0 || (n > 0 && (!times_in || !out)))
    return misuse(problem, "tavisk_fit_at needs a fit, the times and a place for the table");
  if (n > 0 && !aligned(out)) return misuse(problem, "tavisk_fit_at has out not aligned");
  return guarded(problem, [&] {
    const Input<double> times(times_in, n);
    if (int code = check_times(times, n, problem)) return code;
    std::vector<double> asked(times.data(), times.data() + n);
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    const int64_t count = static_cast<int64_t>(asked.size());
    const Counts &c = *fit->samples.counts;
    const Table &steps = fit->steps();
    const std::vector<double> &step_time = steps.column[TAVISK_COLUMN_TIME];
    const double defined_to = fit->support.defined_to;
    // Two samples' counts; strata have their groups' own.
    const bool two = c.two_samples();
    std::vector<int64_t> events[2], censored[2];
    for (int s = 0; s < 2 && two; ++s) {
      events[s] = cumulative(c.events[s]);
      censored[s] = cumulative(c.censored[s]);
    }
    const double small_until = fit->values[TAVISK_VALUE_SMALL_RISK_UNTIL];

    // The values before the first step: the curve at 1, without spread.
    double start[TAVISK_COLUMNS] = {};
    start[TAVISK_COLUMN_SURV] = start[TAVISK_COLUMN_LOWER] = start[TAVISK_COLUMN_UPPER] =
        start[TAVISK_COLUMN_UPPER_UNCAPPED] = 1.0;
    start[TAVISK_COLUMN_THIN] = 1.0;  // no sample has an event yet
    const int value_columns[] = {TAVISK_COLUMN_SURV,           TAVISK_COLUMN_STD_ERR,
                                 TAVISK_COLUMN_LOWER,          TAVISK_COLUMN_UPPER,
                                 TAVISK_COLUMN_CUMHAZ,         TAVISK_COLUMN_STD_CUMHAZ,
                                 TAVISK_COLUMN_UPPER_UNCAPPED, TAVISK_COLUMN_THIN};
    const Settings &st = fit->settings;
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
        if (!two) {
          cell(base) = cell(base + 1) = cell(base + 2) = NAN;
          continue;
        }
        // Those whose time is at least t: all but the ones before it.
        cell(base) = static_cast<double>(c.size[s] - events[s][first_at_or_after] -
                                         censored[s][first_at_or_after]);
        cell(base + 1) = static_cast<double>(events[s][through] - events[s][before]);
        cell(base + 2) = static_cast<double>(censored[s][through] - censored[s][before]);
      }
      before = through;
      const size_t row = static_cast<size_t>(
          std::upper_bound(step_time.begin(), step_time.end(), t) - step_time.begin());
      // A simultaneous band has no limits outside its range.
      const bool banded = !st.simultaneous() || (t >= st.band_from && t <= st.band_to);
      for (int column : value_columns) {
        double value = row == 0 ? start[column] : steps.column[column][row - 1];
        if (!(t <= defined_to)) value = NAN;
        if (!banded && (column == TAVISK_COLUMN_LOWER || column == TAVISK_COLUMN_UPPER ||
                        column == TAVISK_COLUMN_UPPER_UNCAPPED))
          value = NAN;
        cell(column) = value;
      }
      cell(TAVISK_COLUMN_SMALL_RISK) = !(t <= defined_to) ? NAN : t < small_until ? 1.0 : 0.0;
    }
    *count_out = count;
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_fit_quantile(const tavisk_fit *fit, const double *probs_in,
                                            int64_t n, double *quantile, double *lower,
                                            double *upper, tavisk_problem *problem) {
  if (!is_fit(fit) || n < 0 || (n > 0 && (!probs_in || !quantile || !lower || !upper)))
    return misuse(problem, "tavisk_fit_quantile needs a fit, the probabilities and places for "
                           "the quantiles");
  if (n > 0 && (!aligned(quantile) || !aligned(lower) || !aligned(upper)))
    return misuse(problem, "tavisk_fit_quantile has outputs not aligned for doubles");
  return guarded(problem, [&] {
    const Input<double> probs(probs_in, n);
    if (const int bad = check_probs(probs.data(), n, problem)) return bad;
    const Table &steps = fit->steps();
    std::vector<double> x(1, 0.0);
    const std::vector<double> &time = steps.column[TAVISK_COLUMN_TIME];
    x.insert(x.end(), time.begin(), time.end());
    // The limits of a quantile are the pointwise band's, also where the
    // table holds a simultaneous one.
    const std::vector<double> *curves[3] = {&steps.column[TAVISK_COLUMN_SURV],
                                            &steps.column[TAVISK_COLUMN_LOWER],
                                            &steps.column[TAVISK_COLUMN_UPPER]};
    if (fit->settings.simultaneous()) {
      curves[1] = &fit->pointwise[0];
      curves[2] = &fit->pointwise[1];
    }
    double *outs[3] = {quantile, lower, upper};
    for (int k = 0; k < 3; ++k) {
      std::vector<double> y(1, 0.0);
      for (double s : *curves[k]) y.push_back(1 - s);
      find_quantiles(x, y, fit->support.defined_to, probs.data(), n, outs[k]);
    }
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_bootstrap_quantile(const tavisk_fit *fit, const double *curves_in,
                                                  const double *defined_to_in, int64_t replicates,
                                                  const double *probs_in, int64_t n, double *out,
                                                  tavisk_problem *problem) {
  if (!is_fit(fit) || replicates < 0 || n < 0 || (n > 0 && !probs_in) ||
      (replicates > 0 && (!defined_to_in || (n > 0 && !out))) ||
      (replicates > 0 && fit->table.rows() > 0 && !curves_in))
    return misuse(problem, "tavisk_bootstrap_quantile needs a fit, its replicates' curves and "
                           "ends, the probabilities and a place for the quantiles");
  if (replicates > 0 && n > 0 && !aligned(out))
    return misuse(problem, "tavisk_bootstrap_quantile has out not aligned for doubles");
  return guarded(problem, [&] {
    const Input<double> probs(probs_in, n);
    if (const int bad = check_probs(probs.data(), n, problem)) return bad;
    // A replicate is read at the fit's table times, so those are its
    // steps; past its own end (NaN) the search leaves it out.
    const std::vector<double> &time = fit->table.column[TAVISK_COLUMN_TIME];
    const size_t rows = time.size();
    const Input<double> curves(curves_in, replicates * static_cast<int64_t>(rows));
    const Input<double> defined_to(defined_to_in, replicates);
    std::vector<double> x(1, 0.0);
    x.insert(x.end(), time.begin(), time.end());
    std::vector<double> y(rows + 1);
    for (int64_t r = 0; r < replicates; ++r) {
      const double *curve = curves.data() + static_cast<size_t>(r) * rows;
      y[0] = 0.0;
      for (size_t i = 0; i < rows; ++i) y[i + 1] = 1 - curve[i];
      find_quantiles(x, y, std::min(defined_to[r], fit->support.defined_to), probs.data(), n,
                     out + static_cast<size_t>(r) * static_cast<size_t>(n));
    }
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_fit_summary(const tavisk_fit *fit, const tavisk_bytes names[3],
                                           const tavisk_bytes columns[2], const char *source,
                                           int64_t dropped, char *buffer, size_t size,
                                           size_t *length, tavisk_problem *problem) {
  if (!is_fit(fit) || !length)
    return misuse(problem, "tavisk_fit_summary needs a fit and a place for the length");
  if (!names_are_bytes(names, 3) || !names_are_bytes(columns, 2))
    return misuse(problem, "tavisk_fit_summary has a name without its bytes");
  return guarded(problem, [&] {
    const double *v = fit->values;
    const Names shown = names_of(names);
    const Settings &st = fit->settings;
    const Counts &c = *fit->samples.counts;
    std::string text = c.two_samples() ? summary_head(*fit, "tavisk: mixture of two samples", shown,
                                                      columns, source) +
                                             mixture_lines(st, general(st.pmix), shown, dropped)
                                       : strata_head(*fit, shown, source, dropped);
    const std::string band =
        st.conf_type == TAVISK_CONF_LOG
            ? ""
            : std::string(" ") + enum_name(TAVISK_ENUM_CONF_TYPE, st.conf_type);
    text += "\n  median " + general(v[TAVISK_VALUE_MEDIAN]) + " (" +
            percent(v[TAVISK_VALUE_CONF_INT]) + band + " CI " +
            general(v[TAVISK_VALUE_MEDIAN_LOWER]) + " to " + general(v[TAVISK_VALUE_MEDIAN_UPPER]) +
            ")";
    if (st.simultaneous())
      text += "\n  band: " + percent(v[TAVISK_VALUE_CONF_INT]) + " simultaneous over [" +
              general(st.band_from) + ", " + general(st.band_to) + "], critical value " +
              general(v[TAVISK_VALUE_BAND_CRITICAL], 4) + " in place of " + general(fit->z, 3) +
              " (" + std::to_string(st.band_draws) + " draws, seed " + std::to_string(st.seed) +
              "); NA outside it";
    for (const Note &note : fit->notes) text += "\n  " + note.text;
    return put_text(text, buffer, size, length, problem);
  });
}

}  // extern "C"
