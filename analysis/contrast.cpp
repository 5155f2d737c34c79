// SPDX-License-Identifier: MIT
// contrast.cpp -- the difference between the mixtures of the same two
// samples at two values of pmix, with its standard error.
//
// Both mixtures are estimated from the same subjects, so their errors are
// correlated and the variance of the difference is
//     Var(S_a - S_b) = Var S_a + Var S_b - 2 Cov(S_a, S_b).
//
// The curves method.  S_p = (1 - p) K1 + p K2, so S_a - S_b = (b - a)(K1 -
// K2) and, the samples being independent,
//     Var = (b - a)^2 (V1 + V2),
// V_k the sample's own variance (Greenwood's, or K_k^2 times Nelson and
// Aalen's for stype 2).
//
// The hazard method.  The library's variance of the cumulative hazard H_p
// (tavisk.h) is a sum of the variance of each sample's hazard increments
// (mart), of the weights' dependence on the shares at risk (the influence
// accumulators infl, taken as a sample variance over subjects), and of
// twice the covariance of the two (cross).  Each term is a product of two
// factors of the same fit; taking one factor from the fit at a and the
// other from the fit at b gives the same term of Cov(H_a, H_b):
//     mart:   sum of w_k(a) w_k(b) dh_k / r_k, over n_k
//     infl:   the sample covariance of infl_k(a) and infl_k(b), over n_k
//     cross:  -(cross_k(a, b) + cross_k(b, a)) / n_k,
//             cross_k(x, y) = sum of r_k g_k(x) lag_k(y),
// with g_k the step of the influence accumulators and lag_k the
// martingale terms before the step, as tavisk.h names them.  At a = b the
// sum is the library's variance with pmix known.  Then, by the delta
// method on S = exp(-H),
//     Var(S_a - S_b) = S_a^2 C_aa + S_b^2 C_bb - 2 S_a S_b C_ab.
// Both values of pmix are taken as given: a contrast compares two chosen
// mixtures, not two estimates of one proportion.
//
// Every subject at risk at an event has taken every earlier step of its
// sample's accumulator, so they share one value of it; the sums over
// subjects that the sample covariance needs are kept as running sums.

#include <math.h>

#include <algorithm>
#include <vector>

#include "internal.hpp"

namespace tavisk {
namespace analysis {
namespace {

// One value of pmix's share of the per-event terms.
struct Weights {
  double wt[2], dh[2], r[2], g[2];
};

Weights weights_at(double p, const double y[2], const double n[2], int sample) {
  Weights w;
  for (int k = 0; k < 2; ++k) w.r[k] = y[k] / n[k];
  const double a1 = (1 - p) * w.r[0], a2 = p * w.r[1];
  const double den = a1 + a2;
  w.wt[0] = a1 / den;
  w.wt[1] = a2 / den;
  // The event is sample 1's (share 0) or sample 2's (share 1).
  w.dh[0] = y[0] < 1 || sample != 0 ? 0.0 : 1 / y[0];
  w.dh[1] = y[1] < 1 || sample != 1 ? 0.0 : 1 / y[1];
  const double den2 = den * den, pq = (1 - p) * p;
  const double c2 = (w.r[0] * pq) / den2, c1 = (w.r[1] * pq) / den2;
  w.g[0] = c1 * w.dh[0] + (-c1) * w.dh[1];
  w.g[1] = (-c2) * w.dh[0] + c2 * w.dh[1];
  return w;
}

// The running sums of one sample for the pairs (a, a), (b, b), (a, b).
struct SampleSums {
  double value[2] = {0, 0};  // the accumulator's value shared by those at risk, at a and b
  double sum[2] = {0, 0};    // its sum over the sample's subjects
  double product[3] = {0, 0, 0};
  double mart[3] = {0, 0, 0};
  double lag[2] = {0, 0}, prev[2] = {0, 0};
  double cross[2][2] = {{0, 0}, {0, 0}};  // cross[x][y]: g from x, lag from y
};

const int kPairs[3][2] = {{0, 0}, {1, 1}, {0, 1}};

void step(SampleSums &s, int k, double y, const Weights (&w)[2]) {
  for (int q = 0; q < 3; ++q) {
    const int x = kPairs[q][0], z = kPairs[q][1];
    s.product[q] +=
        y * ((s.value[x] + w[x].g[k]) * (s.value[z] + w[z].g[k]) - s.value[x] * s.value[z]);
    if (y >= 0.5) s.mart[q] += ((w[x].wt[k] * w[z].wt[k]) * w[x].dh[k]) / w[x].r[k];
  }
  for (int x = 0; x < 2; ++x) {
    s.sum[x] += y * w[x].g[k];
    s.value[x] += w[x].g[k];
    s.lag[x] += s.prev[x];
    s.prev[x] = y >= 0.5 ? (w[x].wt[k] * w[x].dh[k]) / w[x].r[k] : 0.0;
  }
  for (int x = 0; x < 2; ++x)
    for (int z = 0; z < 2; ++z) s.cross[x][z] += (w[x].r[k] * w[x].g[k]) * s.lag[z];
}

// Cov(H_x, H_z) of the pair q from both samples' sums.
double covariance(const SampleSums (&s)[2], const double n[2], int q) {
  const int x = kPairs[q][0], z = kPairs[q][1];
  double total = 0;
  for (int k = 0; k < 2; ++k) {
    const double influence = (s[k].product[q] - (s[k].sum[x] * s[k].sum[z]) / n[k]) / (n[k] - 1);
    total += influence / n[k] + s[k].mart[q] / n[k] - (s[k].cross[x][z] + s[k].cross[z][x]) / n[k];
  }
  return total;
}

}  // namespace
}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

namespace tavisk {
namespace analysis {

// A contrast's row, column by column (TAVISK_CONTRAST_*): its time, the
// difference, its standard error sqrt(max(variance, 0)) and the limits.
void put_contrast_row(double *out, int64_t rows, int64_t row, double time, double difference,
                      double variance, double z) {
  const double std_err = sqrt(std::max(variance, 0.0));
  out[0 * rows + row] = time;
  out[1 * rows + row] = difference;
  out[2 * rows + row] = std_err;
  out[3 * rows + row] = difference - z * std_err;
  out[4 * rows + row] = difference + z * std_err;
}

}  // namespace analysis
}  // namespace tavisk

extern "C" {

TAVISK_ANALYSIS_API int tavisk_fit_contrast(const tavisk_fit *fit, double pmix_a, double pmix_b,
                                            double *out, int64_t capacity, int64_t *rows_out,
                                            double *critical, tavisk_problem *problem) {
  if (!is_fit(fit)) return misuse(problem, "tavisk_fit_contrast needs a fit");
  if (int code = check_output(out, capacity, rows_out, problem)) return code;
  if (int code =
          two_samples_only(*fit->samples.counts, "a contrast of two values of pmix", problem))
    return code;
  for (const double p : {pmix_a, pmix_b}) {
    if (!(p >= 0 && p <= 1))
      return bad_value(problem, TAVISK_ARGUMENT_PMIX,
                       "of a contrast must be from 0 to 1, not " + shortest(p));
  }
  return guarded(problem, [&] {
    const Counts &c = *fit->samples.counts;
    Settings settings[2] = {fit->settings, fit->settings};
    settings[0].pmix = pmix_a;
    settings[1].pmix = pmix_b;
    std::unique_ptr<tavisk_fit> fits[2];
    for (int x = 0; x < 2; ++x) {
      settings[x].nmix = INFINITY;
      settings[x].rows = TAVISK_ROWS_TIME;
      settings[x].band = TAVISK_BAND_POINTWISE;
      if (int code = checked_fit(fit->samples, settings[x], &fits[x], problem)) return code;
    }
    const Table &ta = fits[0]->table, &tb = fits[1]->table;
    const int64_t rows = std::min(ta.rows(), tb.rows());
    *rows_out = rows;
    if (!out && !critical) return TAVISK_OK;
    if (out && capacity < rows) return put_array(nullptr, rows, out, capacity, rows_out, problem);
    // The values go to out, or where the caller asked only for the critical
    // value, to a table of the call's own.
    std::vector<double> own_out;
    if (!out) {
      own_out.resize(static_cast<size_t>(5 * rows));
      out = own_out.data();
    }
    const std::vector<double> risk[2] = {c.at_risk(0), c.at_risk(1)};
    const double n[2] = {static_cast<double>(c.size[0]), static_cast<double>(c.size[1])};
    const double z = fit->z;
    auto cell = [&](int column, int64_t row) -> double & { return out[column * rows + row]; };

    SampleSums sums[2];
    OwnCurve own[2];
    // For a simultaneous band: each row's time and the samples' own curves.
    std::vector<int64_t> own_at;
    std::vector<double> own_curve[2];
    int64_t row = 0;
    for (size_t j = 0; j < c.time.size() && row < rows; ++j) {
      const int32_t d[2] = {c.events[0][j], c.events[1][j]};
      if (d[0] + static_cast<int64_t>(d[1]) == 0) continue;
      const double y[2] = {risk[0][j], risk[1][j]};
      if (settings[0].method == TAVISK_METHOD_HAZARD) {
        // A step per event, sample 1's first, as the library's grid has them;
        // the events of a sample at one time share their weights.
        for (int s = 0; s < 2; ++s) {
          if (d[s] == 0) continue;
          const Weights w[2] = {weights_at(pmix_a, y, n, s), weights_at(pmix_b, y, n, s)};
          for (int32_t e = 0; e < d[s]; ++e)
            for (int k = 0; k < 2; ++k) step(sums[k], k, y[k], w);
        }
      } else {
        for (int k = 0; k < 2; ++k)
          if (d[k] > 0)
            own[k].step(own_stype(settings[0]), d[k],
                        at_risk_of(settings[0].method, y[k], c.censored[k][j]));
      }
      const double sa = ta.column[TAVISK_COLUMN_SURV][row];
      const double sb = tb.column[TAVISK_COLUMN_SURV][row];
      double variance;
      if (settings[0].method == TAVISK_METHOD_HAZARD) {
        variance = (sa * sa) * covariance(sums, n, 0) + (sb * sb) * covariance(sums, n, 1) -
                   2 * (sa * sb) * covariance(sums, n, 2);
      } else {
        const double v = own[0].variance() + own[1].variance();
        const double gap = pmix_b - pmix_a;
        variance = (gap * gap) * v;
      }
      put_contrast_row(out, rows, row, c.time[j], sa - sb, variance, z);
      if (fit->settings.simultaneous()) {
        own_at.push_back(static_cast<int64_t>(j));
        own_curve[0].push_back(own[0].surv);
        own_curve[1].push_back(own[1].surv);
      }
      ++row;
    }
    if (critical) *critical = z;
    if (!fit->settings.simultaneous()) return TAVISK_OK;

    // The simultaneous band over the fit's range (see the header).
    const Settings &s = fit->settings;
    std::vector<double> time(out, out + rows);
    size_t first, last;
    band_rows(time, s.band_from, s.band_to, &first, &last);
    BandRows band;
    for (size_t r = first; r < last; ++r) {
      band.at.push_back(own_at[r]);
      band.std_err.push_back(cell(2, static_cast<int64_t>(r)));
      band.own[0].push_back(own_curve[0][r]);
      band.own[1].push_back(own_curve[1][r]);
      band.factor[0].push_back(-ta.column[TAVISK_COLUMN_SURV][r]);
      band.factor[1].push_back(tb.column[TAVISK_COLUMN_SURV][r]);
    }
    Settings drawn = s;
    drawn.pmix = pmix_a;
    double c_value;
    const double level = fit->values[TAVISK_VALUE_CONF_INT];
    if (s.method == TAVISK_METHOD_HAZARD) {
      const double mixtures[2] = {pmix_a, pmix_b};
      c_value = hazard_critical_value(c, risk, drawn, band, mixtures, 2, false, level);
    } else {
      const double weight[2] = {pmix_b - pmix_a, pmix_a - pmix_b};
      c_value = curves_critical_value(c, risk, drawn, band, weight, false, level);
    }
    for (int64_t r = 0; r < rows; ++r) {
      const bool in = static_cast<size_t>(r) >= first && static_cast<size_t>(r) < last;
      cell(3, r) = in ? cell(1, r) - c_value * cell(2, r) : NAN;
      cell(4, r) = in ? cell(1, r) + c_value * cell(2, r) : NAN;
    }
    if (critical) *critical = c_value;
    return TAVISK_OK;
  });
}

}  // extern "C"

namespace {

// A weight vector of a contrast checked by the weights' rule and used as a
// fit uses one (the first group's by closure): 0 or the problem's code.
int contrast_weights(const Counts &c, const double *given, const char *which,
                     std::vector<double> *used, tavisk_problem *problem) {
  const int K = c.groups();
  if (int code = check_weights(given, K, c.labels, which, problem)) return code;
  used->assign(given, given + K);
  double rest = 0.0;
  for (int g = 1; g < K; ++g) rest = rest + given[g];
  (*used)[0] = given[0] == 0 || !(1 - rest >= 0) ? 0.0 : 1 - rest;
  return TAVISK_OK;
}

}  // namespace

extern "C" {

TAVISK_ANALYSIS_API int tavisk_fit_contrast_weights(const tavisk_fit *fit, const double *a_in,
                                                    const double *b_in, int32_t count, double *out,
                                                    int64_t capacity, int64_t *rows_out,
                                                    tavisk_problem *problem) {
  if (!is_fit(fit) || count < 0 || (count > 0 && (!a_in || !b_in)))
    return misuse(problem, "tavisk_fit_contrast_weights needs a fit and two weight vectors");
  if (int code = check_output(out, capacity, rows_out, problem)) return code;
  const Counts &c = *fit->samples.counts;
  const int K = c.groups();
  if (!fit->settings.own_curves())
    return bad_value(problem, TAVISK_ARGUMENT_METHOD,
                     "a contrast of weight vectors needs method = \"curves\"");
  if (count != K)
    return bad_value(problem, TAVISK_ARGUMENT_PMIX,
                     "gives " + std::to_string(count) + " weights, and the data have " +
                         std::to_string(K) + " groups");
  return guarded(problem, [&] {
    const Input<double> a_given(a_in, count), b_given(b_in, count);
    std::vector<double> w[2];
    if (int code = contrast_weights(c, a_given.data(), "a", &w[0], problem)) return code;
    if (int code = contrast_weights(c, b_given.data(), "b", &w[1], problem)) return code;
    // Each vector's curve as a fit computes it, with the weights known.
    std::unique_ptr<tavisk_fit> fits[2];
    for (int x = 0; x < 2; ++x) {
      Settings s = fit->settings;
      s.nmix = INFINITY;
      s.rows = TAVISK_ROWS_TIME;
      s.band = TAVISK_BAND_POINTWISE;
      if (c.two_samples()) {
        s.weights.clear();
        s.pmix = w[x][1];
      } else {
        s.weights = w[x];
      }
      if (int code = checked_fit(fit->samples, s, &fits[x], problem)) return code;
    }
    const Table &ta = fits[0]->table, &tb = fits[1]->table;
    const int64_t rows = std::min(ta.rows(), tb.rows());
    *rows_out = rows;
    if (!out) return TAVISK_OK;
    if (capacity < rows) return put_array(nullptr, rows, out, capacity, rows_out, problem);
    // d_g = b_g - a_g for g >= 1, d_0 = -(d_1 + ... + d_{K-1}); the classes
    // of equal d_g*d_g in the order of their first group.
    std::vector<double> square(static_cast<size_t>(K));
    double sum = 0.0;
    for (int g = 1; g < K; ++g) {
      const double d = w[1][g] - w[0][g];
      sum = sum + d;
      square[g] = d * d;
    }
    square[0] = (-sum) * (-sum);
    std::vector<double> classes;
    std::vector<int> class_of(static_cast<size_t>(K));
    for (int g = 0; g < K; ++g) {
      size_t k = 0;
      while (k < classes.size() && !(classes[k] == square[g])) ++k;
      if (k == classes.size()) classes.push_back(square[g]);
      class_of[g] = static_cast<int>(k);
    }
    std::vector<std::vector<double>> risk(static_cast<size_t>(K));
    for (int g = 0; g < K; ++g) risk[g] = c.at_risk(g);
    std::vector<OwnCurve> own(static_cast<size_t>(K));
    std::vector<double> in_class(classes.size());
    const double z = fit->z;
    int64_t row = 0;
    for (size_t j = 0; j < c.time.size() && row < rows; ++j) {
      int64_t events = 0;
      for (int g = 0; g < K; ++g) {
        events += c.events[g][j];
        if (c.events[g][j] > 0)
          own[g].step(own_stype(fit->settings), c.events[g][j],
                      at_risk_of(fit->settings.method, risk[g][j], c.censored[g][j]));
      }
      if (events == 0) continue;
      // var = sum over the classes c of c * (their V's summed in group
      // order), the class terms summed left to right: at K = 2 one class,
      // (gap*gap)*(V1 + V2).
      std::fill(in_class.begin(), in_class.end(), 0.0);
      std::vector<bool> started(classes.size(), false);
      for (int g = 0; g < K; ++g) {
        const size_t k = static_cast<size_t>(class_of[g]);
        in_class[k] = started[k] ? in_class[k] + own[g].variance() : own[g].variance();
        started[k] = true;
      }
      double variance = classes[0] * in_class[0];
      for (size_t k = 1; k < classes.size(); ++k) variance = variance + classes[k] * in_class[k];
      const double sa = ta.column[TAVISK_COLUMN_SURV][row];
      const double sb = tb.column[TAVISK_COLUMN_SURV][row];
      put_contrast_row(out, rows, row, c.time[j], sa - sb, variance, z);
      ++row;
    }
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_fit_contrast_at(const tavisk_fit *fit, double pmix_a, double pmix_b,
                                               const double *times_in, int64_t n, double *out,
                                               int64_t *count, tavisk_problem *problem) {
  if (!is_fit(fit) || !count || n < 0 || (n > 0 && (!times_in || !out)))
    return misuse(problem, "tavisk_fit_contrast_at needs a fit, the times and a place for the "
                           "contrast");
  if (n > 0 && !aligned(out)) return misuse(problem, "tavisk_fit_contrast_at has out not aligned");
  return guarded(problem, [&] {
    const Input<double> times(times_in, n);
    if (const int bad = check_no_nan(times.data(), n, problem)) return bad;
    // The contrast's rows, as tavisk_fit_contrast gives them (its checks too).
    int64_t rows = 0;
    if (int code = tavisk_fit_contrast(fit, pmix_a, pmix_b, nullptr, 0, &rows, nullptr, problem))
      return code;
    std::vector<double> table(static_cast<size_t>(5 * std::max<int64_t>(rows, 1)));
    if (rows > 0)
      if (int code =
              tavisk_fit_contrast(fit, pmix_a, pmix_b, table.data(), rows, &rows, nullptr, problem))
        return code;
    // Where each mixture is defined, as its own fit says.
    double defined_to[2];
    for (int x = 0; x < 2; ++x) {
      Settings s = fit->settings;
      s.pmix = x == 0 ? pmix_a : pmix_b;
      s.nmix = INFINITY;
      s.rows = TAVISK_ROWS_TIME;
      s.band = TAVISK_BAND_POINTWISE;
      std::unique_ptr<tavisk_fit> made;
      if (int code = checked_fit(fit->samples, s, &made, problem)) return code;
      defined_to[x] = made->support.defined_to;
    }
    const std::vector<double> asked = distinct(times.data(), n);
    const double *at = table.data();
    for (size_t k = 0; k < asked.size(); ++k) {
      const double t = asked[k];
      // The row in force, tavisk_fit_at's rule: the last at or before t.
      const size_t row = static_cast<size_t>(std::upper_bound(at, at + rows, t) - at);
      const bool defined = t <= defined_to[0] && t <= defined_to[1];
      out[k] = t;
      for (int c = 1; c < 5; ++c)
        out[static_cast<size_t>(c) * static_cast<size_t>(n) + k] =
            !defined   ? NAN
            : row == 0 ? 0.0
                       : table[static_cast<size_t>(c) * static_cast<size_t>(rows) + (row - 1)];
    }
    *count = static_cast<int64_t>(asked.size());
    return TAVISK_OK;
  });
}

}  // extern "C"
