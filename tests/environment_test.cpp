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

namespace {

using namespace tavisk_test;

struct Problem {
  std::vector<double> tab1, tab2, grid;
  int32_t n1, n2, nmix, ngrid;
  double pmix;
};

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

// All outputs of one call: infl1, infl2, surv, sesurv, upper, lower, in that order.
std::vector<double> solve(const Problem &p) {
  const size_t n1 = static_cast<size_t>(p.n1), n2 = static_cast<size_t>(p.n2),
               ng = static_cast<size_t>(p.ngrid);
  std::vector<double> all(n1 + n2 + 4 * ng, 0.0);
  double *o = all.data();
  estimator_(p.tab1.data(), &p.n1, p.tab2.data(), &p.n2, &p.pmix, &p.nmix, p.grid.data(),
             &p.ngrid, o, o + n1, o + n1 + n2, o + n1 + n2 + ng, o + n1 + n2 + 2 * ng,
             o + n1 + n2 + 3 * ng);
  return all;
}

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

struct Mode {
  const char *name;
  int rounding;
  bool flush_denormals;
};

void PrintTo(const Mode &m, std::ostream *os) { *os << m.name; }

class FloatingPointEnvironment : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    std::fegetenv(&saved_);
    ASSERT_EQ(std::fesetround(GetParam().rounding), 0);
#if defined(__x86_64__) || defined(__i386__)
    if (GetParam().flush_denormals) _mm_setcsr(_mm_getcsr() | 0x8040u);  // FTZ | DAZ
#endif
  }
  void TearDown() override { std::fesetenv(&saved_); }
  std::fenv_t saved_;
};

TEST_P(FloatingPointEnvironment, IsLeftAsItWas) {
  // Data with events past the last rows, an empty sample and a single-row
  // sample: NaNs, infinities and zero divisions on the way.
  Problem p = random_problem(11, 50, 40, 120);
  for (double &t : p.grid) t = t * 1.2;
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
  EXPECT_SAME_BITS_VEC(solve(p), solve(p));
}

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
// With overflow, division-by-zero and invalid unmasked, a call on clean data
// runs through without a trap and leaves the masks unmasked.
TEST_P(FloatingPointEnvironment, UnmaskedTrapsStayUnmasked) {
  const Problem p = random_problem(17, 80, 60, 40);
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

INSTANTIATE_TEST_SUITE_P(Modes, FloatingPointEnvironment,
                         ::testing::Values(Mode{"ToNearest", FE_TONEAREST, false},
                                           Mode{"Upward", FE_UPWARD, false},
                                           Mode{"Downward", FE_DOWNWARD, false},
                                           Mode{"TowardZero", FE_TOWARDZERO, false},
                                           Mode{"ToNearestFlushDenormals", FE_TONEAREST, true},
                                           Mode{"UpwardFlushDenormals", FE_UPWARD, true}),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
