// SPDX-License-Identifier: MIT
// Fuzz entry point for repeated_sum: decodes a sum s, an increment v, a
// count m and a floating-point environment, and aborts when repeated_sum's
// bits differ from those of the loop (any NaN matches any NaN).  The same
// sum with the counts m, m - 1, ..., m - 31 also goes through
// repeated_sums at every width that the processor has, so that lanes that
// end in different binades run side by side.
//
// Input, in the host's byte order; bytes past the end of a short input read
// as zero:
//   bytes 0-7    bits of s
//   bytes 8-15   bits of v
//   bytes 16-19  m: the low 20 bits, so that the loop stays affordable
//   byte 20      environment: bits 0-1 the rounding mode (to nearest,
//                upward, downward, toward zero), bit 2 flush-to-zero,
//                bit 3 denormals-are-zero (x86 only; ignored elsewhere);
//                bit 4 makes v's exponent relative: s's biased exponent
//                minus the low 6 bits of v's, so that s and v are close
//                enough in size for many steps per binade;
//                bit 5 puts s near an edge of its binade: the low 8 bits of
//                its fraction become its distance in ulps from the lower
//                edge, or, with bit 6, from the largest double of the binade
//
// The same source links with libFuzzer (repeated_sum_fuzz) and with a small
// replay driver that runs the checked-in corpus as an ordinary test.

#include "tavisk/repeated_sum.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "floating_point_mode.hpp"

namespace {

using tavisk::detail::bits_of_double;
using tavisk::detail::double_of_bits;

struct FuzzCase {
  double s, v;
  int64_t m;
  tavisk_test::FloatingPointMode mode;
};

FuzzCase decode(const uint8_t *data, size_t size) {
  uint8_t bytes[21] = {0};
  // An empty input may come with a null pointer, which memcpy must not get.
  if (size > 0) std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
  uint64_t s_bits, v_bits;
  uint32_t count;
  std::memcpy(&s_bits, bytes, 8);
  std::memcpy(&v_bits, bytes + 8, 8);
  std::memcpy(&count, bytes + 16, 4);
  const unsigned environment = bytes[20];
  if (environment & 0x20u) {
    const uint64_t fraction_mask = (uint64_t(1) << 52) - 1, distance = s_bits & 0xFFu;
    const uint64_t fraction = (environment & 0x40u) ? fraction_mask - distance : distance;
    s_bits = (s_bits & ~fraction_mask) | fraction;
  }
  if (environment & 0x10u) {
    const int64_t s_exponent = int64_t((s_bits >> 52) & 0x7FF);
    int64_t v_exponent = s_exponent - int64_t((v_bits >> 52) & 0x3F);
    if (v_exponent < 0) v_exponent = 0;
    v_bits = (v_bits & ~(uint64_t(0x7FF) << 52)) | (uint64_t(v_exponent) << 52);
  }
  FuzzCase c;
  c.s = double_of_bits(s_bits);
  c.v = double_of_bits(v_bits);
  c.m = int64_t(count & 0xFFFFFu);
  c.mode = tavisk_test::mode_from_index(environment & 0x0Fu);
  if (!tavisk_test::mode_available(c.mode))
    c.mode.flush_to_zero = c.mode.denormals_are_zero = false;
  return c;
}

bool same_result(double a, double b) {
  const uint64_t x = bits_of_double(a), y = bits_of_double(b);
  const uint64_t magnitude = 0x7FFFFFFFFFFFFFFFu, infinity = 0x7FF0000000000000u;
  if ((x & magnitude) > infinity && (y & magnitude) > infinity) return true;  // both NaN
  return x == y;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const FuzzCase c = decode(data, size);
  double fast, by_loop;
  {
    tavisk_test::ScopedFloatingPointMode environment(c.mode);
    if (!environment.applied()) return 0;
    // Read through opaque() once the environment is set, so that no
    // addition is scheduled before it.
    const double s = tavisk_test::opaque(c.s), v = tavisk_test::opaque(c.v);
    fast = tavisk::detail::repeated_sum(s, v, c.m);
    by_loop = tavisk::detail::repeated_sum_by_loop(s, v, c.m);

    // The loop's values after m - 31 .. m additions, from one pass.
    const int kLanes = tavisk::detail::kWidestSums;
    double start[kLanes], step[kLanes], want[kLanes], got[kLanes];
    int64_t count[kLanes];
    const int64_t first = c.m - (kLanes - 1) > 0 ? c.m - (kLanes - 1) : 0;
    double running = tavisk::detail::repeated_sum_by_loop(s, v, first);
    for (int i = 0; i < kLanes; ++i) {
      start[i] = s;
      step[i] = v;
      count[i] = c.m - i;
      if (count[i] < first) count[i] = first;
    }
    for (int64_t at = first;; ++at) {
      for (int i = 0; i < kLanes; ++i)
        if (count[i] == at) want[i] = running;
      if (at == c.m) break;
      running = running + v;
    }
    const int widths[] = {1, tavisk::detail::kWideSums, tavisk::detail::kWidestSums};
    const bool available[] = {true, tavisk::detail::wide_sums_available(),
                              tavisk::detail::widest_sums_available()};
    for (int w = 0; w < 3; ++w) {
      if (!available[w]) continue;
      tavisk::detail::repeated_sums(start, step, count, got, kLanes, widths[w]);
      for (int i = 0; i < kLanes; ++i) {
        if (same_result(got[i], want[i])) continue;
        std::fprintf(stderr, "repeated_sums, %d at once: (%a, %a, %lld) gives %a, loop %a in %s\n",
                     widths[w], c.s, c.v, (long long)count[i], got[i], want[i],
                     tavisk_test::mode_name(c.mode).c_str());
        std::abort();
      }
    }
  }
  if (!same_result(fast, by_loop)) {
    std::fprintf(stderr,
                 "repeated_sum(%a [0x%016llx], %a [0x%016llx], %lld) in %s\n"
                 "  gives %a [0x%016llx]\n  loop  %a [0x%016llx]\n",
                 c.s, (unsigned long long)bits_of_double(c.s), c.v,
                 (unsigned long long)bits_of_double(c.v), (long long)c.m,
                 tavisk_test::mode_name(c.mode).c_str(), fast,
                 (unsigned long long)bits_of_double(fast), by_loop,
                 (unsigned long long)bits_of_double(by_loop));
    std::abort();
  }
  return 0;
}
