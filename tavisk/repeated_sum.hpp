// SPDX-License-Identifier: MIT
// repeated_sum.hpp -- the running sum s = s + v repeated m times, in a few
// integer operations per binade instead of m additions.
//
// Internal to the library: the estimator's variance needs the row-order sum
// of an array whose trailing rows all hold one value, and keeps that run as
// one value.  repeated_sum gives the bits that the m literal additions give,
// in whatever floating-point environment the caller runs (any of the four
// IEEE rounding modes, with or without flush-to-zero and
// denormals-are-zero).  It never reads or changes that environment.
//
// Notation.  A binade of fixed sign is [2^e, 2^(e+1)) (or its negative),
// with ulp u = 2^(e-52); every double in it is a multiple of u, and its
// significand, the integer x/u, lies in [2^52, 2^53 - 1].
//
// The rounding of one addition.  If x is a double of the binade and the
// exact sum x + v lies inside the binade, the result is x + v rounded to the
// grid of multiples of u.  Which neighbour it goes to depends only on
// (x + v) mod u (which is v mod u, the same for every x of the binade), on
// the rounding mode and sign (fixed), and, for a tie in round-to-nearest,
// on the parity of the neighbours.  Two exact sums of one binade whose
// difference is a multiple of u, and neither of which is a grid point or a
// tie, therefore round by the same amount (lemma R).
//
// Two ways of using it, both exact whatever the environment, because the
// only floating-point operations are additions of v to doubles (the loop's
// own additions, and additions of v to chosen doubles of the same binade),
// and everything else is integer arithmetic on significands:
//
// 1. Whole steps (sum_in_whole_steps).  Say v has the sign of s, both are
//    normal, |v| is below an eighth of s's binade's ulp times 2^53 (so a
//    step is less than 2^50 ulps), and v is not a multiple of half the ulp
//    of s's binade.  Then no addition in any binade from s's upward is exact
//    or a tie, since v mod u is neither 0 nor u/2 for that u or any larger
//    one, and lemma R needs no parity:
//    - In a binade, one addition of v to the middle of the binade (the
//      double with significand 3 * 2^51) measures the step n: every step
//      whose exact sum stays in the binade moves the significand by n.  From
//      significand x, the steps whose results are at most 2^53 - 1 are
//      floor((2^53 - 1 - x) / n); their exact sums stay in the binade, since
//      v is within one ulp of n ulps.  So the sum jumps to the last of them
//      at once, or to its end when fewer steps remain.
//    - The step that leaves the binade, from significand x (the last one),
//      has an exact sum either still below 2^(e+1) (exactly when
//      floor(v/u) < 2^53 - x), which rounds by n as well and so lands on
//      2^(e+1) itself, or in the next binade, whose grid is 2u.  There, for
//      even x, x*u + v differs from the middle of the next binade plus v by
//      a multiple of 2u, so it rounds like the step measured there: the new
//      significand is x/2 plus the next binade's step.  For odd x it differs
//      by a multiple of 2u from the largest double of this binade plus v, so
//      one more addition, of v to that double, measures it:
//      (x - 1)/2 plus what that addition gave beyond (2^53 - 2)/2.
//    - A sum that enters a binade this way, where the step is n', starts at
//      most n' above its lower edge 2^52.  From an even x its significand is
//      at most (2^53 - 2)/2 + n'.  From an odd x it is (x - 1)/2 + 1 plus
//      the rounding of (v/u - 1)/2 to a whole number of the new ulps, at
//      most 2^52 plus that rounding, which is at most n', the rounding of
//      (v/u)/2, since rounding is monotone within a binade.  With
//      2^52 - 1 = full * n' + rest (0 <= rest < n'), its whole steps from
//      2^52 + d are full - ceil((d - rest)/n'), and that ceiling is 0 or 1:
//      one comparison.
//    The integer work per binade is a few operations, and the only division
//    (the full count) is made a binade ahead, so that the sum does not wait
//    for it.  The whole steps stay below the top binade, so that no
//    measuring addition can overflow (an overflow the loop would not have
//    raised could trap in a host that unmasks it).  Before the step into
//    the top binade, and for any sum these conditions exclude, the second
//    way takes over from wherever the first stopped.
//
// 2. Measured jumps (repeated_sum_by_measured_jumps).  The tie rule needs
//    parity: a tie step always gives an even x/u, and from an even x the
//    step is an even multiple of u, so the parity stays even.  Hence, once
//    two consecutive literal steps inside the binade have moved the
//    significand by the same integer n, every later step moves it by n
//    again, as long as its exact sum stays inside the binade.  |v - n*u| < u
//    (the measured step is v rounded to the grid), so that holds while each
//    new value keeps a margin of one ulp from both edges: its significand
//    stays in [2^52 + 1, 2^53 - 1].  The literal additions are taken one by
//    one wherever the argument does not hold: across binade edges, in the
//    subnormal range (where flush-to-zero and denormals-are-zero change
//    results and inputs), at overflow, and with infinities or NaNs.  A jump
//    never forms a subnormal, and every value it lands on is the rounding
//    of an exact sum above 2^-1022, which flush-to-zero leaves alone.
//
// A third way takes many sums at once in vector lanes, with the whole
// steps' argument carried out on the sums' values: see "many sums at once"
// below.
//
// Cost: whole steps take a few integer operations and two additions per
// binade crossed; measured jumps take four additions and two jumps per
// binade, so a sum that grows from 0 by 0.1 for 2^31 - 1 steps takes a few
// dozen additions either way.  A sum that stays in the subnormal range
// (|v| below 2^-1022) is added step by step.
//
// Portable C++11: 64-bit integers only (no 128-bit products), every shift
// below 64 bits, and no signed overflow, so 32-bit targets, where 64-bit
// division is a library call, give the same bits.

#ifndef TAVISK_REPEATED_SUM_HPP
#define TAVISK_REPEATED_SUM_HPP

#include <stdint.h>
#include <string.h>

// The wide sums (below) use AVX, chosen at run time, on x86-64 with GCC or
// Clang.  Not on Windows: GCC does not align the stack there for the
// 32-byte spills of AVX code.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define TAVISK_WIDE_SUMS 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define TAVISK_WIDE_SUMS 0
#endif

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

// ------------------------------------------------------------ measured jumps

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
inline int64_t jump_within_binade(double before, double middle, double *after, int64_t remaining) {
  BinadePoint a, b, c;
  if (!split_normal(before, &a) || !split_normal(middle, &b) || !split_normal(*after, &c)) return 0;
  if (a.binade != b.binade || b.binade != c.binade) return 0;
  // A value on the lower edge may be the rounding of an exact sum below it,
  // where the grid is finer: such a step does not measure the binade's step.
  if (b.significand == kSignificandLowest || c.significand == kSignificandLowest) return 0;
  const int64_t step = b.significand - a.significand;
  if (c.significand - b.significand != step) return 0;

  // step is nonzero: a step that keeps the bits has already ended the work.
  const int64_t room =
      step > 0 ? kSignificandHighest - c.significand : c.significand - (kSignificandLowest + 1);
  const int64_t step_size = step > 0 ? step : -step;
  // Integer division is exact: count * step_size <= room, so every jumped
  // value stays in [2^52 + 1, 2^53 - 1].
  int64_t count = room / step_size;
  if (count > remaining) count = remaining;
  if (count > 0) *after = join_normal(c.binade, c.significand + count * step);
  return count;
}

// The value of s after m sequential additions s = s + v (m <= 0: s
// unchanged), by literal steps and measured jumps; right for every s and v.
inline double repeated_sum_by_measured_jumps(double s, double v, int64_t m) {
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

// ------------------------------------------------------------ whole steps

// The significand units that v moves every double of a binade by, measured
// by one addition: middle_bits is the binade's double with significand
// 3 * 2^51 (its sign and exponent, and bit 51 of the fraction alone), and
// middle + v stays in the binade, the step being below 2^50.
inline int64_t step_in_binade(uint64_t middle_bits, double v) {
  return int64_t(bits_of_double(double_of_bits(middle_bits) + v) & kFractionMask) -
         (int64_t(1) << 51);
}

// What the step out of a binade adds to (x - 1)/2 from an odd significand
// x, in the next binade's units, measured by the addition of v to the
// largest double of the binade (`top_bits`): its significand in the next
// binade, 2^52 + fraction, less (2^53 - 2)/2.  Meaningful only when that
// sum lands in the next binade, which the caller checks.
inline int64_t odd_exit_in_binade(uint64_t top_bits, double v) {
  return int64_t(bits_of_double(double_of_bits(top_bits) + v) & kFractionMask) + 1;
}

// Sets s to its value after the m >= 1 additions s = s + v, taken as whole
// steps, and returns true; or returns false, leaving s alone, when the sum
// is out of the range of the whole steps (see the header comment).
inline bool sum_in_whole_steps(double &s, double v, int64_t m) {
  const uint64_t s_bits = bits_of_double(s), v_bits = bits_of_double(v);
  const int64_t s_exponent = int64_t((s_bits >> 52) & 0x7FF);
  const int64_t v_exponent = int64_t((v_bits >> 52) & 0x7FF);
  // The shift k from v's ulp to the ulp of s's binade.
  const int64_t shift = s_exponent - v_exponent;
  // s and v normal, of one sign, and a step below 2^50 ulps.  s is also
  // below the top binade (s_exponent in [1, 2045]; v's exponent is then
  // below 2047 too), so that no measuring addition below can overflow: the
  // measured binades are s's and those that the sum reaches, up to 2046,
  // where the sum hands over before the step that could overflow.
  if (uint64_t(s_exponent - 1) >= 0x7FD || v_exponent == 0 || ((s_bits ^ v_bits) >> 63) != 0 ||
      shift < 3)
    return false;
  // No exact or tied addition: v is not a multiple of half the ulp of s's
  // binade.  A 53-bit significand is never a multiple of 2^63, so the
  // shift is capped there.
  const uint64_t v_significand = (v_bits & kFractionMask) | (uint64_t(1) << 52);
  const int64_t half_ulp_shift = shift - 1 < 63 ? shift - 1 : 63;
  if ((v_significand & ((uint64_t(1) << half_ulp_shift) - 1)) == 0) return false;

  // The binade's sign and exponent, and its two measuring doubles; the next
  // binade's are one exponent up.
  const uint64_t kOneBinade = uint64_t(1) << 52;
  uint64_t binade_bits = s_bits & ~kFractionMask;
  uint64_t middle_bits = binade_bits | (uint64_t(1) << 51);
  uint64_t top_bits = binade_bits | kFractionMask;
  int64_t binades_below_top = 0x7FE - s_exponent;  // binades up to the top one
  // floor(v/u) for the binade's ulp u, halved with every binade.
  int64_t v_in_ulps = int64_t(v_significand >> (shift < 63 ? shift : 63));

  int64_t x = int64_t((s_bits & kFractionMask) | kOneBinade);
  int64_t step = step_in_binade(middle_bits, v);
  int64_t odd_exit = odd_exit_in_binade(top_bits, v);
  // The next binade is measured, and its full count formed, one binade
  // ahead, so that the sum does not wait for that division when it gets
  // there.
  int64_t next_step = step_in_binade(middle_bits + kOneBinade, v);
  int64_t next_full = next_step > 0 ? (kSignificandLowest - 1) / next_step : 0;
  // The whole steps left in the binade.  A step of 0 moves no sum of the
  // binade: the sum is final.
  const int64_t kEndless = INT64_MAX;
  int64_t whole = step > 0 ? (kSignificandHighest - x) / step : kEndless;
  for (;;) {
    if (m <= whole) {
      s = double_of_bits(binade_bits | (uint64_t(x + m * step) & kFractionMask));
      return true;
    }
    const int64_t last = x + whole * step;
    m -= whole + 1;                // the whole steps and the step out
    if (binades_below_top <= 1) {  // next comes the top binade, where the sum may overflow
      s = repeated_sum_by_measured_jumps(
          double_of_bits(binade_bits | (uint64_t(last) - kOneBinade)), v, m + 1);
      return true;
    }
    binade_bits += kOneBinade;
    middle_bits += kOneBinade;
    top_bits += kOneBinade;
    --binades_below_top;
    const int64_t after_step = step_in_binade(middle_bits + kOneBinade, v);
    const int64_t after_full = after_step > 0 ? (kSignificandLowest - 1) / after_step : 0;

    // The step out: its exact sum below 2^(e+1) rounds up to it; otherwise
    // from an even or an odd last significand, as the header comment says.
    if (v_in_ulps < (int64_t(1) << 53) - last) {
      x = kSignificandLowest;
    } else {
      // (A conditional move with GCC and Clang: the parity is as good as
      // random, and a branch on it would be mispredicted half the time.)
      x = (last >> 1) + ((last & 1) ? odd_exit : next_step);
    }
    step = next_step;
    odd_exit = odd_exit_in_binade(top_bits, v);
    v_in_ulps >>= 1;

    // The sum enters at 2^52 + d with 0 <= d <= step, so its whole steps
    // are full less (d > rest), with 2^52 - 1 = full * step + rest.
    const int64_t rest = (kSignificandLowest - 1) - next_full * step;
    whole = step > 0 ? next_full - int64_t(x - kSignificandLowest > rest) : kEndless;
    next_step = after_step;
    next_full = after_full;
  }
}

// A sum that starts at zero, or below 8|v| with v's sign, enters the range
// of the whole steps after at most eight literal additions.
inline bool grows_into_whole_steps(double s, double v) {
  const uint64_t s_bits = bits_of_double(s), v_bits = bits_of_double(v);
  const int64_t v_exponent = int64_t((v_bits >> 52) & 0x7FF);
  if (v_exponent == 0 || v_exponent == 0x7FF) return false;
  if ((s_bits & 0x7FFFFFFFFFFFFFFFu) == 0) return true;
  const int64_t s_exponent = int64_t((s_bits >> 52) & 0x7FF);
  return ((s_bits ^ v_bits) >> 63) == 0 && s_exponent - v_exponent < 3;
}

// The value of s after m sequential additions s = s + v (m <= 0: s
// unchanged), in whatever floating-point environment the caller runs.
inline double repeated_sum(double s, double v, int64_t m) {
  if (m <= 0) return s;
  if (sum_in_whole_steps(s, v, m)) return s;
  for (int i = 0; i < 8 && m > 0 && grows_into_whole_steps(s, v); ++i) {
    s = s + v;
    --m;
  }
  if (m > 0 && sum_in_whole_steps(s, v, m)) return s;
  return repeated_sum_by_measured_jumps(s, v, m);
}

// ------------------------------------------------------------ many sums at once
//
// The estimator needs four sums per grid row, independent of each other.
// Taken one after another, each waits on its own chain of steps: the count
// of a binade, the step out of it, the next binade's count.  With AVX, 16
// of them go together instead, four to a register in four registers,
// binade by binade in lockstep, and the chains overlap.
//
// The lanes compute on the sums' values themselves rather than on integer
// significands, with operations that are all exact but three: the
// measuring additions and the steps out, which are the literal additions
// of v (so they round as the loop's own do, whatever the environment), and
// one division per binade, whose quotient is corrected to its floor.  They
// take the sums that sum_in_whole_steps takes, within these bounds:
//   - s and v normal and of one sign, 3 <= k <= 49 for the shift k from v's
//     ulp to the ulp of s's binade, v not a multiple of half that ulp
//     (no exact or tied addition, as for the whole steps), and m < 2^49;
//   - s's exponent field at least 54, so that its binade's ulp, and every
//     difference of two values the lanes form, is normal or zero:
//     flush-to-zero and denormals-are-zero change none of them;
//   - v's exponent field at most 0x790.  Each addition adds at most |v|
//     plus an ulp, so after m of them |s| + m|v| has grown by a factor
//     below (1 + 2^-52)^m < 5/4; with |s| < 2^(e + 50) and m|v| <
//     2^(e + 50), e being v's exponent, the sum ends below 2^(e + 52), in a
//     binade where v is at least two ulps, so that each of its steps, and
//     those of the binade after it, is at least one ulp.  A sum has then
//     crossed at most 49 binades, and the lanes of a sum that has ended go
//     on doubling their binade's bounds for at most 49 more rounds (their
//     values are kept): below 2^(e + 101), far from overflow.
// In a binade of ulp u, with lower edge E, middle M and largest double T
// (all of the sum's sign), the step is t = (M + v) - M, exact, n*u with the
// measured n of the whole steps.  The whole steps from s are floor(|T - s|
// / |t|): |T - s| is exact (two doubles of one binade), and so is every
// product of a whole count and t and every sum with s that stays in the
// binade.  The quotient is the division's result rounded down, which is
// the floor or one above it, and one comparison of the remainder (exact)
// corrects it.  The step out of a binade is last + v, the loop's own
// addition, and lands in the next binade at most one step above its edge
// (sum_in_whole_steps shows both), where its whole steps are full less
// (d > rest), with |T' - E'| = full * |t'| + rest and d = |s - E'|.  The
// edge, middle and largest double of the next binade are twice those of
// this one.  A lane whose sum has ended keeps its value; its bounds go on
// growing, and the division of its next binade is by at least 2^-55 times
// the numerator, so that it cannot divide by zero or overflow.

// Whether (s, v, m), m >= 1, is in the lanes' range.
inline bool in_lane_range(double s, double v, int64_t m) {
  const uint64_t s_bits = bits_of_double(s), v_bits = bits_of_double(v);
  const int64_t s_exponent = int64_t((s_bits >> 52) & 0x7FF);
  const int64_t v_exponent = int64_t((v_bits >> 52) & 0x7FF);
  const int64_t shift = s_exponent - v_exponent;
  if (m <= 0 || (m >> 49) != 0 || uint64_t(shift - 3) > 46 || uint64_t(v_exponent - 1) >= 0x790 ||
      s_exponent < 54 || ((s_bits ^ v_bits) >> 63) != 0)
    return false;
  const uint64_t v_significand = (v_bits & kFractionMask) | (uint64_t(1) << 52);
  return (v_significand & ((uint64_t(1) << (shift - 1)) - 1)) != 0;
}

#if TAVISK_WIDE_SUMS
// Whether the processor and the system give AVX: asked afresh at every
// call that may use it (the library keeps nothing between calls).
inline bool wide_sums_available() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
  if ((c & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 6u) == 6u;  // the system saves the XMM and YMM registers
}

// Four sums in one set of registers.
struct SumLanes {
  __m256d s, v, count, step, whole, edge, middle, top, next_step, next_full, next_rest, result,
      ended;
};

// b where mask is set, a elsewhere; bitwise, which compilers keep as such.
__attribute__((target("avx"))) inline __m256d lanes_pick(__m256d a, __m256d b, __m256d mask) {
  return _mm256_or_pd(_mm256_and_pd(mask, b), _mm256_andnot_pd(mask, a));
}

__attribute__((target("avx"))) inline __m256d lanes_magnitude(__m256d x) {
  return _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
}

// q = floor(a / b) and r = a - q * b, for a and b as above.
__attribute__((target("avx"))) inline void lanes_floor_divide(__m256d a, __m256d b, __m256d &q,
                                                              __m256d &r) {
  const __m256d one = _mm256_set1_pd(1.0);
  q = _mm256_round_pd(_mm256_div_pd(a, b), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  r = _mm256_sub_pd(a, _mm256_mul_pd(q, b));
  const __m256d above = _mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LT_OQ);
  q = _mm256_sub_pd(q, _mm256_and_pd(above, one));
  r = _mm256_add_pd(r, _mm256_and_pd(above, b));
}

// The next binade's step and whole steps from its edge.
__attribute__((target("avx"))) inline void lanes_measure_next(SumLanes &l) {
  l.next_step = _mm256_sub_pd(_mm256_add_pd(l.middle, l.v), l.middle);
  const __m256d span = lanes_magnitude(_mm256_sub_pd(l.top, l.edge));
  const __m256d least = _mm256_mul_pd(span, _mm256_set1_pd(1.0 / 36028797018963968.0));
  const __m256d divisor = _mm256_max_pd(lanes_magnitude(l.next_step), least);
  lanes_floor_divide(span, divisor, l.next_full, l.next_rest);
}

__attribute__((target("avx"))) inline void lanes_start(SumLanes &l, const double *s,
                                                       const double *v, const int64_t *m) {
  const __m256d fraction = _mm256_castsi256_pd(_mm256_set1_epi64x(int64_t(kFractionMask)));
  const __m256d middle_bit = _mm256_castsi256_pd(_mm256_set1_epi64x(int64_t(1) << 51));
  l.s = _mm256_setr_pd(s[0], s[1], s[2], s[3]);
  l.v = _mm256_setr_pd(v[0], v[1], v[2], v[3]);
  l.count = _mm256_setr_pd(static_cast<double>(m[0]), static_cast<double>(m[1]),
                           static_cast<double>(m[2]), static_cast<double>(m[3]));
  l.edge = _mm256_andnot_pd(fraction, l.s);
  l.middle = _mm256_or_pd(l.edge, middle_bit);
  l.top = _mm256_or_pd(l.edge, fraction);
  l.step = _mm256_sub_pd(_mm256_add_pd(l.middle, l.v), l.middle);
  __m256d unused;
  lanes_floor_divide(lanes_magnitude(_mm256_sub_pd(l.top, l.s)), lanes_magnitude(l.step), l.whole,
                     unused);
  l.edge = _mm256_add_pd(l.edge, l.edge);
  l.middle = _mm256_add_pd(l.middle, l.middle);
  l.top = _mm256_add_pd(l.top, l.top);
  lanes_measure_next(l);
  l.result = _mm256_setzero_pd();
  l.ended = _mm256_setzero_pd();
}

// Takes the result of every lane whose sum ends in its binade; returns the
// mask of the lanes that have ended.
__attribute__((target("avx"))) inline int lanes_take_ends(SumLanes &l) {
  const __m256d ends = _mm256_andnot_pd(l.ended, _mm256_cmp_pd(l.count, l.whole, _CMP_LE_OQ));
  l.result = lanes_pick(l.result, _mm256_add_pd(l.s, _mm256_mul_pd(l.count, l.step)), ends);
  l.ended = _mm256_or_pd(l.ended, ends);
  return _mm256_movemask_pd(l.ended);
}

// Every lane still going crosses into its next binade.
__attribute__((target("avx"))) inline void lanes_cross(SumLanes &l) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d last = _mm256_add_pd(l.s, _mm256_mul_pd(l.whole, l.step));
  const __m256d count = _mm256_sub_pd(l.count, _mm256_add_pd(l.whole, one));
  const __m256d out = _mm256_add_pd(last, l.v);
  const __m256d past_rest =
      _mm256_cmp_pd(lanes_magnitude(_mm256_sub_pd(out, l.edge)), l.next_rest, _CMP_GT_OQ);
  const __m256d whole = _mm256_sub_pd(l.next_full, _mm256_and_pd(past_rest, one));
  l.s = lanes_pick(out, l.s, l.ended);
  l.count = lanes_pick(count, l.count, l.ended);
  l.whole = lanes_pick(whole, l.whole, l.ended);
  l.step = lanes_pick(l.next_step, l.step, l.ended);
  // The bounds move on in every lane, so that the next binade's division
  // never waits on the lanes' ends.
  l.edge = _mm256_add_pd(l.edge, l.edge);
  l.middle = _mm256_add_pd(l.middle, l.middle);
  l.top = _mm256_add_pd(l.top, l.top);
  lanes_measure_next(l);
}

const int kWideSums = 16;

// result[i] = the sum of s[i] and m[i] additions of v[i], for 16 sums in
// the lanes' range.
__attribute__((target("avx"))) inline void sixteen_sums(const double *s, const double *v,
                                                        const int64_t *m, double *result) {
  SumLanes lanes[4];
  for (int k = 0; k < 4; ++k) lanes_start(lanes[k], s + 4 * k, v + 4 * k, m + 4 * k);
  for (;;) {
    int ended = 0xF;
    for (int k = 0; k < 4; ++k) ended &= lanes_take_ends(lanes[k]);
    if (ended == 0xF) break;
    for (int k = 0; k < 4; ++k) lanes_cross(lanes[k]);
  }
  for (int k = 0; k < 4; ++k) _mm256_storeu_pd(result + 4 * k, lanes[k].result);
}

// The same with AVX-512, eight sums to a register, 32 at a time.
struct SumLanes8 {
  __m512d s, v, count, step, whole, edge, middle, top, next_step, next_full, next_rest, result;
  __mmask8 ended;
};

__attribute__((target("avx512f"))) inline __m512d lanes8_magnitude(__m512d x) {
  return _mm512_castsi512_pd(
      _mm512_and_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF)));
}

__attribute__((target("avx512f"))) inline void lanes8_floor_divide(__m512d a, __m512d b, __m512d &q,
                                                                   __m512d &r) {
  // (The masked forms, with every lane set, name their pass-through operand:
  // GCC 12 warns of the undefined one of the plain forms.)
  const __m512d quotient = _mm512_div_pd(a, b);
  q = _mm512_mask_roundscale_pd(quotient, 0xFF, quotient,
                                _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  r = _mm512_sub_pd(a, _mm512_mul_pd(q, b));
  const __mmask8 above = _mm512_cmp_pd_mask(r, _mm512_setzero_pd(), _CMP_LT_OQ);
  q = _mm512_mask_sub_pd(q, above, q, _mm512_set1_pd(1.0));
  r = _mm512_mask_add_pd(r, above, r, b);
}

__attribute__((target("avx512f"))) inline void lanes8_measure_next(SumLanes8 &l) {
  l.next_step = _mm512_sub_pd(_mm512_add_pd(l.middle, l.v), l.middle);
  const __m512d span = lanes8_magnitude(_mm512_sub_pd(l.top, l.edge));
  const __m512d least = _mm512_mul_pd(span, _mm512_set1_pd(1.0 / 36028797018963968.0));
  const __m512d step = lanes8_magnitude(l.next_step);
  const __m512d divisor = _mm512_mask_max_pd(step, 0xFF, step, least);
  lanes8_floor_divide(span, divisor, l.next_full, l.next_rest);
}

__attribute__((target("avx512f"))) inline void lanes8_start(SumLanes8 &l, const double *s,
                                                            const double *v, const int64_t *m) {
  const __m512i fraction = _mm512_set1_epi64(int64_t(kFractionMask));
  l.s = _mm512_loadu_pd(s);
  l.v = _mm512_loadu_pd(v);
  l.count = _mm512_setr_pd(static_cast<double>(m[0]), static_cast<double>(m[1]),
                           static_cast<double>(m[2]), static_cast<double>(m[3]),
                           static_cast<double>(m[4]), static_cast<double>(m[5]),
                           static_cast<double>(m[6]), static_cast<double>(m[7]));
  const __m512i s_bits = _mm512_castpd_si512(l.s);
  l.edge =
      _mm512_castsi512_pd(_mm512_and_epi64(s_bits, _mm512_set1_epi64(int64_t(~kFractionMask))));
  l.middle = _mm512_castsi512_pd(
      _mm512_or_epi64(_mm512_castpd_si512(l.edge), _mm512_set1_epi64(int64_t(1) << 51)));
  l.top = _mm512_castsi512_pd(_mm512_or_epi64(_mm512_castpd_si512(l.edge), fraction));
  l.step = _mm512_sub_pd(_mm512_add_pd(l.middle, l.v), l.middle);
  __m512d unused;
  lanes8_floor_divide(lanes8_magnitude(_mm512_sub_pd(l.top, l.s)), lanes8_magnitude(l.step),
                      l.whole, unused);
  l.edge = _mm512_add_pd(l.edge, l.edge);
  l.middle = _mm512_add_pd(l.middle, l.middle);
  l.top = _mm512_add_pd(l.top, l.top);
  lanes8_measure_next(l);
  l.result = _mm512_setzero_pd();
  l.ended = 0;
}

__attribute__((target("avx512f"))) inline int lanes8_take_ends(SumLanes8 &l) {
  const __mmask8 ends =
      _mm512_mask_cmp_pd_mask(static_cast<__mmask8>(~l.ended), l.count, l.whole, _CMP_LE_OQ);
  l.result = _mm512_mask_add_pd(l.result, ends, l.s, _mm512_mul_pd(l.count, l.step));
  l.ended = static_cast<__mmask8>(l.ended | ends);
  return l.ended;
}

__attribute__((target("avx512f"))) inline void lanes8_cross(SumLanes8 &l) {
  const __m512d one = _mm512_set1_pd(1.0);
  const __mmask8 going = static_cast<__mmask8>(~l.ended);
  const __m512d last = _mm512_add_pd(l.s, _mm512_mul_pd(l.whole, l.step));
  const __m512d out = _mm512_add_pd(last, l.v);
  const __mmask8 past_rest =
      _mm512_cmp_pd_mask(lanes8_magnitude(_mm512_sub_pd(out, l.edge)), l.next_rest, _CMP_GT_OQ);
  const __m512d whole = _mm512_mask_sub_pd(l.next_full, past_rest, l.next_full, one);
  l.count = _mm512_mask_sub_pd(l.count, going, l.count, _mm512_add_pd(l.whole, one));
  l.s = _mm512_mask_mov_pd(l.s, going, out);
  l.whole = _mm512_mask_mov_pd(l.whole, going, whole);
  l.step = _mm512_mask_mov_pd(l.step, going, l.next_step);
  l.edge = _mm512_add_pd(l.edge, l.edge);
  l.middle = _mm512_add_pd(l.middle, l.middle);
  l.top = _mm512_add_pd(l.top, l.top);
  lanes8_measure_next(l);
}

const int kWidestSums = 32;

__attribute__((target("avx512f"))) inline void thirty_two_sums(const double *s, const double *v,
                                                               const int64_t *m, double *result) {
  SumLanes8 lanes[4];
  for (int k = 0; k < 4; ++k) lanes8_start(lanes[k], s + 8 * k, v + 8 * k, m + 8 * k);
  for (;;) {
    int ended = 0xFF;
    for (int k = 0; k < 4; ++k) ended &= lanes8_take_ends(lanes[k]);
    if (ended == 0xFF) break;
    for (int k = 0; k < 4; ++k) lanes8_cross(lanes[k]);
  }
  for (int k = 0; k < 4; ++k) _mm512_storeu_pd(result + 8 * k, lanes[k].result);
}

// The same for 32 sums as they lie, whatever they are: returns the mask of
// the sums out of the lanes' range (in_lane_range, tested in the lanes),
// whose results are not written; the lanes take a stand-in sum there.
__attribute__((target("avx512f"))) inline uint32_t thirty_two_sums_in_range(const double *s,
                                                                            const double *v,
                                                                            const int64_t *m,
                                                                            double *result) {
  double s_in[kWidestSums], v_in[kWidestSums];
  int64_t m_in[kWidestSums];
  uint32_t outside = 0;
  for (int k = 0; k < 4; ++k) {
    const __m512i s_bits = _mm512_loadu_si512(s + 8 * k);
    const __m512i v_bits = _mm512_loadu_si512(v + 8 * k);
    const __m512i count = _mm512_loadu_si512(m + 8 * k);
    const __m512i exponent_mask = _mm512_set1_epi64(0x7FF);
    // (Masked forms with every lane set, as in lanes8_floor_divide.)
    const __m512i s_exponent =
        _mm512_and_epi64(_mm512_mask_srli_epi64(s_bits, 0xFF, s_bits, 52), exponent_mask);
    const __m512i v_exponent =
        _mm512_and_epi64(_mm512_mask_srli_epi64(v_bits, 0xFF, v_bits, 52), exponent_mask);
    const __m512i shift = _mm512_sub_epi64(s_exponent, v_exponent);
    const __m512i one = _mm512_set1_epi64(1);
    const __m512i significand =
        _mm512_or_epi64(_mm512_and_epi64(v_bits, _mm512_set1_epi64(int64_t(kFractionMask))),
                        _mm512_set1_epi64(int64_t(1) << 52));
    const __m512i below_half_ulp =
        _mm512_sub_epi64(_mm512_mask_sllv_epi64(one, 0xFF, one, _mm512_sub_epi64(shift, one)), one);
    __mmask8 in = _mm512_cmpgt_epi64_mask(count, _mm512_setzero_si512());
    in &= _mm512_cmplt_epi64_mask(count, _mm512_set1_epi64(int64_t(1) << 49));
    in &= _mm512_cmpge_epi64_mask(shift, _mm512_set1_epi64(3));
    in &= _mm512_cmple_epi64_mask(shift, _mm512_set1_epi64(49));
    in &= _mm512_cmpge_epi64_mask(v_exponent, one);
    in &= _mm512_cmple_epi64_mask(v_exponent, _mm512_set1_epi64(0x790));
    in &= _mm512_cmpge_epi64_mask(s_exponent, _mm512_set1_epi64(54));
    in &= _mm512_cmpge_epi64_mask(_mm512_xor_epi64(s_bits, v_bits), _mm512_setzero_si512());
    in &= _mm512_test_epi64_mask(significand, below_half_ulp);
    // Out of range: the stand-in 1 + 0.001, once, which is in range.
    const __m512i stand_in_s = _mm512_castpd_si512(_mm512_set1_pd(1.0));
    const __m512i stand_in_v = _mm512_castpd_si512(_mm512_set1_pd(0.001));
    _mm512_storeu_si512(s_in + 8 * k, _mm512_mask_mov_epi64(stand_in_s, in, s_bits));
    _mm512_storeu_si512(v_in + 8 * k, _mm512_mask_mov_epi64(stand_in_v, in, v_bits));
    _mm512_storeu_si512(m_in + 8 * k, _mm512_mask_mov_epi64(one, in, count));
    outside |= uint32_t(static_cast<uint8_t>(~in)) << (8 * k);
  }
  double sums[kWidestSums];
  thirty_two_sums(s_in, v_in, m_in, sums);
  for (int i = 0; i < kWidestSums; ++i)
    if (!(outside >> i & 1)) result[i] = sums[i];
  return outside;
}

// Whether the processor and the system give AVX-512 (its foundation).
inline bool widest_sums_available() {
  if (!wide_sums_available()) return false;
  unsigned a, b, c, d;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & (1u << 16))) return false;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 0xE6u) == 0xE6u;  // and the mask and upper ZMM registers
}
#else
inline bool wide_sums_available() { return false; }
inline bool widest_sums_available() { return false; }
const int kWideSums = 16;
const int kWidestSums = 32;
inline void sixteen_sums(const double *s, const double *v, const int64_t *m, double *result) {
  for (int i = 0; i < kWideSums; ++i) result[i] = repeated_sum(s[i], v[i], m[i]);
}
inline void thirty_two_sums(const double *s, const double *v, const int64_t *m, double *result) {
  for (int i = 0; i < kWidestSums; ++i) result[i] = repeated_sum(s[i], v[i], m[i]);
}
inline uint32_t thirty_two_sums_in_range(const double *s, const double *v, const int64_t *m,
                                         double *result) {
  thirty_two_sums(s, v, m, result);
  return 0;
}
#endif

// How many sums the lanes take at once on this processor: 32 with AVX-512,
// 16 with AVX, else 1 (each sum by itself).
inline int sums_at_once() {
  return widest_sums_available() ? kWidestSums : wide_sums_available() ? kWideSums : 1;
}

// Whether a sum out of the lanes' range may enter it after a few literal
// additions: v normal and within the lanes' bounds, and s zero or below
// 2^6 |v|.  Such a sum grows into the range when it starts at zero or
// below 8|v| (its shift from v grows), crosses zero when s has the other
// sign, and rises a binade every 2^k steps (k <= 5) when v is a multiple
// of half the ulp of s's binade, which ends that once the ulp is larger.
// Sums of an accumulator's rows take these forms in the first rows of a
// grid, before many rows have left the walks, where their counts, and so
// their binades, are many.
inline bool may_enter_lanes(double s, double v) {
  const uint64_t s_bits = bits_of_double(s), v_bits = bits_of_double(v);
  const int64_t v_exponent = int64_t((v_bits >> 52) & 0x7FF);
  if (v_exponent < 54 || v_exponent > 0x790) return false;
  if ((s_bits & 0x7FFFFFFFFFFFFFFFu) == 0) return true;
  return int64_t((s_bits >> 52) & 0x7FF) - v_exponent <= 5;
}

// The literal additions that a sum may take to enter the lanes' range:
// enough to cross zero from below 2^6 |v| and then grow past 8|v|.
const int kLiteralStepsToLanes = 80;

// result[i] = repeated_sum(start[i], step[i], count[i]) for i in [0, n),
// the sums in the lanes' range `lanes` at a time (sums_at_once()), the
// others one by one.  A sum out of the range that may enter it
// (may_enter_lanes) first takes literal additions until it does, at most
// kLiteralStepsToLanes, and joins the lanes with the rest of its count.
inline void repeated_sums(const double *start, const double *step, const int64_t *count,
                          double *result, int64_t n, int lanes) {
  if (lanes <= 1) {
    for (int64_t j = 0; j < n; ++j) result[j] = repeated_sum(start[j], step[j], count[j]);
    return;
  }
  const int group = lanes == kWidestSums ? kWidestSums : kWideSums;
  const auto run_lanes = [group](const double *s, const double *v, const int64_t *m, double *sums) {
    if (group == kWidestSums)
      thirty_two_sums(s, v, m, sums);
    else
      sixteen_sums(s, v, m, sums);
  };
  int64_t at[kWidestSums];
  double s[kWidestSums], v[kWidestSums];
  int64_t m[kWidestSums];
  int gathered = 0;
  // Sum k, as the lanes or repeated_sum give it.
  const auto one = [&](int64_t k) {
    double sum = start[k];
    int64_t left = count[k];
    const double x = step[k];
    if (!in_lane_range(sum, x, left) && may_enter_lanes(sum, x)) {
      for (int literal = 0;
           literal < kLiteralStepsToLanes && left > 0 && !in_lane_range(sum, x, left); ++literal) {
        sum = sum + x;
        --left;
      }
    }
    if (!in_lane_range(sum, x, left)) {
      result[k] = repeated_sum(sum, x, left);
      return;
    }
    s[gathered] = sum;
    v[gathered] = x;
    m[gathered] = left;
    at[gathered++] = k;
    if (gathered == group) {
      double sums[kWidestSums];
      run_lanes(s, v, m, sums);
      for (int g = 0; g < group; ++g) result[at[g]] = sums[g];
      gathered = 0;
    }
  };
  int64_t j = 0;
  if (lanes == kWidestSums) {
    // AVX-512 tests the range in the lanes: the sums out of it, which
    // are few, go one by one.
    for (; j + group <= n; j += group) {
      uint32_t outside = thirty_two_sums_in_range(start + j, step + j, count + j, result + j);
      while (outside != 0) {
        int i = 0;
        while (!(outside >> i & 1)) ++i;
        outside &= outside - 1;
        one(j + i);
      }
    }
  } else {
    // Runs of `group` sums that are all in range go to the lanes as they
    // lie; the others are gathered.
    for (; j + group <= n; j += group) {
      bool all = true;
      for (int i = 0; i < group; ++i) all &= in_lane_range(start[j + i], step[j + i], count[j + i]);
      if (all) {
        run_lanes(start + j, step + j, count + j, result + j);
        continue;
      }
      for (int i = 0; i < group; ++i) one(j + i);
    }
  }
  for (; j < n; ++j) one(j);
  if (gathered == 0) return;
  // The last few take the lanes too, the free lanes repeating the first sum.
  for (int i = gathered; i < group; ++i) {
    s[i] = s[0];
    v[i] = v[0];
    m[i] = m[0];
  }
  double sums[kWidestSums];
  run_lanes(s, v, m, sums);
  for (int i = 0; i < gathered; ++i) result[at[i]] = sums[i];
}

}  // namespace detail
}  // namespace tavisk

#endif
