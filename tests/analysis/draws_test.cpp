// SPDX-License-Identifier: MIT
// The bootstrap's draws: the binomial and multinomial draws against the
// model's bits (tests/conformance/draws.txt), their distribution against
// the binomial and multinomial probabilities, the logarithm and
// exponential they use against the C library's, and the bootstrap from
// records against the bootstrap from counts.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../unit/bits.hpp"
#include "core_calls.hpp"
#include "distribution.hpp"
#include "internal.hpp"
#include "streams.hpp"
#include "tavisk_analysis.h"

namespace {

using tavisk::analysis::binomial;
using tavisk::analysis::exp_of;
using tavisk::analysis::log1p_of_minus;
using tavisk::analysis::log_of;
using tavisk::analysis::multinomial;
using tavisk::analysis::Stream;

using tavisk_test::bits_of;

double from_hex(const std::string &hex) {
  return tavisk_test::from_bits(std::stoull(hex, nullptr, 16));
}

// Every line of draws.txt: the model's log_of and exp_of, and its binomial
// and multinomial draws from given streams.
TEST(Draws, AreThoseOfTheModelBitForBit) {
  std::ifstream in(TAVISK_CONFORMANCE_DIR "/draws.txt");
  ASSERT_TRUE(in) << "cannot read " TAVISK_CONFORMANCE_DIR "/draws.txt";
  std::map<std::string, int> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    ++lines[kind];
    if (kind == "log" || kind == "exp") {
      std::string x, y;
      fields >> x >> y;
      const double got = kind == "log" ? log_of(from_hex(x)) : exp_of(from_hex(x));
      EXPECT_EQ(bits_of(got), bits_of(from_hex(y))) << line;
      continue;
    }
    uint64_t seed, replicate;
    uint32_t purpose;
    int64_t n;
    fields >> seed >> replicate >> purpose >> n;
    Stream stream(seed, replicate, purpose);
    std::vector<int64_t> weights, want;
    std::string word;
    if (kind == "binomial") {
      fields >> word;
      const double p = from_hex(word);
      fields >> word;  // ":"
      int64_t k;
      while (fields >> k) EXPECT_EQ(binomial(stream, n, p), k) << line.substr(0, 80);
      continue;
    }
    ASSERT_EQ(kind, "multinomial");
    while (fields >> word && word != ":") weights.push_back(std::stoll(word));
    int64_t x;
    while (fields >> x) want.push_back(x);
    std::vector<int64_t> got(weights.size(), -1);
    multinomial(stream, n, weights.data(), weights.size(), got.data());
    EXPECT_EQ(got, want) << line.substr(0, 80);
  }
  EXPECT_GT(lines["binomial"], 0);
  EXPECT_GT(lines["multinomial"], 0);
}

// ulps between a and b, both finite and of one sign.
double ulps(double a, double b) {
  return fabs(
      static_cast<double>(static_cast<int64_t>(bits_of(a)) - static_cast<int64_t>(bits_of(b))));
}

// The written-out log and exp are within 2 units in the last place of the
// C library's long double functions, over the ranges the draws use.
TEST(Draws, LogAndExpAreWithinTwoUnitsOfTheTrueValues) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> exponent(-300, 300), unit(0, 1);
  double worst_log = 0, worst_exp = 0, worst_log1p = 0;
  for (int i = 0; i < 200000; ++i) {
    const double x = pow(10.0, exponent(rng));
    worst_log = std::max(worst_log, ulps(log_of(x), static_cast<double>(logl(x))));
    const double near_one = 0.5 + unit(rng);
    if (near_one != 1)
      worst_log = std::max(worst_log, ulps(log_of(near_one), static_cast<double>(logl(near_one))));
    const double y = -20 * unit(rng);
    worst_exp = std::max(worst_exp, ulps(exp_of(y), static_cast<double>(expl(y))));
    const double p = 0.5 * pow(unit(rng), 8);
    if (p > 0)
      worst_log1p = std::max(worst_log1p, ulps(log1p_of_minus(p), static_cast<double>(log1pl(-p))));
  }
  EXPECT_LE(worst_log, 2) << "log_of";
  EXPECT_LE(worst_exp, 2) << "exp_of";
  EXPECT_LE(worst_log1p, 2) << "log1p_of_minus";
  EXPECT_EQ(log_of(1), 0.0);
  EXPECT_EQ(exp_of(0), 1.0);
  EXPECT_EQ(log1p_of_minus(0), 0.0);
  EXPECT_EQ(log1p_of_minus(1e-300), -1e-300);
}

// Each case's draws against Binomial(n, p) by Pearson's chi-square over
// 50 bins or fewer, each of at least 20 expected draws (many narrow bins
// would dilute a fault of the shape).  A correct draw fails a case with
// probability 1e-5 for a seed picked at random, so the 16 cases fail
// together for about 1 seed in 6,250; the seed is fixed, so the test gives
// the same answer on every run.  tests/analysis/binomial_study.cpp runs
// the same check over many seeds.
TEST(Binomial, HasTheBinomialDistribution) {
  const int draws = 50000;
  for (size_t c = 0; c < tavisk_test::kBinomialCaseCount; ++c) {
    const tavisk_test::BinomialCase &k = tavisk_test::kBinomialCases[c];
    const tavisk_test::Bins bins =
        tavisk_test::binomial_bins(k.n, k.p, std::max(20.0 / draws, 0.02));
    std::vector<double> observed(bins.prob.size());
    Stream stream(42, c, 7);
    for (int i = 0; i < draws; ++i) {
      const int64_t x = binomial(stream, k.n, k.p);
      ASSERT_TRUE(x >= 0 && x <= k.n) << k.what << ": " << x;
      ++observed[bins.of(x)];
    }
    const tavisk_test::ChiSquare test = tavisk_test::chi_square(observed, bins.prob);
    EXPECT_GT(test.p_value, 1e-5) << k.what << ": chi-square " << test.statistic << " on "
                                  << test.bins - 1 << " degrees of freedom";
    EXPECT_GE(test.bins, 2u) << k.what;
  }
}

// The draw at the edges of its arguments: no word drawn where nothing is
// random, and the mirror of p > 1/2.
TEST(Binomial, DrawsNothingWhereTheOutcomeIsSure) {
  Stream a(5, 0, 0), b(5, 0, 0);
  EXPECT_EQ(binomial(a, 0, 0.3), 0);
  EXPECT_EQ(binomial(a, 9, 0), 0);
  EXPECT_EQ(binomial(a, 9, 1), 9);
  EXPECT_EQ(binomial(a, int64_t(1) << 53, 1), int64_t(1) << 53);
  EXPECT_EQ(a.next(), b.next()) << "a sure outcome drew a word";
  Stream c(6, 1, 2), d(6, 1, 2);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(binomial(c, 100, 0.7), 100 - binomial(d, 100, 0.3));
}

// Counts of the multinomial draw add up to the trials, whatever the cells,
// and the joint distribution of a small one is the multinomial's (a
// draw that divided by all the weights in place of the rest would add up
// but not have it).
TEST(Multinomial, CountsAddUpToTheTrialsAndHaveTheJointDistribution) {
  std::mt19937_64 rng(3);
  for (int round = 0; round < 300; ++round) {
    const size_t cells = 1 + rng() % 200;
    std::vector<int64_t> w(cells), x(cells);
    int64_t total = 0;
    for (auto &v : w) {
      v = rng() % 4 == 0 ? 0 : static_cast<int64_t>(rng() % (round < 150 ? 5 : 1000000));
      total += v;
    }
    if (total == 0) w[0] = total = 1;
    Stream stream(round, 1, 1);
    multinomial(stream, total, w.data(), cells, x.data());
    int64_t sum = 0;
    for (size_t c = 0; c < cells; ++c) {
      EXPECT_TRUE(x[c] >= 0 && (w[c] > 0 || x[c] == 0)) << "cell " << c;
      sum += x[c];
    }
    EXPECT_EQ(sum, total) << "round " << round;
  }
  // 6 trials over weights 1, 2, 3: 28 outcomes, each with its multinomial
  // probability 6!/(a! b! c!) (1/6)^a (2/6)^b (3/6)^c.
  const int64_t w[3] = {1, 2, 3};
  std::map<std::vector<int64_t>, double> seen;
  const int draws = 200000;
  Stream stream(99, 0, 1);
  for (int i = 0; i < draws; ++i) {
    std::vector<int64_t> x(3);
    multinomial(stream, 6, w, 3, x.data());
    ++seen[x];
  }
  std::vector<double> observed, prob;
  for (int a = 0; a <= 6; ++a)
    for (int b = 0; a + b <= 6; ++b) {
      const int c = 6 - a - b;
      const double ways = tgamma(7) / (tgamma(a + 1) * tgamma(b + 1) * tgamma(c + 1));
      observed.push_back(seen[{a, b, c}]);
      prob.push_back(ways * pow(1 / 6.0, a) * pow(2 / 6.0, b) * pow(3 / 6.0, c));
    }
  EXPECT_EQ(seen.size(), 28u);
  const tavisk_test::ChiSquare test = tavisk_test::chi_square(observed, prob);
  EXPECT_GT(test.p_value, 1e-5) << "chi-square " << test.statistic << " on 27 df";
}

// A fit from records and a fit from their counts draw the same replicates:
// the draw reads the cells, which are the same either way.
TEST(BootstrapDraw, IsTheSameFromRecordsAndFromCounts) {
  std::mt19937_64 rng(8);
  std::vector<double> time, status;
  std::vector<uint8_t> sample2;
  for (int i = 0; i < 3000; ++i) {
    time.push_back(static_cast<double>(1 + rng() % 90));  // whole days
    status.push_back(rng() % 3 == 0 ? 0 : 1);
    sample2.push_back(rng() % 2);
  }
  core::Samples records;
  core::records(records, time, status, sample2);
  std::vector<std::vector<double>> col;
  for (int c = 0; c < TAVISK_COUNT_COLUMNS; ++c) col.push_back(core::column(records.p, c));
  const int64_t m = static_cast<int64_t>(col[TAVISK_COUNT_TIME].size());
  core::Samples counts;
  tavisk_problem problem{};
  ASSERT_EQ(tavisk_samples_from_counts(
                col[TAVISK_COUNT_TIME].data(), col[TAVISK_COUNT_N_EVENT1].data(),
                col[TAVISK_COUNT_N_CENSOR1].data(), col[TAVISK_COUNT_N_EVENT2].data(),
                col[TAVISK_COUNT_N_CENSOR2].data(), m, &counts.p, &problem),
            TAVISK_OK)
      << problem.message;
  for (const int32_t method : {TAVISK_METHOD_HAZARD, TAVISK_METHOD_CURVES}) {
    core::Settings settings;
    settings.pmix = 0.4;
    settings.nmix = 50;
    settings.method = method;
    core::Fit a, b;
    core::fit(a, records.p, settings);
    core::fit(b, counts.p, settings);
    const int64_t rows = core::rows(a.p), count = 20;
    std::vector<double> curves[2], pmix[2], ends[2];
    for (int k = 0; k < 2; ++k) {
      curves[k].resize(static_cast<size_t>(rows * count));
      pmix[k].resize(count);
      ends[k].resize(count);
      ASSERT_EQ(tavisk_bootstrap_draw(k == 0 ? a.p : b.p, 77, 3, count, curves[k].data(),
                                      pmix[k].data(), ends[k].data(), &problem),
                TAVISK_OK)
          << problem.message;
    }
    EXPECT_PRED_FORMAT2(tavisk_test::SameBitsVec, curves[0], curves[1]) << "method " << method;
    EXPECT_PRED_FORMAT2(tavisk_test::SameBitsVec, pmix[0], pmix[1]);
    EXPECT_PRED_FORMAT2(tavisk_test::SameBitsVec, ends[0], ends[1]);
  }
}

}  // namespace
