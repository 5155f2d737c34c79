// SPDX-License-Identifier: MIT
// Floating-point environments for the tests: the four IEEE rounding modes,
// each with or without flush-to-zero (FTZ: subnormal results become zero)
// and denormals-are-zero (DAZ: subnormal inputs read as zero).  Only tests
// change the environment; the library runs in whatever the host has set.
//
// FTZ and DAZ are MXCSR bits, so they exist on x86 only; elsewhere the
// environments that need them are reported as unavailable.
#ifndef TAVISK_TESTS_FLOATING_POINT_MODE_HPP
#define TAVISK_TESTS_FLOATING_POINT_MODE_HPP

#include <cfenv>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define TAVISK_TEST_HAS_MXCSR 1
#endif

namespace tavisk_test {

struct FloatingPointMode {
  int rounding;  // FE_TONEAREST, FE_UPWARD, FE_DOWNWARD or FE_TOWARDZERO
  bool flush_to_zero;
  bool denormals_are_zero;
};

// The sixteen environments, numbered 0..15: bits 0-1 pick the rounding mode
// (to nearest, upward, downward, toward zero), bit 2 FTZ, bit 3 DAZ.
const unsigned kModeCount = 16;

inline FloatingPointMode mode_from_index(unsigned index) {
  static const int roundings[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  return FloatingPointMode{roundings[index & 3u], (index & 4u) != 0, (index & 8u) != 0};
}

inline std::string mode_name(const FloatingPointMode &mode) {
  std::string name = mode.rounding == FE_TONEAREST ? "ToNearest"
                     : mode.rounding == FE_UPWARD  ? "Upward"
                     : mode.rounding == FE_DOWNWARD ? "Downward"
                                                    : "TowardZero";
  if (mode.flush_to_zero) name += "Ftz";
  if (mode.denormals_are_zero) name += "Daz";
  return name;
}

inline bool mode_available(const FloatingPointMode &mode) {
#ifdef TAVISK_TEST_HAS_MXCSR
  (void)mode;
  return true;
#else
  return !mode.flush_to_zero && !mode.denormals_are_zero;
#endif
}

// Sets an environment for the lifetime of the object and restores the
// previous one, MXCSR included, afterwards.  applied() is false when the
// mode is unavailable or the rounding mode could not be set; the
// environment is then left as it was.
class ScopedFloatingPointMode {
 public:
  explicit ScopedFloatingPointMode(const FloatingPointMode &mode) : applied_(false) {
    std::fegetenv(&saved_env_);
#ifdef TAVISK_TEST_HAS_MXCSR
    saved_mxcsr_ = _mm_getcsr();
#endif
    if (!mode_available(mode) || std::fesetround(mode.rounding) != 0) return;
#ifdef TAVISK_TEST_HAS_MXCSR
    const unsigned kFlushToZero = 0x8000u, kDenormalsAreZero = 0x0040u;
    // Read MXCSR again: fesetround has just set its rounding bits.
    unsigned csr = _mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero);
    if (mode.flush_to_zero) csr |= kFlushToZero;
    if (mode.denormals_are_zero) csr |= kDenormalsAreZero;
    _mm_setcsr(csr);
#endif
    applied_ = true;
  }
  ~ScopedFloatingPointMode() {
    std::fesetenv(&saved_env_);
#ifdef TAVISK_TEST_HAS_MXCSR
    _mm_setcsr(saved_mxcsr_);
#endif
  }
  ScopedFloatingPointMode(const ScopedFloatingPointMode &) = delete;
  ScopedFloatingPointMode &operator=(const ScopedFloatingPointMode &) = delete;

  bool applied() const { return applied_; }

 private:
  std::fenv_t saved_env_;
#ifdef TAVISK_TEST_HAS_MXCSR
  unsigned saved_mxcsr_;
#endif
  bool applied_;
};

// Hides a value from the optimiser, so that arithmetic on test constants
// runs at run time in the environment the test has set, instead of being
// folded at compile time in round-to-nearest without FTZ or DAZ.
inline double opaque(double x) {
  volatile double hidden = x;
  return hidden;
}

}  // namespace tavisk_test

#endif
