// SPDX-License-Identifier: MIT
// write_table -- what writing a fit's table as CSV (the command line's
// --out, the page's download) costs beside the fit itself, through the
// core's public calls.
//
//   tavisk_write_table RECORDS [OUT [RUNS]]
//
// RECORDS records in two samples, a time of its own for nearly every one
// (exponential, six decimals, a third censored), so that the table has a
// row per distinct time: the most rows, and the most digits, that many
// records give.  Timed apart, RUNS times each (default 3, the median
// printed): the fit (tavisk_fit_new, pmix 0.3 of 1000 trials, rows per
// time), the table written by tavisk_fit_csv through a 1 MiB buffer into
// OUT (default /dev/null; a file on a disk adds the disk's own time), and
// the counts table by tavisk_counts_csv.  The samples are made once,
// before.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tavisk_analysis.h"

namespace {

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Every line of one of the core's writers into out, through one buffer;
// the bytes written.
template <typename Write>
size_t write_all(FILE *out, std::vector<char> &buffer, Write write) {
  int64_t row = 0;
  size_t length = 0, total = 0;
  tavisk_problem problem{};
  do {
    const int code = write(&row, buffer.data(), buffer.size(), &length, &problem);
    if (code != TAVISK_OK) {
      fprintf(stderr, "write_table: %s\n", problem.message);
      exit(1);
    }
    if (length && fwrite(buffer.data(), 1, length, out) != length) {
      perror("write_table");
      exit(1);
    }
    total += length;
  } while (length);
  fflush(out);
  return total;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s RECORDS [OUT [RUNS]]\n", argv[0]);
    return 2;
  }
  const int64_t n = static_cast<int64_t>(strtod(argv[1], nullptr));
  const char *out_path = argc > 2 ? argv[2] : "/dev/null";
  const int runs = argc > 3 ? atoi(argv[3]) : 3;
  std::mt19937_64 rng(11);
  std::exponential_distribution<double> follow(1.0 / 300.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> time(static_cast<size_t>(n)), status(static_cast<size_t>(n));
  std::vector<uint8_t> sample2(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    // Six decimals, as a registry's fractional days are written.
    time[i] = static_cast<double>(static_cast<int64_t>(follow(rng) * 1e6)) / 1e6;
    status[i] = unit(rng) < 2.0 / 3.0 ? 1 : 0;
    sample2[i] = unit(rng) < 0.5;
  }
  tavisk_problem problem{};
  tavisk_samples *samples = nullptr;
  if (tavisk_samples_from_records(time.data(), status.data(), sample2.data(), nullptr, n,
                                  TAVISK_STATUS_ZERO_ONE, 1, &samples, &problem) != TAVISK_OK) {
    fprintf(stderr, "records refused: %s\n", problem.message);
    return 1;
  }
  tavisk_options *options = nullptr;
  if (tavisk_options_new(&options, &problem) != TAVISK_OK ||
      tavisk_options_set(options, TAVISK_ARGUMENT_PMIX, 0.3, &problem) != TAVISK_OK ||
      tavisk_options_set(options, TAVISK_ARGUMENT_NMIX, 1000, &problem) != TAVISK_OK) {
    fprintf(stderr, "options refused: %s\n", problem.message);
    return 1;
  }
  FILE *out = fopen(out_path, "wb");
  if (!out) {
    perror(out_path);
    return 1;
  }
  std::vector<char> buffer(size_t{1} << 20);
  const tavisk_bytes labels[2] = {{"arm A", 5}, {"arm B", 5}};
  std::vector<double> fit_s, table_s, counts_s;
  size_t table_bytes = 0, counts_bytes = 0;
  int64_t rows = 0;
  for (int run = 0; run < runs; ++run) {
    double start = seconds_now();
    tavisk_fit *fit = nullptr;
    if (tavisk_fit_new(samples, options, &fit, &problem) != TAVISK_OK) {
      fprintf(stderr, "fit failed: %s\n", problem.message);
      return 1;
    }
    fit_s.push_back(seconds_now() - start);
    tavisk_fit_rows(fit, &rows, &problem);
    rewind(out);
    start = seconds_now();
    table_bytes = write_all(
        out, buffer, [&](int64_t *row, char *b, size_t size, size_t *length, tavisk_problem *p) {
          return tavisk_fit_csv(fit, 0, 0, nullptr, nullptr, row, b, size, length, p);
        });
    table_s.push_back(seconds_now() - start);
    rewind(out);
    start = seconds_now();
    counts_bytes = write_all(
        out, buffer, [&](int64_t *row, char *b, size_t size, size_t *length, tavisk_problem *p) {
          return tavisk_counts_csv(samples, labels, row, b, size, length, p);
        });
    counts_s.push_back(seconds_now() - start);
    tavisk_fit_free(fit);
  }
  fclose(out);
  const double f = median(fit_s), t = median(table_s), c = median(counts_s);
  printf("records %lld  rows %lld  fit %.3f s  table %.3f s (%.1f MB, %.0f MB/s, %.2f times the "
         "fit)  counts %.3f s (%.1f MB)\n",
         static_cast<long long>(n), static_cast<long long>(rows), f, t, table_bytes / 1e6,
         table_bytes / 1e6 / t, t / f, c, counts_bytes / 1e6);
  tavisk_options_free(options);
  tavisk_samples_free(samples);
  return 0;
}
