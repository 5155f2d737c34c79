// SPDX-License-Identifier: MIT
// Overlapping arguments.  All the doubles and counts of a call live in one
// memory here, and arguments may share cells.  The library must leave the
// memory exactly as the step-by-step model (estimator_model.hpp) does,
// also when an output holds a count, and with the memory cut into blocks
// against guard pages.

#include <tavisk/tavisk.h>

#include <cfenv>
#include <random>

#include "bits.hpp"
#include "estimator_model.hpp"

namespace {

using namespace tavisk_test;

// The example tables, pmix and grid laid out one after the other; the
// outputs follow, then one cell for n1 and n2 and one for nmix and ngrid.
// Named cases then move single outputs (or counts) onto other arguments.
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
  const int32_t n1 = 5, n2 = 4, ngrid = 5;
  f.tab1 = m.size(), m.insert(m.end(), tab1.begin(), tab1.end());
  f.tab2 = m.size(), m.insert(m.end(), tab2.begin(), tab2.end());
  f.pmix = m.size(), m.push_back(0.3);
  f.grid = m.size(), m.insert(m.end(), grid.begin(), grid.end());
  const struct {
    size_t *place;
    int32_t size;
  } outputs[] = {{&f.infl1, n1}, {&f.infl2, n2},  {&f.surv, ngrid},
                 {&f.sesurv, ngrid}, {&f.upper, ngrid}, {&f.lower, ngrid}};
  for (const auto &out : outputs) {
    *out.place = m.size();
    m.resize(m.size() + static_cast<size_t>(out.size), -1.0);
  }
  f.n1 = {m.size(), 0}, f.n2 = {m.size(), 1};
  f.nmix = {m.size() + 1, 0}, f.ngrid = {m.size() + 1, 1};
  m.resize(m.size() + 2);
  write_count(m, f.n1, n1), write_count(m, f.n2, n2), write_count(m, f.nmix, 100);
  write_count(m, f.ngrid, ngrid);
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
  EXPECT_FALSE(model_estimator(expected, e.frame).count_grew);
  call_on_memory(actual, e.frame);
  EXPECT_SAME_BITS_VEC(actual, expected);

  // The overlap matters: the cells it shares end differently from the same
  // call with separate arrays.
  call_on_memory(apart, disjoint.frame);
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

// An output that holds a count rewrites it during the call.  The extents
// stay those of the counts on entry: a count that grows is limited to its
// entry value, one that shrinks or turns negative is used as it stands.
// Each layout runs on one memory and with every argument's cells in a
// block of their own against guard pages, on both sides.
struct CountCase {
  const char *name;
  void (*place)(Frame &);
  bool grows;  // whether a row count read during the call exceeds its entry value
};

void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }

class CountInAnOutput : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountInAnOutput, StaysWithinTheEntryExtentsAndFollowsTheModel) {
  Example e = example();
  const Memory before = e.memory;
  const Frame original = e.frame;
  GetParam().place(e.frame);
  // The count keeps its value on entry in its new place.
  const CountPlace Frame::*const counts[] = {&Frame::n1, &Frame::n2, &Frame::nmix, &Frame::ngrid};
  for (const auto count : counts)
    write_count(e.memory, e.frame.*count, read_count(before, original.*count));

  Memory expected = e.memory;
  const ModelRun run = model_estimator(expected, e.frame);
  EXPECT_EQ(run.count_grew, GetParam().grows);
  ASSERT_FALSE(run.nan_reached_a_count);
  bool rewritten = false;
  for (const auto count : counts)
    rewritten |= read_count(expected, e.frame.*count) != read_count(e.memory, e.frame.*count);
  EXPECT_TRUE(rewritten) << "the layout left every count as it was";

  Memory plain = e.memory, leading = e.memory, trailing = e.memory;
  call_on_memory(plain, e.frame);
  EXPECT_SAME_BITS_VEC(plain, expected);
  call_guarded(leading, e.frame, GuardedBlock::Edge::kStart);
  EXPECT_SAME_BITS_VEC(leading, expected);
  call_guarded(trailing, e.frame, GuardedBlock::Edge::kEnd);
  EXPECT_SAME_BITS_VEC(trailing, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CountInAnOutput,
    ::testing::Values(
        // surv(1) near 0.9: its high half reads as about 1.07e9 rows.
        CountCase{"SampleOneCountInTheHighHalfOfTheFirstEstimate",
                  [](Frame &f) { f.n1 = {f.surv, 1}; }, true},
        CountCase{"SampleOneCountInTheLowHalfOfTheFirstEstimate",
                  [](Frame &f) { f.n1 = {f.surv, 0}; }, true},
        CountCase{"SampleOneCountInTheFirstStandardError",
                  [](Frame &f) { f.n1 = {f.sesurv, 1}; }, true},
        CountCase{"SampleTwoCountInTheHighHalfOfALowerLimit",
                  [](Frame &f) { f.n2 = {f.lower + 1, 1}; }, true},
        // upper(1) and sesurv(3) have negative low halves: the count turns
        // negative, and that sample drops out of the later grid points.
        CountCase{"SampleTwoCountTurnsNegativeInTheFirstUpperLimit",
                  [](Frame &f) { f.n2 = {f.upper, 0}; }, false},
        CountCase{"SampleOneCountTurnsNegativeInAStandardError",
                  [](Frame &f) { f.n1 = {f.sesurv + 2, 0}; }, false},
        // nmix is no extent: it divides, whatever upper(1) made of it.
        CountCase{"TrialsInTheFirstUpperLimit", [](Frame &f) { f.nmix = {f.upper, 1}; }, false},
        // ngrid is read once, after the accumulators are zeroed.
        CountCase{"GridCountInAnEstimate", [](Frame &f) { f.ngrid = {f.surv + 1, 1}; }, false},
        CountCase{"GridCountInAnAccumulator", [](Frame &f) { f.ngrid = {f.infl1 + 2, 0}; },
                  false}),
    [](const ::testing::TestParamInfo<CountCase> &info) { return std::string(info.param.name); });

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
// overlap in every way, or laid apart; counts in cells of their own or, in
// a third of the frames, in any cell of the others; values of every kind.
// The library runs on the memory as it is, or (in two frames of three) with
// the memory cut into blocks against guard pages.
// The grouping of every operation is as written in every rounding mode, so
// the library and the model agree in all four.
class OverlapRandom : public ::testing::TestWithParam<int> {};

TEST_P(OverlapRandom, LibraryMatchesTheModelCellForCell) {
  std::mt19937_64 rng(20261222 + static_cast<uint64_t>(GetParam()));
  const int saved = std::fegetround();
  ASSERT_EQ(std::fesetround(GetParam()), 0);
  const int trials = 10000;
  int undefined = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const bool apart = trial % 4 == 0;
    const int32_t n1 = draw_count(rng, 6), n2 = draw_count(rng, 6), ngrid = draw_count(rng, 6);
    const int32_t nmix_choices[] = {100, 7, 1, 0, -2};
    const int32_t nmix = nmix_choices[rng() % 5];
    Frame f;
    // Each argument's place and extent, in the order they are laid out.
    const struct {
      size_t *place;
      size_t size;
    } arguments[] = {{&f.tab1, extent(n1, 2)},    {&f.infl1, extent(n1, 1)},
                     {&f.pmix, 1},                {&f.grid, extent(ngrid, 2)},
                     {&f.tab2, extent(n2, 2)},    {&f.infl2, extent(n2, 1)},
                     {&f.surv, extent(ngrid, 1)}, {&f.sesurv, extent(ngrid, 1)},
                     {&f.upper, extent(ngrid, 1)}, {&f.lower, extent(ngrid, 1)}};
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
    // The counts' own cells follow the others.  Moved counts take distinct
    // halves of the other cells.
    const struct {
      CountPlace *place;
      int32_t value;
    } counts[] = {{&f.n1, n1}, {&f.n2, n2}, {&f.nmix, nmix}, {&f.ngrid, ngrid}};
    std::vector<size_t> halves(2 * cells);
    for (size_t h = 0; h < halves.size(); ++h) halves[h] = h;
    std::shuffle(halves.begin(), halves.end(), rng);
    const bool move_counts = trial % 3 == 1;
    for (size_t i = 0; i < 4; ++i) {
      const size_t half = (move_counts && rng() % 2 == 0) ? halves[i] : 2 * cells + i;
      *counts[i].place = {half / 2, static_cast<unsigned>(half % 2)};
    }
    Memory m(cells + 2);
    for (double &x : m) x = draw_value(rng);
    for (const auto &c : counts) write_count(m, *c.place, c.value);

    Memory expected = m, actual = m;
    if (model_estimator(expected, f).nan_reached_a_count) {
      ++undefined;
      continue;
    }
    switch ((trial / 3) % 3) {
      case 0: call_on_memory(actual, f); break;
      case 1: call_guarded(actual, f, GuardedBlock::Edge::kStart); break;
      default: call_guarded(actual, f, GuardedBlock::Edge::kEnd); break;
    }
    if (!SameBitsVec("library", "model", actual, expected)) {
      std::fesetround(saved);
      FAIL() << SameBitsVec("library", "model", actual, expected).message() << "\ntrial " << trial;
    }
  }
  std::fesetround(saved);
  // Only frames in which a NaN lands on a count go uncompared.
  EXPECT_LT(undefined, trials / 5) << "frames left uncompared";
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
