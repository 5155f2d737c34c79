// SPDX-License-Identifier: MIT
// present.cpp -- what the bindings show alike: the times a summary prints
// by default, a table cell "0.72 (0.67 to 0.78)", the envelope of the
// curves over a range of pmix, a range's line per pmix and where a plot
// marks the censorings.

#include <float.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal.hpp"

namespace tavisk {
namespace analysis {
namespace {

// x with the given decimals, "NA" for NaN, never "-0.00".
std::string fixed(double x, int decimals) {
  if (isnan(x)) return "NA";
  char text[64];
  snprintf(text, sizeof text, "%.*f", decimals, x);
  std::string out = text;
  if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

std::string estimate_text(double surv, double lower, double upper, int decimals) {
  if (isnan(surv)) return "NA";
  return fixed(surv, decimals) + " (" + fixed(lower, decimals) + " to " + fixed(upper, decimals) +
         ")";
}

// The value of a column of the fit's step curve at time t (tavisk_fit_at's
// rule): the last row at or before t, `start` before the first, NaN past
// DEFINED_TO.
double step_value(const tavisk_fit &fit, int column, double start, double t) {
  if (!(t <= fit.support.defined_to)) return NAN;
  const Table &steps = fit.steps();
  const std::vector<double> &time = steps.column[TAVISK_COLUMN_TIME];
  const size_t row =
      static_cast<size_t>(std::upper_bound(time.begin(), time.end(), t) - time.begin());
  return row == 0 ? start : steps.column[column][row - 1];
}

}  // namespace
}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

extern "C" {

TAVISK_ANALYSIS_API int32_t tavisk_fit_default_times(const tavisk_fit *fit, double *out,
                                                     int32_t capacity) {
  if (!fit) return -1;
  const double end =
      isfinite(fit->support.defined_to) ? fit->support.defined_to : fit->support.follow_up_end;
  const int32_t count = TAVISK_DEFAULT_TIMES;
  std::vector<double> times;
  if (!isfinite(end) || end <= 0) {
    times.push_back(isfinite(end) ? end : 0.0);
  } else {
    const double raw = end / count;
    // A subnormal end has no round steps below it that a double can hold.
    const double magnitude = raw >= DBL_MIN ? pow(10.0, floor(log10(raw))) : 0.0;
    if (magnitude < DBL_MIN) {
      times.push_back(end);
    } else {
      double step = 10 * magnitude;
      for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (end / (m * magnitude) <= count) {
          step = m * magnitude;
          break;
        }
      }
      const int64_t steps = static_cast<int64_t>(end / step + 1e-9);
      for (int64_t k = 1; k <= steps; ++k) times.push_back(step * static_cast<double>(k));
      if (times.empty() || times.back() < end) times.push_back(end);
    }
  }
  const int32_t n = static_cast<int32_t>(times.size());
  if (out)
    for (int32_t i = 0; i < std::min(n, capacity); ++i) out[i] = times[static_cast<size_t>(i)];
  return n;
}

TAVISK_ANALYSIS_API size_t tavisk_estimate_text(double surv, double lower, double upper,
                                                int32_t decimals, char *buffer, size_t size) {
  std::string text;
  try {
    text = estimate_text(surv, lower, upper, std::max(0, std::min(decimals, 17)));
  } catch (const std::exception &) {
    text = "";
  }
  return copy_text(text, buffer, size);
}

TAVISK_ANALYSIS_API int64_t tavisk_envelope(const tavisk_fit *const *fits, int64_t count,
                                            double *out, int64_t capacity,
                                            tavisk_problem *problem) {
  if (!fits || count < 1 || capacity < 0 || (capacity > 0 && !out)) {
    report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PMIX, -1,
           "needs one or more fits and a place for the envelope");
    return -1;
  }
  try {
    // The union of the fits' step times: at each the envelope may turn.
    std::vector<double> times;
    for (int64_t f = 0; f < count; ++f) {
      if (!fits[f]) {
        report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PMIX, f, "is not a fit");
        return -1;
      }
      const std::vector<double> &t = fits[f]->steps().column[TAVISK_COLUMN_TIME];
      times.insert(times.end(), t.begin(), t.end());
      // The curve holds its last value to where it is defined.
      if (isfinite(fits[f]->support.defined_to)) times.push_back(fits[f]->support.defined_to);
    }
    times.push_back(0.0);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    const int64_t rows = static_cast<int64_t>(times.size());
    if (rows > capacity) {
      report(problem, TAVISK_PROBLEM_TOO_LARGE, TAVISK_ARGUMENT_PMIX, -1,
             "needs room for " + std::to_string(rows) + " rows");
      return -1;
    }
    for (int64_t r = 0; r < rows; ++r) {
      const double t = times[static_cast<size_t>(r)];
      double low = INFINITY, high = -INFINITY;
      for (int64_t f = 0; f < count; ++f) {
        const double s = step_value(*fits[f], TAVISK_COLUMN_SURV, 1.0, t);
        // Where one curve of the range is unknown, so is the envelope.
        if (isnan(s)) {
          low = high = NAN;
          break;
        }
        low = std::min(low, s);
        high = std::max(high, s);
      }
      out[r] = t;
      out[rows + r] = low;
      out[2 * rows + r] = high;
    }
    return rows;
  } catch (const std::exception &) {
    no_memory(problem);
    return -1;
  }
}

TAVISK_ANALYSIS_API size_t tavisk_fit_range_text(const tavisk_fit *fit, const double *times,
                                                 int64_t n, int32_t decimals, char *buffer,
                                                 size_t size) {
  std::string text;
  try {
    if (fit) {
      const double *v = fit->values;
      text = "pmix = " + general(fit->settings.pmix) + ": median " +
             general(v[TAVISK_VALUE_MEDIAN]) + " (" + percent(v[TAVISK_VALUE_CONF_INT]) + " CI " +
             general(v[TAVISK_VALUE_MEDIAN_LOWER]) + " to " +
             general(v[TAVISK_VALUE_MEDIAN_UPPER]) + ")";
      for (int64_t i = 0; i < n && times; ++i) {
        const double t = times[i];
        text += std::string(i == 0 ? "; " : ", ") + "at " + general(t) + ": " +
                estimate_text(step_value(*fit, TAVISK_COLUMN_SURV, 1.0, t),
                              step_value(*fit, TAVISK_COLUMN_LOWER, 1.0, t),
                              step_value(*fit, TAVISK_COLUMN_UPPER, 1.0, t), decimals);
      }
    }
  } catch (const std::exception &) {
    text = "tavisk: out of memory";
  }
  return copy_text(text, buffer, size);
}

TAVISK_ANALYSIS_API int64_t tavisk_fit_censor_marks(const tavisk_fit *fit, double from, double to,
                                                    int32_t bins, double *out, int64_t capacity,
                                                    int64_t *all) {
  if (all) *all = 0;
  if (!fit || !(from <= to) || capacity < 0 || (capacity > 0 && !out)) return -1;
  try {
    const Counts &counts = *fit->samples.counts;
    // A sample of zero weight adds nothing to the curve, so neither do its
    // censorings.
    const bool weighs[2] = {fit->settings.pmix<1, fit->settings.pmix> 0};
    std::vector<double> marks;
    for (int64_t j = 0; j < counts.times(); ++j) {
      const double t = counts.time[static_cast<size_t>(j)];
      if (t < from || t > to || !(t <= fit->support.defined_to)) continue;
      const size_t k = static_cast<size_t>(j);
      if ((weighs[0] && counts.censored[0][k] > 0) || (weighs[1] && counts.censored[1][k] > 0))
        marks.push_back(t);
    }
    if (all) *all = static_cast<int64_t>(marks.size());
    if (bins > 0 && marks.size() > static_cast<size_t>(bins) && to > from) {
      const double width = (to - from) / bins;
      std::vector<double> kept;
      double bin_end = -INFINITY;
      for (const double t : marks) {
        if (t < bin_end) continue;
        kept.push_back(t);
        // The bin that t falls in ends at from + (b + 1) * width.
        const double b = floor((t - from) / width);
        bin_end = from + (b + 1) * width;
      }
      marks.swap(kept);
    }
    const int64_t n = static_cast<int64_t>(marks.size());
    const int64_t written = std::min(n, capacity);
    for (int64_t i = 0; i < written; ++i) {
      out[i] = marks[static_cast<size_t>(i)];
      out[written + i] = step_value(*fit, TAVISK_COLUMN_SURV, 1.0, out[i]);
    }
    return n;
  } catch (const std::exception &) {
    return -1;
  }
}

}  // extern "C"
