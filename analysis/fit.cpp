// SPDX-License-Identifier: MIT
// fit.cpp -- the mixture curve of two samples: the library's inputs from
// the counts, the library's estimate on the rows kept, the rows where the
// curve is defined, the band and the notes (check.cpp has the check of the
// weights).

#include <math.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

#include "internal.hpp"
#include "tavisk/estimator_paths.hpp"

namespace tavisk {
namespace analysis {

const double kLibraryZ = 1.9600000381469727;

bool Settings::pmix_known() const { return isinf(nmix); }
std::string Settings::count(double n) const { return count_text(n, min_count, count_round); }
bool Settings::library_band() const {
  return method == TAVISK_METHOD_HAZARD && isnan(conf_int) && conf_type == TAVISK_CONF_LOG;
}

Support support_of(const Counts &counts, const Settings &settings) {
  Support s;
  s.follow_up_end = -INFINITY;
  for (int k = 0; k < 2; ++k)
    if (settings.weighs(k)) s.follow_up_end = std::max(s.follow_up_end, counts.last_time(k, 0));
  s.defined_to = s.follow_up_end;
  // A sample of non-zero weight whose last time has a censoring has an
  // unknown curve after it, and so has the mixture.
  bool censored_end[2] = {false, false};
  double last[2];
  for (int k = 0; k < 2; ++k) {
    last[k] = counts.last_time(k, &censored_end[k]);
    if (settings.weighs(k) && censored_end[k]) s.defined_to = std::min(s.defined_to, last[k]);
  }
  for (int k = 0; k < 2 && s.undefined_sample < 0; ++k)
    if (settings.weighs(k) && censored_end[k] && last[k] == s.defined_to) s.undefined_sample = k;
  return s;
}

void library_inputs(const Counts &c, const std::vector<double> (&risk)[2], size_t times,
                    LibraryInputs &in) {
  // tab1 and tab2: a row per subject in time order, with the sample's
  // number at risk at that time.
  for (int s = 0; s < 2; ++s) {
    const size_t rows = static_cast<size_t>(c.size[s]);
    in.tab[s].resize(2 * rows);
    size_t row = 0;
    for (size_t j = 0; j < c.time.size(); ++j) {
      const size_t here =
          static_cast<size_t>(c.events[s][j]) + static_cast<size_t>(c.censored[s][j]);
      for (size_t i = 0; i < here; ++i, ++row) {
        in.tab[s][row] = c.time[j];
        in.tab[s][rows + row] = risk[s][j];
      }
    }
  }
  // The grid: a row per event of the first `times` distinct times; at a
  // time, sample 1's events come first.
  size_t grid_rows = 0;
  for (size_t j = 0; j < times; ++j)
    grid_rows += static_cast<size_t>(c.events[0][j]) + static_cast<size_t>(c.events[1][j]);
  in.grid.resize(2 * grid_rows);
  size_t row = 0;
  for (size_t j = 0; j < times; ++j) {
    for (int s = 0; s < 2; ++s) {
      for (int32_t e = 0; e < c.events[s][j]; ++e, ++row) {
        in.grid[row] = c.time[j];
        in.grid[grid_rows + row] = s;
      }
    }
  }
}

void library_runs(const Counts &c, const std::vector<double> (&risk)[2], size_t times,
                  LibraryRuns &in) {
  // A sample's run per time at which it has subjects: that many rows of
  // the time with the sample's number at risk there.
  // Each column is sized once from a count of its runs: grown by doubling,
  // it was copied into fresh pages at every doubling.
  for (int s = 0; s < 2; ++s) {
    RunColumns &r = in.sample[s];
    r.clear();
    size_t runs = 0;
    for (size_t j = 0; j < c.time.size(); ++j)
      runs += static_cast<int64_t>(c.events[s][j]) + c.censored[s][j] > 0;
    r.reserve(runs);
    for (size_t j = 0; j < c.time.size(); ++j) {
      const int64_t here = static_cast<int64_t>(c.events[s][j]) + c.censored[s][j];
      if (here > 0) r.add(c.time[j], risk[s][j], here);
    }
  }
  // The grid's runs per time of the first `times`: sample 1's events
  // (share 0), then sample 2's (share 1), as library_inputs lays them out.
  in.grid.clear();
  size_t grid_runs = 0;
  for (size_t j = 0; j < times; ++j) grid_runs += (c.events[0][j] > 0) + (c.events[1][j] > 0);
  in.grid.reserve(grid_runs);
  for (size_t j = 0; j < times; ++j)
    for (int s = 0; s < 2; ++s)
      if (c.events[s][j] > 0) in.grid.add(c.time[j], s, c.events[s][j]);
}

Curve hazard_curve(const Counts &c, const std::vector<double> (&risk)[2], const Settings &settings,
                   const Support &support, bool limits, Workspace &workspace) {
  (void)limits;
  // The grid up to the time where the curve is defined: later rows cannot
  // change earlier ones.
  const size_t kept_times = static_cast<size_t>(
      std::upper_bound(c.time.begin(), c.time.end(), support.defined_to) - c.time.begin());
  LibraryRuns &in = workspace.runs;
  library_runs(c, risk, kept_times, in);
  // The rows listed, as indices into the grid that the runs stand for.
  std::vector<int64_t> listed, at;
  {
    size_t rows = 0;
    for (size_t j = 0; j < kept_times; ++j) {
      const int64_t events = c.events[0][j] + static_cast<int64_t>(c.events[1][j]);
      rows += settings.rows == TAVISK_ROWS_EVENT ? static_cast<size_t>(events) : events > 0;
    }
    listed.reserve(rows);
    at.reserve(rows);
    int64_t row = 0;
    for (size_t j = 0; j < kept_times; ++j) {
      const int64_t events = c.events[0][j] + static_cast<int64_t>(c.events[1][j]);
      if (settings.rows == TAVISK_ROWS_EVENT) {
        for (int64_t e = 0; e < events; ++e) {
          listed.push_back(row + e);
          at.push_back(static_cast<int64_t>(j));
        }
      }
      row += events;
      if (settings.rows == TAVISK_ROWS_TIME && events > 0) {
        listed.push_back(row - 1);
        at.push_back(static_cast<int64_t>(j));
      }
    }
  }

  const size_t count = listed.size();
  Curve curve;
  curve.surv.resize(count);
  curve.std_err.resize(count);
  curve.lower.resize(count);
  curve.upper.resize(count);
  curve.cumhaz.resize(count);
  curve.std_cumhaz.resize(count);
  {
    const int32_t trials = settings.pmix_known() ? 1 : static_cast<int32_t>(settings.nmix);
    // The counts' runs always keep the rules (ascending times, sizes
    // within 32 bits: check_sizes), so this cannot fail.
    if (!tavisk::detail::estimate_runs(
            in.sample[0].runs(), in.sample[1].runs(), settings.pmix, trials, settings.pmix_known(),
            in.grid.runs(), listed.data(), static_cast<int64_t>(count), nullptr, nullptr,
            curve.surv.data(), curve.std_err.data(), curve.upper.data(), curve.lower.data(),
            curve.cumhaz.data(), curve.std_cumhaz.data()))
      throw std::logic_error("the library refused the runs of the counts");
  }
  curve.time.resize(count);
  for (size_t i = 0; i < count; ++i) curve.time[i] = c.time[static_cast<size_t>(at[i])];
  curve.at = std::move(at);
  return curve;
}

void OwnCurve::step(int32_t stype, double d, double n) {
  if (stype == 1) {
    surv = surv * (1 - d / n);
    sum = sum + d / (n * (n - d));
  } else {
    hazard = hazard + d / n;
    surv = exp(-hazard);
    sum = sum + d / (n * n);
  }
}

Curve sample_curves(const Counts &c, const std::vector<double> (&risk)[2], const Settings &settings,
                    const Support &support) {
  Curve curve;
  const double p = settings.pmix, q = 1 - p;
  const double trials_term = settings.pmix_known() ? 0.0 : (p * q) / settings.nmix;
  OwnCurve own[2];
  for (size_t j = 0; j < c.time.size() && c.time[j] <= support.defined_to; ++j) {
    const int64_t events = c.events[0][j] + static_cast<int64_t>(c.events[1][j]);
    for (int k = 0; k < 2; ++k) {
      const double d = c.events[k][j], n = risk[k][j];
      if (d > 0) own[k].step(settings.stype, d, n);
    }
    if (events == 0) continue;
    const double v[2] = {own[0].variance(), own[1].variance()};
    const double estimate = q * own[0].surv + p * own[1].surv;
    const double gap = own[0].surv - own[1].surv;
    const double variance = ((q * q) * v[0] + (p * p) * v[1]) + (gap * gap) * trials_term;
    const double std_err = sqrt(variance);
    const int64_t copies = settings.rows == TAVISK_ROWS_EVENT ? events : 1;
    for (int64_t e = 0; e < copies; ++e) {
      curve.time.push_back(c.time[j]);
      curve.at.push_back(static_cast<int64_t>(j));
      curve.surv.push_back(estimate);
      curve.std_err.push_back(std_err);
      curve.cumhaz.push_back(0.0 - log(estimate));  // +0, not -0, where the curve is 1
      curve.std_cumhaz.push_back(std_err / estimate);
      curve.lower.push_back(NAN);  // derived from the others by the band
      curve.upper.push_back(NAN);
    }
  }
  return curve;
}

Curve curve_of(const Counts &c, const std::vector<double> (&risk)[2], const Settings &settings,
               const Support &support, bool limits, Workspace *workspace) {
  if (settings.method == TAVISK_METHOD_CURVES) return sample_curves(c, risk, settings, support);
  if (workspace) return hazard_curve(c, risk, settings, support, limits, *workspace);
  Workspace own;
  return hazard_curve(c, risk, settings, support, limits, own);
}

namespace {

// The check warns below this p-value.
const double kCheckWarningLevel = 0.01;

std::string sample_label(int k) { return k == 0 ? "sample 1" : "sample 2"; }

void add_notes(tavisk_fit &fit, const WeightCheck &check) {
  const Counts &c = *fit.samples.counts;
  const Settings &s = fit.settings;
  auto note = [&fit](int32_t kind, const std::string &text) { fit.notes.push_back({kind, text}); };
  switch (check.reason) {
    case WeightCheck::kOneSample:
      note(TAVISK_NOTE_CHECK, "weights checked? no: with pmix = " + general(s.pmix) +
                                  " one sample alone makes the curve, and nothing is mixed");
      break;
    case WeightCheck::kTooFew:
      note(TAVISK_NOTE_CHECK,
           "weights checked? no: no event time has 5 or more at risk in each sample after 10 "
           "or more censorings");
      break;
    case WeightCheck::kNothingToCompare:
      note(TAVISK_NOTE_CHECK,
           "weights checked? no: the censorings before the check times leave nothing to "
           "compare");
      break;
    case WeightCheck::kTested: {
      const std::string p =
          check.p_value < 1e-4 ? std::string("p < 0.0001") : "p = " + general(check.p_value, 2);
      note(TAVISK_NOTE_CHECK, "weights checked against the samples' own curves: largest "
                              "difference " +
                                  general(check.z, 3) + " standard errors, at time " +
                                  general(check.time) + ", " + p);
      if (check.p_value < kCheckWarningLevel)
        note(TAVISK_NOTE_CENSORING_DIFFERS,
             "warning: the at-risk weights differ from the samples' own curves, as when "
             "censoring differs between the samples: the estimate is biased there (by " +
                 general(check.difference, 2) + " at time " + general(check.time) +
                 "); method = \"curves\" estimates (1 - pmix)\xc2\xb7S1 + pmix\xc2\xb7S2 "
                 "whatever the censoring");
      break;
    }
  }

  const double events = static_cast<double>((s.weighs(0) ? c.total_events[0] : 0) +
                                            (s.weighs(1) ? c.total_events[1] : 0));
  if (events == 0) {
    note(TAVISK_NOTE_NO_EVENTS,
         "no events in the samples of non-zero weight: the estimate is 1 throughout, with no "
         "band");
  }
  for (int k = 0; k < 2; ++k) {
    if (c.size[k] < 2) {
      note(TAVISK_NOTE_THIN_SAMPLE,
           sample_label(k) + " has a single subject: its share at risk has no variance, so "
                             "the standard error and the band cannot be estimated (NA)");
    } else if (s.weighs(k) && c.total_events[k] == 0 && events > 0) {
      note(TAVISK_NOTE_THIN_SAMPLE,
           sample_label(k) + " has no events: its hazard is estimated as 0, and the band "
                             "holds no uncertainty of its survival");
    }
  }

  const Support &support = fit.support;
  const double left_out = fit.values[TAVISK_VALUE_ROWS_LEFT_OUT];
  double data_end = -INFINITY;
  for (int k = 0; k < 2; ++k)
    if (s.weighs(k)) data_end = std::max(data_end, c.last_time(k, 0));
  if (left_out > 0 || support.defined_to < data_end) {
    std::string why;
    if (support.undefined_sample >= 0) {
      why = sample_label(support.undefined_sample) +
            "'s follow-up ends there with a censoring, so its curve is unknown later";
    } else if (support.defined_to == support.follow_up_end) {
      why = "no sample of non-zero weight is followed past it";
    } else {
      why = "the estimate is not defined after it";
    }
    std::string rows;
    if (left_out > 0) {
      const char *unit = s.rows == TAVISK_ROWS_TIME ? " event time" : " event";
      rows = "; " + general(left_out, 15) + unit + (left_out > 1 ? "s" : "") + " left out";
    }
    note(TAVISK_NOTE_UNDEFINED,
         "undefined after time " + general(support.defined_to) + ": " + why + rows);
  }

  if (!c.order_doubt.empty()) {
    note(TAVISK_NOTE_GROUP_ORDER, "warning: pmix = " + general(s.pmix) + " weighs " +
                                      c.weighed_label + ", sample 2 " + c.order_doubt +
                                      "; name the group that pmix weighs to be sure");
  }

  if (!s.pmix_known() && (s.pmix == 0 || s.pmix == 1)) {
    note(TAVISK_NOTE_PMIX_AT_EDGE,
         "warning: pmix = " + general(s.pmix) +
             " has a binomial variance of zero, so the band leaves out the uncertainty of pmix; "
             "declare pmix known (nmix infinite) if it is");
  }
}

// The rows of a table, one column at a time.
void put(Table &t, int column, double value) { t.column[column].push_back(value); }

}  // namespace

std::unique_ptr<tavisk_fit> fit_samples(const tavisk_samples &samples, const Settings &settings) {
  std::unique_ptr<tavisk_fit> fit(new tavisk_fit(samples));
  fit->settings = settings;
  const Counts &c = *samples.counts;
  fit->support = support_of(c, settings);
  const std::vector<double> risk[2] = {c.at_risk(0), c.at_risk(1)};
  // The check reads the counts alone, so it runs beside the estimate,
  // over the rows that the samples' ends define; the rare curve that
  // ends sooner, at a NaN estimate, has it run again below.
  const double checked_to = fit->support.defined_to;
  WeightCheck check;
  Curve curve;
  run_jobs(std::min(settings.threads, 2), 2, [&](size_t job) {
    if (job == 0)
      check = weight_check(c, risk, settings, checked_to);
    else
      curve = curve_of(c, risk, settings, fit->support, true);
  });

  // A NaN estimate stays NaN to the end: the curve is defined only before
  // it (which, for valid samples, is past defined_to already).
  size_t kept = 0;
  while (kept < curve.surv.size() && !isnan(curve.surv[kept])) ++kept;
  if (kept < curve.surv.size())
    fit->support.defined_to =
        std::min(fit->support.defined_to, nextafter(curve.time[kept], -INFINITY));

  fit->z = settings.library_band() || isnan(settings.conf_int)
               ? kLibraryZ
               : normal_quantile(1 - (1 - settings.conf_int) / 2);
  // The table, a column at a time; the curve's own columns are moved in.
  Table &t = fit->table;
  for (std::vector<double> *column : {&curve.time, &curve.surv, &curve.std_err, &curve.lower,
                                      &curve.upper, &curve.cumhaz, &curve.std_cumhaz})
    column->resize(kept);
  for (int s = 0; s < 2; ++s) {
    const int base = s == 0 ? TAVISK_COLUMN_N_RISK1 : TAVISK_COLUMN_N_RISK2;
    std::vector<double> &n_risk = t.column[base], &n_event = t.column[base + 1],
                        &n_censor = t.column[base + 2];
    n_risk.resize(kept);
    n_event.resize(kept);
    n_censor.resize(kept);
    for (size_t i = 0; i < kept; ++i) n_risk[i] = risk[s][static_cast<size_t>(curve.at[i])];
    if (settings.rows == TAVISK_ROWS_TIME) {
      for (size_t i = 0; i < kept; ++i) {
        const size_t j = static_cast<size_t>(curve.at[i]);
        n_event[i] = c.events[s][j];
        n_censor[i] = c.censored[s][j];
      }
    } else {
      // Each row is one event, its sample's, and no censoring: at a time,
      // sample 1's events come first.
      size_t within = 0;
      for (size_t i = 0; i < kept; ++i) {
        const size_t j = static_cast<size_t>(curve.at[i]);
        if (i == 0 || curve.at[i - 1] != curve.at[i]) within = 0;
        const bool second = static_cast<int64_t>(within++) >= c.events[0][j];
        n_event[i] = (second ? 1 : 0) == s ? 1.0 : 0.0;
        n_censor[i] = 0.0;
      }
    }
  }
  if (!settings.library_band()) {
    for (size_t i = 0; i < kept; ++i)
      derived_band(settings.conf_type, fit->z, curve.surv[i], curve.std_cumhaz[i], &curve.lower[i],
                   &curve.upper[i]);
  }
  std::vector<double> &capped = t.column[TAVISK_COLUMN_UPPER];
  capped.resize(kept);
  for (size_t i = 0; i < kept; ++i)
    capped[i] = isnan(curve.upper[i]) ? curve.upper[i] : std::min(curve.upper[i], 1.0);
  t.column[TAVISK_COLUMN_TIME] = std::move(curve.time);
  t.column[TAVISK_COLUMN_SURV] = std::move(curve.surv);
  t.column[TAVISK_COLUMN_STD_ERR] = std::move(curve.std_err);
  t.column[TAVISK_COLUMN_LOWER] = std::move(curve.lower);
  t.column[TAVISK_COLUMN_UPPER_UNCAPPED] = std::move(curve.upper);
  t.column[TAVISK_COLUMN_CUMHAZ] = std::move(curve.cumhaz);
  t.column[TAVISK_COLUMN_STD_CUMHAZ] = std::move(curve.std_cumhaz);

  if (settings.rows == TAVISK_ROWS_EVENT) {
    for (size_t r = 0; r < kept; ++r) {
      if (r + 1 < kept && curve.at[r + 1] == curve.at[r]) continue;
      for (int col = 0; col < TAVISK_COLUMNS; ++col) put(fit->event_steps, col, t.column[col][r]);
    }
  }

  // The rows that the table would have over all times, less those kept.
  double all_rows = 0;
  for (size_t j = 0; j < c.time.size(); ++j) {
    const double events = static_cast<double>(c.events[0][j]) + c.events[1][j];
    all_rows += settings.rows == TAVISK_ROWS_TIME ? (events > 0 ? 1.0 : 0.0) : events;
  }

  double *v = fit->values;
  for (int i = 0; i < TAVISK_VALUES; ++i) v[i] = NAN;
  v[TAVISK_VALUE_PMIX] = settings.pmix;
  v[TAVISK_VALUE_NMIX] = settings.nmix;
  v[TAVISK_VALUE_Z] = fit->z;
  v[TAVISK_VALUE_CONF_INT] = isnan(settings.conf_int) ? level_of(fit->z) : settings.conf_int;
  for (int s = 0; s < 2; ++s) {
    v[TAVISK_VALUE_N1 + s] = static_cast<double>(c.size[s]);
    v[TAVISK_VALUE_EVENTS1 + s] = static_cast<double>(c.total_events[s]);
    v[TAVISK_VALUE_CENSORED1 + s] = static_cast<double>(c.size[s] - c.total_events[s]);
  }
  v[TAVISK_VALUE_DEFINED_TO] = fit->support.defined_to;
  v[TAVISK_VALUE_FOLLOW_UP_END] = fit->support.follow_up_end;
  v[TAVISK_VALUE_ROWS_LEFT_OUT] = all_rows - static_cast<double>(kept);
  v[TAVISK_VALUE_UNDEFINED_SAMPLE] = fit->support.undefined_sample + 1;
  v[TAVISK_VALUE_METHOD] = settings.method;
  v[TAVISK_VALUE_STYPE] = settings.stype;
  v[TAVISK_VALUE_ROWS] = settings.rows;
  v[TAVISK_VALUE_CONF_TYPE] = settings.conf_type;
  v[TAVISK_VALUE_LIBRARY_BAND] = settings.library_band() ? 1.0 : 0.0;
  // Where a figure ends the curve: where it is defined, or past an infinite
  // end the last finite time that it steps or is censored at.
  double drawn_end = fit->support.defined_to;
  if (!isfinite(drawn_end)) {
    drawn_end = 0.0;
    for (const double row_time : t.column[TAVISK_COLUMN_TIME])
      if (isfinite(row_time)) drawn_end = std::max(drawn_end, row_time);
    for (size_t j = 0; j < c.time.size(); ++j) {
      const bool censored = (settings.weighs(0) && c.censored[0][j] > 0) ||
                            (settings.weighs(1) && c.censored[1][j] > 0);
      if (censored && isfinite(c.time[j]) && c.time[j] <= fit->support.defined_to)
        drawn_end = std::max(drawn_end, c.time[j]);
    }
  }
  v[TAVISK_VALUE_DRAWN_END] = drawn_end;

  const double half = 0.5;
  double median[3];
  tavisk_fit_quantile(fit.get(), &half, 1, &median[0], &median[1], &median[2], nullptr);
  v[TAVISK_VALUE_MEDIAN] = median[0];
  v[TAVISK_VALUE_MEDIAN_LOWER] = median[1];
  v[TAVISK_VALUE_MEDIAN_UPPER] = median[2];

  if (!(fit->support.defined_to == checked_to))
    check = weight_check(c, risk, settings, fit->support.defined_to);
  v[TAVISK_VALUE_CHECK_STATISTIC] = check.statistic;
  v[TAVISK_VALUE_CHECK_P_VALUE] = check.p_value;
  v[TAVISK_VALUE_CHECK_TIMES] = check.points;
  v[TAVISK_VALUE_CHECK_TIME] = check.time;
  v[TAVISK_VALUE_CHECK_DIFFERENCE] = check.z;
  v[TAVISK_VALUE_CHECK_SURV_DIFFERENCE] = check.difference;
  add_notes(*fit, check);
  return fit;
}

}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

namespace tavisk {
namespace analysis {

double fit_bytes(const Counts &c, const Settings &settings) {
  const double events =
      static_cast<double>(c.total_events[0]) + static_cast<double>(c.total_events[1]);
  const double times = static_cast<double>(c.times());
  // The table and its curve, 14 and 7 doubles a row, and the rows listed,
  // 2 a row: a row per event with rows "event", else one per distinct
  // time at most; the counts' own columns and the numbers at risk, a few
  // doubles a time.
  const double rows = settings.rows == TAVISK_ROWS_EVENT ? events : times;
  double bytes = 8 * (14 + 7 + 2) * rows + 8 * 8 * times;
  // The library's estimate from the counts' runs (hazard_curve): each
  // sample's runs and the grid's, and the accumulators as runs, a few
  // doubles a distinct time, never a row per subject.
  if (settings.method == TAVISK_METHOD_HAZARD) bytes += 8 * 12 * times;
  return bytes;
}

namespace {

std::string in_bytes(double bytes) {
  const char *units[] = {"bytes", "kB", "MB", "GB", "TB", "PB"};
  int unit = 0;
  while (bytes >= 1000 && unit < 5) {
    bytes /= 1000;
    ++unit;
  }
  return unit == 0 ? general(bytes, 15) + " " + units[0] : general(bytes, 3) + " " + units[unit];
}

}  // namespace

int checked_fit(const tavisk_samples &samples, const Settings &settings,
                std::unique_ptr<tavisk_fit> *out, tavisk_problem *problem) {
  const Counts &c = *samples.counts;
  const double needed = fit_bytes(c, settings), machine = machine_bytes();
  if (machine > 0 && needed > machine)
    return report(problem, TAVISK_PROBLEM_TOO_LARGE, TAVISK_ARGUMENT_NONE, -1,
                  "a fit of " + general(static_cast<double>(c.size[0]), 15) + " and " +
                      general(static_cast<double>(c.size[1]), 15) + " subjects needs " +
                      in_bytes(needed) + ", more than the " + in_bytes(machine) +
                      " of this machine's memory");
  *out = fit_samples(samples, settings);
  return TAVISK_OK;
}

}  // namespace analysis
}  // namespace tavisk

extern "C" {

TAVISK_ANALYSIS_API int tavisk_fit_new(const tavisk_samples *samples, const tavisk_options *options,
                                       tavisk_fit **out, tavisk_problem *problem) {
  if (!out) return misuse(problem, "tavisk_fit_new needs a place for the fit");
  *out = nullptr;
  if (!is_samples(samples) || !is_options(options))
    return misuse(problem, "tavisk_fit_new needs samples and options");
  Settings settings;
  if (int code = settings_of(*options, &settings, problem)) return code;
  return guarded(problem, [&] {
    std::unique_ptr<tavisk_fit> fit;
    if (int code = checked_fit(*samples, settings, &fit, problem)) return code;
    *out = fit.release();
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API void tavisk_fit_free(tavisk_fit *fit) {
  if (is_fit(fit)) delete fit;
}

TAVISK_ANALYSIS_API int tavisk_fit_samples(const tavisk_fit *fit, const tavisk_samples **samples,
                                           tavisk_problem *problem) {
  if (!is_fit(fit) || !samples)
    return misuse(problem, "tavisk_fit_samples needs a fit and a place for its samples");
  *samples = &fit->samples;
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_fit_rows(const tavisk_fit *fit, int64_t *rows,
                                        tavisk_problem *problem) {
  if (!is_fit(fit) || !rows) return misuse(problem, "tavisk_fit_rows needs a fit and a place");
  *rows = fit->table.rows();
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_fit_column(const tavisk_fit *fit, int32_t column, double *out,
                                          int64_t capacity, int64_t *length,
                                          tavisk_problem *problem) {
  if (!is_fit(fit)) return misuse(problem, "tavisk_fit_column needs a fit");
  if (int code = check_output(out, capacity, length, problem)) return code;
  if (column < 0 || column >= TAVISK_COLUMNS)
    return bad_value(problem, TAVISK_ARGUMENT_NONE, "no column " + std::to_string(column));
  return put_array(fit->table.column[column], out, capacity, length, problem);
}

TAVISK_ANALYSIS_API int tavisk_fit_value(const tavisk_fit *fit, int32_t which, double *value,
                                         tavisk_problem *problem) {
  if (!is_fit(fit) || !value) return misuse(problem, "tavisk_fit_value needs a fit and a place");
  if (which < 0 || which >= TAVISK_VALUES)
    return bad_value(problem, TAVISK_ARGUMENT_NONE, "no value " + std::to_string(which));
  *value = fit->values[which];
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_fit_notes(const tavisk_fit *fit, int32_t *count,
                                         tavisk_problem *problem) {
  if (!is_fit(fit) || !count) return misuse(problem, "tavisk_fit_notes needs a fit and a place");
  *count = static_cast<int32_t>(fit->notes.size());
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_fit_note(const tavisk_fit *fit, int32_t i, int32_t *kind,
                                        const char **text, tavisk_problem *problem) {
  if (!is_fit(fit)) return misuse(problem, "tavisk_fit_note needs a fit");
  if (i < 0 || i >= static_cast<int32_t>(fit->notes.size()))
    return bad_value(problem, TAVISK_ARGUMENT_NONE,
                     "no note " + std::to_string(i) + " of " + std::to_string(fit->notes.size()));
  const Note &note = fit->notes[static_cast<size_t>(i)];
  if (kind) *kind = note.kind;
  if (text) *text = note.text.c_str();
  return TAVISK_OK;
}

}  // extern "C"
