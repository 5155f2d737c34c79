// SPDX-License-Identifier: MIT
// registry_counts.hpp -- the counts of a registry-shaped analysis, for the
// bootstrap's benchmarks: n subjects, half in each sample, followed in whole
// days up to `days`.  Each day the numbers still at risk lose their events
// (sample 1 at a daily hazard of 1/1500, sample 2 at 1/2500) and their
// censorings (1/3000 a day), each rounded to the nearest whole number; the
// survivors are censored on the last day.  With `continuous`, every subject
// has a time of its own instead (an exponential time from a fixed stream),
// the other extreme: as many cells as subjects.
#ifndef TAVISK_BENCH_REGISTRY_COUNTS_HPP
#define TAVISK_BENCH_REGISTRY_COUNTS_HPP

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace tavisk_bench {

struct RegistryCounts {
  std::vector<double> time, events1, censored1, events2, censored2;
  int64_t times() const { return static_cast<int64_t>(time.size()); }
};

inline RegistryCounts registry_counts(int64_t n, int days, bool continuous) {
  RegistryCounts out;
  const double hazard[2] = {1.0 / 1500, 1.0 / 2500}, censoring = 1.0 / 3000;
  const int64_t size[2] = {n / 2, n - n / 2};
  if (continuous) {
    // (time, sample, event) of every subject, sorted by time.
    std::vector<std::pair<double, int>> subjects;
    uint64_t state = 12345;
    auto unit = [&state]() {
      state = state * 6364136223846793005u + 1442695040888963407u;
      return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    };
    for (int s = 0; s < 2; ++s)
      for (int64_t i = 0; i < size[s]; ++i) {
        const double event = -log(unit()) / hazard[s], censor = -log(unit()) / censoring;
        const double t = std::min({event, censor, static_cast<double>(days)});
        subjects.push_back({t, 2 * s + (t == event ? 1 : 0)});
      }
    std::sort(subjects.begin(), subjects.end());
    for (const auto &subject : subjects) {
      if (out.time.empty() || out.time.back() != subject.first) {
        out.time.push_back(subject.first);
        for (auto *column : {&out.events1, &out.censored1, &out.events2, &out.censored2})
          column->push_back(0);
      }
      const int kind = subject.second;
      (kind == 1   ? out.events1
       : kind == 0 ? out.censored1
       : kind == 3 ? out.events2
                   : out.censored2)
          .back() += 1;
    }
    return out;
  }
  double at_risk[2] = {static_cast<double>(size[0]), static_cast<double>(size[1])};
  for (int day = 1; day <= days; ++day) {
    double e[2], c[2];
    for (int s = 0; s < 2; ++s) {
      e[s] = floor(at_risk[s] * hazard[s] + 0.5);
      c[s] = day == days ? at_risk[s] - e[s] : floor((at_risk[s] - e[s]) * censoring + 0.5);
      at_risk[s] -= e[s] + c[s];
    }
    if (e[0] + c[0] + e[1] + c[1] == 0) continue;
    out.time.push_back(day);
    out.events1.push_back(e[0]);
    out.censored1.push_back(c[0]);
    out.events2.push_back(e[1]);
    out.censored2.push_back(c[1]);
  }
  return out;
}

}  // namespace tavisk_bench

#endif
