// SPDX-License-Identifier: MIT
// csv_read -- the analysis core's CSV reader on a file, as the command line
// feeds it: the file read into buffers of 8 MiB per thread, each fed whole,
// then the samples of its cells.  Prints the seconds of each part, the
// bytes per second and the peak of the process's memory.
//
//   csv_read FILE [THREADS [RUNS [WEIGHTS_COLUMN [mmap]]]]
//
// The time is from the first read to the samples: with the file in the
// page cache (read it once first: cat FILE >/dev/null), the reader's own
// speed, as docs/performance.md reports it.  Each run makes a new reader.
// With "mmap" the file is mapped and fed in the same pieces without a
// copy, as the command line feeds it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tavisk_analysis.h"

namespace {

double now() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: csv_read FILE [THREADS [RUNS [WEIGHTS_COLUMN]]]\n");
    return 2;
  }
  const char *path = argv[1];
  const int threads = argc > 2 ? atoi(argv[2]) : 1;
  const int runs = argc > 3 ? atoi(argv[3]) : 3;
  const char *weights = argc > 4 && strcmp(argv[4], "-") != 0 ? argv[4] : nullptr;
  const bool mapped = argc > 5 && strcmp(argv[5], "mmap") == 0;
  const size_t buffer_bytes = static_cast<size_t>(8 << 20) * static_cast<size_t>(threads);
  std::vector<char> buffer(buffer_bytes);
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    FILE *file = fopen(path, "rb");
    if (!file) {
      perror(path);
      return 1;
    }
    tavisk_problem problem{};
    tavisk_csv *reader = nullptr;
    if (tavisk_csv_new("time", "event", "group", path, &reader, &problem) ||
        tavisk_csv_set_threads(reader, threads, &problem) ||
        (weights && tavisk_csv_set_weights(reader, weights, &problem))) {
      fprintf(stderr, "%s\n", problem.message);
      return 1;
    }
    const double start = now();
    double bytes = 0;
    if (mapped) {
      struct stat st;
      fstat(fileno(file), &st);
      const size_t size = static_cast<size_t>(st.st_size);
      void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(file), 0);
      if (map == MAP_FAILED) {
        perror("mmap");
        return 1;
      }
      madvise(map, size, MADV_SEQUENTIAL);
      for (size_t at = 0; at < size; at += buffer_bytes) {
        const size_t n = std::min(buffer_bytes, size - at);
        bytes += static_cast<double>(n);
        if (tavisk_csv_feed(reader, static_cast<const char *>(map) + at, n, &problem)) {
          fprintf(stderr, "%s\n", problem.message);
          return 1;
        }
      }
      munmap(map, size);
    } else {
      for (;;) {
        const size_t n = fread(buffer.data(), 1, buffer.size(), file);
        if (n == 0) break;
        bytes += static_cast<double>(n);
        if (tavisk_csv_feed(reader, buffer.data(), n, &problem)) {
          fprintf(stderr, "%s\n", problem.message);
          return 1;
        }
      }
    }
    fclose(file);
    if (tavisk_csv_finish(reader, &problem)) {
      fprintf(stderr, "%s\n", problem.message);
      return 1;
    }
    const double read = now();
    const char *names[3] = {"time", "event", "group"};
    tavisk_samples *samples = nullptr;
    if (tavisk_csv_samples(reader, path, names, nullptr, nullptr, 0, 1, &samples, nullptr, nullptr,
                           &problem)) {
      fprintf(stderr, "%s\n", problem.message);
      return 1;
    }
    const double done = now();
    int64_t records = 0, times = 0;
    tavisk_csv_records(reader, &records, nullptr);
    tavisk_samples_times(samples, &times, nullptr);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%s: %.0f MB, %lld records, %lld distinct times; %d thread%s: read %.3f s, "
           "samples %.3f s, %.0f MB/s; peak memory %.0f MiB\n",
           path, bytes / 1e6, static_cast<long long>(records), static_cast<long long>(times),
           threads, threads == 1 ? "" : "s", read - start, done - read,
           bytes / 1e6 / (done - start), static_cast<double>(usage.ru_maxrss) / 1024);
    seconds.push_back(done - start);
    tavisk_samples_free(samples);
    tavisk_csv_free(reader);
  }
  std::sort(seconds.begin(), seconds.end());
  printf("median of %d runs: %.3f s\n", runs, seconds[seconds.size() / 2]);
  return 0;
}
