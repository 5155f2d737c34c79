// SPDX-License-Identifier: MIT
// distribution.hpp -- the obvious references that the binomial draw is
// tested against (draws_test.cpp, and the study binomial_study.cpp): the
// binomial probabilities by the ratio of neighbouring terms, summed from the
// mode outward and normalised, the Pearson chi-square over bins of a given
// smallest expectation, and its p-value.  None of it shares code with the
// draw.
#ifndef TAVISK_TESTS_DISTRIBUTION_HPP
#define TAVISK_TESTS_DISTRIBUTION_HPP

#include <math.h>
#include <stdint.h>

#include <vector>

namespace tavisk_test {

// The cases of the binomial draw's distribution tests and study: every
// branch, n from 1 to 2^53, p near 0 and 1, means from 0.3 to 1.7e9.
struct BinomialCase {
  int64_t n;
  double p;
  const char *what;
};
const int64_t kBig = 2147483647, kHuge = int64_t(1) << 53;
const BinomialCase kBinomialCases[] = {
    {1, 0.3, "n = 1"},
    {2, 0.5, "n = 2"},
    {1000, 3e-4, "n p = 0.3, inversion"},
    {1000, 1 - 3e-4, "p near 1, mirrored"},
    {kBig, 1e-9, "n = 2^31 - 1, n p = 2.1"},
    {kBig, 1 - 1e-9, "n = 2^31 - 1, p near 1"},
    {19, 0.5, "n p = 9.5, last inversion"},
    {20, 0.5, "n p = 10, first BTRS"},
    {1000, 0.0101, "n p = 10.1, BTRS"},
    {200, 0.3, "BTRS, n p = 60"},
    {kBig, 0.5, "n = 2^31 - 1, p = 1/2"},
    {1000000000, 0.3, "n p = 3e8"},
    {kBig, 0.8, "n p = 1.7e9, mirrored"},
    {kHuge, 1e-13, "n = 2^53, n p = 900"},
    {kHuge, 1e-16, "n = 2^53, n p = 0.9"},
    {kHuge, 0.5, "n = 2^53, p = 1/2"},
};
const size_t kBinomialCaseCount = sizeof kBinomialCases / sizeof kBinomialCases[0];

// Bins of the outcomes of Binomial(n, p): bin i holds the outcomes from
// lower[i] to lower[i + 1] - 1 (the first from 0, the last to n), with
// probability prob[i].
struct Bins {
  std::vector<int64_t> lower;
  std::vector<double> prob;
  size_t of(int64_t k) const {
    size_t lo = 0, hi = lower.size();  // the last bin whose lower edge is <= k
    while (hi - lo > 1) {
      const size_t mid = (lo + hi) / 2;
      (lower[mid] <= k ? lo : hi) = mid;
    }
    return lo;
  }
};

// The binomial probabilities, each bin at least `least` of probability
// (the tails merged into the first and last bins).  Where the standard
// deviation passes 10^6 the outcomes are too many to sum one by one; there
// p must be 1/2, whose binomial is symmetric and the normal curve with the
// continuity correction gives each bin to within O(1/n) of its probability.
inline Bins binomial_bins(int64_t n, double p, double least) {
  const double dn = static_cast<double>(n), q = 1 - p;
  const double sd = sqrt(dn * p * q);
  std::vector<int64_t> at;
  std::vector<double> f;
  if (sd > 1e6) {
    // Cut points every sd/8 over +-6 sd; the probability of each slice
    // from the normal distribution function.
    const double mean = dn * p;
    for (double z = -6; z <= 6.0001; z += 0.125) at.push_back(static_cast<int64_t>(mean + z * sd));
    auto cdf = [&](double x) { return 0.5 * erfc(-((x - mean) / sd) / sqrt(2.0)); };
    at.insert(at.begin(), 0);
    for (size_t i = 0; i < at.size(); ++i) {
      const double from = i == 0 ? 0.0 : cdf(static_cast<double>(at[i]) - 0.5);
      const double to = i + 1 < at.size() ? cdf(static_cast<double>(at[i + 1]) - 0.5) : 1.0;
      f.push_back(to - from);
    }
  } else {
    // From the mode outward by f(k + 1)/f(k) = ((n - k)/(k + 1)) (p/q),
    // until the terms fall below 1e-18 of the mode's.
    const int64_t mode = static_cast<int64_t>(floor((dn + 1) * p)) > n
                             ? n
                             : static_cast<int64_t>(floor((dn + 1) * p));
    std::vector<double> up(1, 1.0), down;
    for (int64_t k = mode; k < n && up.back() > 1e-18; ++k)
      up.push_back(up.back() * (static_cast<double>(n - k) / static_cast<double>(k + 1)) * (p / q));
    double last = 1.0;
    for (int64_t k = mode; k > 0 && last > 1e-18; --k) {
      last *= (static_cast<double>(k) / static_cast<double>(n - k + 1)) * (q / p);
      down.push_back(last);
    }
    const int64_t first = mode - static_cast<int64_t>(down.size());
    for (size_t i = down.size(); i-- > 0;) f.push_back(down[i]);
    f.insert(f.end(), up.begin(), up.end());
    double total = 0;
    for (double v : f) total += v;
    for (double &v : f) v /= total;
    for (size_t i = 0; i < f.size(); ++i) at.push_back(first + static_cast<int64_t>(i));
    at[0] = 0;  // the lower tail, below 1e-18 of the mode, joins the first
  }
  Bins bins;
  double open = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (open == 0) bins.lower.push_back(at[i]);
    open += f[i];
    if (open >= least) {
      bins.prob.push_back(open);
      open = 0;
    }
  }
  if (open > 0) {  // what is left joins the last bin
    if (bins.prob.empty()) {
      bins.prob.push_back(open);
    } else {
      bins.prob.back() += open;
      bins.lower.pop_back();
    }
  }
  return bins;
}

// The upper tail Q(a, x) of the regularised incomplete gamma function, by
// its series below a + 1 and its continued fraction (Lentz) above.
inline double gamma_q(double a, double x) {
  if (x <= 0) return 1;
  const double log_front = -x + a * log(x) - lgamma(a);
  if (x < a + 1) {
    double term = 1 / a, sum = term;
    for (int k = 1; k < 100000 && term > sum * 1e-17; ++k) {
      term *= x / (a + k);
      sum += term;
    }
    return 1 - sum * exp(log_front);
  }
  const double tiny = 1e-300;
  double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i < 100000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double step = d * c;
    h *= step;
    if (fabs(step - 1) < 1e-16) break;
  }
  return exp(log_front) * h;
}

struct ChiSquare {
  double statistic = 0, p_value = 1;
  size_t bins = 0;
};

// Pearson's statistic of the observed counts against the bins'
// probabilities, on bins - 1 degrees of freedom.
inline ChiSquare chi_square(const std::vector<double> &observed, const std::vector<double> &prob) {
  double total = 0;
  for (double o : observed) total += o;
  ChiSquare out;
  out.bins = observed.size();
  for (size_t i = 0; i < observed.size(); ++i) {
    const double expected = total * prob[i];
    out.statistic += (observed[i] - expected) * (observed[i] - expected) / expected;
  }
  out.p_value =
      out.bins < 2 ? 1.0 : gamma_q(0.5 * static_cast<double>(out.bins - 1), 0.5 * out.statistic);
  return out;
}

}  // namespace tavisk_test

#endif
