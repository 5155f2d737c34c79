// SPDX-License-Identifier: MIT
// Run time of estimator_ on data shaped as hosts build it from subjects:
// tables sorted by time with the number still at risk, and a grid of event
// times.
//
// Uniform times, n1 = n2 = ngrid = the argument:
//   Sorted        estimator_ on sorted tables (its fast path)
//   Unsorted      estimator_ on the same rows in shuffled order
//   Definition    the step-by-step definition on the sorted tables
//
// Registry-shaped samples, n subjects in each = the argument: exponential
// times rounded to 0.01 (many ties), 30% censored, and one grid row per
// event (about 1.4 n rows):
//   Realistic            estimator_, grid sorted by time as the front ends
//                        build it
//   Floor                a loop that reads every input once, calls exp three
//                        times per grid row and writes every output: the
//                        least that any estimator_ must do
//   RealisticDescending  estimator_, the same grid in descending order
//   RealisticShuffled    estimator_, the same grid in random order
//   ListedRows           estimate_listed_rows on the Realistic problem,
//                        reporting the last grid row of each distinct time
//                        (as the analysis core lists them), with cumhaz and
//                        sehaz; the counter `listed` gives their number
//
// After the runs, the program prints Realistic / Floor for every size at
// which both ran, from the same run: with repetitions, for the fastest
// runs and for the medians.  On a machine shared with other work:
//   --benchmark_filter='Realistic/|Floor' --benchmark_repetitions=10
//   --benchmark_enable_random_interleaving=true
//   --benchmark_report_aggregates_only=true

#include <tavisk/tavisk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <tavisk/estimator_paths.hpp>

namespace {

struct Problem {
  std::vector<double> tab1, tab2, grid;
  int32_t n1, n2, nmix, ngrid;
  double pmix;
  std::vector<double> infl1, infl2, surv, sesurv, upper, lower;

  void allocate_outputs() {
    infl1.assign(static_cast<size_t>(n1), 0.0);
    infl2.assign(static_cast<size_t>(n2), 0.0);
    for (auto *v : {&surv, &sesurv, &upper, &lower}) v->assign(static_cast<size_t>(ngrid), 0.0);
  }
};

// ------------------------------------------------------------ uniform times

std::vector<double> table(std::mt19937_64 &rng, int32_t n, bool shuffled) {
  std::uniform_real_distribution<double> time(0, 1000);
  std::vector<double> t(static_cast<size_t>(n));
  for (double &x : t) x = time(rng);
  std::sort(t.begin(), t.end());
  std::vector<size_t> order(t.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (shuffled) std::shuffle(order.begin(), order.end(), rng);
  std::vector<double> tab(2 * t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    tab[i] = t[order[i]];
    tab[t.size() + i] = static_cast<double>(t.size() - order[i]);
  }
  return tab;
}

Problem uniform_problem(int32_t n, bool shuffled) {
  std::mt19937_64 rng(12345);
  Problem p;
  p.n1 = p.n2 = p.ngrid = n;
  p.nmix = 2 * n;
  p.pmix = 0.4;
  p.tab1 = table(rng, n, shuffled);
  p.tab2 = table(rng, n, shuffled);
  std::uniform_real_distribution<double> time(0, 1000);
  std::vector<double> g(static_cast<size_t>(n));
  for (double &x : g) x = time(rng);
  std::sort(g.begin(), g.end());
  for (int32_t k = 0; k < n; ++k) g.push_back(static_cast<double>(rng() % 2));
  p.grid = g;
  p.allocate_outputs();
  return p;
}

// ------------------------------------------------------------ registry-shaped

struct Subject {
  double time;
  bool event;
};

// n subjects: exponential times of the given mean, rounded to 0.01; each
// censored with probability 0.3.
std::vector<Subject> subjects(std::mt19937_64 &rng, int32_t n, double mean) {
  std::exponential_distribution<double> time(1.0 / mean);
  std::bernoulli_distribution censored(0.3);
  std::vector<Subject> s(static_cast<size_t>(n));
  for (Subject &x : s) {
    x.time = std::round(time(rng) * 100.0) / 100.0;
    x.event = !censored(rng);
  }
  std::stable_sort(s.begin(), s.end(),
                   [](const Subject &a, const Subject &b) { return a.time < b.time; });
  return s;
}

// One row per subject, sorted by time; column 2 the number whose time is at
// least the row's time, so tied rows carry the count of their first row.
std::vector<double> table_of(const std::vector<Subject> &s) {
  const size_t n = s.size();
  std::vector<double> tab(2 * n);
  size_t first = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i == 0 || s[i].time != s[i - 1].time) first = i;
    tab[i] = s[i].time;
    tab[n + i] = static_cast<double>(n - first);
  }
  return tab;
}

enum class GridOrder { Ascending, Descending, Shuffled };

Problem registry_problem(int32_t n, GridOrder order) {
  std::mt19937_64 rng(20240601);
  const std::vector<Subject> s1 = subjects(rng, n, 1.0);
  const std::vector<Subject> s2 = subjects(rng, n, 1.4);
  // One row per event; at equal times sample 1's events first.
  std::vector<std::pair<double, double>> events;
  for (const Subject &x : s1)
    if (x.event) events.emplace_back(x.time, 0.0);
  for (const Subject &x : s2)
    if (x.event) events.emplace_back(x.time, 1.0);
  std::stable_sort(events.begin(), events.end(),
                   [](const std::pair<double, double> &a, const std::pair<double, double> &b) {
                     return a.first < b.first;
                   });
  if (order == GridOrder::Descending) std::reverse(events.begin(), events.end());
  if (order == GridOrder::Shuffled) std::shuffle(events.begin(), events.end(), rng);

  Problem p;
  p.n1 = p.n2 = n;
  p.nmix = 2 * n;
  p.pmix = 0.3;
  p.tab1 = table_of(s1);
  p.tab2 = table_of(s2);
  p.ngrid = static_cast<int32_t>(events.size());
  p.grid.resize(2 * events.size());
  for (size_t k = 0; k < events.size(); ++k) {
    p.grid[k] = events[k].first;
    p.grid[events.size() + k] = events[k].second;
  }
  p.allocate_outputs();
  return p;
}

// The floor: every input read once, exp three times per grid row, every
// output written.  The exp arguments depend on a running sum of the grid,
// as the estimator's do on cumhaz, so that no call can be hoisted or
// dropped.
void floor_loop(const double *tab1, const int32_t *n1, const double *tab2, const int32_t *n2,
                const double *pmix, const int32_t *nmix, const double *grid, const int32_t *ngrid,
                double *infl1, double *infl2, double *surv, double *sesurv, double *upper,
                double *lower) {
  const int64_t rows1 = *n1, rows2 = *n2, points = *ngrid;
  for (int64_t i = 0; i < rows1; ++i) infl1[i] = tab1[i] + tab1[rows1 + i];
  for (int64_t i = 0; i < rows2; ++i) infl2[i] = tab2[i] + tab2[rows2 + i];
  const double scale = *pmix / static_cast<double>(*nmix);
  double h = 0.0;
  for (int64_t k = 0; k < points; ++k) {
    const double fk = grid[points + k];
    h = h + grid[k] * scale;
    const double s = std::exp(-h);
    surv[k] = s;
    upper[k] = std::exp(fk - h);
    lower[k] = std::exp(-h - fk);
    sesurv[k] = fk * s;
  }
}

// ------------------------------------------------------------ runs

template <class Path>
void run(benchmark::State &state, Problem p, Path path) {
  for (auto _ : state) {
    path(p.tab1.data(), &p.n1, p.tab2.data(), &p.n2, &p.pmix, &p.nmix, p.grid.data(), &p.ngrid,
         p.infl1.data(), p.infl2.data(), p.surv.data(), p.sesurv.data(), p.upper.data(),
         p.lower.data());
    benchmark::DoNotOptimize(p.surv.data());
    benchmark::ClobberMemory();
  }
  state.counters["ngrid"] = p.ngrid;
  state.SetComplexityN(state.range(0));
}

int32_t size_of(const benchmark::State &state) { return static_cast<int32_t>(state.range(0)); }

void Sorted(benchmark::State &state) {
  run(state, uniform_problem(size_of(state), false), estimator_);
}
void Unsorted(benchmark::State &state) {
  run(state, uniform_problem(size_of(state), true), estimator_);
}
void Definition(benchmark::State &state) {
  run(state, uniform_problem(size_of(state), false), tavisk::detail::estimate_when_outputs_overlap);
}
void Realistic(benchmark::State &state) {
  run(state, registry_problem(size_of(state), GridOrder::Ascending), estimator_);
}
void Floor(benchmark::State &state) {
  run(state, registry_problem(size_of(state), GridOrder::Ascending), floor_loop);
}
void RealisticDescending(benchmark::State &state) {
  run(state, registry_problem(size_of(state), GridOrder::Descending), estimator_);
}
void RealisticShuffled(benchmark::State &state) {
  run(state, registry_problem(size_of(state), GridOrder::Shuffled), estimator_);
}

// The analysis core's call: the last grid row of each distinct time.
void ListedRows(benchmark::State &state) {
  Problem p = registry_problem(size_of(state), GridOrder::Ascending);
  std::vector<int64_t> rows;
  for (int32_t k = 0; k < p.ngrid; ++k)
    if (k + 1 == p.ngrid || p.grid[static_cast<size_t>(k)] != p.grid[static_cast<size_t>(k) + 1])
      rows.push_back(k);
  const size_t n = rows.size();
  std::vector<double> out(6 * n);
  for (auto _ : state) {
    double *o = out.data();
    tavisk::detail::estimate_listed_rows(p.tab1.data(), p.n1, p.tab2.data(), p.n2, p.pmix, p.nmix,
                                         false, p.grid.data(), p.ngrid, rows.data(),
                                         static_cast<int64_t>(n), p.infl1.data(), p.infl2.data(), o,
                                         o + n, o + 2 * n, o + 3 * n, o + 4 * n, o + 5 * n);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["ngrid"] = p.ngrid;
  state.counters["listed"] = static_cast<double>(n);
}

// The console output, then Realistic / Floor for every size that has both.
// Repeated runs give the ratio of the fastest runs ("min", the least
// disturbed by other work on the machine) and of the medians.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own console output.
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      if (name != "Realistic" && name != "Floor") continue;
      const std::string statistic = r.run_type == Run::RT_Aggregate ? r.aggregate_name : "single";
      if (statistic != "single" && statistic != "min" && statistic != "median") continue;
      times_[statistic][r.run_name.args][name] = r.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const bool repeated = times_.count("min") + times_.count("median") > 0;
    for (const char *statistic : {"min", "median", "single"}) {
      const auto by_size = times_.find(statistic);
      if (by_size == times_.end() || (repeated && std::string(statistic) == "single")) continue;
      std::printf("\nRealistic / Floor, same run%s:\n",
                  std::string(statistic) == "min"      ? ", fastest of the repetitions"
                  : std::string(statistic) == "median" ? ", medians of the repetitions"
                                                       : "");
      for (const auto &size : by_size->second) {
        const auto e = size.second.find("Realistic"), f = size.second.find("Floor");
        if (e == size.second.end() || f == size.second.end() || f->second <= 0.0) continue;
        std::printf("  n = %-8s estimator_ %10.3f ms   floor %9.3f ms   ratio %5.2f\n",
                    size.first.c_str(), e->second, f->second, e->second / f->second);
      }
    }
    std::fflush(stdout);
  }

 private:
  // statistic -> size -> benchmark -> milliseconds
  std::map<std::string, std::map<std::string, std::map<std::string, double>>> times_;
};

double fastest(const std::vector<double> &times) {
  return *std::min_element(times.begin(), times.end());
}

}  // namespace

BENCHMARK(Sorted)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(1000000)->Unit(
    benchmark::kMillisecond);
BENCHMARK(Unsorted)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(Definition)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
// Realistic and Floor alternate at each size, so that both see the same
// state of the machine; with --benchmark_enable_random_interleaving=true
// their repetitions are also mixed in time.
BENCHMARK(Realistic)->Arg(10000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Floor)->Arg(10000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Realistic)->Arg(100000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Floor)->Arg(100000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Realistic)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(Floor)->Arg(1000000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Realistic)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(Floor)->Arg(10000000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(ListedRows)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(RealisticDescending)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RealisticShuffled)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
