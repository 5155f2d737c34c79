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

extern "C" {

namespace {

// The contrast's rows (TAVISK_CONTRAST_* columns) and where each mixture
// is defined; 0 or the problem's code.  The arguments are checked.
int contrast_rows(const tavisk_fit *fit, double pmix_a, double pmix_b,
                  std::vector<double> (&cell)[5], double defined_to[2], tavisk_problem *problem) {
  const Counts &c = *fit->samples.counts;
  Settings settings[2] = {fit->settings, fit->settings};
  settings[0].pmix = pmix_a;
  settings[1].pmix = pmix_b;
  std::unique_ptr<tavisk_fit> fits[2];
  for (int x = 0; x < 2; ++x) {
    settings[x].nmix = INFINITY;
    settings[x].rows = TAVISK_ROWS_TIME;
    if (int code = checked_fit(fit->samples, settings[x], &fits[x], problem)) return code;
    defined_to[x] = fits[x]->support.defined_to;
  }
  const Table &ta = fits[0]->table, &tb = fits[1]->table;
  const int64_t rows = std::min(ta.rows(), tb.rows());
  for (std::vector<double> &column : cell) column.assign(static_cast<size_t>(rows), 0.0);
  const std::vector<double> risk[2] = {c.at_risk(0), c.at_risk(1)};
  const double n[2] = {static_cast<double>(c.size[0]), static_cast<double>(c.size[1])};
  const double z = fit->z;

  SampleSums sums[2];
  OwnCurve own[2];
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
        if (d[k] > 0) own[k].step(settings[0].stype, d[k], y[k]);
    }
    const size_t r = static_cast<size_t>(row);
    const double sa = ta.column[TAVISK_COLUMN_SURV][r];
    const double sb = tb.column[TAVISK_COLUMN_SURV][r];
    double variance;
    if (settings[0].method == TAVISK_METHOD_HAZARD) {
      variance = (sa * sa) * covariance(sums, n, 0) + (sb * sb) * covariance(sums, n, 1) -
                 2 * (sa * sb) * covariance(sums, n, 2);
    } else {
      const double v = own[0].variance() + own[1].variance();
      const double gap = pmix_b - pmix_a;
      variance = (gap * gap) * v;
    }
    const double std_err = sqrt(std::max(variance, 0.0));
    const double difference = sa - sb;
    cell[TAVISK_CONTRAST_TIME][r] = c.time[j];
    cell[TAVISK_CONTRAST_DIFFERENCE][r] = difference;
    cell[TAVISK_CONTRAST_STD_ERR][r] = std_err;
    cell[TAVISK_CONTRAST_LOWER][r] = difference - z * std_err;
    cell[TAVISK_CONTRAST_UPPER][r] = difference + z * std_err;
    ++row;
  }
  return TAVISK_OK;
}

int check_weights(double pmix_a, double pmix_b, tavisk_problem *problem) {
  for (const double p : {pmix_a, pmix_b}) {
    if (!(p >= 0 && p <= 1))
      return bad_value(problem, TAVISK_ARGUMENT_PMIX,
                       "of a contrast must be from 0 to 1, not " + shortest(p));
  }
  return TAVISK_OK;
}

}  // namespace

TAVISK_ANALYSIS_API int tavisk_fit_contrast(const tavisk_fit *fit, double pmix_a, double pmix_b,
                                            double *out, int64_t capacity, int64_t *rows_out,
                                            tavisk_problem *problem) {
  if (!is_fit(fit)) return misuse(problem, "tavisk_fit_contrast needs a fit");
  if (int code = check_output(out, capacity, rows_out, problem)) return code;
  if (int code = check_weights(pmix_a, pmix_b, problem)) return code;
  return guarded(problem, [&] {
    std::vector<double> cell[5];
    double defined_to[2];
    if (int code = contrast_rows(fit, pmix_a, pmix_b, cell, defined_to, problem)) return code;
    const int64_t rows = static_cast<int64_t>(cell[0].size());
    *rows_out = rows;
    if (!out) return TAVISK_OK;
    if (capacity < rows) return put_array(nullptr, rows, out, capacity, rows_out, problem);
    for (int k = 0; k < 5; ++k)
      std::copy(cell[k].begin(), cell[k].end(), out + static_cast<size_t>(k * rows));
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
  if (int code = check_weights(pmix_a, pmix_b, problem)) return code;
  return guarded(problem, [&] {
    const Input<double> times(times_in, n);
    if (const int bad = check_no_nan(times.data(), n, problem)) return bad;
    std::vector<double> cell[5];
    double defined_to[2];
    if (int code = contrast_rows(fit, pmix_a, pmix_b, cell, defined_to, problem)) return code;
    const std::vector<double> asked = distinct(times.data(), n);
    const std::vector<double> &at = cell[TAVISK_CONTRAST_TIME];
    for (size_t k = 0; k < asked.size(); ++k) {
      const double t = asked[k];
      // The row in force, tavisk_fit_at's rule: the last at or before t.
      const size_t row =
          static_cast<size_t>(std::upper_bound(at.begin(), at.end(), t) - at.begin());
      const bool defined = t <= defined_to[0] && t <= defined_to[1];
      out[k] = t;
      for (int c = 1; c < 5; ++c)
        out[static_cast<size_t>(c) * static_cast<size_t>(n) + k] = !defined   ? NAN
                                                                   : row == 0 ? 0.0
                                                                              : cell[c][row - 1];
    }
    *count = static_cast<int64_t>(asked.size());
    return TAVISK_OK;
  });
}

}  // extern "C"
