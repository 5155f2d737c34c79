// SPDX-License-Identifier: MIT
// band.cpp -- the simultaneous band: its normals, the multiplier processes
// of the samples' own curves and of the library's estimate, and their
// critical values (see "The simultaneous band" in tavisk_analysis.h).
//
// A pointwise band holds the curve at each time with 95%; over a range of
// times the curve leaves it somewhere far more often (in the study, the
// pointwise band held the whole curve in 43 to 64% of data sets).  The
// critical value c that holds it everywhere at once is the 95% point of
// the largest standardised deviation sup |Z(t)|/sd(t) over the range.
// For a mixture the usual Hall-Wellner and equal-precision values do not
// apply, since the samples' shares change along the curve and pmix moves
// all of it at once, so c is simulated: Z is the fit's error built from
// independent normal multipliers of each sample's increments, of each
// subject's share in the weights, and of pmix.
//
// Every normal is a function of (seed, purpose, draw, index) alone, from
// the bootstrap's generator, and is formed in basic operations, sqrt and
// the core's own logarithm (log_of, streams.hpp), so that every platform
// and front end draws the same bits.
// Where d events of a sample share a time, or m subjects of a sample
// share their time, they share every term of the process, and only the
// sum of their d (or m) multipliers matters.  Up to kOneByOne of them
// draw each multiplier, one normal per event or subject as the process is
// defined; more draw their sum as one normal times sqrt(d), which has the
// same distribution.  So the cost is at most kOneByOne normals per
// distinct time of each sample, never a normal per subject, and a fit from
// runs of counts needs nothing more.

#include <math.h>

#include <algorithm>
#include <vector>

#include "internal.hpp"
#include "streams.hpp"

namespace tavisk {
namespace analysis {

// cos(2 pi u) for u in [0, 1].  The argument is reduced by the cosine's
// symmetries, each step exact by Sterbenz's lemma, to x in [0, 1/4]: then
// cos(2 pi x) is Taylor's series of cos at y = 2 pi x for x <= 1/8 and of
// sin at y = 2 pi (1/4 - x) above it, |y| <= pi/4, the terms taken to
// y^20 and y^21 (the next below 1e-22), in Horner's form in y*y.
double cos_two_pi(double u) {
  double x = u > 0.5 ? 1 - u : u;  // cos(2 pi u) = cos(2 pi (1 - u))
  double sign = 1;
  if (x > 0.25) {  // cos(pi - a) = -cos(a)
    x = 0.5 - x;
    sign = -1;
  }
  const double two_pi = 6.283185307179586;
  double value;
  if (x <= 0.125) {
    const double y = two_pi * x, z = y * y;
    value =
        1 + z * (-0.5 + z * (0.041666666666666664 +
                             z * (-0.001388888888888889 +
                                  z * (2.48015873015873e-05 +
                                       z * (-2.755731922398589e-07 +
                                            z * (2.08767569878681e-09 +
                                                 z * (-1.1470745597729725e-11 +
                                                      z * (4.779477332387385e-14 +
                                                           z * (-1.5619206968586225e-16 +
                                                                z * 4.110317623312165e-19)))))))));
  } else {
    const double y = two_pi * (0.25 - x), z = y * y;  // cos(pi/2 - a) = sin(a)
    value =
        y * (1 + z * (-0.16666666666666666 +
                      z * (0.008333333333333333 +
                           z * (-0.0001984126984126984 +
                                z * (2.7557319223985893e-06 +
                                     z * (-2.505210838544172e-08 +
                                          z * (1.6059043836821613e-10 +
                                               z * (-7.647163731819816e-13 +
                                                    z * (2.8114572543455206e-15 +
                                                         z * (-8.22063524662433e-18 +
                                                              z * 1.9572941063391263e-20))))))))));
  }
  return sign * value;
}

double band_normal(uint64_t seed, uint32_t purpose, uint64_t draw, uint64_t index) {
  const uint32_t key[2] = {static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32)};
  const uint32_t ctr[4] = {static_cast<uint32_t>(index), purpose, static_cast<uint32_t>(draw),
                           static_cast<uint32_t>(draw >> 32)};
  uint32_t w[4];
  philox4x32_10(ctr, key, w);
  // The bootstrap's unit(): 52 random bits and a half, in (0, 1).
  const auto unit = [](uint32_t high, uint32_t low) {
    const uint64_t bits = ((static_cast<uint64_t>(high) << 32) | low) >> 12;
    return (static_cast<double>(bits) + 0.5) * 2.220446049250313e-16;  // 2^-52
  };
  const double u1 = unit(w[0], w[1]), u2 = unit(w[2], w[3]);
  return sqrt(-2 * log_of(u1)) * cos_two_pi(u2);  // Box and Muller's, its cosine half
}

void band_rows(const std::vector<double> &time, double from, double to, size_t *first,
               size_t *last) {
  const size_t after_from =
      static_cast<size_t>(std::upper_bound(time.begin(), time.end(), from) - time.begin());
  *first = after_from > 0 ? after_from - 1 : 0;
  *last = static_cast<size_t>(std::upper_bound(time.begin(), time.end(), to) - time.begin());
  if (*last < *first) *last = *first;
}

namespace {

// The streams of the band's normals (0 to 2 are the bootstrap's).
const uint32_t kEvents1 = 3, kPmix = 5, kSubjects1 = 6;
// The most events or subjects of a run that draw a normal each.
const double kOneByOne = 16;

// The sum of the multipliers of the `count` events or subjects from
// `first` on: each drawn while there are at most kOneByOne, else one
// normal for all.
double run_normals(uint64_t seed, uint32_t purpose, uint64_t draw, uint64_t first, double count) {
  if (count > kOneByOne) return band_normal(seed, purpose, draw, first) * sqrt(count);
  double sum = 0;
  for (uint64_t i = 0; i < static_cast<uint64_t>(count); ++i)
    sum = sum + band_normal(seed, purpose, draw, first + i);
  return sum;
}

// The ceil(level * M)-th smallest of the M largest deviations; NaN where
// no row had a spread.
double critical_of(std::vector<double> &sup, double level) {
  if (sup.empty() || isnan(sup[0])) return NAN;
  const double m = static_cast<double>(sup.size());
  double rank = ceil(level * m);
  rank = std::min(std::max(rank, 1.0), m);
  const size_t k = static_cast<size_t>(rank) - 1;
  std::nth_element(sup.begin(), sup.begin() + static_cast<std::ptrdiff_t>(k), sup.end());
  return sup[k];
}

}  // namespace

double curves_critical_value(const Counts &c, const std::vector<double> (&risk)[2],
                             const Settings &s, const BandRows &rows, const double weight[2],
                             bool pmix_term, double level) {
  const size_t n_rows = rows.at.size();
  if (n_rows == 0) return NAN;
  const size_t last_time = static_cast<size_t>(rows.at.back());
  // Per sample, the scale of each event time up to the last row, and for
  // each row the number of the sample's event times at or before it.
  std::vector<double> scale[2];
  std::vector<size_t> through[2];
  for (int k = 0; k < 2; ++k) {
    size_t r = 0;
    through[k].resize(n_rows);
    for (size_t j = 0; j <= last_time; ++j) {
      const double d = c.events[k][j];
      if (d > 0) {
        const double n = at_risk_of(s.method, risk[k][j], c.censored[k][j]);
        scale[k].push_back(n > d ? sqrt(d / (n * (n - d))) : 0.0);
      }
      while (r < n_rows && static_cast<size_t>(rows.at[r]) == j) through[k][r++] = scale[k].size();
    }
  }
  const double q = 1 - s.pmix;
  const double spread = pmix_term ? sqrt((s.pmix * q) / s.nmix) : 0.0;
  std::vector<double> sup(static_cast<size_t>(s.band_draws));
  bool spread_somewhere = false;
  for (size_t r = 0; r < n_rows; ++r) spread_somewhere |= rows.std_err[r] > 0;
  if (!spread_somewhere) return NAN;
  std::vector<double> w[2] = {std::vector<double>(scale[0].size() + 1),
                              std::vector<double>(scale[1].size() + 1)};
  for (int32_t m = 0; m < s.band_draws; ++m) {
    const uint64_t draw = static_cast<uint64_t>(m);
    for (int k = 0; k < 2; ++k) {
      double running = 0;
      w[k][0] = 0;
      if (weight[k] != 0)
        for (size_t i = 0; i < scale[k].size(); ++i) {
          running = running + band_normal(s.seed, kEvents1 + k, draw, i) * scale[k][i];
          w[k][i + 1] = running;
        }
    }
    const double g0 = pmix_term ? band_normal(s.seed, kPmix, draw, 0) : 0.0;
    double largest = 0;
    for (size_t r = 0; r < n_rows; ++r) {
      if (!(rows.std_err[r] > 0)) continue;
      const double k1 = rows.own[0][r], k2 = rows.own[1][r];
      double z =
          (-((weight[0] * k1) * w[0][through[0][r]])) - (weight[1] * k2) * w[1][through[1][r]];
      if (pmix_term) z = z + ((k2 - k1) * spread) * g0;
      largest = std::max(largest, fabs(z) / rows.std_err[r]);
    }
    sup[static_cast<size_t>(m)] = largest;
  }
  return critical_of(sup, level);
}

double hazard_critical_value(const Counts &c, const std::vector<double> (&risk)[2],
                             const Settings &s, const BandRows &rows, const double *pmix,
                             int mixtures, bool pmix_term, double level) {
  const size_t n_rows = rows.at.size();
  if (n_rows == 0) return NAN;
  const size_t last_time = static_cast<size_t>(rows.at.back());
  const double n[2] = {static_cast<double>(c.size[0]), static_cast<double>(c.size[1])};
  const int X = mixtures;  // 1 (the fit) or 2 (a contrast)

  // The runs of grid rows up to the last row: per run its first grid row,
  // and per mixture its inc*sqrt(d).
  struct Run {
    uint64_t first;
    double d;
    double inc[2];
    double update[2][2];  // [mixture][sample]
  };
  std::vector<Run> runs;
  // Per row: the runs through it, the events' covariances, and each
  // mixture's accumulator value of the subjects still at risk.
  std::vector<size_t> runs_through(n_rows);
  std::vector<double> event_cov(n_rows * 4), at_risk_value(n_rows * 4);
  // Per sample, its cells (subjects sharing a time) up to the last row:
  // the count, and each mixture's frozen accumulator value.
  struct Cell {
    double m;
    double value[2];
  };
  std::vector<Cell> cells[2];
  std::vector<size_t> cells_before(n_rows * 2);  // per row and sample
  {
    uint64_t grid_row = 0;
    double cov[2][2] = {{0, 0}, {0, 0}};
    double value[2][2] = {{0, 0}, {0, 0}};  // [mixture][sample]
    size_t r = 0;
    for (size_t j = 0; j <= last_time; ++j) {
      const double y[2] = {risk[0][j], risk[1][j]};
      // A row at this time: the cells before it are those of earlier times.
      const bool row_here = r < n_rows && static_cast<size_t>(rows.at[r]) == j;
      if (row_here)
        for (int k = 0; k < 2; ++k) cells_before[r * 2 + k] = cells[k].size();
      for (int k = 0; k < 2; ++k) {
        const int32_t d = c.events[k][j];
        if (d == 0) continue;
        Run run;
        run.first = grid_row;
        run.d = d;
        for (int x = 0; x < X; ++x) {
          const HazardTerms t = hazard_terms(y, n, k, pmix[x]);
          run.inc[x] = t.inc[0] + t.inc[1];
          for (int l = 0; l < 2; ++l) {
            run.update[x][l] = t.update[l];
            value[x][l] = value[x][l] + run.d * t.update[l];
          }
        }
        for (int x = 0; x < X; ++x)
          for (int x2 = 0; x2 < X; ++x2)
            cov[x][x2] = cov[x][x2] + run.d * (run.inc[x] * run.inc[x2]);
        runs.push_back(run);
        grid_row += static_cast<uint64_t>(d);
      }
      for (int k = 0; k < 2; ++k) {
        const double m = static_cast<double>(c.events[k][j]) + c.censored[k][j];
        if (m > 0) cells[k].push_back(Cell{m, {value[0][k], X > 1 ? value[1][k] : 0.0}});
      }
      if (row_here) {
        runs_through[r] = runs.size();
        for (int x = 0; x < 2; ++x)
          for (int x2 = 0; x2 < 2; ++x2) event_cov[r * 4 + x * 2 + x2] = cov[x][x2];
        for (int x = 0; x < 2; ++x)
          for (int k = 0; k < 2; ++k) at_risk_value[r * 4 + x * 2 + k] = value[x][k];
        ++r;
      }
    }
  }
  // Every subject of a sample has a multiplier, also those whose time is
  // past the range: the cells after the last row, as their count and the
  // index of their first subject.
  std::vector<double> tail_m[2];
  std::vector<uint64_t> first_subject[2];
  for (int k = 0; k < 2; ++k) {
    uint64_t before = 0;
    size_t cell = 0;
    for (size_t j = 0; j < c.time.size(); ++j) {
      const double m = static_cast<double>(c.events[k][j]) + c.censored[k][j];
      if (m == 0) continue;
      first_subject[k].push_back(before);
      if (j > last_time) tail_m[k].push_back(m);
      before += static_cast<uint64_t>(m);
      ++cell;
    }
  }

  // The standard deviation at each row, and the subjects' sums behind the
  // means: S1[x] = sum of the accumulators, per row and sample.
  std::vector<double> sd(n_rows), mean(n_rows * 4);
  const double pq = (s.pmix * (1 - s.pmix));
  const double spread = pmix_term ? sqrt(pq / s.nmix) : 0.0;
  {
    // Running sums over the cells before the row: of m*value[x] and of
    // m*value[x]*value[x2].
    double s1[2][2] = {{0, 0}, {0, 0}};  // [sample][mixture]
    double s2[2][2][2] = {};             // [sample][x][x2]
    size_t done[2] = {0, 0};
    for (size_t r = 0; r < n_rows; ++r) {
      const size_t j = static_cast<size_t>(rows.at[r]);
      double var = 0;
      double f[2] = {rows.factor[0][r], X > 1 ? rows.factor[1][r] : 0.0};
      for (int x = 0; x < X; ++x)
        for (int x2 = 0; x2 < X; ++x2) var = var + (f[x] * f[x2]) * event_cov[r * 4 + x * 2 + x2];
      for (int k = 0; k < 2; ++k) {
        for (; done[k] < cells_before[r * 2 + k]; ++done[k]) {
          const Cell &cell = cells[k][done[k]];
          for (int x = 0; x < X; ++x) {
            s1[k][x] = s1[k][x] + cell.m * cell.value[x];
            for (int x2 = 0; x2 < X; ++x2)
              s2[k][x][x2] = s2[k][x][x2] + cell.m * (cell.value[x] * cell.value[x2]);
          }
        }
        const double y = risk[k][j];
        double total[2], squares[2][2];
        for (int x = 0; x < X; ++x) {
          const double u = at_risk_value[r * 4 + x * 2 + k];
          total[x] = s1[k][x] + y * u;
          mean[r * 4 + k * 2 + x] = total[x] / n[k];
        }
        for (int x = 0; x < X; ++x)
          for (int x2 = 0; x2 < X; ++x2) {
            const double u = at_risk_value[r * 4 + x * 2 + k],
                         u2 = at_risk_value[r * 4 + x2 * 2 + k];
            squares[x][x2] = s2[k][x][x2] + y * (u * u2);
          }
        for (int x = 0; x < X; ++x)
          for (int x2 = 0; x2 < X; ++x2)
            var = var + (f[x] * f[x2]) *
                            ((squares[x][x2] - (total[x] * total[x2]) / n[k]) / (n[k] * n[k]));
      }
      if (pmix_term) {
        const double scale = rows.dpi[r] * spread;
        var = var + scale * scale;
      }
      sd[r] = sqrt(std::max(var, 0.0));
    }
  }
  bool spread_somewhere = false;
  for (size_t r = 0; r < n_rows; ++r) spread_somewhere |= sd[r] > 0;
  if (!spread_somewhere) return NAN;

  std::vector<double> sup(static_cast<size_t>(s.band_draws));
  std::vector<double> g[2] = {std::vector<double>(first_subject[0].size()),
                              std::vector<double>(first_subject[1].size())};
  for (int32_t m = 0; m < s.band_draws; ++m) {
    const uint64_t draw = static_cast<uint64_t>(m);
    // The subjects' multipliers of each cell, and their totals.
    double total_g[2];
    for (int k = 0; k < 2; ++k) {
      double sum = 0;
      for (size_t i = 0; i < first_subject[k].size(); ++i) {
        const double cell_m = i < cells[k].size() ? cells[k][i].m : tail_m[k][i - cells[k].size()];
        g[k][i] = run_normals(s.seed, kSubjects1 + k, draw, first_subject[k][i], cell_m);
        sum = sum + g[k][i];
      }
      total_g[k] = sum;
    }
    const double g0 = pmix_term ? band_normal(s.seed, kPmix, draw, 0) : 0.0;
    double events[2] = {0, 0};
    double weighted[2][2] = {{0, 0}, {0, 0}};  // [sample][mixture]: sum of g * value
    double g_before[2] = {0, 0};
    size_t run = 0, done[2] = {0, 0};
    double largest = 0;
    for (size_t r = 0; r < n_rows; ++r) {
      for (; run < runs_through[r]; ++run) {
        const Run &u = runs[run];
        if (u.d <= kOneByOne) {
          for (uint64_t e = 0; e < static_cast<uint64_t>(u.d); ++e) {
            const double normal = band_normal(s.seed, kEvents1, draw, u.first + e);
            for (int x = 0; x < X; ++x) events[x] = events[x] + normal * u.inc[x];
          }
        } else {
          const double normal = band_normal(s.seed, kEvents1, draw, u.first) * sqrt(u.d);
          for (int x = 0; x < X; ++x) events[x] = events[x] + normal * u.inc[x];
        }
      }
      double z = 0;
      double part[2];
      for (int x = 0; x < X; ++x) part[x] = events[x];
      for (int k = 0; k < 2; ++k) {
        for (; done[k] < cells_before[r * 2 + k]; ++done[k]) {
          const Cell &cell = cells[k][done[k]];
          g_before[k] = g_before[k] + g[k][done[k]];
          for (int x = 0; x < X; ++x)
            weighted[k][x] = weighted[k][x] + g[k][done[k]] * cell.value[x];
        }
        for (int x = 0; x < X; ++x) {
          const double u = at_risk_value[r * 4 + x * 2 + k];
          part[x] = part[x] + ((weighted[k][x] + u * (total_g[k] - g_before[k])) -
                               mean[r * 4 + k * 2 + x] * total_g[k]) /
                                  n[k];
        }
      }
      for (int x = 0; x < X; ++x) z = z + rows.factor[x][r] * part[x];
      if (pmix_term) z = z + (rows.dpi[r] * spread) * g0;
      if (sd[r] > 0) largest = std::max(largest, fabs(z) / sd[r]);
    }
    sup[static_cast<size_t>(m)] = largest;
  }
  return critical_of(sup, level);
}

}  // namespace analysis
}  // namespace tavisk
