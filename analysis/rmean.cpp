// SPDX-License-Identifier: MIT
// rmean.cpp -- the restricted mean survival time: the area under the
// curve from 0 up to tau, for the fit and for each bootstrap replicate.
//
// The area of a step curve S that starts at 1, over its steps t_1 < ... <
// t_m <= tau, is survfit's sum of rectangles (print.survfit's survmean):
//     area = t_1 * 1 + (t_2 - t_1) S(t_1) + ... + (tau - t_m) S(t_m),
// taken from the left.  For a sample's own curve survmean's variance is
//     V = sum over event times t_j <= tau of A_j^2 d_j / (Y_j (Y_j - d_j)),
// A_j the area from t_j to tau (0 where Y_j = d_j), the same sum for the
// Kaplan-Meier and the exp(-Nelson-Aalen) curve.

#include <math.h>

#include <algorithm>
#include <vector>

#include "internal.hpp"

namespace tavisk {
namespace analysis {
namespace {

// A sample's own curve (stype 1 or 2, or the grouped method's life
// table), its area up to tau and survmean's variance of that area.
void sample_area(const Counts &c, const std::vector<double> &risk, int sample,
                 const Settings &settings, double tau, double *area, double *variance) {
  const int32_t stype = own_stype(settings);
  // The rectangles from the left, and each event time's hh.
  std::vector<double> rectangle, hh;
  OwnCurve own;
  double before = 0.0, sum = 0.0;
  for (size_t j = 0; j < c.time.size() && c.time[j] <= tau; ++j) {
    const double width = c.time[j] - before;
    rectangle.push_back(width * own.surv);
    sum = sum + width * own.surv;
    before = c.time[j];
    const double d = c.events[sample][j];
    const double n = at_risk_of(settings.method, risk[j], c.censored[sample][j]);
    hh.push_back(d > 0 && n - d > 0 ? d / (n * (n - d)) : 0.0);
    if (d > 0) own.step(stype, d, n);
  }
  const double last = (tau - before) * own.surv;
  *area = sum + last;
  // A_j, the area after time j, summed from the right as survmean does.
  double after = last, v = 0.0;
  for (size_t j = hh.size(); j-- > 0;) {
    v = v + (after * after) * hh[j];
    after = after + rectangle[j];  // the area after time j - 1
  }
  *variance = v;
}

// The area under a step curve given at ascending times (repeats allowed,
// holding the same value), 1 before its first time, up to tau.
double step_area(const double *time, const double *surv, size_t rows, double tau) {
  double area = 0.0, before = 0.0, value = 1.0;
  for (size_t i = 0; i < rows && time[i] <= tau; ++i) {
    area = area + (time[i] - before) * value;
    before = time[i];
    value = surv[i];
  }
  return area + (tau - before) * value;
}

// The hazard method's restricted mean's variance up to tau: the library's
// variance of the cumulative hazard with each grid row's terms taken times
// A_j, the area from the row's time to tau (see tavisk_fit_rmean).  One
// pass over the distinct times: the events of a sample at a time share
// their terms, and the subjects of a sample at a time their accumulator,
// so nothing is kept per subject.
double hazard_area_variance(const tavisk_fit &fit, const std::vector<double> (&risk)[2],
                            double tau) {
  const Counts &c = *fit.samples.counts;
  const Settings &s = fit.settings;
  const Table &steps = fit.steps();
  const std::vector<double> &time = steps.column[TAVISK_COLUMN_TIME];
  const std::vector<double> &surv = steps.column[TAVISK_COLUMN_SURV];
  // A at each step row at or before tau, by survfit's rectangles from the
  // right.
  const size_t m =
      static_cast<size_t>(std::upper_bound(time.begin(), time.end(), tau) - time.begin());
  std::vector<double> after(m);
  if (m > 0) {
    after[m - 1] = (tau - time[m - 1]) * surv[m - 1];
    for (size_t i = m - 1; i-- > 0;) after[i] = after[i + 1] + (time[i + 1] - time[i]) * surv[i];
  }
  const double n[2] = {static_cast<double>(c.size[0]), static_cast<double>(c.size[1])};
  double dpi = 0, mart[2] = {0, 0}, lag[2] = {0, 0}, prev[2] = {0, 0}, cross[2] = {0, 0};
  double value[2] = {0, 0}, sum[2] = {0, 0}, squares[2] = {0, 0};
  size_t row = 0;
  for (size_t j = 0; j < c.time.size(); ++j) {
    const double y[2] = {risk[0][j], risk[1][j]};
    if (row < m && c.time[j] == time[row]) {
      const double a = after[row++];
      for (int k = 0; k < 2; ++k) {
        const int32_t d = c.events[k][j];
        if (d == 0) continue;
        const HazardTerms t = hazard_terms(y, n, k, s.pmix);
        for (int32_t e = 0; e < d; ++e) {
          dpi = (a * t.dpi_from[0] + dpi) + a * t.dpi_from[1];
          for (int l = 0; l < 2; ++l) {
            if (t.at_risk[l]) mart[l] = mart[l] + (a * a) * t.mart[l];
            lag[l] = lag[l] + prev[l];
            prev[l] = a * t.prev[l];
            cross[l] = cross[l] + (a * t.cross_factor[l]) * lag[l];
            value[l] = value[l] + a * t.update[l];
          }
        }
      }
    }
    // The subjects of each sample at this time keep the accumulator as it
    // stands after the time's rows.
    for (int k = 0; k < 2; ++k) {
      const double here = static_cast<double>(c.events[k][j]) + c.censored[k][j];
      sum[k] = sum[k] + here * value[k];
      squares[k] = squares[k] + here * (value[k] * value[k]);
    }
  }
  double v[2];
  for (int k = 0; k < 2; ++k) {
    // samplevar_'s one-pass form over the subjects, over their number.
    const double q = squares[k] / n[k], mean = sum[k] / n[k];
    v[k] = ((n[k] * (q - mean * mean)) / (n[k] - 1.0)) / n[k];
  }
  const double vpi = s.pmix_known() ? 0.0 : pmix_term(s.pmix, dpi, s.nmix);
  const double x1 = -(cross[0] / n[0]), x2 = -(cross[1] / n[1]);
  return (x2 + x2) + ((x1 + x1) + (((v[1] + (vpi + v[0])) + mart[0] / n[0]) + mart[1] / n[1]));
}

int check_taus(const double *taus, int64_t n, tavisk_problem *problem) {
  for (int64_t i = 0; i < n; ++i) {
    if (!(taus[i] >= 0))
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_TAU, -1,
                    "must be a time of 0 or more, not " + shortest(taus[i]));
  }
  return TAVISK_OK;
}

}  // namespace
}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

extern "C" {

TAVISK_ANALYSIS_API int tavisk_fit_rmean(const tavisk_fit *fit, const double *taus_in, int64_t n,
                                         double *rmean, double *std_err, double *lower,
                                         double *upper, tavisk_problem *problem) {
  if (!is_fit(fit) || n < 0 || (n > 0 && (!taus_in || !rmean || !std_err || !lower || !upper)))
    return misuse(problem, "tavisk_fit_rmean needs a fit, the taus and places for the "
                           "restricted means");
  if (n > 0 && (!aligned(rmean) || !aligned(std_err) || !aligned(lower) || !aligned(upper)))
    return misuse(problem, "tavisk_fit_rmean has outputs not aligned for doubles");
  return guarded(problem, [&] {
    const Input<double> taus(taus_in, n);
    if (const int bad = check_taus(taus.data(), n, problem)) return bad;
    const Counts &c = *fit->samples.counts;
    const Settings &s = fit->settings;
    const int K = c.groups();
    std::vector<std::vector<double>> risks(static_cast<size_t>(K));
    for (int k = 0; k < K; ++k) risks[k] = c.at_risk(k);
    const std::vector<double> risk[2] = {risks[0], K > 1 ? risks[1] : std::vector<double>()};
    std::vector<double> mu(static_cast<size_t>(K)), v(static_cast<size_t>(K));
    const Table &steps = fit->steps();
    for (int64_t i = 0; i < n; ++i) {
      const double tau = taus[i];
      rmean[i] = std_err[i] = lower[i] = upper[i] = NAN;
      if (!(tau <= fit->support.defined_to)) continue;  // the curve is unknown there
      if (s.own_curves()) {
        for (int k = 0; k < K; ++k) sample_area(c, risks[k], k, s, tau, &mu[k], &v[k]);
        // rmean = sum_g w_g mu_g, and the curves' variance of it, in the
        // groupings of the curve's (see "Strata in a fit"): at K = 2
        //   (1 - p) mu1 + p mu2,  ((q*q) V1 + (p*p) V2) + ((mu1 - mu2)^2)((p q)/nmix).
        double mean = 0.0 + s.weight(0) * mu[0];
        double within = (s.weight(0) * s.weight(0)) * v[0];
        for (int k = 1; k < K; ++k) {
          mean = mean + s.weight(k) * mu[k];
          within = within + (s.weight(k) * s.weight(k)) * v[k];
        }
        double between = 0.0;
        if (!s.pmix_known()) {
          bool first = true;
          for (int a = 0; a < K; ++a)
            for (int b = a + 1; b < K; ++b) {
              const double gap = mu[a] - mu[b];
              const double term = (gap * gap) * ((s.weight(b) * s.weight(a)) / s.nmix);
              between = first ? term : between + term;
              first = false;
            }
        }
        rmean[i] = mean;
        std_err[i] = sqrt(within + between);
        lower[i] = rmean[i] - fit->z * std_err[i];
        upper[i] = rmean[i] + fit->z * std_err[i];
      } else {
        rmean[i] = step_area(steps.column[TAVISK_COLUMN_TIME].data(),
                             steps.column[TAVISK_COLUMN_SURV].data(),
                             steps.column[TAVISK_COLUMN_TIME].size(), tau);
        const double variance = hazard_area_variance(*fit, risk, tau);
        std_err[i] = variance < 0 ? 0.0 : sqrt(variance);
        lower[i] = rmean[i] - fit->z * std_err[i];
        upper[i] = rmean[i] + fit->z * std_err[i];
      }
    }
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_bootstrap_rmean(const tavisk_fit *fit, const double *curves_in,
                                               const double *defined_to_in, int64_t replicates,
                                               const double *taus_in, int64_t n, double *areas,
                                               tavisk_problem *problem) {
  if (!is_fit(fit) || replicates < 0 || n < 0 || (n > 0 && !taus_in) ||
      (replicates > 0 && (!defined_to_in || (n > 0 && !areas))) ||
      (replicates > 0 && fit->table.rows() > 0 && !curves_in))
    return misuse(problem, "tavisk_bootstrap_rmean needs a fit, its replicates' curves and "
                           "ends, the taus and a place for the restricted means");
  if (replicates > 0 && n > 0 && !aligned(areas))
    return misuse(problem, "tavisk_bootstrap_rmean has areas not aligned for doubles");
  return guarded(problem, [&] {
    const Input<double> taus(taus_in, n);
    if (const int bad = check_taus(taus.data(), n, problem)) return bad;
    const std::vector<double> &time = fit->table.column[TAVISK_COLUMN_TIME];
    const size_t rows = time.size();
    const Input<double> curves(curves_in, replicates * static_cast<int64_t>(rows));
    const Input<double> defined_to(defined_to_in, replicates);
    for (int64_t r = 0; r < replicates; ++r) {
      const double *curve = curves.data() + static_cast<size_t>(r) * rows;
      for (int64_t i = 0; i < n; ++i) {
        // A replicate steps only at the fit's event times, which are its
        // rows; past its own end its area is unknown.
        const double tau = taus[i];
        areas[r * n + i] = tau <= defined_to[r] && tau <= fit->support.defined_to
                               ? step_area(time.data(), curve, rows, tau)
                               : NAN;
      }
    }
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_rmean_text(const tavisk_fit *fit, double tau, double rmean,
                                          double std_err, double lower, double upper, double level,
                                          int32_t from_bootstrap, char *buffer, size_t size,
                                          size_t *length, tavisk_problem *problem) {
  if (!is_fit(fit) || !length)
    return misuse(problem, "tavisk_rmean_text needs a fit and a place for the length");
  return guarded(problem, [&] {
    std::string text = "restricted mean to " + general(tau) + ": ";
    if (isnan(rmean)) {
      text += "NA, the curve being undefined after " + general(fit->support.defined_to);
    } else if (!isnan(std_err)) {
      // One precision for the whole line: the standard error to two
      // significant digits, and the mean and its limits to its decimals.
      const int d = std_err > 0 && isfinite(std_err)
                        ? std::min(std::max(1 - static_cast<int>(floor(log10(std_err))), 0), 15)
                        : -1;
      auto shown = [d](double x) { return d >= 0 ? fixed(x, d) : general(x); };
      text += shown(rmean) + " (" + (from_bootstrap ? "bootstrap se " : "se ") + shown(std_err) +
              ", " + percent(level) + (from_bootstrap ? " percentile CI " : " CI ") + shown(lower) +
              " to " + shown(upper) + ")";
    } else if (from_bootstrap) {
      text += general(rmean) + " (no bootstrap se: too few replicates are defined up to " +
              general(tau) + ")";
    } else {
      text += general(rmean) + " (se NA)";
    }
    return put_text(text, buffer, size, length, problem);
  });
}

}  // extern "C"
