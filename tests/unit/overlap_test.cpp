// Overlapping arguments.  All the doubles of a call live in one memory here,
// and arrays may share cells.  A slow model executes the estimator's steps
// one by one on that memory, reading every input at the step that uses it
// and writing every output at the step that produces it; the library must
// leave the memory exactly as the model does.

#include <tavisk/tavisk.h>

#include <cfenv>
#include <random>

#include "bits.hpp"

namespace {

using namespace tavisk_test;

// Where each argument lives in the shared memory (offsets in doubles), and
// the counts.
struct Frame {
  size_t tab1, tab2, pmix, grid, infl1, infl2, surv, sesurv, upper, lower;
  int32_t n1, n2, nmix, ngrid;
};

using Memory = std::vector<double>;

double model_step(const Memory &m, size_t tab, int32_t n, double t) {
  for (int32_t i = 0; i < n; ++i)
    if (m[tab + i] >= t) return m[tab + n + i];
  return 0.0;
}

double model_variance(const Memory &m, size_t x, int32_t n) {
  double ss = 0.0, s = 0.0;
  for (int32_t i = 0; i < n; ++i) ss = ss + m[x + i] * m[x + i];
  for (int32_t i = 0; i < n; ++i) s = s + m[x + i];
  const double q = ss / n, mean = s / n;
  return (n * (q - mean * mean)) / (n - 1.0);
}

void model_estimator(Memory &m, const Frame &f) {
  double cumhaz = 0, dpi = 0, mart1 = 0, mart2 = 0, prev1 = 0, prev2 = 0, lag1 = 0, lag2 = 0,
         cross1 = 0, cross2 = 0;
  for (int32_t i = 0; i < f.n1; ++i) m[f.infl1 + i] = 0.0;
  for (int32_t i = 0; i < f.n2; ++i) m[f.infl2 + i] = 0.0;
  for (int32_t k = 0; k < f.ngrid; ++k) {
    const double tk = m[f.grid + k], fk = m[f.grid + f.ngrid + k];
    const double y1 = model_step(m, f.tab1, f.n1, tk), y2 = model_step(m, f.tab2, f.n2, tk);
    const double r1 = y1 / f.n1, r2 = y2 / f.n2;
    double p = m[f.pmix];
    const double den = (1 - p) * r1 + p * r2;
    const double wt1 = ((1 - p) * r1) / den, wt2 = (p * r2) / den;
    const double dh1 = y1 < 1 ? 0.0 : (1 - fk) / y1;
    const double dh2 = y2 < 1 ? 0.0 : fk / y2;
    const double inc1 = wt1 * dh1, inc2 = wt2 * dh2;
    cumhaz = (cumhaz + inc2) + inc1;
    m[f.surv + k] = std::exp(-cumhaz);

    const double g12 = (r2 * r1) / (den * den);
    p = m[f.pmix];
    const double pq = (1 - p) * p;
    dpi = ((-g12) * dh1 + dpi) + g12 * dh2;
    const double c2 = (r1 * pq) / (den * den), c1 = (r2 * pq) / (den * den);
    const double vpi = ((1 - p) * (p * (dpi * dpi))) / f.nmix;
    for (int32_t i = f.n1 - 1; i >= 0; --i) {
      if (tk > m[f.tab1 + i]) break;
      m[f.infl1 + i] = (c1 * dh1 + m[f.infl1 + i]) + (-c1) * dh2;
    }
    const double v1 = model_variance(m, f.infl1, f.n1) / f.n1;
    for (int32_t i = f.n2 - 1; i >= 0; --i) {
      if (tk > m[f.tab2 + i]) break;
      m[f.infl2 + i] = (m[f.infl2 + i] + (-c2) * dh1) + c2 * dh2;
    }
    const double v2 = model_variance(m, f.infl2, f.n2) / f.n2;
    if (y1 >= 0.5) mart1 = mart1 + ((wt1 * wt1) * dh1) / r1;
    if (y2 >= 0.5) mart2 = mart2 + ((wt2 * wt2) * dh2) / r2;
    lag1 = lag1 + prev1;
    prev1 = y1 >= 0.5 ? inc1 / r1 : 0.0;
    cross1 = cross1 + (r1 * (c1 * dh1 + (-c1) * dh2)) * lag1;
    lag2 = lag2 + prev2;
    prev2 = y2 >= 0.5 ? inc2 / r2 : 0.0;
    cross2 = cross2 + (((-c2) * dh1 + c2 * dh2) * r2) * lag2;
    const double x1 = -(cross1 / f.n1), x2 = -(cross2 / f.n2);
    const double varhaz =
        (x2 + x2) + ((x1 + x1) + (((v2 + (vpi + v1)) + mart1 / f.n1) + mart2 / f.n2));
    const double sehaz = varhaz < 0 ? 0.0 : std::sqrt(varhaz);
    m[f.upper + k] = std::exp(sehaz * kZ - cumhaz);
    m[f.lower + k] = std::exp(-cumhaz - sehaz * kZ);
    m[f.sesurv + k] = sehaz * m[f.surv + k];
  }
}

void library_estimator(Memory &m, const Frame &f) {
  double *b = m.data();
  estimator_(b + f.tab1, &f.n1, b + f.tab2, &f.n2, b + f.pmix, &f.nmix, b + f.grid, &f.ngrid,
             b + f.infl1, b + f.infl2, b + f.surv, b + f.sesurv, b + f.upper, b + f.lower);
}

// The example tables, pmix and grid laid out one after the other; the
// outputs follow.  Named cases then move single outputs onto other
// arguments.
struct Example {
  Memory memory;
  Frame frame;
};

Example example() {
  Example e;
  const Memory tab1 = {1, 2, 3, 4, 5, 5, 4, 3, 2, 1};
  const Memory tab2 = {1.5, 2.5, 3.5, 4.5, 4, 3, 2, 1};
  const Memory grid = {1, 1.5, 2, 2.5, 3, 0, 1, 0, 1, 0};
  Memory &m = e.memory;
  Frame &f = e.frame;
  f.n1 = 5, f.n2 = 4, f.nmix = 100, f.ngrid = 5;
  f.tab1 = m.size(), m.insert(m.end(), tab1.begin(), tab1.end());
  f.tab2 = m.size(), m.insert(m.end(), tab2.begin(), tab2.end());
  f.pmix = m.size(), m.push_back(0.3);
  f.grid = m.size(), m.insert(m.end(), grid.begin(), grid.end());
  const struct {
    size_t *place;
    int32_t size;
  } outputs[] = {{&f.infl1, f.n1}, {&f.infl2, f.n2},  {&f.surv, f.ngrid},
                 {&f.sesurv, f.ngrid}, {&f.upper, f.ngrid}, {&f.lower, f.ngrid}};
  for (const auto &out : outputs) {
    *out.place = m.size();
    m.resize(m.size() + static_cast<size_t>(out.size), -1.0);
  }
  return e;
}

struct OverlapCase {
  const char *name;
  void (*place)(Frame &);
};

void PrintTo(const OverlapCase &c, std::ostream *os) { *os << c.name; }

class Overlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(Overlap, FollowsTheOrderOfReadsAndWrites) {
  const Example disjoint = example();
  Example e = example();
  GetParam().place(e.frame);

  Memory expected = e.memory, actual = e.memory, apart = disjoint.memory;
  model_estimator(expected, e.frame);
  library_estimator(actual, e.frame);
  EXPECT_SAME_BITS_VEC(actual, expected);

  // The overlap matters: the cells it shares end differently from the same
  // call with separate arrays.
  library_estimator(apart, disjoint.frame);
  EXPECT_FALSE(SameBitsVec("", "", actual, apart)) << "overlap left every cell as without it";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Overlap,
    ::testing::Values(
        // surv(k) lands on the time of grid row k + 1 before that row is read.
        OverlapCase{"SurvWritesTheNextGridTime", [](Frame &f) { f.surv = f.grid + 1; }},
        // sesurv(k) is formed from surv(k) and then replaces it.
        OverlapCase{"SesurvReplacesSurv", [](Frame &f) { f.sesurv = f.surv; }},
        // pmix is read again after surv(k) is written.
        OverlapCase{"PmixIsTheFirstEstimate", [](Frame &f) { f.pmix = f.surv; }},
        // upper(k) lands in infl1 after the walks, before the next grid point.
        OverlapCase{"UpperLandsInTheAccumulator", [](Frame &f) { f.upper = f.infl1; }},
        // Both walks update the one array.
        OverlapCase{"OneArrayForBothAccumulators", [](Frame &f) { f.infl2 = f.infl1; }},
        // lower(k) changes sample 1's at-risk counts for later lookups.
        OverlapCase{"LowerLandsInSampleOneCounts", [](Frame &f) { f.lower = f.tab1 + 5; }},
        // Zeroing infl1 on entry sets sample 2's times to zero.
        OverlapCase{"AccumulatorOverSampleTwoTimes", [](Frame &f) { f.infl1 = f.tab2; }}),
    [](const ::testing::TestParamInfo<OverlapCase> &info) { return std::string(info.param.name); });

// Values of every kind that the arguments can take, edge cases included.
double draw_value(std::mt19937_64 &rng) {
  static const double specials[] = {0.0, -0.0, 0.5, 0.75, 1.0, -1.0, 2.0, 1e300, -1e-300,
                                    kNaN, kInf, -kInf};
  const uint64_t r = rng() % 100;
  if (r < 60) return static_cast<double>(rng() % 7);                    // times, counts
  if (r < 80) return std::uniform_real_distribution<double>(0, 1)(rng);  // shares, pmix
  return specials[rng() % (sizeof specials / sizeof specials[0])];
}

int32_t draw_count(std::mt19937_64 &rng, int32_t max) {
  const uint64_t r = rng() % 20;
  if (r == 0) return -1;
  if (r == 1) return 0;
  return 1 + static_cast<int32_t>(rng() % static_cast<uint64_t>(max));
}

size_t extent(int32_t n, size_t per_row) { return n > 0 ? static_cast<size_t>(n) * per_row : 0; }

// Random frames: arrays at random places in a small memory, so that they
// overlap in every way, or laid apart; values of every kind.  The grouping
// of every operation is as written in every rounding mode, so the library
// and the model agree in all four.
class OverlapRandom : public ::testing::TestWithParam<int> {};

TEST_P(OverlapRandom, LibraryMatchesTheModelCellForCell) {
  std::mt19937_64 rng(20261222 + static_cast<uint64_t>(GetParam()));
  const int saved = std::fegetround();
  ASSERT_EQ(std::fesetround(GetParam()), 0);
  for (int trial = 0; trial < 10000; ++trial) {
    const bool apart = trial % 4 == 0;
    Frame f;
    f.n1 = draw_count(rng, 6), f.n2 = draw_count(rng, 6), f.ngrid = draw_count(rng, 6);
    const int32_t nmix_choices[] = {100, 7, 1, 0, -2};
    f.nmix = nmix_choices[rng() % 5];
    // Each argument's place and extent, in the order they are laid out.
    const struct {
      size_t *place;
      size_t size;
    } arguments[] = {{&f.tab1, extent(f.n1, 2)},    {&f.infl1, extent(f.n1, 1)},
                     {&f.pmix, 1},                  {&f.grid, extent(f.ngrid, 2)},
                     {&f.tab2, extent(f.n2, 2)},    {&f.infl2, extent(f.n2, 1)},
                     {&f.surv, extent(f.ngrid, 1)}, {&f.sesurv, extent(f.ngrid, 1)},
                     {&f.upper, extent(f.ngrid, 1)}, {&f.lower, extent(f.ngrid, 1)}};
    const size_t cells = apart ? 100 : 24;
    size_t next = 0;
    for (const auto &a : arguments) {
      if (apart) {
        *a.place = next;
        next += a.size + rng() % 2;
      } else {
        *a.place = rng() % (cells - a.size + 1);
      }
    }
    Memory m(cells);
    for (double &x : m) x = draw_value(rng);

    Memory expected = m, actual = m;
    model_estimator(expected, f);
    library_estimator(actual, f);
    if (!SameBitsVec("library", "model", actual, expected)) {
      std::fesetround(saved);
      FAIL() << SameBitsVec("library", "model", actual, expected).message() << "\ntrial " << trial;
    }
  }
  std::fesetround(saved);
}

INSTANTIATE_TEST_SUITE_P(RoundingModes, OverlapRandom,
                         ::testing::Values(FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO),
                         [](const ::testing::TestParamInfo<int> &info) {
                           switch (info.param) {
                             case FE_UPWARD: return std::string("Upward");
                             case FE_DOWNWARD: return std::string("Downward");
                             case FE_TOWARDZERO: return std::string("TowardZero");
                             default: return std::string("ToNearest");
                           }
                         });

}  // namespace
