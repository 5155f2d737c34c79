// SPDX-License-Identifier: MIT
// What the estimator's fuzz targets share: the reader of their input
// (bytes, raw bits, values from a palette of edge values, and counts; past
// the end every byte reads 0) and their comparison of results.
#ifndef TAVISK_TESTS_FUZZ_SUPPORT_HPP
#define TAVISK_TESTS_FUZZ_SUPPORT_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tavisk_test {

class FuzzInput {
 public:
  FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint64_t bits() {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u = (u << 8) | byte();
    return u;
  }
  // A double: mostly small whole and half numbers, so that ties between
  // times are common, sometimes an edge value, sometimes raw bits.
  double value() {
    static const double kPalette[] = {0.0,
                                      -0.0,
                                      1.0,
                                      0.5,
                                      0.75,
                                      -1.0,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::min(),
                                      std::numeric_limits<double>::max(),
                                      1e-300,
                                      1e300};
    const uint8_t b = byte();
    if (b < 160) return (b % 40) * 0.5;
    if (b < 240) return kPalette[b % (sizeof kPalette / sizeof kPalette[0])];
    uint64_t u = bits();
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
  }
  int32_t count(int32_t max) {
    const uint8_t b = byte();
    if (b >= 250) return -static_cast<int32_t>(b - 249);  // -1 .. -6
    return static_cast<int32_t>(b % (max + 1));
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

// Equal bits, or both NaN (NaN payloads are not part of the results).
inline bool same(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

}  // namespace tavisk_test

#endif
