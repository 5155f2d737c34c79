// SPDX-License-Identifier: MIT
// streams.hpp -- the core's random numbers: counter-based streams, and the
// binomial and multinomial draws made from them.
//
// Every draw of the core is a function of (seed, replicate, purpose) and
// of nothing else, so that a replicate drawn alone, in a chunk, on another
// thread or on another platform has the same bits.  The integers drawn
// depend on the IEEE basic operations and sqrt alone: the logarithms and
// exponentials that the binomial draw needs are written out below
// (draws.cpp) in fixed groupings, as the C libraries' last bits differ
// (glibc, musl, msvcrt).  tavisk_analysis.h, "The binomial draw", states
// every step; tests/conformance/draws_model.py restates it from that text.
#ifndef TAVISK_ANALYSIS_STREAMS_HPP
#define TAVISK_ANALYSIS_STREAMS_HPP

#include <math.h>  // internal.hpp needs NAN
#include <stddef.h>
#include <stdint.h>

#include "internal.hpp"

namespace tavisk {
namespace analysis {

// The 32-bit words of one stream, in order: the four words of the
// Philox4x32-10 blocks at the counters (b, purpose, replicate mod 2^32,
// replicate div 2^32), b = 0, 1, 2, ..., under the key (seed mod 2^32,
// seed div 2^32).
class Stream {
 public:
  Stream(uint64_t seed, uint64_t replicate, uint32_t purpose) {
    key_[0] = static_cast<uint32_t>(seed);
    key_[1] = static_cast<uint32_t>(seed >> 32);
    ctr_[0] = 0;
    ctr_[1] = purpose;
    ctr_[2] = static_cast<uint32_t>(replicate);
    ctr_[3] = static_cast<uint32_t>(replicate >> 32);
  }

  uint32_t next() {
    if (used_ == 4) {
      philox4x32_10(ctr_, key_, block_);
      ++ctr_[0];
      used_ = 0;
    }
    return block_[used_++];
  }

  // Uniform on {0, ..., n - 1}, n >= 1, without bias: Lemire's method,
  // which rejects the few products whose low word falls below 2^32 mod n.
  uint32_t below(uint32_t n) {
    uint64_t m = static_cast<uint64_t>(next()) * n;
    uint32_t low = static_cast<uint32_t>(m);
    if (low < n) {
      const uint32_t threshold = static_cast<uint32_t>(-n) % n;
      while (low < threshold) {
        m = static_cast<uint64_t>(next()) * n;
        low = static_cast<uint32_t>(m);
      }
    }
    return static_cast<uint32_t>(m >> 32);
  }

  // Uniform on (0, 1): ((h 2^32 + l) div 2^12 + 0.5) 2^-52 of two words
  // h and l, exactly; never 0 or 1, so that its logarithm is finite.
  double unit() {
    const uint64_t high = next(), low = next();
    const uint64_t bits = ((high << 32) | low) >> 12;
    return (static_cast<double>(bits) + 0.5) * 2.220446049250313e-16;  // 2^-52
  }

 private:
  uint32_t key_[2];
  uint32_t ctr_[4];
  uint32_t block_[4] = {0, 0, 0, 0};
  int used_ = 4;
};

// The largest number of trials of a binomial draw: 2^53, up to which every
// count is a double exactly.
const int64_t kMaxTrials = int64_t(1) << 53;

// Binomial(n, p), 0 <= n <= kMaxTrials, 0 <= p <= 1, by the steps of
// tavisk_analysis.h, "The binomial draw": inversion for means below 10,
// Hormann's BTRS otherwise, at O(1) expected cost for every n and p.
// n = 0, p = 0 and p = 1 draw no word from the stream.
int64_t binomial(Stream &stream, int64_t n, double p);

// Multinomial(n; w[0] / W, ..., w[cells - 1] / W), W the sum of the
// weights (each >= 0, W <= kMaxTrials, W > 0 when n > 0), into x, as
// conditional binomials over the cells in order: x[c] = Binomial(n -
// x[0] - ... - x[c-1], w[c] / (w[c] + ... + w[cells - 1])).  The counts
// add up to n exactly; once every trial is placed, no word is drawn.
void multinomial(Stream &stream, int64_t n, const int64_t *w, size_t cells, int64_t *x);

// The logarithm and exponential that the binomial draw uses, written out
// so that every platform gives the same bits (and within a few units in
// the last place of the true values, which the tests check).  log_of
// takes x > 0; exp_of takes x in [-708, 0]; log1p_of_minus takes p in
// [0, 0.5] and gives log(1 - p).
double log_of(double x);
double exp_of(double x);
double log1p_of_minus(double p);

}  // namespace analysis
}  // namespace tavisk

#endif
