// SPDX-License-Identifier: MIT
// ranges.cpp -- fits of the same samples over a range of pmix: its values,
// a line per value, the summary and the envelope of the curves.
//
// A range can have thousands of values, and a fit of a large file takes
// megabytes, so the fits of a range are made one at a time and only what
// the outputs need is kept: a line of text per fit, and the envelope's two
// values at each time at which a curve may step.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal.hpp"

using namespace tavisk::analysis;

namespace {

std::string range_line(const tavisk_fit &fit, const double *times, int64_t n, int decimals) {
  const double *v = fit.values;
  std::string text = "pmix = " + general(fit.settings.pmix) + ": median " +
                     general(v[TAVISK_VALUE_MEDIAN]) + " (" + percent(v[TAVISK_VALUE_CONF_INT]) +
                     " CI " + general(v[TAVISK_VALUE_MEDIAN_LOWER]) + " to " +
                     general(v[TAVISK_VALUE_MEDIAN_UPPER]) + ")";
  for (int64_t i = 0; i < n; ++i) {
    const double t = times[i];
    const double surv = step_value(fit, TAVISK_COLUMN_SURV, 1.0, t);
    text += std::string(i == 0 ? "; " : ", ") + "at " + general(t) + ": ";
    if (isnan(surv)) {
      text += "NA";
      continue;
    }
    text += fixed(surv, decimals) + " (" +
            fixed(step_value(fit, TAVISK_COLUMN_LOWER, 1.0, t), decimals) + " to " +
            fixed(step_value(fit, TAVISK_COLUMN_UPPER, 1.0, t), decimals) + ")";
  }
  return text;
}

// Each value of a range, checked as pmix is.
int check_range(const double *pmix, int64_t count, tavisk_problem *problem) {
  if (int code = check_setting(TAVISK_ARGUMENT_PMIX_RANGE, static_cast<double>(count), problem))
    return code;
  for (int64_t k = 0; k < count; ++k)
    if (int code = check_setting(TAVISK_ARGUMENT_PMIX, pmix[k], problem)) return code;
  return TAVISK_OK;
}

// The fit of the range's k-th value: the settings of the fit given, but
// its pmix.
int fit_at_pmix(const tavisk_fit &fit, double pmix, std::unique_ptr<tavisk_fit> *out,
                tavisk_problem *problem) {
  Settings settings = fit.settings;
  settings.pmix = pmix;
  return checked_fit(fit.samples, settings, out, problem);
}

}  // namespace

extern "C" {

TAVISK_ANALYSIS_API int tavisk_pmix_range(double from, double to, double step, double *out,
                                          int64_t capacity, int64_t *count,
                                          tavisk_problem *problem) {
  if (int code = check_output(out, capacity, count, problem)) return code;
  const std::string written = shortest(from) + ":" + shortest(to) + ":" + shortest(step);
  for (const double bound : {from, to})
    if (!(bound >= 0 && bound <= 1))
      return bad_value(problem, TAVISK_ARGUMENT_PMIX_RANGE,
                       written + " has a bound outside [0, 1]: FROM and TO must lie in [0, 1]");
  if (!(from <= to))
    return bad_value(problem, TAVISK_ARGUMENT_PMIX_RANGE,
                     written + " goes down: FROM must be at most TO");
  if (!(step > 0) || !isfinite(step))
    return bad_value(problem, TAVISK_ARGUMENT_PMIX_RANGE,
                     written + " has no step: STEP must be > 0 and finite");
  return guarded(problem, [&] {
    // The values, counted before any is made: a tiny step would ask for
    // more values than any range may have.
    const double values = floor((to - from) / step + 1e-9) + 1;
    tavisk_setting limit;
    tavisk_setting_info(TAVISK_ARGUMENT_PMIX_RANGE, &limit, nullptr);
    if (!(values <= limit.highest))
      return bad_value(problem, TAVISK_ARGUMENT_PMIX_RANGE,
                       written + " makes " + general(values, 17) + " values, more than the " +
                           general(limit.highest, 15) + " a range may have");
    const int64_t n = static_cast<int64_t>(values);
    std::vector<double> pmix(static_cast<size_t>(n));
    char text[40];
    for (int64_t k = 0; k < n; ++k) {
      // 12 significant digits: 0.3 + 2 * 0.05 is 0.4, not 0.39999999999999997;
      // + 0.0 makes a -0 given +0.
      snprintf(text, sizeof text, "%.12g", from + static_cast<double>(k) * step);
      pmix[static_cast<size_t>(k)] = strtod(text, nullptr) + 0.0;
    }
    return put_array(pmix, out, capacity, count, problem);
  });
}

TAVISK_ANALYSIS_API int tavisk_fit_range_text(const tavisk_fit *fit, const double *times_in,
                                              int64_t n, int32_t decimals, char *buffer,
                                              size_t size, size_t *length,
                                              tavisk_problem *problem) {
  if (!is_fit(fit) || !length || n < 0 || (n > 0 && !times_in))
    return misuse(problem, "tavisk_fit_range_text needs a fit, the times and a place for the "
                           "length");
  if (int code = check_setting(TAVISK_ARGUMENT_DECIMALS, decimals, problem)) return code;
  if (int code = two_samples_only(*fit->samples.counts, "a range of pmix", problem)) return code;
  return guarded(problem, [&] {
    const Input<double> times(times_in, n);
    return put_text(range_line(*fit, times.data(), n, decimals), buffer, size, length, problem);
  });
}

TAVISK_ANALYSIS_API int tavisk_range_summary(const tavisk_fit *fit, const double *pmix_in,
                                             int64_t count, const tavisk_bytes names[3],
                                             const tavisk_bytes columns[2], const char *source,
                                             int64_t dropped, const double *times_in, int64_t n,
                                             int32_t decimals, char *buffer, size_t size,
                                             size_t *length, tavisk_problem *problem) {
  if (!is_fit(fit) || !length || count < 0 || (count > 0 && !pmix_in) || n < 0 ||
      (n > 0 && !times_in))
    return misuse(problem, "tavisk_range_summary needs a fit, the values of pmix, the times and "
                           "a place for the length");
  if (!names_are_bytes(names, 3) || !names_are_bytes(columns, 2))
    return misuse(problem, "tavisk_range_summary has a name without its bytes");
  if (int code = check_setting(TAVISK_ARGUMENT_DECIMALS, decimals, problem)) return code;
  if (int code = two_samples_only(*fit->samples.counts, "a range of pmix", problem)) return code;
  return guarded(problem, [&] {
    const Input<double> pmix(pmix_in, count), times(times_in, n);
    if (int code = check_range(pmix.data(), count, problem)) return code;
    const Names shown = names_of(names);
    std::string values;
    if (count <= 8) {
      for (int64_t k = 0; k < count; ++k) values += (k ? ", " : "") + general(pmix[k]);
    } else {
      values = general(pmix[0]) + " to " + general(pmix[count - 1]) + " in " +
               std::to_string(count) + " values";
    }
    std::string text = summary_head(*fit, "tavisk: mixture of two samples over a range of pmix",
                                    shown, columns, source) +
                       mixture_lines(fit->settings, values, shown, dropped);
    for (int64_t k = 0; k < count; ++k) {
      std::unique_ptr<tavisk_fit> each;
      if (int code = fit_at_pmix(*fit, pmix[k], &each, problem)) return code;
      text += "\n  " + range_line(*each, times.data(), n, decimals);
    }
    return put_text(text, buffer, size, length, problem);
  });
}

TAVISK_ANALYSIS_API int tavisk_range_envelope(const tavisk_fit *fit, const double *pmix_in,
                                              int64_t count, double *out, int64_t capacity,
                                              int64_t *rows, tavisk_problem *problem) {
  if (!is_fit(fit) || count < 0 || (count > 0 && !pmix_in))
    return misuse(problem, "tavisk_range_envelope needs a fit and the values of pmix");
  if (int code = check_output(out, capacity, rows, problem)) return code;
  if (int code = two_samples_only(*fit->samples.counts, "a range of pmix", problem)) return code;
  return guarded(problem, [&] {
    const Input<double> pmix(pmix_in, count);
    if (int code = check_range(pmix.data(), count, problem)) return code;
    // Every curve steps only at the samples' distinct times, and holds its
    // last value up to where it is defined, which is one of those times (or,
    // after a NaN row, the largest double below its time): those and time 0
    // are where the envelope may turn.  A time is kept once some curve
    // steps there or ends there.  Each fit is made once and read at every
    // such time; an end that is none of them makes a second pass with it.
    const Counts &c = *fit->samples.counts;
    std::vector<double> times(c.time);
    times.push_back(0.0);
    std::vector<uint8_t> kept;
    std::vector<double> low, high;
    for (int pass = 0; pass < 2; ++pass) {
      std::sort(times.begin(), times.end());
      times.erase(std::unique(times.begin(), times.end()), times.end());
      kept.assign(times.size(), 0);
      kept[static_cast<size_t>(std::lower_bound(times.begin(), times.end(), 0.0) - times.begin())] =
          1;
      low.assign(times.size(), INFINITY);
      high.assign(times.size(), -INFINITY);
      std::vector<double> extra;
      auto mark = [&](double t) {
        const size_t i =
            static_cast<size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
        if (i < times.size() && times[i] == t)
          kept[i] = 1;
        else
          extra.push_back(t);
      };
      for (int64_t k = 0; k < count; ++k) {
        std::unique_ptr<tavisk_fit> each;
        if (int code = fit_at_pmix(*fit, pmix[k], &each, problem)) return code;
        for (const double t : each->steps().column[TAVISK_COLUMN_TIME]) mark(t);
        if (isfinite(each->support.defined_to)) mark(each->support.defined_to);
        // Where one curve of the range is unknown, so is the envelope.
        for (size_t i = 0; i < times.size(); ++i) {
          const double value = step_value(*each, TAVISK_COLUMN_SURV, 1.0, times[i]);
          if (isnan(value) || isnan(low[i])) {
            low[i] = high[i] = NAN;
            continue;
          }
          low[i] = std::min(low[i], value);
          high[i] = std::max(high[i], value);
        }
      }
      if (extra.empty()) break;
      times.insert(times.end(), extra.begin(), extra.end());
    }
    std::vector<double> at, lows, highs;
    for (size_t i = 0; i < times.size(); ++i) {
      if (!kept[i]) continue;
      at.push_back(times[i]);
      lows.push_back(low[i]);
      highs.push_back(high[i]);
    }
    low.swap(lows);
    high.swap(highs);
    const int64_t n = static_cast<int64_t>(at.size());
    *rows = n;
    if (!out) return TAVISK_OK;
    if (capacity < n) return put_array(nullptr, n, out, capacity, rows, problem);
    std::copy(at.begin(), at.end(), out);
    std::copy(low.begin(), low.end(), out + n);
    std::copy(high.begin(), high.end(), out + 2 * n);
    return TAVISK_OK;
  });
}

}  // extern "C"
