// SPDX-License-Identifier: MIT
// The bootstrap's draw alone: what one replicate costs before its fit.
//
//   Replicate/S      pmix and both samples' multinomials over their cells,
//                    as tavisk_bootstrap_draw draws them (conditional
//                    binomials in the cells' order)
//   BinarySplit/S    the same multinomials by a binary split of the cells
//                    (the count of the left half, Binomial(n, its weight),
//                    then each half again): the other order the draw could
//                    take, measured here to choose between them
//   Subjects/S       n draws of a subject by Lemire's method, tallied by
//                    cell, as the bootstrap draws a sample of fewer than
//                    16 subjects a cell (and every sample before the cells)
//
// S is the shape of bench/registry_counts.hpp: 0 = 10^4 subjects in whole
// days, 1 = 10^8 subjects in whole days, 2 = 10^4 subjects at times of
// their own (a cell each).  Binomial/K times one draw of case K of
// kBinomialCases.

#include <math.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "registry_counts.hpp"
#include "streams.hpp"

namespace {

using tavisk::analysis::binomial;
using tavisk::analysis::multinomial;
using tavisk::analysis::Stream;

// The cells of both samples of a shape, censorings before events at a
// time, as the bootstrap forms them.
struct Shape {
  std::vector<int64_t> weight[2];
  int64_t size[2] = {0, 0};
};

const Shape &shape(int which) {
  static Shape shapes[3];
  static bool made[3] = {false, false, false};
  Shape &s = shapes[which];
  if (made[which]) return s;
  const tavisk_bench::RegistryCounts c =
      tavisk_bench::registry_counts(which == 1 ? 100000000 : 10000, 3000, which == 2);
  const std::vector<double> *columns[2][2] = {{&c.censored1, &c.events1},
                                              {&c.censored2, &c.events2}};
  for (int sample = 0; sample < 2; ++sample)
    for (size_t j = 0; j < c.time.size(); ++j)
      for (int status = 0; status < 2; ++status) {
        const int64_t w = static_cast<int64_t>((*columns[sample][status])[j]);
        if (w == 0) continue;
        s.weight[sample].push_back(w);
        s.size[sample] += w;
      }
  made[which] = true;
  return s;
}

void Replicate(benchmark::State &state) {
  const Shape &s = shape(static_cast<int>(state.range(0)));
  std::vector<int64_t> x[2] = {std::vector<int64_t>(s.weight[0].size()),
                               std::vector<int64_t>(s.weight[1].size())};
  uint64_t r = 0;
  for (auto _ : state) {
    Stream pmix(7, r, 0);
    benchmark::DoNotOptimize(binomial(pmix, 200, 0.4));
    for (int sample = 0; sample < 2; ++sample) {
      Stream stream(7, r, static_cast<uint32_t>(1 + sample));
      multinomial(stream, s.size[sample], s.weight[sample].data(), s.weight[sample].size(),
                  x[sample].data());
    }
    benchmark::DoNotOptimize(x[0].data());
    ++r;
  }
  state.counters["cells"] = static_cast<double>(s.weight[0].size() + s.weight[1].size());
}

void split(Stream &stream, int64_t n, const std::vector<int64_t> &prefix, size_t lo, size_t hi,
           int64_t *x) {
  if (n == 0) {
    for (size_t c = lo; c < hi; ++c) x[c] = 0;
    return;
  }
  if (hi - lo == 1) {
    x[lo] = n;
    return;
  }
  const size_t mid = (lo + hi) / 2;
  const int64_t left = binomial(
      stream, n,
      static_cast<double>(prefix[mid] - prefix[lo]) / static_cast<double>(prefix[hi] - prefix[lo]));
  split(stream, left, prefix, lo, mid, x);
  split(stream, n - left, prefix, mid, hi, x);
}

void BinarySplit(benchmark::State &state) {
  const Shape &s = shape(static_cast<int>(state.range(0)));
  std::vector<int64_t> prefix[2], x[2];
  for (int sample = 0; sample < 2; ++sample) {
    prefix[sample].assign(1, 0);
    for (int64_t w : s.weight[sample]) prefix[sample].push_back(prefix[sample].back() + w);
    x[sample].resize(s.weight[sample].size());
  }
  uint64_t r = 0;
  for (auto _ : state) {
    Stream pmix(7, r, 0);
    benchmark::DoNotOptimize(binomial(pmix, 200, 0.4));
    for (int sample = 0; sample < 2; ++sample) {
      Stream stream(7, r, static_cast<uint32_t>(1 + sample));
      split(stream, s.size[sample], prefix[sample], 0, s.weight[sample].size(), x[sample].data());
    }
    benchmark::DoNotOptimize(x[0].data());
    ++r;
  }
}

void Subjects(benchmark::State &state) {
  const Shape &s = shape(static_cast<int>(state.range(0)));
  std::vector<int32_t> of_subject[2];
  std::vector<int64_t> x[2];
  for (int sample = 0; sample < 2; ++sample) {
    for (size_t c = 0; c < s.weight[sample].size(); ++c)
      of_subject[sample].insert(of_subject[sample].end(), static_cast<size_t>(s.weight[sample][c]),
                                static_cast<int32_t>(c));
    x[sample].resize(s.weight[sample].size());
  }
  uint64_t r = 0;
  for (auto _ : state) {
    for (int sample = 0; sample < 2; ++sample) {
      std::fill(x[sample].begin(), x[sample].end(), 0);
      Stream stream(7, r, static_cast<uint32_t>(1 + sample));
      const uint32_t n = static_cast<uint32_t>(s.size[sample]);
      for (uint32_t i = 0; i < n; ++i) ++x[sample][of_subject[sample][stream.below(n)]];
    }
    benchmark::DoNotOptimize(x[0].data());
    ++r;
  }
}

struct BinomialCase {
  int64_t n;
  double p;
};
const BinomialCase kBinomialCases[] = {
    {1, 0.3},                   // inversion, n = 1
    {10000, 1.0 / 10000},       // inversion, n p = 1: a cell of one subject in 10^4
    {10000, 9.0 / 10000},       // inversion, n p = 9
    {10000, 0.0011},            // BTRS, n p = 11
    {50000000, 16000.0 / 5e7},  // BTRS, a whole-day cell of 10^8
    {2147483647, 0.5},          // BTRS, n = 2^31 - 1
    {int64_t(1) << 53, 0.3},    // BTRS, n = 2^53
};

void Binomial(benchmark::State &state) {
  const BinomialCase &c = kBinomialCases[state.range(0)];
  Stream stream(3, 0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(binomial(stream, c.n, c.p));
  state.counters["n"] = static_cast<double>(c.n);
  state.counters["np"] = static_cast<double>(c.n) * c.p;
}

BENCHMARK(Replicate)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BinarySplit)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Subjects)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Binomial)->DenseRange(0, 6);

}  // namespace

BENCHMARK_MAIN();
