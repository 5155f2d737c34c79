// SPDX-License-Identifier: MIT
// binomial_study -- the binomial and multinomial draws of the bootstrap over
// many seeds: for each case, S streams of K draws, each tested against the
// exact probabilities by Pearson's chi-square (tests/analysis/
// distribution.hpp); then how often the tests reject at 1% and 5%, the
// Kolmogorov distance of the S p-values from the uniform, and the draws'
// mean and variance against n p and n p (1 - p), with their Monte Carlo
// errors.  A correct draw rejects at the test's level, give or take its
// Monte Carlo error, and its p-values are uniform.
//
//   build-tests/tests/analysis/binomial_study [--seeds S] [--draws K]
//
// (the target binomial_study of the build-tests folder; S = 1000 and K =
// 20000 take some 20 s).  docs/draws.md gives a full run's table.  Not a
// test: the suite's Binomial.HasTheBinomialDistribution checks one seed.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "distribution.hpp"
#include "streams.hpp"

namespace {

using tavisk::analysis::binomial;
using tavisk::analysis::multinomial;
using tavisk::analysis::Stream;

// The Kolmogorov distance of the sorted values from the uniform on (0, 1).
double kolmogorov(std::vector<double> u) {
  std::sort(u.begin(), u.end());
  const double m = static_cast<double>(u.size());
  double d = 0;
  for (size_t i = 0; i < u.size(); ++i)
    d = std::max({d, static_cast<double>(i + 1) / m - u[i], u[i] - static_cast<double>(i) / m});
  return d;
}

struct Summary {
  std::vector<double> p_values;
  double mean_z = NAN, variance_z = NAN;  // over all S K draws, where given
};

void report(const char *what, const Summary &s, size_t bins) {
  const double m = static_cast<double>(s.p_values.size());
  double at1 = 0, at5 = 0;
  for (double p : s.p_values) {
    at1 += p < 0.01;
    at5 += p < 0.05;
  }
  at1 /= m;
  at5 /= m;
  // A rejection rate's Monte Carlo error is sqrt(a (1 - a) / S) at level a;
  // 1.63 / sqrt(S) is the Kolmogorov distance's 1% critical value.
  printf("%-34s %5zu %6.2f%% (%4.2f) %6.2f%% (%4.2f) %7.4f (%6.4f)", what, bins, 100 * at1,
         100 * sqrt(0.01 * 0.99 / m), 100 * at5, 100 * sqrt(0.05 * 0.95 / m),
         kolmogorov(s.p_values), 1.63 / sqrt(m));
  if (isnan(s.mean_z))
    printf("\n");
  else
    printf(" %+6.2f %+6.2f\n", s.mean_z, s.variance_z);
}

}  // namespace

int main(int argc, char **argv) {
  int seeds = 1000, draws = 20000;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--seeds") && i + 1 < argc) {
      seeds = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--draws") && i + 1 < argc) {
      draws = atoi(argv[++i]);
    } else {
      fprintf(stderr, "usage: binomial_study [--seeds S] [--draws K]\n");
      return 2;
    }
  }
  if (seeds < 2 || draws < 100) {
    fprintf(stderr, "binomial_study: needs at least 2 seeds and 100 draws\n");
    return 2;
  }
  printf("binomial_study: %d seeds of %d draws a case, Pearson's chi-square over bins of at "
         "least 20 expected draws (at most 50 bins)\n",
         seeds, draws);
  printf("%-34s %5s %15s %15s %16s %6s %6s\n", "case", "bins", "reject at 1%", "reject at 5%",
         "Kolmogorov (1%)", "mean z", "var z");
  for (size_t c = 0; c < tavisk_test::kBinomialCaseCount; ++c) {
    const tavisk_test::BinomialCase &k = tavisk_test::kBinomialCases[c];
    const tavisk_test::Bins bins =
        tavisk_test::binomial_bins(k.n, k.p, std::max(20.0 / draws, 0.02));
    const double dn = static_cast<double>(k.n);
    const double mean = dn * k.p, variance = dn * k.p * (1 - k.p);
    Summary s;
    double sum = 0, squares = 0;
    for (int seed = 0; seed < seeds; ++seed) {
      std::vector<double> observed(bins.prob.size());
      Stream stream(static_cast<uint64_t>(seed) + 1000, c, 11);
      for (int i = 0; i < draws; ++i) {
        const int64_t x = binomial(stream, k.n, k.p);
        ++observed[bins.of(x)];
        const double d = static_cast<double>(x) - mean;
        sum += d;
        squares += d * d;
      }
      s.p_values.push_back(tavisk_test::chi_square(observed, bins.prob).p_value);
    }
    // The mean's z: its error is sqrt(variance / N); the variance's z uses
    // the binomial's fourth central moment, mu4 = 3 v^2 + v (1 - 6 p q).
    const double total = static_cast<double>(seeds) * draws;
    s.mean_z = (sum / total) / sqrt(variance / total);
    const double mu4 = 3 * variance * variance + variance * (1 - 6 * k.p * (1 - k.p));
    s.variance_z = (squares / total - variance) / sqrt((mu4 - variance * variance) / total);
    report(k.what, s, bins.prob.size());
  }
  // The multinomial: 6 trials over weights 1, 2, 3, its 28 outcomes; and
  // 40 trials over 16 cells, whose first cell's count is Binomial(40, w/W).
  {
    const int64_t w[3] = {1, 2, 3};
    std::vector<double> prob;
    for (int a = 0; a <= 6; ++a)
      for (int b = 0; a + b <= 6; ++b) {
        const int cc = 6 - a - b;
        prob.push_back(tgamma(7) / (tgamma(a + 1) * tgamma(b + 1) * tgamma(cc + 1)) *
                       pow(1 / 6.0, a) * pow(2 / 6.0, b) * pow(3 / 6.0, cc));
      }
    Summary s;
    for (int seed = 0; seed < seeds; ++seed) {
      std::vector<double> observed(prob.size());
      Stream stream(static_cast<uint64_t>(seed) + 1000, 99, 12);
      for (int i = 0; i < draws; ++i) {
        int64_t x[3];
        multinomial(stream, 6, w, 3, x);
        // The outcome's index in the order of the loops above.
        int index = 0;
        for (int a = 0; a < x[0]; ++a) index += 7 - a;
        index += static_cast<int>(x[1]);
        ++observed[static_cast<size_t>(index)];
      }
      s.p_values.push_back(tavisk_test::chi_square(observed, prob).p_value);
    }
    report("multinomial 6 over 1, 2, 3", s, prob.size());
  }
  {
    std::vector<int64_t> w;
    for (int i = 0; i < 16; ++i) w.push_back(1 + (i * 7) % 5);
    int64_t total = 0;
    for (int64_t v : w) total += v;
    const size_t last = w.size() - 1;
    const tavisk_test::Bins bins = tavisk_test::binomial_bins(
        40, static_cast<double>(w[last]) / static_cast<double>(total), 20.0 / draws);
    Summary s;
    std::vector<int64_t> x(w.size());
    for (int seed = 0; seed < seeds; ++seed) {
      std::vector<double> observed(bins.prob.size());
      Stream stream(static_cast<uint64_t>(seed) + 1000, 98, 12);
      for (int i = 0; i < draws; ++i) {
        multinomial(stream, 40, w.data(), w.size(), x.data());
        ++observed[bins.of(x[last])];
      }
      s.p_values.push_back(tavisk_test::chi_square(observed, bins.prob).p_value);
    }
    report("multinomial 40 over 16: last cell", s, bins.prob.size());
  }
  return 0;
}
