// SPDX-License-Identifier: MIT
// bootstrap.cpp -- bootstrap replicates of a fit, drawn from streams keyed
// by the seed and the replicate's number, and their statistics.
//
// Replicate r's numbers come from the streams of streams.hpp, keyed by
// (seed, r, purpose): purpose 0 draws pmix, purpose 1 and 2 the cells'
// counts of sample 1 and 2.

#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "internal.hpp"
#include "streams.hpp"

namespace tavisk {
namespace analysis {

namespace {

// A sample's cells: each distinct time and status that holds subjects, in
// time order, censorings before events, with its subjects.  Resampling the
// sample's n subjects with replacement draws Multinomial(n; w / n) over
// them.  A draw of the subjects one by one costs some 3 ns a subject (more
// once the table of subjects leaves the cache), the conditional binomials
// 55 to 70 ns a cell (docs/draws.md), so a sample of fewer than 16
// subjects a cell draws its subjects (and keeps the cell of each), the
// others the binomials: either way the cost is bounded by the cells.
const int64_t kSubjectsPerCell = 16;

struct Cells {
  std::vector<int64_t> time_index;  // the cell's distinct time
  std::vector<uint8_t> event;
  std::vector<int64_t> weight;      // its subjects
  std::vector<int32_t> of_subject;  // the cell of each subject, for a draw of subjects
};

Cells cells_of(const Counts &c, int sample) {
  Cells cells;
  for (size_t j = 0; j < c.time.size(); ++j) {
    const int32_t counts[2] = {c.censored[sample][j], c.events[sample][j]};
    for (int status = 0; status < 2; ++status) {
      if (counts[status] == 0) continue;
      cells.time_index.push_back(static_cast<int64_t>(j));
      cells.event.push_back(static_cast<uint8_t>(status));
      cells.weight.push_back(counts[status]);
    }
  }
  const size_t n = static_cast<size_t>(c.size[sample]);
  if (static_cast<int64_t>(n) < kSubjectsPerCell * static_cast<int64_t>(cells.weight.size())) {
    cells.of_subject.reserve(n);
    for (size_t cell = 0; cell < cells.weight.size(); ++cell)
      cells.of_subject.insert(cells.of_subject.end(), static_cast<size_t>(cells.weight[cell]),
                              static_cast<int32_t>(cell));
  }
  return cells;
}

// The curve of a replicate at the fit's times, as tavisk_fit_at reads it;
// returns where it is defined to, before its first NaN row.
double curve_at(const Curve &curve, double defined_to, const std::vector<double> &times,
                double *out) {
  size_t row = 0;
  size_t kept = 0;
  while (kept < curve.surv.size() && !isnan(curve.surv[kept])) ++kept;
  if (kept < curve.surv.size())
    defined_to = std::min(defined_to, nextafter(curve.time[kept], -INFINITY));
  for (size_t i = 0; i < times.size(); ++i) {
    const double t = times[i];
    while (row < kept && curve.time[row] <= t) ++row;  // the fit's times ascend
    out[i] = !(t <= defined_to) ? NAN : row == 0 ? 1.0 : curve.surv[row - 1];
  }
  return defined_to;
}

}  // namespace
}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

extern "C" {

TAVISK_ANALYSIS_API int tavisk_bootstrap_draw(const tavisk_fit *fit, uint64_t seed, int64_t first,
                                              int64_t count, double *curves, double *pmix_out,
                                              double *defined_to_out, tavisk_problem *problem) {
  if (!is_fit(fit) || count < 0 || (count > 0 && fit->table.rows() > 0 && !curves))
    return misuse(problem, "tavisk_bootstrap_draw needs a fit, a count >= 0 and a place for the "
                           "curves");
  if ((curves && !aligned(curves)) || (pmix_out && !aligned(pmix_out)) ||
      (defined_to_out && !aligned(defined_to_out)))
    return misuse(problem, "tavisk_bootstrap_draw has outputs not aligned for doubles");
  // The stratified bootstrap of strata is not built yet: refused rather
  // than resampled as if two samples.
  if (int code = two_samples_only(*fit->samples.counts, "the bootstrap", problem)) return code;
  // pmix* = Binomial(nmix, pmix)/nmix needs a count of trials.
  if (!fit->settings.library_trials())
    return bad_value(problem, TAVISK_ARGUMENT_NMIX,
                     "must be a whole number from 1 to 2147483647 for the bootstrap, which "
                     "redraws pmix from nmix trials, got " +
                         shortest(fit->settings.nmix) + ": declare a whole nmix to bootstrap");
  // Replicate numbers from 0 to 2^63 - 1: first + count must not pass it.
  if (first < 0 || count > INT64_MAX - first)
    return bad_value(problem, TAVISK_ARGUMENT_FIRST,
                     "must be a replicate number >= 0 with first + count at most "
                     "9223372036854775807, got first " +
                         std::to_string(first) + " and count " + std::to_string(count));
  {
    const double needed =
        fit_bytes(*fit->samples.counts, fit->settings) +
        4.0 * static_cast<double>(fit->samples.counts->size[0] + fit->samples.counts->size[1]);
    const double machine = machine_bytes();
    if (machine > 0 && needed > machine)
      return report(problem, TAVISK_PROBLEM_TOO_LARGE, TAVISK_ARGUMENT_NONE, -1,
                    "a replicate of these samples needs more than this machine's memory");
  }
  return guarded(problem, [&] {
    const Counts &c = *fit->samples.counts;
    const Settings &settings = fit->settings;
    const std::vector<double> &times = fit->table.column[TAVISK_COLUMN_TIME];
    const size_t rows = times.size();
    const Cells cells[2] = {cells_of(c, 0), cells_of(c, 1)};
    std::vector<int64_t> drawn[2] = {std::vector<int64_t>(cells[0].weight.size()),
                                     std::vector<int64_t>(cells[1].weight.size())};
    // Kept from replicate to replicate, as the replicates' samples have the
    // fit's sizes (see Workspace).
    Workspace workspace;
    const size_t m = c.time.size();
    Counts rc;
    std::vector<int32_t> e[2], k[2];
    for (int64_t r = 0; r < count; ++r) {
      const uint64_t replicate = static_cast<uint64_t>(first + r);
      Settings s = settings;
      s.rows = TAVISK_ROWS_TIME;
      if (!settings.pmix_known()) {
        Stream stream(seed, replicate, 0);
        const int64_t trials = static_cast<int64_t>(settings.nmix);
        s.pmix = static_cast<double>(binomial(stream, trials, settings.pmix)) /
                 static_cast<double>(trials);
      }
      if (pmix_out) pmix_out[r] = s.pmix;

      // n1 and n2 subjects drawn with replacement: the counts of the cells.
      rc.time.clear();
      for (int sample = 0; sample < 2; ++sample) {
        rc.events[sample].clear();
        rc.censored[sample].clear();
        rc.total_events[sample] = 0;
      }
      for (int sample = 0; sample < 2; ++sample) {
        Stream stream(seed, replicate, static_cast<uint32_t>(1 + sample));
        const Cells &these = cells[sample];
        if (these.of_subject.empty()) {
          multinomial(stream, c.size[sample], these.weight.data(), these.weight.size(),
                      drawn[sample].data());
        } else {
          std::fill(drawn[sample].begin(), drawn[sample].end(), 0);
          const uint32_t n = static_cast<uint32_t>(c.size[sample]);
          for (uint32_t i = 0; i < n; ++i) ++drawn[sample][these.of_subject[stream.below(n)]];
        }
        e[sample].assign(m, 0);
        k[sample].assign(m, 0);
        for (size_t cell = 0; cell < drawn[sample].size(); ++cell) {
          const size_t j = static_cast<size_t>(cells[sample].time_index[cell]);
          (cells[sample].event[cell] ? e[sample] : k[sample])[j] +=
              static_cast<int32_t>(drawn[sample][cell]);
        }
      }
      for (size_t j = 0; j < m; ++j) {
        if (e[0][j] + k[0][j] + static_cast<int64_t>(e[1][j]) + k[1][j] == 0) continue;
        rc.time.push_back(c.time[j]);
        for (int sample = 0; sample < 2; ++sample) {
          rc.events[sample].push_back(e[sample][j]);
          rc.censored[sample].push_back(k[sample][j]);
          rc.total_events[sample] += e[sample][j];
        }
      }
      rc.size[0] = c.size[0];
      rc.size[1] = c.size[1];
      const Support support = support_of(rc, s);
      const std::vector<double> risk[2] = {rc.at_risk(0), rc.at_risk(1)};
      const Curve curve = curve_of(rc, risk, s, support, false, &workspace);
      const double end =
          curve_at(curve, support.defined_to, times, curves + static_cast<size_t>(r) * rows);
      if (defined_to_out) defined_to_out[r] = end;
    }
    return TAVISK_OK;
  });
}

namespace {

struct SummaryJob {
  const double *curves;
  int64_t replicates, times;
  double level, min_boot;
  double *std_err, *lower, *upper, *n_boot;
};

// R's quantile(x, p, type = 7) of the m sorted-to-be values in x: with
// index = 1 + (m - 1) p, lo = floor(index) and h = index - lo, the lo-th
// smallest value, moved to (1 - h) x_lo + h x_hi when h > 0 and the two
// differ, as R forms it.
double type7(std::vector<double> &x, double p) {
  const size_t m = x.size();
  const double index = 1 + static_cast<double>(m - 1) * p;
  const size_t lo = static_cast<size_t>(floor(index));
  const double h = index - static_cast<double>(lo);
  std::nth_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(lo - 1), x.end());
  const double x_lo = x[lo - 1];
  if (!(h > 0) || lo >= m) return x_lo;
  const double x_hi = *std::min_element(x.begin() + static_cast<std::ptrdiff_t>(lo), x.end());
  if (x_hi == x_lo) return x_lo;
  return (1 - h) * x_lo + h * x_hi;
}

void summarise_columns(const SummaryJob &job, int64_t from, int64_t to) {
  const int64_t kBlock = 32;
  const size_t R = static_cast<size_t>(job.replicates);
  std::vector<std::vector<double>> column(kBlock);
  for (auto &v : column) v.reserve(R);
  const double p_low = (1 - job.level) / 2, p_high = (1 + job.level) / 2;
  std::vector<double> work;
  for (int64_t start = from; start < to; start += kBlock) {
    const int64_t width = std::min(kBlock, to - start);
    for (int64_t b = 0; b < width; ++b) column[static_cast<size_t>(b)].clear();
    // Row by row, so that the replicates' curves are read in order.
    for (size_t r = 0; r < R; ++r) {
      const double *row = job.curves + r * static_cast<size_t>(job.times) + start;
      for (int64_t b = 0; b < width; ++b)
        if (!isnan(row[b])) column[static_cast<size_t>(b)].push_back(row[b]);
    }
    for (int64_t b = 0; b < width; ++b) {
      const int64_t j = start + b;
      std::vector<double> &x = column[static_cast<size_t>(b)];
      const size_t m = x.size();
      job.n_boot[j] = static_cast<double>(m);
      if (m < 2 || static_cast<double>(m) < job.min_boot * static_cast<double>(R)) {
        job.std_err[j] = job.lower[j] = job.upper[j] = NAN;
        continue;
      }
      double sum = 0;
      for (double v : x) sum += v;
      const double mean = sum / static_cast<double>(m);
      double squares = 0;
      for (double v : x) squares += (v - mean) * (v - mean);
      job.std_err[j] = sqrt(squares / static_cast<double>(m - 1));
      work.assign(x.begin(), x.end());
      job.lower[j] = type7(work, p_low);
      work.assign(x.begin(), x.end());
      job.upper[j] = type7(work, p_high);
    }
  }
}

}  // namespace

TAVISK_ANALYSIS_API int tavisk_bootstrap_summary(const double *curves_in, int64_t replicates,
                                                 int64_t times, double level, double min_boot,
                                                 int32_t threads, double *std_err, double *lower,
                                                 double *upper, double *n_boot,
                                                 tavisk_problem *problem) {
  if (replicates < 0 || times < 0 || (replicates > 0 && times > 0 && !curves_in) ||
      (times > 0 && (!std_err || !lower || !upper || !n_boot)))
    return misuse(problem, "tavisk_bootstrap_summary needs the curves and places for the "
                           "statistics");
  if (times > 0 && (!aligned(std_err) || !aligned(lower) || !aligned(upper) || !aligned(n_boot)))
    return misuse(problem, "tavisk_bootstrap_summary has outputs not aligned for doubles");
  if (int code = check_setting(TAVISK_ARGUMENT_LEVEL, level, problem)) return code;
  if (int code = check_setting(TAVISK_ARGUMENT_MIN_BOOT, min_boot, problem)) return code;
  if (int code = check_setting(TAVISK_ARGUMENT_THREADS, threads, problem)) return code;
  return guarded(problem, [&] {
    const Input<double> curves(curves_in, replicates * times);
    const SummaryJob job = {curves.data(), replicates, times, level, min_boot,
                            std_err,       lower,      upper, n_boot};
    // Blocks of at least 64 times each, one job a block: the threads that
    // start share them, and this one takes those left.
    const int64_t workers = std::max<int64_t>(1, std::min<int64_t>(threads, times / 64));
    const int64_t share = workers > 0 ? (times + workers - 1) / workers : times;
    run_jobs(static_cast<int32_t>(workers), static_cast<size_t>(workers), [&](size_t w) {
      const int64_t from = static_cast<int64_t>(w) * share, to = std::min(times, from + share);
      if (from < to) summarise_columns(job, from, to);
    });
    return TAVISK_OK;
  });
}

}  // extern "C"
