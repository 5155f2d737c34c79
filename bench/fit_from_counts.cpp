// SPDX-License-Identifier: MIT
// Peak memory and time of one fit of the analysis core from counts per
// distinct time, in a process of its own.
//
// Usage: tavisk_fit_counts SUBJECTS METHOD [DAYS]
//   SUBJECTS  subjects in all, half in each sample (up to 2 * 2147483647)
//   METHOD    hazard or curves
//   DAYS      whole-day times 1 .. DAYS (3000)
//
// The counts are those of a registry followed for DAYS days: sample 1's
// times exponential with a mean of DAYS / 2 days, sample 2's of DAYS / 1.5
// days, a third of each sample censored uniformly over the follow-up, and
// everyone still followed at the last day censored there.  Each day gets
// its expected counts, rounded, so that the data are the same on every run
// and the counts take no time to make; only their shape (a few thousand
// distinct times, ties of 10^5 subjects a day at 10^9) matters here.  The
// fit is tavisk_fit_new with pmix = 0.3 from nmix = 1000 trials, rows per
// event time and the library's band.  Printed: the subjects, the method,
// the distinct times, the table's rows, a hash of the bits of every column
// of the table (equal hashes: the same table, bit for bit, from two
// builds), the fit's seconds, and the process's peak resident memory
// (getrusage), which holds the counts as well.

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <vector>

#include "tavisk_analysis.h"

namespace {

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The counts of one sample of n subjects per day 1 .. days: events from an
// exponential of the given mean, censorings of a third uniform over the
// days, the rest censored at the last day.  Every subject is in one cell.
void sample_counts(int64_t n, double mean, int days, double *events, double *censored) {
  const double censored_share = 1.0 / 3.0;
  int64_t left = n;
  for (int d = 1; d <= days; ++d) {
    const double mass = exp(-(d - 1) / mean) - exp(-d / mean);  // time in (d - 1, d]
    const int64_t e = llround(static_cast<double>(n) * (1 - censored_share) * mass);
    const int64_t c = llround(static_cast<double>(n) * censored_share / days);
    const int64_t take_e = e < left ? e : left;
    const int64_t take_c = c < left - take_e ? c : left - take_e;
    events[d - 1] = static_cast<double>(take_e);
    censored[d - 1] = static_cast<double>(take_c);
    left -= take_e + take_c;
  }
  censored[days - 1] += static_cast<double>(left);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3 || (strcmp(argv[2], "hazard") != 0 && strcmp(argv[2], "curves") != 0)) {
    fprintf(stderr, "usage: %s SUBJECTS hazard|curves [DAYS]\n", argv[0]);
    return 2;
  }
  const int64_t subjects = static_cast<int64_t>(strtod(argv[1], nullptr));
  const int32_t method =
      strcmp(argv[2], "hazard") == 0 ? TAVISK_METHOD_HAZARD : TAVISK_METHOD_CURVES;
  const int days = argc > 3 ? atoi(argv[3]) : 3000;
  if (subjects < 2 || days < 1) {
    fprintf(stderr, "needs at least 2 subjects and 1 day\n");
    return 2;
  }
  const size_t m = static_cast<size_t>(days);
  std::vector<double> time(m), e1(m), c1(m), e2(m), c2(m);
  for (size_t j = 0; j < m; ++j) time[j] = static_cast<double>(j + 1);
  sample_counts(subjects / 2, days / 2.0, days, e1.data(), c1.data());
  sample_counts(subjects - subjects / 2, days / 1.5, days, e2.data(), c2.data());

  tavisk_problem problem;
  memset(&problem, 0, sizeof problem);
  const double started = seconds_now();
  tavisk_samples *samples = nullptr;
  if (tavisk_samples_from_counts(time.data(), e1.data(), c1.data(), e2.data(), c2.data(),
                                 static_cast<int64_t>(m), &samples, &problem) != TAVISK_OK) {
    fprintf(stderr, "counts refused: %s\n", problem.message);
    return 1;
  }
  tavisk_fit *fit = nullptr;
  tavisk_options *options = nullptr;
  const bool made =
      tavisk_options_new(&options, &problem) == TAVISK_OK &&
      tavisk_options_set(options, TAVISK_ARGUMENT_PMIX, 0.3, &problem) == TAVISK_OK &&
      tavisk_options_set(options, TAVISK_ARGUMENT_NMIX, 1000, &problem) == TAVISK_OK &&
      tavisk_options_set(options, TAVISK_ARGUMENT_METHOD, method, &problem) == TAVISK_OK &&
      tavisk_options_set(options, TAVISK_ARGUMENT_STYPE, 2, &problem) == TAVISK_OK &&
      tavisk_fit_new(samples, options, &fit, &problem) == TAVISK_OK;
  tavisk_options_free(options);
  if (!made) {
    fprintf(stderr, "fit failed: %s\n", problem.message);
    return 1;
  }
  const double elapsed = seconds_now() - started;
  int64_t rows = 0, times = 0;
  tavisk_fit_rows(fit, &rows, &problem);
  tavisk_samples_times(samples, &times, &problem);
  std::vector<double> column(static_cast<size_t>(rows));
  uint64_t hash = 14695981039346656037u;  // FNV-1a over every column's bits, column by column
  for (int32_t c = 0; c < TAVISK_COLUMNS; ++c) {
    int64_t length = 0;
    tavisk_fit_column(fit, c, column.data(), rows, &length, &problem);
    for (double x : column) {
      uint64_t bits;
      memcpy(&bits, &x, sizeof bits);
      for (int b = 0; b < 8; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xFF)) * 1099511628211u;
    }
  }
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("subjects %lld  method %s  times %lld  rows %lld  table %016llx  seconds %.3f  "
         "peak RSS %.1f MiB\n",
         static_cast<long long>(subjects), argv[2], static_cast<long long>(times),
         static_cast<long long>(rows), static_cast<unsigned long long>(hash), elapsed,
         static_cast<double>(usage.ru_maxrss) / 1024.0);
  tavisk_fit_free(fit);
  tavisk_samples_free(samples);
  return 0;
}
