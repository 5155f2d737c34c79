// SPDX-License-Identifier: MIT
// bootstrap_bench -- B bootstrap replicates of a registry-shaped fit, drawn
// serially by one tavisk_bootstrap_draw call, and their time per replicate.
//
//   bootstrap_bench [--subjects N] [--days D] [--replicates B]
//                   [--method hazard|curves] [--continuous]
//
// The counts are those of bench/registry_counts.hpp (N subjects, half in
// each sample, in whole days up to D, or every subject at a time of its
// own), given to the core as counts.  It calls only the core's C API, so
// the same source measures an older core too (docs/performance.md says
// which).  bench/draws_bench.cpp times the draw alone, on the same counts,
// so that the fit's share is the difference.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "registry_counts.hpp"
#include "tavisk_analysis.h"

int main(int argc, char **argv) {
  int64_t subjects = 100000000, replicates = 1000;
  int days = 3000;
  bool continuous = false;
  int32_t method = TAVISK_METHOD_CURVES;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--subjects" && value) {
      subjects = atoll(argv[++i]);
    } else if (a == "--days" && value) {
      days = atoi(argv[++i]);
    } else if (a == "--replicates" && value) {
      replicates = atoll(argv[++i]);
    } else if (a == "--method" && value) {
      const std::string m = argv[++i];
      if (m != "hazard" && m != "curves") {
        fprintf(stderr, "bootstrap_bench: --method takes hazard or curves, not %s\n", m.c_str());
        return 2;
      }
      method = m == "hazard" ? TAVISK_METHOD_HAZARD : TAVISK_METHOD_CURVES;
    } else if (a == "--continuous") {
      continuous = true;
    } else {
      fprintf(stderr, "usage: bootstrap_bench [--subjects N] [--days D] [--replicates B] "
                      "[--method hazard|curves] [--continuous]\n");
      return 2;
    }
  }
  const tavisk_bench::RegistryCounts c = tavisk_bench::registry_counts(subjects, days, continuous);
  tavisk_samples *samples = nullptr;
  tavisk_fit *fit = nullptr;
  tavisk_problem problem;
  tavisk_options *options = nullptr;
  const bool made =
      tavisk_samples_from_counts(c.time.data(), c.events1.data(), c.censored1.data(),
                                 c.events2.data(), c.censored2.data(), c.times(), &samples,
                                 &problem) == TAVISK_OK &&
      tavisk_options_new(&options, &problem) == TAVISK_OK &&
      tavisk_options_set(options, TAVISK_ARGUMENT_PMIX, 0.4, &problem) == TAVISK_OK &&
      tavisk_options_set(options, TAVISK_ARGUMENT_NMIX, 200, &problem) == TAVISK_OK &&
      tavisk_options_set(options, TAVISK_ARGUMENT_METHOD, method, &problem) == TAVISK_OK &&
      tavisk_fit_new(samples, options, &fit, &problem) == TAVISK_OK;
  tavisk_options_free(options);
  if (!made) {
    fprintf(stderr, "bootstrap_bench: %s\n", problem.message);
    return 1;
  }
  int64_t cells = 0;
  for (size_t j = 0; j < c.time.size(); ++j)
    cells += (c.events1[j] > 0) + (c.censored1[j] > 0) + (c.events2[j] > 0) + (c.censored2[j] > 0);
  int64_t rows = 0;
  tavisk_fit_rows(fit, &rows, &problem);
  std::vector<double> curves(static_cast<size_t>(rows * replicates)), pmix(replicates);
  const auto start = std::chrono::steady_clock::now();
  const int status = tavisk_bootstrap_draw(fit, 20240612, 0, replicates, curves.data(), pmix.data(),
                                           nullptr, &problem);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    fprintf(stderr, "bootstrap_bench: %s\n", problem.message);
    return 1;
  }
  // A checksum, so that a run's replicates can be told from another's.
  double sum = 0;
  for (double v : curves)
    if (v == v) sum += v;
  printf("core %s, %s method, %lld subjects, %lld distinct times, %lld cells, %lld table rows\n",
         tavisk_analysis_version(), method == TAVISK_METHOD_HAZARD ? "hazard" : "curves",
         static_cast<long long>(subjects), static_cast<long long>(c.times()),
         static_cast<long long>(cells), static_cast<long long>(rows));
  printf("B = %lld serial: %.3f s, %.3f ms per replicate (checksum %.17g)\n",
         static_cast<long long>(replicates), seconds,
         1e3 * seconds / static_cast<double>(replicates), sum);
  tavisk_fit_free(fit);
  tavisk_samples_free(samples);
  return 0;
}
