// Run time of estimator_ on data shaped as hosts build it from subjects:
// tables sorted by time with the number still at risk, and a grid of event
// times in ascending order.
//
//   Sorted     estimator_ on sorted tables (its fast path)
//   Unsorted   estimator_ on the same rows in shuffled order
//   Definition the step-by-step definition on the sorted tables
//
// n1 = n2 = ngrid = the benchmark's argument.

#include <tavisk/tavisk.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <tavisk/estimator_paths.hpp>

namespace {

struct Problem {
  std::vector<double> tab1, tab2, grid;
  int32_t n1, n2, nmix, ngrid;
  double pmix;
  std::vector<double> infl1, infl2, surv, sesurv, upper, lower;
};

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

Problem problem(int32_t n, bool shuffled) {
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
  for (auto *v : {&p.infl1, &p.infl2, &p.surv, &p.sesurv, &p.upper, &p.lower})
    v->assign(static_cast<size_t>(n), 0.0);
  return p;
}

template <class Path>
void run(benchmark::State &state, bool shuffled, Path path) {
  Problem p = problem(static_cast<int32_t>(state.range(0)), shuffled);
  for (auto _ : state) {
    path(p.tab1.data(), &p.n1, p.tab2.data(), &p.n2, &p.pmix, &p.nmix, p.grid.data(), &p.ngrid,
         p.infl1.data(), p.infl2.data(), p.surv.data(), p.sesurv.data(), p.upper.data(),
         p.lower.data());
    benchmark::DoNotOptimize(p.surv.data());
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(state.range(0));
}

void Sorted(benchmark::State &state) { run(state, false, estimator_); }
void Unsorted(benchmark::State &state) { run(state, true, estimator_); }
void Definition(benchmark::State &state) {
  run(state, false, tavisk::detail::estimate_by_definition);
}

}  // namespace

BENCHMARK(Sorted)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Unsorted)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(Definition)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
