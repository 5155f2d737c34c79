// SPDX-License-Identifier: MIT
// draws.cpp -- the generator and the binomial and multinomial draws of
// streams.hpp.  tavisk_analysis.h, "The binomial draw", is the statement
// of every step here; a change of any grouping or constant moves the bits,
// and needs the same change there and in tests/conformance/draws_model.py.
//
// The generator is Philox4x32-10 (Salmon, Moraes, Dror and Shaw, "Parallel
// random numbers: as easy as 1, 2, 3", SC 2011): a keyed bijection of
// 128-bit counters, so that the numbers of replicate r are a function of
// (seed, r) alone.
//
// The binomial draw is exact up to rounding at every n and p:
// - means below 10: inversion from 0, a word pair per draw, and about
//   mean + 1 steps;
// - otherwise Hormann's BTRS ("The generation of binomial random
//   variates", J. Statist. Comput. Simul. 46, 1993): transformed rejection
//   with a squeeze, 1.13 to 1.41 tries a draw whatever n, with the rejection
//   test on the log-probabilities in Loader's form ("Fast and accurate
//   computation of binomial probabilities", 2000), within 2e-11 up to n =
//   2^31 - 1 and 2e-8 at n = 2^53, where log-gamma differences would lose
//   whole units.

#include <math.h>
#include <string.h>

#include "streams.hpp"

namespace tavisk {
namespace analysis {

// One Philox4x32-10 block: the counter ctr encrypted under key.
void philox4x32_10(const uint32_t ctr_in[4], const uint32_t key_in[2], uint32_t out[4]) {
  const uint32_t kM0 = 0xD2511F53u, kM1 = 0xCD9E8D57u;
  const uint32_t kW0 = 0x9E3779B9u, kW1 = 0xBB67AE85u;
  uint32_t c0 = ctr_in[0], c1 = ctr_in[1], c2 = ctr_in[2], c3 = ctr_in[3];
  uint32_t k0 = key_in[0], k1 = key_in[1];
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      k0 += kW0;
      k1 += kW1;
    }
    const uint64_t p0 = static_cast<uint64_t>(kM0) * c0;
    const uint64_t p1 = static_cast<uint64_t>(kM1) * c2;
    const uint32_t hi0 = static_cast<uint32_t>(p0 >> 32), lo0 = static_cast<uint32_t>(p0);
    const uint32_t hi1 = static_cast<uint32_t>(p1 >> 32), lo1 = static_cast<uint32_t>(p1);
    c0 = hi1 ^ c1 ^ k0;
    c1 = lo1;
    c2 = hi0 ^ c3 ^ k1;
    c3 = lo0;
  }
  out[0] = c0;
  out[1] = c1;
  out[2] = c2;
  out[3] = c3;
}

namespace {

// log 2 = kLn2Hi + kLn2Lo: kLn2Hi (0x3fe62e42fee00000) has 21 trailing
// zero bits, so e * kLn2Hi is exact for every exponent e of a double.
const double kLn2Hi = 0.6931471803691238;
const double kLn2Lo = 1.9082149292705877e-10;
const double kInvLn2 = 1.4426950408889634;
const double kSqrtHalf = 0.7071067811865476;
// 0.5 log(2 pi).
const double kHalfLog2Pi = 0.9189385332046728;

// 1/(2j + 1) for j = 1 .. 10: the series of log_of.
const double kLogSeries[10] = {
    0.3333333333333333,  0.2,
    0.14285714285714285, 0.1111111111111111,
    0.09090909090909091, 0.07692307692307693,
    0.06666666666666667, 0.058823529411764705,
    0.05263157894736842, 0.047619047619047616,
};
// 1/j! for j = 2 .. 13: the series of exp_of.
const double kExpSeries[12] = {
    0.5,
    0.16666666666666666,
    0.041666666666666664,
    0.008333333333333333,
    0.001388888888888889,
    0.0001984126984126984,
    2.48015873015873e-05,
    2.7557319223985893e-06,
    2.755731922398589e-07,
    2.505210838544172e-08,
    2.08767569878681e-09,
    1.6059043836821613e-10,
};

// x as f 2^e with f in [0.5, 1), from its bits; x > 0 finite.
double split(double x, int *e) {
  int shift = 0;
  if (x < 2.2250738585072014e-308) {  // subnormal: make it normal first
    x *= 18014398509481984.0;         // 2^54
    shift = 54;
  }
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  *e = static_cast<int>((bits >> 52) & 0x7ff) - 1022 - shift;
  bits = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1022) << 52);
  double f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

// stirlerr(k) = log(k!) - (k + 1/2) log k + k - log(2 pi)/2 for k = 1 ..
// 15, each the double nearest the true value.
const double kStirlingError[16] = {
    0.0,  // unused: the draws never ask for k = 0
    0.08106146679532726,
    0.0413406959554093,
    0.02767792568499834,
    0.020790672103765093,
    0.016644691189821193,
    0.013876128823070748,
    0.01189670994589177,
    0.010411265261972096,
    0.009255462182712733,
    0.00833056343336287,
    0.007573675487951841,
    0.00694284010720953,
    0.006408994188004207,
    0.0059513701127588475,
    0.005554733551962801,
};

// stirlerr(k) for whole k >= 1: the table to 15, then the series 1/(12k)
// - 1/(360k^3) + 1/(1260k^5) - 1/(1680k^7) + 1/(1188k^9), whose next term
// is below 1.2e-16 from k = 16.
double stirling_error(double k) {
  if (k <= 15) return kStirlingError[static_cast<int>(k)];
  const double kk = k * k;
  return (0.08333333333333333 -
          (0.002777777777777778 -
           (0.0007936507936507937 - (0.0005952380952380953 - 0.0008417508417508417 / kk) / kk) /
               kk) /
              kk) /
         k;
}

// bd0(x, M) = x log(x/M) + M - x, for x >= 1 and M > 0, by Loader's series
// where x is near M (there the plain form cancels).
double bd0(double x, double m) {
  const double d = x - m;
  if (fabs(d) < 0.1 * (x + m)) {
    double v = d / (x + m);
    double s = d * v;
    double term = (2 * x) * v;
    v = v * v;
    for (double j = 3;; j += 2) {
      term = term * v;
      const double next = s + term / j;
      if (next == s) return next;
      s = next;
    }
  }
  return (x * log_of(x / m) + m) - x;
}

// Inversion from 0, for n p < 10 (p <= 1/2): the smallest k whose
// cumulative probability reaches u, the probabilities by their ratios.  A
// u left over by the rounding of the sum is drawn again.
int64_t by_inversion(Stream &stream, int64_t n, double p) {
  const double dn = static_cast<double>(n);
  const double at_zero = exp_of(dn * log1p_of_minus(p));
  const double ratio = p / (1 - p);
  for (;;) {
    double u = stream.unit(), f = at_zero, k = 0;
    for (;;) {
      if (u <= f) return static_cast<int64_t>(k);
      u = u - f;
      if (k == dn) break;
      f = f * (((dn - k) / (k + 1)) * ratio);
      k = k + 1;
      if (f == 0) break;
    }
  }
}

// BTRS, for n p >= 10 (p <= 1/2).
class Btrs {
 public:
  Btrs(int64_t n, double p) : n_(static_cast<double>(n)) {
    const double q = 1 - p;
    np_ = n_ * p;
    nq_ = n_ - np_;
    const double spq = sqrt(np_ * q);
    b_ = 1.15 + 2.53 * spq;
    a_ = (-0.0873 + 0.0248 * b_) + 0.01 * p;
    c_ = np_ + 0.5;
    alpha_ = (2.83 + 5.1 / b_) * spq;
    v_r_ = 0.92 - 4.2 / b_;
    mode_ = floor((n_ + 1) * p);
  }

  int64_t draw(Stream &stream) {
    // W(m) is needed only when a try misses the squeeze, which takes 0.86
    // v_r of the tries (a quarter at a mean of 10, 79% at large means):
    // found then, once.
    bool have_mode = false;
    double at_mode = 0;
    for (;;) {
      const double u = stream.unit() - 0.5;
      const double v = stream.unit();
      const double us = 0.5 - fabs(u);
      const double k = floor(((2 * a_) / us + b_) * u + c_);
      if (k < 0 || k > n_) continue;
      if (us >= 0.07 && v <= v_r_) return static_cast<int64_t>(k);
      if (!have_mode) {
        at_mode = log_weight(mode_);
        have_mode = true;
      }
      const double hat = log_of((v * alpha_) / (a_ / (us * us) + b_));
      if (hat <= log_weight(k) - at_mode) return static_cast<int64_t>(k);
    }
  }

 private:
  // log f(k) - stirlerr(n) + log(2 pi)/2, f the binomial probability, in
  // Loader's form: f(k) = exp(stirlerr(n) - stirlerr(k) - stirlerr(n - k)
  // - bd0(k, np) - bd0(n - k, nq)) sqrt(n / (2 pi k (n - k))), and f(0) =
  // q^n = exp(-np - bd0(n, nq)), f(n) likewise.
  double log_weight(double k) const {
    if (k == 0 || k == n_) {
      const double rest = k == 0 ? nq_ : np_, other = k == 0 ? np_ : nq_;
      return (-(other + bd0(n_, rest)) - stirling_error(n_)) + kHalfLog2Pi;
    }
    const double j = n_ - k;
    return ((-(stirling_error(k) + stirling_error(j)) - (bd0(k, np_) + bd0(j, nq_))) -
            0.5 * log_of((k * j) / n_));
  }

  double n_, np_, nq_, b_, a_, c_, alpha_, v_r_, mode_;
};

}  // namespace

double log_of(double x) {
  if (x == 0) return -INFINITY;
  if (!(x > 0)) return NAN;
  if (isinf(x)) return x;
  int e;
  double f = split(x, &e);
  if (f < kSqrtHalf) {
    f = f + f;
    e = e - 1;
  }
  // log f = 2 atanh(s) = 2s (1 + z/3 + z^2/5 + ...), s = (f - 1)/(f + 1),
  // |s| < 0.172, to z^10/21, whose next term is below 2^-60.
  const double s = (f - 1) / (f + 1);
  const double z = s * s;
  double tail = kLogSeries[9];
  for (int j = 8; j >= 0; --j) tail = kLogSeries[j] + z * tail;
  tail = z * tail;
  const double two_s = s + s;
  const double de = static_cast<double>(e);
  return de * kLn2Hi + (de * kLn2Lo + (two_s + two_s * tail));
}

double exp_of(double x) {
  // x = k log 2 + r, |r| <= log(2)/2 (Cody and Waite's two-part log 2),
  // and e^r by its Taylor series to r^13/13!, whose next term is below
  // 2^-57 of e^r.
  const double k = floor(x * kInvLn2 + 0.5);
  const double r = (x - k * kLn2Hi) - k * kLn2Lo;
  double series = kExpSeries[11];
  for (int j = 10; j >= 0; --j) series = kExpSeries[j] + r * series;
  series = 1 + r * (1 + r * series);
  return ldexp(series, static_cast<int>(k));
}

double log1p_of_minus(double p) {
  // q = 1 - p is rounded; 1 - q is exact for q in [1/2, 1], so (1 - q) - p
  // is the rounding, and log(1 - p) = log q + ((1 - q) - p)/q to within
  // the square of it.
  const double q = 1 - p;
  return log_of(q) + ((1 - q) - p) / q;
}

int64_t binomial(Stream &stream, int64_t n, double p) {
  if (n <= 0 || !(p > 0)) return 0;
  if (p >= 1) return n;
  if (p > 0.5) return n - binomial(stream, n, 1 - p);
  if (static_cast<double>(n) * p < 10) return by_inversion(stream, n, p);
  return Btrs(n, p).draw(stream);
}

void multinomial(Stream &stream, int64_t n, const int64_t *w, size_t cells, int64_t *x) {
  int64_t left = n, rest = 0;
  for (size_t c = 0; c < cells; ++c) rest += w[c];
  for (size_t c = 0; c < cells; ++c) {
    x[c] = left == 0
               ? 0
               : binomial(stream, left, static_cast<double>(w[c]) / static_cast<double>(rest));
    left -= x[c];
    rest -= w[c];
  }
}

}  // namespace analysis
}  // namespace tavisk
