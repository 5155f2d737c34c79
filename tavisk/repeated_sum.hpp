// repeated_sum.hpp -- the running sum s = s + v repeated m times, in about
// one step per binade instead of m steps.
//
// Internal to the library: the estimator's variance needs the row-order sum
// of an array whose trailing rows all hold one value, and keeps that run as
// one value.  repeated_sum gives the bits that the m literal additions give,
// in whatever floating-point environment the caller runs (any of the four
// IEEE rounding modes, with or without flush-to-zero and
// denormals-are-zero).  It never reads or changes that environment.
//
// Why it is exact.  Inside one binade of fixed sign, [2^e, 2^(e+1)) with ulp
// u = 2^(e-52), every double is a multiple of u.  If x is such a double and
// the exact sum x + v lies strictly inside the binade, the result is x + v
// rounded to the grid of multiples of u.  The rounding only depends on
// v mod u (the same for every x of the binade), on the rounding mode and
// sign (fixed), and, for a tie in round-to-nearest, on the parity of x/u.
// A tie step always gives an even x/u, and from an even x the step is an
// even multiple of u, so the parity stays even.  Hence, once two consecutive
// literal steps inside the binade have moved the significand by the same
// integer n, every later step moves it by n again, as long as its exact sum
// stays inside the binade.  |v - n*u| < u (the measured step is v rounded to
// the grid), so that holds while each new value keeps a margin of one ulp
// from both edges: its significand stays in [2^52 + 1, 2^53 - 1].
//
// The jump itself is done on the integer significand, not in floating
// point, so it is exact whatever the environment.  The only floating-point
// operations are the literal additions, which are the loop's own.  They are
// taken one by one wherever the argument above does not hold: across binade
// edges, in the subnormal range (where flush-to-zero and denormals-are-zero
// change results and inputs), at overflow, and with infinities or NaNs.  A
// jump never forms a subnormal, and every value it lands on is the rounding
// of an exact sum above 2^-1022, which flush-to-zero leaves alone.
//
// Cost: two literal steps and a jump per binade crossed, so a sum that grows
// from 0 by 0.1 for 2^31 - 1 steps takes a few dozen additions.  A sum that
// stays in the subnormal range (|v| below 2^-1022) is added step by step.

#ifndef TAVISK_REPEATED_SUM_HPP
#define TAVISK_REPEATED_SUM_HPP

#include <stdint.h>
#include <string.h>

namespace tavisk {
namespace detail {

// The value of s after m sequential additions s = s + v, one by one.  The
// obviously correct reference; the library itself uses repeated_sum.
inline double repeated_sum_by_loop(double s, double v, int64_t m) {
  for (int64_t i = 0; i < m; ++i) s = s + v;
  return s;
}

inline uint64_t bits_of_double(double x) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  return bits;
}

inline double double_of_bits(uint64_t bits) {
  double x;
  memcpy(&x, &bits, sizeof x);
  return x;
}

const int64_t kSignificandLowest = int64_t(1) << 52;         // 2^e: the binade's lower edge
const int64_t kSignificandHighest = (int64_t(1) << 53) - 1;  // the largest double of the binade
const uint64_t kFractionMask = (uint64_t(1) << 52) - 1;

// A finite, normal double split into its binade (sign and biased exponent,
// the top 12 bits) and its significand as an integer in [2^52, 2^53).
struct BinadePoint {
  uint64_t binade;
  int64_t significand;
};

inline bool split_normal(double x, BinadePoint *point) {
  const uint64_t bits = bits_of_double(x);
  const uint64_t exponent = (bits >> 52) & 0x7FF;
  if (exponent == 0 || exponent == 0x7FF) return false;  // zero, subnormal, infinity, NaN
  point->binade = bits >> 52;
  point->significand = int64_t((bits & kFractionMask) | (uint64_t(1) << 52));
  return true;
}

inline double join_normal(uint64_t binade, int64_t significand) {
  return double_of_bits((binade << 52) | (uint64_t(significand) & kFractionMask));
}

// A step that ends the work: the bits did not change, so every later step
// gives them again; or the sum became NaN, which every later step keeps (NaN
// payloads are not part of the library's results).
inline bool sum_is_settled(double before, double after) {
  const uint64_t bits = bits_of_double(after);
  const bool is_nan = (bits & 0x7FFFFFFFFFFFFFFFu) > 0x7FF0000000000000u;
  return is_nan || bits == bits_of_double(before);
}

// before, middle and after are three consecutive values of the sum.  If
// they lie in one binade, middle and after strictly above its lower edge,
// and both steps moved the significand by the same n, take up to
// `remaining` further steps of n at once, stopping while the significand
// keeps one ulp from either edge.  Returns the number of steps taken and
// updates *after to the value they reach.
inline int64_t jump_within_binade(double before, double middle, double *after,
                                  int64_t remaining) {
  BinadePoint a, b, c;
  if (!split_normal(before, &a) || !split_normal(middle, &b) || !split_normal(*after, &c))
    return 0;
  if (a.binade != b.binade || b.binade != c.binade) return 0;
  // A value on the lower edge may be the rounding of an exact sum below it,
  // where the grid is finer: such a step does not measure the binade's step.
  if (b.significand == kSignificandLowest || c.significand == kSignificandLowest) return 0;
  const int64_t step = b.significand - a.significand;
  if (c.significand - b.significand != step) return 0;

  // step is nonzero: a step that keeps the bits has already ended the work.
  const int64_t room = step > 0 ? kSignificandHighest - c.significand
                                : c.significand - (kSignificandLowest + 1);
  const int64_t step_size = step > 0 ? step : -step;
  // Integer division is exact: count * step_size <= room, so every jumped
  // value stays in [2^52 + 1, 2^53 - 1].
  int64_t count = room / step_size;
  if (count > remaining) count = remaining;
  if (count > 0) *after = join_normal(c.binade, c.significand + count * step);
  return count;
}

// The value of s after m sequential additions s = s + v (m <= 0: s
// unchanged), in whatever floating-point environment the caller runs.
inline double repeated_sum(double s, double v, int64_t m) {
  while (m > 0) {
    const double middle = s + v;
    --m;
    if (m == 0 || sum_is_settled(s, middle)) return middle;
    double after = middle + v;
    --m;
    if (m == 0 || sum_is_settled(middle, after)) return after;
    m -= jump_within_binade(s, middle, &after, m);
    s = after;
  }
  return s;
}

}  // namespace detail
}  // namespace tavisk

#endif
