// SPDX-License-Identifier: MIT
// Every routine stays inside the extents of its arguments: arrays are put
// against inaccessible guard pages, so that a single access outside them
// faults and ends the test.

#include <tavisk/tavisk.h>

#include <cstdint>
#include <memory>
#include <random>

#include "bits.hpp"
#include "guarded.hpp"

namespace {

using namespace tavisk_test;
using Edge = GuardedBlock::Edge;

// A guarded copy of an array of T.
template <class T>
struct Guarded {
  Guarded(const std::vector<T> &values, Edge edge)
      : block(values.size() * sizeof(T), edge), n(values.size()) {
    if (!values.empty()) std::memcpy(block.as<T>(), values.data(), n * sizeof(T));
  }
  T *get() const { return block.as<T>(); }
  std::vector<T> values() const { return std::vector<T>(get(), get() + n); }
  GuardedBlock block;
  size_t n;
};

struct Inputs {
  std::vector<double> tab1, tab2, grid;
  int32_t n1, n2, nmix, ngrid;
  double pmix;
};

// Tables whose walks reach both ends: grid times below every table time, a
// NaN time (walks cover every row) and times past the last rows.
Inputs walk_everything() {
  Inputs in;
  in.n1 = 7;
  in.n2 = 5;
  in.tab1 = {1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1};
  in.tab2 = {1.5, 2.5, 3.5, 4.5, 5.5, 5, 4, 3, 2, 1};
  in.grid = {0.5, 2, kNaN, 3, 6.5, 8, 0, 1, 0.5, 0, 1, 0};
  in.ngrid = 6;
  in.pmix = 0.4;
  in.nmix = 50;
  return in;
}

struct Results {
  std::vector<double> infl1, infl2, surv, sesurv, upper, lower;
};

Results plain_call(const Inputs &in) {
  Results r;
  r.infl1.resize(static_cast<size_t>(in.n1));
  r.infl2.resize(static_cast<size_t>(in.n2));
  for (auto *v : {&r.surv, &r.sesurv, &r.upper, &r.lower}) v->resize(static_cast<size_t>(in.ngrid));
  estimator_(in.tab1.data(), &in.n1, in.tab2.data(), &in.n2, &in.pmix, &in.nmix, in.grid.data(),
             &in.ngrid, r.infl1.data(), r.infl2.data(), r.surv.data(), r.sesurv.data(),
             r.upper.data(), r.lower.data());
  return r;
}

class AgainstGuards : public ::testing::TestWithParam<Edge> {};

TEST_P(AgainstGuards, EstimatorStaysWithinEveryExtent) {
  const Edge edge = GetParam();
  const Inputs in = walk_everything();
  const Results expected = plain_call(in);

  Guarded<double> tab1(in.tab1, edge), tab2(in.tab2, edge), grid(in.grid, edge);
  Guarded<double> pmix({in.pmix}, edge);
  Guarded<int32_t> n1({in.n1}, edge), n2({in.n2}, edge), nmix({in.nmix}, edge),
      ngrid({in.ngrid}, edge);
  const std::vector<double> g(static_cast<size_t>(in.ngrid), 99.0);
  Guarded<double> infl1(std::vector<double>(static_cast<size_t>(in.n1), 99.0), edge);
  Guarded<double> infl2(std::vector<double>(static_cast<size_t>(in.n2), 99.0), edge);
  Guarded<double> surv(g, edge), sesurv(g, edge), upper(g, edge), lower(g, edge);

  estimator_(tab1.get(), n1.get(), tab2.get(), n2.get(), pmix.get(), nmix.get(), grid.get(),
             ngrid.get(), infl1.get(), infl2.get(), surv.get(), sesurv.get(), upper.get(),
             lower.get());

  EXPECT_SAME_BITS_VEC(infl1.values(), expected.infl1);
  EXPECT_SAME_BITS_VEC(infl2.values(), expected.infl2);
  EXPECT_SAME_BITS_VEC(surv.values(), expected.surv);
  EXPECT_SAME_BITS_VEC(sesurv.values(), expected.sesurv);
  EXPECT_SAME_BITS_VEC(upper.values(), expected.upper);
  EXPECT_SAME_BITS_VEC(lower.values(), expected.lower);
  // The inputs are read, never written.
  EXPECT_SAME_BITS_VEC(tab1.values(), in.tab1);
  EXPECT_SAME_BITS_VEC(grid.values(), in.grid);
}

TEST_P(AgainstGuards, SmallRoutinesStayWithinExtents) {
  const Edge edge = GetParam();
  const std::vector<double> x = {3, 1, 4, 1, 5, 9, 2, 6};
  const Guarded<double> gx(x, edge);
  const Guarded<int32_t> n({8}, edge);
  EXPECT_SAME_BITS(samplemean_(gx.get(), n.get()), samplemean_(x.data(), n.block.as<int32_t>()));
  EXPECT_SAME_BITS(samplevar_(gx.get(), n.get()), samplevar_(x.data(), n.block.as<int32_t>()));

  // Past the last time the scan reads every time; the value column is read
  // at the qualifying row only.
  const std::vector<double> tab = {1, 2, 3, 4, 10, 20, 30, 40};
  const Guarded<double> gtab(tab, edge);
  const Guarded<int32_t> rows({4}, edge);
  for (double t : {0.0, 4.0, 5.0, kNaN}) {
    const Guarded<double> gt({t}, edge);
    EXPECT_SAME_BITS(stepout_(gtab.get(), rows.get(), gt.get()),
                     stepout_(tab.data(), rows.get(), &t));
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, AgainstGuards, ::testing::Values(Edge::kStart, Edge::kEnd),
                         [](const ::testing::TestParamInfo<Edge> &info) {
                           return std::string(info.param == Edge::kStart ? "Leading" : "Trailing");
                         });

const int32_t kEmptyCounts[] = {0, -1, INT32_MIN};

// Counts of zero or less: the arrays they describe are inaccessible here, so
// a single read or write of them faults.
TEST(EmptyCounts, SmallRoutinesReadNothing) {
  const GuardedBlock nothing(0, Edge::kStart);
  const double t = 1.0;
  for (int32_t n : kEmptyCounts) {
    EXPECT_SAME_BITS(stepout_(nothing.as<double>(), &n, &t), 0.0);
    const double mean = samplemean_(nothing.as<double>(), &n);
    const double var = samplevar_(nothing.as<double>(), &n);
    if (n == 0) {
      EXPECT_TRUE(std::isnan(mean));
      EXPECT_TRUE(std::isnan(var));
    } else {
      EXPECT_SAME_BITS(mean, -0.0);
      EXPECT_SAME_BITS(var, -0.0);
    }
  }
}

// A sample with count zero makes every estimate NaN; with a negative count
// it drops out, and the estimate is the other sample's alone.
TEST(EmptyCounts, EstimatorTouchesNoArrayOfAnEmptySample) {
  const GuardedBlock nothing(0, Edge::kStart);
  const Inputs in = walk_everything();
  for (int32_t n : kEmptyCounts) {
    for (int sample = 1; sample <= 2; ++sample) {
      SCOPED_TRACE("sample " + std::to_string(sample) + " count " + std::to_string(n));
      Inputs alone = in;
      alone.pmix = (sample == 1) ? 1.0 : 0.0;
      const Results other_alone = plain_call(alone);
      Results r = plain_call(in);
      const bool first = (sample == 1);
      estimator_(first ? nothing.as<double>() : in.tab1.data(), first ? &n : &in.n1,
                 first ? in.tab2.data() : nothing.as<double>(), first ? &in.n2 : &n, &in.pmix,
                 &in.nmix, in.grid.data(), &in.ngrid,
                 first ? nothing.as<double>() : r.infl1.data(),
                 first ? r.infl2.data() : nothing.as<double>(), r.surv.data(), r.sesurv.data(),
                 r.upper.data(), r.lower.data());
      for (size_t k = 0; k < r.surv.size(); ++k) {
        if (n == 0)
          EXPECT_TRUE(std::isnan(r.surv[k])) << k;
        else
          EXPECT_SAME_BITS(r.surv[k], other_alone.surv[k]);
      }
    }
  }
}

// With an empty grid only the accumulators are written (set to +0); the
// grid and the four result vectors are neither read nor written.
TEST(EmptyCounts, EmptyGridZeroesAccumulatorsAndNothingElse) {
  const GuardedBlock nothing(0, Edge::kStart);
  const Inputs in = walk_everything();
  for (int32_t ngrid : kEmptyCounts) {
    std::vector<double> infl1(static_cast<size_t>(in.n1), 7.0), infl2(static_cast<size_t>(in.n2), -7.0);
    double *none = nothing.as<double>();
    estimator_(in.tab1.data(), &in.n1, in.tab2.data(), &in.n2, &in.pmix, &in.nmix, none, &ngrid,
               infl1.data(), infl2.data(), none, none, none, none);
    for (double x : infl1) EXPECT_SAME_BITS(x, 0.0);
    for (double x : infl2) EXPECT_SAME_BITS(x, 0.0);
  }
}

// The scan stops at the first qualifying row: the times and values of every
// later row lie on inaccessible pages here.
TEST(StepLookup, ReadsNoRowPastTheFirstThatQualifies) {
  const size_t per_page = page_size() / sizeof(double);
  const int32_t rows = static_cast<int32_t>(2 * per_page);  // each column spans two pages
  GuardedBlock block(2 * static_cast<size_t>(rows) * sizeof(double), Edge::kStart);
  double *tab = block.as<double>();
  for (int32_t i = 0; i < rows; ++i) {
    tab[i] = i + 1;             // time of row i + 1
    tab[rows + i] = 1000 + i;   // its value
  }
  // Revoke the second page of each column: rows per_page + 1 onwards.
  block.revoke(per_page * sizeof(double), per_page * sizeof(double));
  block.revoke(3 * per_page * sizeof(double), per_page * sizeof(double));
  const double last_reachable = static_cast<double>(per_page);
  EXPECT_SAME_BITS(stepout_(tab, &rows, &last_reachable), 1000.0 + last_reachable - 1);
  const double first = -kInf;
  EXPECT_SAME_BITS(stepout_(tab, &rows, &first), 1000.0);
}

#if UINTPTR_MAX > 0xffffffffu
// The largest count, INT32_MAX rows: row 2's value lies 2^31 + 1 doubles
// into the table, past what a 32-bit index can reach.  The table is
// address space only (32 GiB, never touched but for two pages), so the
// test needs a 64-bit target.
TEST(LargestCount, StepLookupReachesPastTwoToThe31Doubles) {
  const int32_t rows = INT32_MAX;
  const size_t bytes = 2 * static_cast<size_t>(rows) * sizeof(double);
  void *m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) GTEST_SKIP() << "the system gives no 32 GiB of address space";
  double *tab = static_cast<double *>(m);
  tab[0] = -1.0;                                  // row 1 is before t; row 2 (time +0) is not
  tab[static_cast<size_t>(rows) + 1] = 42.0;     // row 2's value
  const double t = 0.0;
  EXPECT_SAME_BITS(stepout_(tab, &rows, &t), 42.0);
  munmap(m, bytes);
}
#endif

// The guards are real: an access one element past a block faults.
TEST(GuardsDeathTest, ReadingOnePastTheEndFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<double> x = {1, 2, 3};
  const Guarded<double> gx(x, Edge::kEnd);
  const int32_t one_too_many = 4;
  EXPECT_DEATH(samplemean_(gx.get(), &one_too_many), "");
}

}  // namespace
