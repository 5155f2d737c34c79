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

// The library's band multiplier: the single-precision value of 1.96.
const double kLibraryZ = 1.9600000381469727;

bool Settings::pmix_known() const { return isinf(nmix); }
std::string Settings::count(double n) const { return count_text(n, min_count, count_round); }
bool Settings::library_band() const {
  return method == TAVISK_METHOD_HAZARD && isnan(conf_int) && conf_type == TAVISK_CONF_LOG &&
         pmix_known() && !simultaneous();
}
bool Settings::library_trials() const {
  return pmix_known() || (nmix == floor(nmix) && nmix >= 1 && nmix <= 2147483647);
}

// Where group g's own curve stops being known: its last exit where a
// censoring is there, or the first gap in its risk set (with the next
// entry after it in *gap_until); false where neither cuts it.
bool group_cap(const Counts &counts, int g, double *cap_out, double *gap_until) {
  *gap_until = NAN;
  bool censored_end = false;
  const double last = counts.last_time(g, &censored_end);
  double cap = censored_end ? last : INFINITY;
  bool capped = censored_end;
  *cap_out = cap;
  if (!counts.has_entries()) return capped;
  // A gap: after an exit time t_j nobody of the group is at risk (entry
  // <= t_j < exit: Y at the next time of the axis) while some enter later.
  const std::vector<double> risk = counts.at_risk(g);
  const std::vector<int32_t> &d = counts.events[g], &c = counts.censored[g], &e = counts.entered[g];
  const size_t m = counts.time.size();
  std::vector<int64_t> later(m + 1, 0);  // entries after each time
  for (size_t j = m; j-- > 0;) later[j] = later[j + 1] + (j + 1 < m ? e[j + 1] : 0);
  for (size_t j = 0; j + 1 < m; ++j) {
    if (d[j] + static_cast<int64_t>(c[j]) == 0) continue;
    if (risk[j + 1] == 0 && later[j] > 0) {
      if (counts.time[j] < cap) {
        cap = counts.time[j];
        capped = true;
        for (size_t k = j + 1; k < m; ++k)
          if (e[k] > 0) {
            *gap_until = counts.time[k];
            break;
          }
      }
      break;
    }
  }
  *cap_out = cap;
  return capped;
}

Support support_of(const Counts &counts, const Settings &settings) {
  Support s;
  s.follow_up_end = -INFINITY;
  const int K = counts.groups();
  for (int k = 0; k < K; ++k)
    if (settings.weighs(k)) s.follow_up_end = std::max(s.follow_up_end, counts.last_time(k, 0));
  s.defined_to = s.follow_up_end;
  // A group of non-zero weight whose last exit has a censoring, or whose
  // risk set has a gap, has an unknown curve after it, and so has the
  // mixture.
  std::vector<double> cap(static_cast<size_t>(K)), until(static_cast<size_t>(K));
  std::vector<char> capped(static_cast<size_t>(K));
  for (int k = 0; k < K; ++k) {
    capped[k] = group_cap(counts, k, &cap[k], &until[k]);
    if (settings.weighs(k) && capped[k]) s.defined_to = std::min(s.defined_to, cap[k]);
  }
  for (int k = 0; k < K && s.undefined_sample < 0; ++k)
    if (settings.weighs(k) && capped[k] && cap[k] == s.defined_to) {
      s.undefined_sample = k;
      s.gap_until = until[k];
    }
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
    // An nmix that the library cannot take as a count has its term added
    // by the fit (see tavisk_fit_new): the library runs with pmix known.
    const bool known = settings.pmix_known() || !settings.library_trials();
    const int32_t trials = known ? 1 : static_cast<int32_t>(settings.nmix);
    // The counts' runs always keep the rules (ascending times, sizes
    // within 32 bits: check_sizes), so this cannot fail.
    if (!tavisk::detail::estimate_runs(
            in.sample[0].runs(), in.sample[1].runs(), settings.pmix, trials, known, in.grid.runs(),
            listed.data(), static_cast<int64_t>(count), nullptr, nullptr, curve.surv.data(),
            curve.std_err.data(), curve.upper.data(), curve.lower.data(), curve.cumhaz.data(),
            curve.std_cumhaz.data()))
      throw std::logic_error("the library refused the runs of the counts");
  }
  curve.time.resize(count);
  for (size_t i = 0; i < count; ++i) curve.time[i] = c.time[static_cast<size_t>(at[i])];
  curve.at = std::move(at);
  return curve;
}

// With d = 2 and n = 5 from a fresh curve, stype 1 gives surv 0.6 and sum 2/15, hence a variance
// of 0.36 * 2/15 = 0.048. Under stype 2 the hazard is 0.4, surv is exp(-0.4), about 0.670, and sum
// is 0.08.
void OwnCurve::step(int32_t stype, double d, double n) {
  if (stype == 1) {
    surv = surv * (1 - d / n);
    // When the whole risk set has the event (d equal to n), this term divides by zero and sum
    // becomes infinite. surv is then exactly 0, and variance() tests for that before it
    // multiplies, which avoids a NaN from 0 times infinity.
    sum = sum + d / (n * (n - d));
  } else {
    hazard = hazard + d / n;
    surv = exp(-hazard);
    sum = sum + d / (n * n);
  }
}

Curve sample_curves(const Counts &c, const std::vector<double> (&risk)[2], const Settings &settings,
                    const Support &support) {
  std::vector<std::vector<double>> all(risk, risk + 2);
  return strata_curves(c, all, settings, support);
}

Curve strata_curves(const Counts &c, const std::vector<std::vector<double>> &risk,
                    const Settings &settings, const Support &support) {
  Curve curve;
  const int K = c.groups();
  std::vector<double> w(static_cast<size_t>(K));
  for (int k = 0; k < K; ++k) w[k] = settings.weight(k);
  curve.own.assign(static_cast<size_t>(K), std::vector<double>());
  std::vector<OwnCurve> own(static_cast<size_t>(K));
  std::vector<double> v(static_cast<size_t>(K));
  const int32_t stype = own_stype(settings);
  const bool pairs = !settings.pmix_known();
  for (size_t j = 0; j < c.time.size() && c.time[j] <= support.defined_to; ++j) {
    int64_t events = 0;
    for (int k = 0; k < K; ++k) {
      const double d = c.events[k][j];
      events += c.events[k][j];
      const double n = at_risk_of(settings.method, risk[k][j], c.censored[k][j]);
      if (d > 0) own[k].step(stype, d, n);
    }
    if (events == 0) continue;
    // S = ((0 + w_0 S_0) + w_1 S_1) + ...; A = (w_0^2 V_0 + w_1^2 V_1) +
    // ...; B over the pairs j < k in order, ((S_j - S_k)^2)((w_k w_j)/nmix):
    // at K = 2 the mixture (1 - p) S1 + p S2 and its variance
    // ((q^2) V1 + (p^2) V2) + (gap^2)((p q)/nmix), bit for bit.
    for (int k = 0; k < K; ++k) v[k] = own[k].variance();
    double estimate = 0.0 + w[0] * own[0].surv;
    double within = (w[0] * w[0]) * v[0];
    for (int k = 1; k < K; ++k) {
      estimate = estimate + w[k] * own[k].surv;
      within = within + (w[k] * w[k]) * v[k];
    }
    double between = 0.0;
    if (pairs) {
      bool first = true;
      for (int a = 0; a < K; ++a)
        for (int b = a + 1; b < K; ++b) {
          const double gap = own[a].surv - own[b].surv;
          const double term = (gap * gap) * ((w[b] * w[a]) / settings.nmix);
          between = first ? term : between + term;
          first = false;
        }
    }
    const double variance = within + between;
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
      for (int k = 0; k < K; ++k) curve.own[k].push_back(own[k].surv);
    }
  }
  return curve;
}

Curve curve_of(const Counts &c, const std::vector<double> (&risk)[2], const Settings &settings,
               const Support &support, bool limits, Workspace *workspace) {
  if (settings.own_curves()) return sample_curves(c, risk, settings, support);
  if (workspace) return hazard_curve(c, risk, settings, support, limits, *workspace);
  Workspace own;
  return hazard_curve(c, risk, settings, support, limits, own);
}

namespace {

// What the notes say besides the check: its harm, the tie statistics,
// the thin rows and the early mark.
struct Findings {
  double harm = NAN, half = NAN;
  double ties_form = NAN, ties_form_time = NAN, ties_at_risk = NAN, ties_at_risk_time = NAN;
  double thin_until = NAN;
  // The groups thin just before thin_until (or at the last row), and each
  // group's first event time.
  std::vector<bool> thin_there;
  std::vector<double> first_event;
  double first_row = NAN;
  // The early mark: the rows before small_until, and the group that sets it.
  double small_until = NAN;
  int small_group = -1;
  double small_events = 0;  // that group's events before small_until
};

// "sample 2 has", "samples 1 and 2 have", "group 'old' has", "groups
// 'young' and 'old' have".
std::string thin_samples(const Counts &c, const std::vector<bool> &which) {
  std::vector<int> groups;
  for (size_t k = 0; k < which.size(); ++k)
    if (which[k]) groups.push_back(static_cast<int>(k));
  if (groups.size() == 1) return c.group_name(groups[0]) + " has";
  if (c.labels.empty()) return "samples 1 and 2 have";
  std::string text = "groups ";
  for (size_t i = 0; i < groups.size(); ++i) {
    const std::string &l = c.labels[static_cast<size_t>(groups[i])];
    text += (i == 0 ? "" : i + 1 == groups.size() ? " and " : ", ") + quoted(l.data(), l.size());
  }
  return text + " have";
}

void add_notes(tavisk_fit &fit, const WeightCheck &check, const Findings &found) {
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
    case WeightCheck::kStrata: break;
    case WeightCheck::kTested: {
      const std::string p =
          check.p_value < 1e-4 ? std::string("p < 0.0001") : "p = " + general(check.p_value, 2);
      std::string line = "weights checked against the samples' own curves: largest difference " +
                         general(check.z, 3) + " standard errors, at time " + general(check.time) +
                         ", " + p;
      // The harm rule (see "The harm" in the header): significant is not
      // enough, the bias must matter beside the band.
      const bool significant = check.p_value < TAVISK_CHECK_LEVEL;
      const bool harms = significant && found.harm >= TAVISK_CHECK_HARM;
      if (significant && !harms && s.method == TAVISK_METHOD_HAZARD)
        line += "; the bias this implies there (" + general(check.difference, 2) +
                ") is small beside the band (half-width " + general(found.half, 2) + ")";
      note(TAVISK_NOTE_CHECK, line);
      if (harms) {
        const double smaller = static_cast<double>(std::min(c.size[0], c.size[1]));
        std::string text =
            "warning: the at-risk weights differ from the samples' own curves, as when "
            "censoring differs between the samples: the estimate is biased by " +
            general(check.difference, 2) + " at time " + general(check.time) +
            ", against a band of half-width " + general(found.half, 2) +
            "; method = \"curves\" estimates (1 - pmix)\xc2\xb7S1 + pmix\xc2\xb7S2 whatever the "
            "censoring";
        // Below 1,000 per sample the study found neither method reliable
        // where the rule fires, so the advice names none.
        if (smaller < 1000)
          text += ", but at fewer than 1,000 per sample neither band was reliable in the study "
                  "where this fires: report both";
        note(TAVISK_NOTE_CENSORING_DIFFERS, text);
      }
      break;
    }
  }

  const bool form_fires = found.ties_form > TAVISK_TIES_THRESHOLD;
  const bool at_risk_fires = found.ties_at_risk > TAVISK_TIES_THRESHOLD;
  if (s.method != TAVISK_METHOD_GROUPED && (form_fires || at_risk_fires)) {
    const bool form = form_fires && !(found.ties_at_risk > found.ties_form);
    note(TAVISK_NOTE_TIES,
         "warning: many subjects share their times: the estimate is off by up to " +
             general(form ? found.ties_form : found.ties_at_risk, 2) + " standard errors at time " +
             general(form ? found.ties_form_time : found.ties_at_risk_time) +
             (form ? " from the form of its steps at tied times"
                   : " from counting the censorings of a time at risk for all of it") +
             "; method = \"grouped\" treats each time as an interval");
  }

  const int K = c.groups();
  int64_t weighted_events = 0;
  for (int k = 0; k < K; ++k)
    if (s.weighs(k)) weighted_events += c.total_events[k];
  const double events = static_cast<double>(weighted_events);
  if (events == 0) {
    note(TAVISK_NOTE_NO_EVENTS,
         std::string("no events in the ") + (c.labels.empty() ? "samples" : "groups") +
             " of non-zero weight: the estimate is 1 throughout, with no band");
  }
  for (int k = 0; k < K; ++k) {
    if (c.two_samples() && c.size[k] < 2) {
      note(TAVISK_NOTE_THIN_SAMPLE,
           c.group_name(k) + " has a single subject: its share at risk has no variance, so "
                             "the standard error and the band cannot be estimated (NA)");
    } else if (s.weighs(k) && c.total_events[k] == 0 && events > 0) {
      note(TAVISK_NOTE_THIN_SAMPLE,
           c.group_name(k) + " has no events: its hazard is estimated as 0, and the band "
                             "holds no uncertainty of its survival");
    }
  }

  if (!isnan(found.thin_until) && !(found.thin_until <= found.first_row)) {
    int thin_groups = 0, k = 0;
    for (int g = K; g-- > 0;)
      if (found.thin_there[g]) {
        ++thin_groups;
        k = g;
      }
    const bool one = thin_groups == 1;
    const std::string whose = one ? "its share" : "their shares";
    // A sample with no event before a time has a curve of 1 there, with
    // variance 0: say from when.
    const std::string none =
        one && found.first_event[k] > found.first_row && found.first_event[k] < found.thin_until
            ? " (none before time " + general(found.first_event[k]) + ")"
            : "";
    std::string text;
    if (isinf(found.thin_until))
      text = "the band is unreliable at every time: " + thin_samples(c, found.thin_there) +
             " fewer than 3 events where the curve is defined" + none;
    else
      text = "the band is unreliable before time " + general(found.thin_until) + ": " +
             thin_samples(c, found.thin_there) + " fewer than 3 events up to there" + none;
    note(TAVISK_NOTE_THIN_BAND, text + ", so " + whose + " of the variance " +
                                    (one ? "rests" : "rest") +
                                    " on too few events; no method or band of tavisk corrects "
                                    "this");
  }

  const Support &support = fit.support;
  const double left_out = fit.values[TAVISK_VALUE_ROWS_LEFT_OUT];
  double data_end = -INFINITY;
  for (int k = 0; k < K; ++k)
    if (s.weighs(k)) data_end = std::max(data_end, c.last_time(k, 0));
  if (left_out > 0 || support.defined_to < data_end) {
    std::string why;
    if (support.undefined_sample >= 0 && !isnan(support.gap_until)) {
      why = c.group_name(support.undefined_sample) + ": nobody is at risk from " +
            general(support.defined_to) + " until the next entry at " + general(support.gap_until) +
            ", so its curve is unknown after " + general(support.defined_to);
    } else if (support.undefined_sample >= 0) {
      // "sample 2's follow-up", but "group 'old': its follow-up" (a quoted
      // label takes no possessive).
      why = c.group_name(support.undefined_sample) + (c.labels.empty() ? "'s" : ": its") +
            " follow-up ends there with a censoring, so its curve is unknown later";
    } else if (support.defined_to == support.follow_up_end) {
      why = std::string("no ") + (c.labels.empty() ? "sample" : "group") +
            " of non-zero weight is followed past it";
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

  if (c.two_samples() && !s.pmix_known() && (s.pmix == 0 || s.pmix == 1)) {
    note(TAVISK_NOTE_PMIX_AT_EDGE,
         "warning: pmix = " + general(s.pmix) +
             " has a binomial variance of zero, so std.err and the bootstrap leave out the "
             "uncertainty of pmix (the limits take it from its Wilson interval); declare pmix "
             "known (nmix infinite) if it is");
  }

  if (s.method_defaulted)
    note(TAVISK_NOTE_METHOD, std::string("method: curves, the default with ") +
                                 (K > 2    ? "more than two groups"
                                  : K == 1 ? "one group"
                                           : "delayed entry") +
                                 " (the hazard method's estimate is defined for two samples of "
                                 "right-censored records)");
  if (c.has_entries()) {
    for (int k = 0; k < K; ++k) {
      const double first = c.first_entry(k);
      if (s.weighs(k) && first > 0)
        note(TAVISK_NOTE_CONDITIONAL,
             c.group_name(k) + ": nobody is at risk before its first entry at " + general(first) +
                 ", so its curve is of survival beyond " + general(first));
    }
  }
  if (found.small_group >= 0) {
    const std::string until = general(found.small_until);
    const double e = found.small_events;
    const std::string among =
        e == 0 ? std::string()
               : " (its first " + (e == 1 ? std::string("event") : general(e, 15) + " events") +
                     " among them)";
    note(TAVISK_NOTE_SMALL_RISK,
         "warning: " + c.group_name(found.small_group) + " has fewer than " +
             std::to_string(s.small_risk) + " at risk before " + until + among +
             ": the curve's steps there rest on few subjects, and every later value carries "
             "them; rows before " +
             until + " are marked. Survival conditional on reaching " + until +
             " does not: fit the records with exit > " + until + ", from " + until + " on.");
  }
}

// The rows of a table, one column at a time.
void put(Table &t, int column, double value) { t.column[column].push_back(value); }

// The hazard method's running values at the curve's rows, in the library's
// grid order: dpi at each row, and the two products of the tie statistic
// at each distinct time's last row.
struct HazardRuns {
  std::vector<double> dpi;                // per curve row
  std::vector<double> p_events, p_times;  // per distinct event time kept
};

HazardRuns hazard_runs(const Counts &c, const std::vector<double> (&risk)[2], double pmix,
                       const Curve &curve, size_t kept, int32_t rows) {
  HazardRuns out;
  const double n[2] = {static_cast<double>(c.size[0]), static_cast<double>(c.size[1])};
  double dpi = 0, p_events = 1, p_times = 1;
  size_t row = 0;
  for (size_t j = 0; j < c.time.size() && row < kept; ++j) {
    const int32_t d[2] = {c.events[0][j], c.events[1][j]};
    if (d[0] + static_cast<int64_t>(d[1]) == 0) continue;
    const double y[2] = {risk[0][j], risk[1][j]};
    double step = 0;  // the increments of this time, in grid order
    for (int k = 0; k < 2; ++k) {
      if (d[k] == 0) continue;
      const HazardTerms t = hazard_terms(y, n, k, pmix);
      const double inc = t.inc[0] + t.inc[1];
      for (int32_t e = 0; e < d[k]; ++e) {
        dpi = next_dpi(dpi, t);
        p_events = p_events * (1 - inc);
        step = step + inc;
        if (rows == TAVISK_ROWS_EVENT && row < kept) {
          out.dpi.push_back(dpi);
          ++row;
        }
      }
    }
    p_times = p_times * (1 - step);
    if (rows == TAVISK_ROWS_TIME) {
      out.dpi.push_back(dpi);
      ++row;
    }
    out.p_events.push_back(p_events);
    out.p_times.push_back(p_times);
  }
  (void)curve;
  return out;
}

// pmix's standard errors below and above it, from its Wilson interval
// (see "pmix from nmix trials" in the header).
void wilson_sides(double p, double nmix, double z, double *below, double *above) {
  const double q = 1 - p;
  const double z2n = (z * z) / nmix;
  const double centre = (p + z2n / 2) / (1 + z2n);
  const double half = (z / (1 + z2n)) * sqrt((p * q) / nmix + z2n / (4 * nmix));
  *below = (p - (centre - half)) / z;
  *above = ((centre + half) - p) / z;
}

// TIES_AT_RISK over the step rows: the curves method's estimate with pmix
// known against the grouped method's.
void at_risk_statistic(const Counts &c, const std::vector<double> (&risk)[2], double pmix,
                       const std::vector<int64_t> &step_at, double *statistic, double *when) {
  OwnCurve km[2], table[2];
  const double p = pmix, q = 1 - p;
  double largest = 0, at = NAN;
  size_t r = 0;
  for (size_t j = 0; j < c.time.size() && r < step_at.size(); ++j) {
    for (int k = 0; k < 2; ++k) {
      const double d = c.events[k][j];
      if (d == 0) continue;
      km[k].step(1, d, risk[k][j]);
      table[k].step(1, d, at_risk_of(TAVISK_METHOD_GROUPED, risk[k][j], c.censored[k][j]));
    }
    if (static_cast<int64_t>(j) != step_at[r]) continue;
    ++r;
    const double estimate = q * km[0].surv + p * km[1].surv;
    const double grouped = q * table[0].surv + p * table[1].surv;
    const double se = sqrt((q * q) * km[0].variance() + (p * p) * km[1].variance());
    if (!(se > 0)) continue;
    const double ratio = fabs(estimate - grouped) / se;
    if (ratio > largest) {
      largest = ratio;
      at = c.time[j];
    }
  }
  *statistic = largest;
  *when = at;
}

}  // namespace

std::unique_ptr<tavisk_fit> fit_samples(const tavisk_samples &samples, const Settings &settings) {
  std::unique_ptr<tavisk_fit> fit(new tavisk_fit(samples));
  fit->settings = settings;
  const Counts &c = *samples.counts;
  const int K = c.groups();
  const bool two = c.two_samples();
  fit->support = support_of(c, settings);
  std::vector<std::vector<double>> risks(static_cast<size_t>(K));
  for (int k = 0; k < K; ++k) risks[k] = c.at_risk(k);
  const std::vector<double> risk[2] = {risks[0], K > 1 ? risks[1] : std::vector<double>()};
  // The check reads the counts alone, so it runs beside the estimate,
  // over the rows that the samples' ends define; the rare curve that
  // ends sooner, at a NaN estimate, has it run again below.
  const double checked_to = fit->support.defined_to;
  WeightCheck check;
  Curve curve;
  if (two) {
    run_jobs(std::min(settings.threads, 2), 2, [&](size_t job) {
      if (job == 0)
        check = weight_check(c, risk, settings, checked_to);
      else
        curve = curve_of(c, risk, settings, fit->support, true);
    });
  } else {
    check.reason = WeightCheck::kStrata;
    curve = strata_curves(c, risks, settings, fit->support);
  }

  // A NaN estimate stays NaN to the end: the curve is defined only before
  // it (which, for valid samples, is past defined_to already).
  size_t kept = 0;
  while (kept < curve.surv.size() && !isnan(curve.surv[kept])) ++kept;
  if (kept < curve.surv.size())
    fit->support.defined_to =
        std::min(fit->support.defined_to, nextafter(curve.time[kept], -INFINITY));

  const bool hazard = settings.method == TAVISK_METHOD_HAZARD;
  const double p = settings.pmix, q = 1 - p;
  HazardRuns runs;
  if (hazard) runs = hazard_runs(c, risk, p, curve, kept, settings.rows);
  // An nmix that the library does not take as a count: its term of pmix,
  // in the library's form, added to the variance with pmix known.
  if (hazard && !settings.library_trials()) {
    for (size_t i = 0; i < kept; ++i) {
      const double sehaz = curve.std_cumhaz[i];
      const double v = sehaz * sehaz + pmix_term(p, runs.dpi[i], settings.nmix);
      curve.std_cumhaz[i] = sqrt(v);
      curve.std_err[i] = curve.std_cumhaz[i] * curve.surv[i];
    }
  }

  fit->z = settings.library_band() || isnan(settings.conf_int)
               ? kLibraryZ
               : normal_quantile(1 - (1 - settings.conf_int) / 2);
  const double level = isnan(settings.conf_int) ? level_of(fit->z) : settings.conf_int;
  // The table, a column at a time; the curve's own columns are moved in.
  Table &t = fit->table;
  for (std::vector<double> *column : {&curve.time, &curve.surv, &curve.std_err, &curve.lower,
                                      &curve.upper, &curve.cumhaz, &curve.std_cumhaz})
    column->resize(kept);
  for (int s = 0; s < 2; ++s) {
    const int base = s == 0 ? TAVISK_COLUMN_N_RISK1 : TAVISK_COLUMN_N_RISK2;
    std::vector<double> &n_risk = t.column[base], &n_event = t.column[base + 1],
                        &n_censor = t.column[base + 2];
    // Two samples' columns: strata have their groups' own (group_rows).
    if (!two) {
      for (std::vector<double> *column : {&n_risk, &n_event, &n_censor}) column->assign(kept, NAN);
      continue;
    }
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

  // The pointwise band.
  if (!settings.library_band()) {
    double below = 0, above = 0;
    if (!settings.pmix_known()) wilson_sides(p, settings.nmix, fit->z, &below, &above);
    for (size_t i = 0; i < kept; ++i) {
      // Strata take their limits from std.cumhaz, with nmix finite too.
      if (settings.pmix_known() || !two) {
        derived_band(settings.conf_type, fit->z, curve.surv[i], curve.std_cumhaz[i],
                     &curve.lower[i], &curve.upper[i]);
        continue;
      }
      // dS/dpmix at the row, and each limit's side of pmix.
      const double slope =
          hazard ? -(curve.surv[i] * runs.dpi[i]) : curve.own[1][i] - curve.own[0][i];
      const double variance = curve.std_err[i] * curve.std_err[i];
      const double wald = (slope * slope) * ((p * q) / settings.nmix);
      const double rest = std::max(variance - wald, 0.0);
      const double up = slope > 0 ? above : below, down = slope > 0 ? below : above;
      const double se_up = sqrt(rest + (slope * slope) * (up * up)) / curve.surv[i];
      const double se_down = sqrt(rest + (slope * slope) * (down * down)) / curve.surv[i];
      double unused;
      derived_band(settings.conf_type, fit->z, curve.surv[i], se_down, &curve.lower[i], &unused);
      derived_band(settings.conf_type, fit->z, curve.surv[i], se_up, &unused, &curve.upper[i]);
    }
  }

  // The step rows: the last row of each distinct time.
  std::vector<size_t> step_rows;
  for (size_t i = 0; i < kept; ++i)
    if (i + 1 == kept || curve.at[i + 1] != curve.at[i]) step_rows.push_back(i);
  std::vector<int64_t> step_at(step_rows.size());
  for (size_t r = 0; r < step_rows.size(); ++r) step_at[r] = curve.at[step_rows[r]];

  // The simultaneous band replaces the limits over its range.
  double critical = fit->z;
  if (settings.simultaneous()) {
    fit->pointwise[0].resize(step_rows.size());
    fit->pointwise[1].resize(step_rows.size());
    std::vector<double> step_time(step_rows.size());
    for (size_t r = 0; r < step_rows.size(); ++r) {
      fit->pointwise[0][r] = curve.lower[step_rows[r]];
      fit->pointwise[1][r] = std::min(curve.upper[step_rows[r]], 1.0);
      step_time[r] = curve.time[step_rows[r]];
    }
    size_t first, last;
    band_rows(step_time, settings.band_from, settings.band_to, &first, &last);
    BandRows rows;
    for (size_t r = first; r < last; ++r) {
      const size_t i = step_rows[r];
      rows.at.push_back(curve.at[i]);
      rows.std_err.push_back(curve.std_err[i]);
      if (hazard) {
        rows.factor[0].push_back(1.0);
        rows.dpi.push_back(runs.dpi[i]);
      } else {
        rows.own[0].push_back(curve.own[0][i]);
        rows.own[1].push_back(curve.own[1][i]);
      }
    }
    const bool pmix_term = !settings.pmix_known();
    if (hazard) {
      critical = hazard_critical_value(c, risk, settings, rows, &p, 1, pmix_term, level);
    } else {
      const double weight[2] = {q, p};
      critical = curves_critical_value(c, risk, settings, rows, weight, pmix_term, level);
    }
    // Every row of a time in the range takes the band; the others have none.
    const double from_time = first < last ? step_time[first] : INFINITY;
    const double to_time = first < last ? step_time[last - 1] : -INFINITY;
    for (size_t i = 0; i < kept; ++i) {
      if (curve.time[i] >= from_time && curve.time[i] <= to_time) {
        derived_band(settings.conf_type, critical, curve.surv[i], curve.std_cumhaz[i],
                     &curve.lower[i], &curve.upper[i]);
      } else {
        curve.lower[i] = curve.upper[i] = NAN;
      }
    }
  }

  std::vector<double> &capped = t.column[TAVISK_COLUMN_UPPER];
  capped.resize(kept);
  for (size_t i = 0; i < kept; ++i)
    capped[i] = isnan(curve.upper[i]) ? curve.upper[i] : std::min(curve.upper[i], 1.0);

  // The thin rows: a sample of non-zero weight with too few events yet.
  Findings found;
  {
    std::vector<double> &thin = t.column[TAVISK_COLUMN_THIN];
    thin.resize(kept);
    std::vector<int64_t> so_far(static_cast<size_t>(K), 0);
    size_t j = 0;
    std::vector<bool> last_thin(static_cast<size_t>(K), false), which(static_cast<size_t>(K));
    found.first_event.assign(static_cast<size_t>(K), INFINITY);
    for (int k = 0; k < K; ++k)
      for (size_t u = 0; u < c.time.size(); ++u)
        if (c.events[k][u] > 0) {
          found.first_event[k] = c.time[u];
          break;
        }
    for (size_t i = 0; i < kept; ++i) {
      for (; j <= static_cast<size_t>(curve.at[i]); ++j)
        for (int k = 0; k < K; ++k) so_far[k] += c.events[k][j];
      bool any = false;
      for (int k = 0; k < K; ++k) {
        which[k] = settings.weighs(k) && so_far[k] < TAVISK_THIN_EVENTS;
        any = any || which[k];
      }
      thin[i] = any ? 1.0 : 0.0;
      if (any) {
        last_thin = which;
      } else if (isnan(found.thin_until)) {
        found.thin_until = curve.time[i];
      }
    }
    if (kept > 0) {
      found.first_row = curve.time[0];
      if (isnan(found.thin_until)) found.thin_until = INFINITY;
    }
    found.thin_there = last_thin;
  }

  // The early mark (see "Strata in a fit"): t_m(g) for each group of
  // non-zero weight with entries; rows before the largest are marked.
  std::vector<double> small_from(static_cast<size_t>(K), NAN);
  {
    std::vector<double> &mark = t.column[TAVISK_COLUMN_SMALL_RISK];
    mark.assign(kept, 0.0);
    if (c.has_entries()) {
      for (int k = 0; k < K; ++k) {
        if (!settings.weighs(k)) continue;
        double at = NAN, peak = -1, peak_time = NAN;
        for (size_t u = 0; u < c.time.size(); ++u) {
          if (c.events[k][u] + static_cast<int64_t>(c.censored[k][u]) == 0) continue;
          if (risks[k][u] >= settings.small_risk) {
            at = c.time[u];
            break;
          }
          if (risks[k][u] > peak) {
            peak = risks[k][u];
            peak_time = c.time[u];
          }
        }
        small_from[k] = isnan(at) ? peak_time : at;
        if (!isnan(small_from[k]) &&
            (isnan(found.small_until) || small_from[k] > found.small_until)) {
          found.small_until = small_from[k];
          found.small_group = k;
        }
      }
      if (found.small_group >= 0) {
        bool any = false;
        for (size_t i = 0; i < kept; ++i)
          if (curve.time[i] < found.small_until) {
            mark[i] = 1.0;
            any = true;
          }
        int64_t before = 0;
        for (size_t u = 0; u < c.time.size() && c.time[u] < found.small_until; ++u)
          before += c.events[found.small_group][u];
        found.small_events = static_cast<double>(before);
        // A mark with no row before it says nothing.
        if (!any) found.small_group = -1;
      }
    }
  }

  // The tie statistics, over the step rows whose std.err is not 0.
  if (hazard) {
    double largest = 0, at = NAN;
    for (size_t r = 0; r < step_rows.size(); ++r) {
      const double se = curve.std_err[step_rows[r]];
      if (!(se > 0)) continue;
      const double ratio = fabs(runs.p_events[r] - runs.p_times[r]) / se;
      if (ratio > largest) {
        largest = ratio;
        at = curve.time[step_rows[r]];
      }
    }
    found.ties_form = largest;
    found.ties_form_time = at;
  }
  if (settings.method != TAVISK_METHOD_GROUPED && two)
    at_risk_statistic(c, risk, p, step_at, &found.ties_at_risk, &found.ties_at_risk_time);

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
    double events = 0;
    for (int k = 0; k < K; ++k) events += c.events[k][j];
    all_rows += settings.rows == TAVISK_ROWS_TIME ? (events > 0 ? 1.0 : 0.0) : events;
  }

  double *v = fit->values;
  for (int i = 0; i < TAVISK_VALUES; ++i) v[i] = NAN;
  v[TAVISK_VALUE_PMIX] = settings.pmix;
  v[TAVISK_VALUE_NMIX] = settings.nmix;
  v[TAVISK_VALUE_Z] = fit->z;
  v[TAVISK_VALUE_CONF_INT] = level;
  for (int s = 0; s < 2 && two; ++s) {
    v[TAVISK_VALUE_N1 + s] = static_cast<double>(c.size[s]);
    v[TAVISK_VALUE_EVENTS1 + s] = static_cast<double>(c.total_events[s]);
    v[TAVISK_VALUE_CENSORED1 + s] = static_cast<double>(c.size[s] - c.total_events[s]);
  }
  if (!two) v[TAVISK_VALUE_PMIX] = K == 2 ? settings.pmix : NAN;
  v[TAVISK_VALUE_STRATA] = K;
  v[TAVISK_VALUE_ENTRIES] = c.has_entries() ? 1.0 : 0.0;
  v[TAVISK_VALUE_METHOD_DEFAULTED] = settings.method_defaulted ? 1.0 : 0.0;
  v[TAVISK_VALUE_SMALL_RISK_UNTIL] = found.small_group >= 0 ? found.small_until : NAN;
  v[TAVISK_VALUE_DEFINED_TO] = fit->support.defined_to;
  v[TAVISK_VALUE_FOLLOW_UP_END] = fit->support.follow_up_end;
  v[TAVISK_VALUE_ROWS_LEFT_OUT] = all_rows - static_cast<double>(kept);
  v[TAVISK_VALUE_UNDEFINED_SAMPLE] = fit->support.undefined_sample + 1;
  v[TAVISK_VALUE_METHOD] = settings.method;
  v[TAVISK_VALUE_STYPE] = settings.stype;
  v[TAVISK_VALUE_ROWS] = settings.rows;
  v[TAVISK_VALUE_CONF_TYPE] = settings.conf_type;
  v[TAVISK_VALUE_LIBRARY_BAND] = settings.library_band() ? 1.0 : 0.0;
  v[TAVISK_VALUE_BAND] = settings.band;
  v[TAVISK_VALUE_BAND_FROM] = settings.simultaneous() ? settings.band_from : NAN;
  v[TAVISK_VALUE_BAND_TO] = settings.simultaneous() ? settings.band_to : NAN;
  v[TAVISK_VALUE_BAND_CRITICAL] = critical;
  v[TAVISK_VALUE_BAND_DRAWS] = settings.simultaneous() ? settings.band_draws : 0;
  // Where a figure ends the curve: where it is defined, or past an infinite
  // end the last finite time that it steps or is censored at.
  double drawn_end = fit->support.defined_to;
  if (!isfinite(drawn_end)) {
    drawn_end = 0.0;
    for (const double row_time : t.column[TAVISK_COLUMN_TIME])
      if (isfinite(row_time)) drawn_end = std::max(drawn_end, row_time);
    for (size_t j = 0; j < c.time.size(); ++j) {
      bool censored = false;
      for (int k = 0; k < K; ++k)
        censored = censored || (settings.weighs(k) && c.censored[k][j] > 0);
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

  if (two && !(fit->support.defined_to == checked_to))
    check = weight_check(c, risk, settings, fit->support.defined_to);
  v[TAVISK_VALUE_CHECK_STATISTIC] = check.statistic;
  v[TAVISK_VALUE_CHECK_P_VALUE] = check.p_value;
  v[TAVISK_VALUE_CHECK_TIMES] = check.points;
  v[TAVISK_VALUE_CHECK_TIME] = check.time;
  v[TAVISK_VALUE_CHECK_DIFFERENCE] = check.z;
  v[TAVISK_VALUE_CHECK_SURV_DIFFERENCE] = check.difference;
  // The harm: the bias beside the library's log band at the check's time.
  if (hazard && check.reason == WeightCheck::kTested) {
    const double h = step_value(*fit, TAVISK_COLUMN_CUMHAZ, 0.0, check.time);
    const double se = step_value(*fit, TAVISK_COLUMN_STD_CUMHAZ, 0.0, check.time);
    found.half = (std::min(1.0, exp(se * kLibraryZ - h)) - exp(-h - se * kLibraryZ)) / 2;
    found.harm = fabs(check.difference) / found.half;
  }
  v[TAVISK_VALUE_CHECK_HARM] = found.harm;
  v[TAVISK_VALUE_TIES_FORM] = found.ties_form;
  v[TAVISK_VALUE_TIES_FORM_TIME] = found.ties_form_time;
  v[TAVISK_VALUE_TIES_AT_RISK] = found.ties_at_risk;
  v[TAVISK_VALUE_TIES_AT_RISK_TIME] = found.ties_at_risk_time;
  v[TAVISK_VALUE_THIN_UNTIL] = found.thin_until;

  // Each group's own rows and values.
  fit->group_rows.resize(static_cast<size_t>(K));
  fit->group_values.assign(static_cast<size_t>(K),
                           std::vector<double>(TAVISK_GROUP_VALUE_SMALL_RISK_UNTIL + 1, NAN));
  const std::vector<double> &row_time = t.column[TAVISK_COLUMN_TIME];
  for (int k = 0; k < K; ++k) {
    Table &g = fit->group_rows[static_cast<size_t>(k)];
    g.column[TAVISK_GROUP_COLUMN_TIME] = row_time;
    for (int col = TAVISK_GROUP_COLUMN_N_RISK; col <= TAVISK_GROUP_COLUMN_STD_ERR; ++col)
      g.column[col].resize(kept);
    // The own curve's standard error, running as strata_curves runs it.
    OwnCurve own;
    size_t u = 0;
    for (size_t i = 0; i < kept; ++i) {
      const size_t at = static_cast<size_t>(curve.at[i]);
      for (; u <= at; ++u)
        if (c.events[k][u] > 0)
          own.step(own_stype(settings), c.events[k][u],
                   at_risk_of(settings.method, risks[k][u], c.censored[k][u]));
      g.column[TAVISK_GROUP_COLUMN_N_RISK][i] = risks[k][at];
      g.column[TAVISK_GROUP_COLUMN_N_EVENT][i] = c.events[k][at];
      g.column[TAVISK_GROUP_COLUMN_N_CENSOR][i] = c.censored[k][at];
      g.column[TAVISK_GROUP_COLUMN_N_ENTER][i] = c.has_entries() ? c.entered[k][at] : 0.0;
      g.column[TAVISK_GROUP_COLUMN_SURV][i] = own.surv;
      g.column[TAVISK_GROUP_COLUMN_STD_ERR][i] = sqrt(own.variance());
    }
    std::vector<double> &gv = fit->group_values[static_cast<size_t>(k)];
    gv[TAVISK_GROUP_VALUE_WEIGHT] = settings.weight(k);
    gv[TAVISK_GROUP_VALUE_SUBJECTS] = static_cast<double>(c.size[k]);
    gv[TAVISK_GROUP_VALUE_EVENTS] = static_cast<double>(c.total_events[k]);
    gv[TAVISK_GROUP_VALUE_CENSORED] = static_cast<double>(c.size[k] - c.total_events[k]);
    double entered = 0;
    if (c.has_entries())
      for (size_t j = 0; j < c.time.size(); ++j)
        if (c.time[j] > 0) entered += c.entered[k][j];
    gv[TAVISK_GROUP_VALUE_ENTERED] = entered;
    gv[TAVISK_GROUP_VALUE_FIRST_ENTRY] = c.first_entry(k);
    double cap, until;
    const bool cut = group_cap(c, k, &cap, &until);
    gv[TAVISK_GROUP_VALUE_DEFINED_TO] = cut ? cap : c.last_time(k, nullptr);
    gv[TAVISK_GROUP_VALUE_SMALL_RISK_UNTIL] = small_from[k];
  }
  add_notes(*fit, check, found);
  return fit;
}

}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

namespace tavisk {
namespace analysis {

double fit_bytes(const Counts &c, const Settings &settings) {
  double events = 0;
  for (int k = 0; k < c.groups(); ++k) events += static_cast<double>(c.total_events[k]);
  const double times = static_cast<double>(c.times());
  // The table and its curve, 14 and 7 doubles a row, and the rows listed,
  // 2 a row: a row per event with rows "event", else one per distinct
  // time at most; the counts' own columns and each group's numbers at
  // risk, a few doubles a time.
  const double rows = settings.rows == TAVISK_ROWS_EVENT ? events : times;
  double bytes = 8 * (14 + 7 + 2) * rows + 8 * (8 + 8 * c.groups()) * times;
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

int strata_settings(const Counts &c, const tavisk_options &options, Settings *settings,
                    tavisk_problem *problem) {
  const int K = c.groups();
  if (!options.weights.empty() && K != 2 && static_cast<int>(options.weights.size()) == K) {
    std::vector<std::string> labels = c.labels;
    if (int code = check_weights(options.weights.data(), K, labels, nullptr, problem)) return code;
  }
  // The scalar pmix's refusal names the groups as the data have them.
  if (K > 2 && options.weights.empty() && !isnan(options.value[TAVISK_ARGUMENT_PMIX]))
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PMIX, -1,
                  "one pmix is the weight of the second of two groups, and the data have " +
                      std::to_string(K) + " (" + group_list(c.labels) +
                      "); give a weight per group");
  if (int code = settings_of(options, K, settings, problem)) return code;
  if (K > 2 && options.weights.empty())
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PMIX, -1,
                  "is required: the data have " + std::to_string(K) + " groups (" +
                      group_list(c.labels) + "), so give a weight per group");
  if (c.two_samples()) return TAVISK_OK;
  // The method's default with strata, and the refusals of what is two
  // samples' only.
  if (!settings->method_set) {
    settings->method = TAVISK_METHOD_CURVES;
    settings->method_defaulted = true;
  }
  if (settings->method == TAVISK_METHOD_HAZARD) {
    if (K != 2)
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_METHOD, -1,
                    "\"hazard\" fits two samples of right-censored records, and these data have " +
                        std::to_string(K) + (K == 1 ? " group" : " groups") +
                        ": the library's estimate and its variance are defined for two samples "
                        "only; method = \"curves\" fits K groups");
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_METHOD, -1,
                  "\"hazard\" fits right-censored records, and these records have entries "
                  "(delayed entry): the library's estimate and its variance are defined for two "
                  "samples of right-censored records; method = \"curves\" fits them");
  }
  if (settings->method == TAVISK_METHOD_GROUPED && c.has_entries())
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_METHOD, -1,
                  "\"grouped\" fits right-censored records as life tables, and these records "
                  "have entries (delayed entry); method = \"curves\" fits them");
  if (settings->simultaneous())
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_BAND, -1,
                  "\"simultaneous\" is built for two samples of right-censored records; with " +
                      std::string(K != 2 ? "more or fewer groups" : "entries") +
                      " the band is \"pointwise\"");
  return TAVISK_OK;
}

int checked_fit(const tavisk_samples &samples, const Settings &settings,
                std::unique_ptr<tavisk_fit> *out, tavisk_problem *problem) {
  const Counts &c = *samples.counts;
  const double needed = fit_bytes(c, settings), machine = machine_bytes();
  if (machine > 0 && needed > machine) {
    std::string whose;
    if (c.two_samples()) {
      whose = general(static_cast<double>(c.size[0]), 15) + " and " +
              general(static_cast<double>(c.size[1]), 15) + " subjects";
    } else {
      double all = 0;
      for (int k = 0; k < c.groups(); ++k) all += static_cast<double>(c.size[k]);
      whose = general(all, 15) + " subjects in " + std::to_string(c.groups()) + " groups";
    }
    return report(problem, TAVISK_PROBLEM_TOO_LARGE, TAVISK_ARGUMENT_NONE, -1,
                  "a fit of " + whose + " needs " + in_bytes(needed) + ", more than the " +
                      in_bytes(machine) + " of this machine's memory");
  }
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
  if (int code = strata_settings(*samples->counts, *options, &settings, problem)) return code;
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
