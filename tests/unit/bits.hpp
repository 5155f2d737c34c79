// SPDX-License-Identifier: MIT
// Bit-level comparison of doubles for the tests.  The library promises exact
// bits: two results match when their bit patterns are equal (so +0 and -0
// differ), except that any NaN matches any NaN, since NaN payloads are not
// part of the promise.
#ifndef TAVISK_TESTS_BITS_HPP
#define TAVISK_TESTS_BITS_HPP

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavisk_test {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kZ = 1.9600000381469727;

inline uint64_t bits_of(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

inline double from_bits(uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

inline bool same_bits(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return bits_of(a) == bits_of(b);
}

inline std::string show(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g (0x%016llx)", x,
                static_cast<unsigned long long>(bits_of(x)));
  return buf;
}

inline ::testing::AssertionResult SameBits(const char *expr_a, const char *expr_b,
                                           double a, double b) {
  if (same_bits(a, b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << expr_a << " = " << show(a) << "\n"
         << expr_b << " = " << show(b);
}

// Compares two vectors element by element, naming the first mismatch.
inline ::testing::AssertionResult SameBitsVec(const char *expr_a, const char *expr_b,
                                              const std::vector<double> &a,
                                              const std::vector<double> &b) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure()
           << expr_a << " has " << a.size() << " elements, " << expr_b << " has "
           << b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same_bits(a[i], b[i]))
      return ::testing::AssertionFailure()
             << "element " << i << ": " << expr_a << " = " << show(a[i]) << ", "
             << expr_b << " = " << show(b[i]);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tavisk_test

#define EXPECT_SAME_BITS(a, b) EXPECT_PRED_FORMAT2(::tavisk_test::SameBits, a, b)
#define EXPECT_SAME_BITS_VEC(a, b) EXPECT_PRED_FORMAT2(::tavisk_test::SameBitsVec, a, b)

#endif
