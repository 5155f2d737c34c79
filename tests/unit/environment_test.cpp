// SPDX-License-Identifier: MIT
// Calls from several threads at once, and the floating-point environment.

#include <tavisk/tavisk.h>

#include <algorithm>
#include <cfenv>
#include <random>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "bits.hpp"
#include "estimator_call.hpp"
#include "floating_point_mode.hpp"

namespace {

using namespace tavisk_test;

// Sorted tables of at-risk counts, as a host builds them from subjects, and
// a grid of event times.
Problem random_problem(uint64_t seed, int32_t n1, int32_t n2, int32_t ngrid) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> time(0, 100), unit(0, 1);
  Problem p;
  p.n1 = n1, p.n2 = n2, p.ngrid = ngrid, p.nmix = n1 + n2, p.pmix = unit(rng);
  auto table = [&](int32_t n) {
    std::vector<double> t(static_cast<size_t>(n));
    for (double &x : t) x = time(rng);
    std::sort(t.begin(), t.end());
    for (int32_t i = 0; i < n; ++i) t.push_back(static_cast<double>(n - i));
    return t;
  };
  p.tab1 = table(n1);
  p.tab2 = table(n2);
  std::vector<double> g(static_cast<size_t>(ngrid));
  for (double &x : g) x = time(rng);
  std::sort(g.begin(), g.end());
  for (int32_t k = 0; k < ngrid; ++k) g.push_back(static_cast<double>(rng() % 2));
  p.grid = g;
  return p;
}

std::vector<double> solve(const Problem &p) { return tavisk_test::solve(estimator_, p); }

TEST(Threads, ConcurrentCallsOnSharedInputsGiveSequentialBits) {
  const Problem shared = random_problem(7, 400, 300, 500);
  const std::vector<double> sequential = solve(shared);
  const int kThreads = 8;
  std::vector<std::vector<double>> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      for (int repeat = 0; repeat < 4; ++repeat) results[static_cast<size_t>(i)] = solve(shared);
    });
  for (std::thread &t : threads) t.join();
  for (const std::vector<double> &r : results) EXPECT_SAME_BITS_VEC(r, sequential);
}

// The control state a routine must leave as it found it: the rounding mode
// and the exception masks, and on x86 the whole SSE and x87 control words
// (flush-to-zero and denormals-are-zero included).  The sticky exception
// flags are excluded: raising them is what arithmetic does.
struct ControlState {
  int rounding;
  unsigned sse_control;
  unsigned short x87_control;
  bool operator==(const ControlState &o) const {
    return rounding == o.rounding && sse_control == o.sse_control && x87_control == o.x87_control;
  }
};

ControlState control_state() {
  ControlState s{std::fegetround(), 0, 0};
#if defined(__x86_64__) || defined(__i386__)
  s.sse_control = _mm_getcsr() & ~0x3Fu;  // drop the six sticky flags
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  s.x87_control = cw;
#endif
  return s;
}

void call_every_routine(const Problem &p) {
  solve(p);
  const double t = 50;
  stepout_(p.tab1.data(), &p.n1, &t);
  samplemean_(p.grid.data(), &p.ngrid);
  samplevar_(p.grid.data(), &p.ngrid);
}

// Each test runs in one of the sixteen environments: each rounding mode,
// with and without flush-to-zero and denormals-are-zero.
class FloatingPointEnvironment : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    if (!mode_available(mode())) GTEST_SKIP() << "flush-to-zero is set through MXCSR on x86 only";
  }
  FloatingPointMode mode() const { return mode_from_index(GetParam()); }
};

TEST_P(FloatingPointEnvironment, IsLeftAsItWas) {
  // Data with events past the last rows, an empty sample and a single-row
  // sample: NaNs, infinities and zero divisions on the way.
  Problem p = random_problem(11, 50, 40, 120);
  for (double &t : p.grid) t = t * 1.2;
  ScopedFloatingPointMode env(mode());
  ASSERT_TRUE(env.applied());
  const ControlState before = control_state();
  call_every_routine(p);
  Problem single = p;
  single.n1 = 1;
  single.tab1 = {p.tab1[0], 1};
  call_every_routine(single);
  EXPECT_TRUE(control_state() == before);
}

TEST_P(FloatingPointEnvironment, RepeatedCallsGiveTheSameBits) {
  const Problem p = random_problem(13, 60, 70, 90);
  ScopedFloatingPointMode env(mode());
  ASSERT_TRUE(env.applied());
  EXPECT_SAME_BITS_VEC(solve(p), solve(p));
}

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
// With overflow, division-by-zero and invalid unmasked, a call on clean data
// runs through without a trap and leaves the masks unmasked.
TEST_P(FloatingPointEnvironment, UnmaskedTrapsStayUnmasked) {
  const Problem p = random_problem(17, 80, 60, 40);
  ScopedFloatingPointMode env(mode());
  ASSERT_TRUE(env.applied());
  feenableexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
  const ControlState before = control_state();
  const int enabled = fegetexcept();
  call_every_routine(p);
  const ControlState after = control_state();
  const int enabled_after = fegetexcept();
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_TRUE(after == before);
  EXPECT_EQ(enabled_after, enabled);
}
#endif

INSTANTIATE_TEST_SUITE_P(Modes, FloatingPointEnvironment, ::testing::Range(0u, kModeCount),
                         [](const ::testing::TestParamInfo<unsigned> &info) {
                           return mode_name(mode_from_index(info.param));
                         });

}  // namespace
