// SPDX-License-Identifier: MIT
// Fuzz target: estimator_ and its fast path against the definition.
//
// The input is decoded into a whole call: the sizes, pmix, nmix, the two
// tables and the grid, each value picked from a palette of edge values or
// taken as raw bits, the tables and the grid optionally sorted, and the
// floating-point environment.  Any difference in the bits of any output
// (NaN matching NaN) aborts.
//
// A last, optional byte puts one count into a cell of one output, so that
// the call rewrites it.  estimator_ then runs with every argument against
// guard pages, which fault on any access outside the extents that the
// counts had on entry, and its results must be the step-by-step model's
// (estimator_model.hpp) wherever they are defined.

#include <tavisk/tavisk.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <tavisk/estimator_paths.hpp>

#include "estimator_call.hpp"
#include "estimator_model.hpp"
#include "floating_point_mode.hpp"
#include "fuzz_support.hpp"

namespace {

using Input = tavisk_test::FuzzInput;

using tavisk_test::same;

// A table of the given rows, column by column, with one spare double so
// that the buffer is never empty.
std::vector<double> table(Input &in, int32_t rows) {
  const size_t n = static_cast<size_t>(std::max(rows, 0));
  std::vector<double> t(2 * n + 1);
  for (size_t i = 0; i < 2 * n; ++i) t[i] = in.value();
  return t;
}

// Sorts the times column ascending (order 1) or descending (order 2), if
// it holds no NaN: std::sort needs a strict weak order.
void sort_times(std::vector<double> &t, int32_t rows, uint8_t order) {
  const std::ptrdiff_t n = std::max(rows, 0);
  if (order != 1 && order != 2) return;
  for (std::ptrdiff_t i = 0; i < n; ++i)
    if (std::isnan(t[static_cast<size_t>(i)])) return;
  if (order == 1) std::sort(t.begin(), t.begin() + n);
  if (order == 2) std::sort(t.begin(), t.begin() + n, [](double a, double b) { return a > b; });
}

// The call of `c` on one memory, arrays one after another and each count
// in a cell of its own, except that count `which` (n1, n2, nmix, ngrid)
// lies in the given half of cell `cell` of output `output` (infl1, infl2,
// surv, sesurv, upper, lower).  Runs estimator_ against guard pages and
// compares it with the model; returns false if the layout does not exist
// (an output with no cells).
bool check_count_in_output(const tavisk_test::Problem &c, unsigned which, unsigned output,
                           size_t cell, unsigned half, tavisk_test::GuardedBlock::Edge edge) {
  using namespace tavisk_test;
  const size_t r1 = rows_of(c.n1), r2 = rows_of(c.n2), g = rows_of(c.ngrid);
  Memory m;
  Frame f;
  auto place = [&](size_t &offset, const double *values, size_t cells) {
    offset = m.size();
    if (values)
      m.insert(m.end(), values, values + cells);
    else
      m.resize(m.size() + cells, -7.25);
  };
  place(f.tab1, c.tab1.data(), 2 * r1);
  place(f.tab2, c.tab2.data(), 2 * r2);
  place(f.grid, c.grid.data(), 2 * g);
  place(f.pmix, &c.pmix, 1);
  size_t *const outputs[] = {&f.infl1, &f.infl2, &f.surv, &f.sesurv, &f.upper, &f.lower};
  const size_t output_cells[] = {r1, r2, g, g, g, g};
  for (unsigned i = 0; i < 6; ++i) place(*outputs[i], nullptr, output_cells[i]);
  if (output_cells[output] == 0) return false;
  f.n1 = {m.size(), 0}, f.n2 = {m.size(), 1}, f.nmix = {m.size() + 1, 0};
  f.ngrid = {m.size() + 1, 1};
  m.resize(m.size() + 2);
  CountPlace *const counts[] = {&f.n1, &f.n2, &f.nmix, &f.ngrid};
  *counts[which] = {*outputs[output] + cell % output_cells[output], half};
  write_count(m, f.n1, c.n1), write_count(m, f.n2, c.n2), write_count(m, f.nmix, c.nmix);
  write_count(m, f.ngrid, c.ngrid);

  Memory expected = m, actual = m;
  const ModelRun run = model_estimator(expected, f);
  call_guarded(actual, f, edge);
  if (run.nan_reached_a_count) return true;  // no defined result to compare
  for (size_t i = 0; i < m.size(); ++i) {
    if (!same(actual[i], expected[i])) {
      std::fprintf(stderr, "count %u in output %u cell %zu half %u: cell %zu is %a, model %a\n",
                   which, output, cell, half, i, actual[i], expected[i]);
      std::abort();
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in(data, size);
  const uint8_t shape = in.byte();
  tavisk_test::Problem c;
  c.n1 = in.count(48);
  c.n2 = in.count(48);
  c.ngrid = in.count(48);
  c.pmix = in.value();
  c.nmix = static_cast<int32_t>(static_cast<int8_t>(in.byte()));
  c.tab1 = table(in, c.n1);
  c.tab2 = table(in, c.n2);
  c.grid = table(in, c.ngrid);
  // Tables as drawn or sorted ascending; the grid also descending.
  sort_times(c.tab1, c.n1, (shape & 1) ? 1 : 0);
  sort_times(c.tab2, c.n2, (shape & 2) ? 1 : 0);
  sort_times(c.grid, c.ngrid, static_cast<uint8_t>((shape >> 2) & 3));

  // The environment: any of the sixteen rounding and flush-to-zero modes.
  std::vector<double> want, fast, exported;
  {
    using namespace tavisk_test;
    ScopedFloatingPointMode env(mode_from_index(in.byte() % kModeCount));
    want = solve(tavisk::detail::estimate_when_outputs_overlap, c);
    fast = solve(tavisk::detail::estimate_when_outputs_apart, c);
    exported = solve(estimator_, c);

    // Inputs that end before this byte (the corpus of earlier decoders)
    // read 0: no count in an output.
    const uint8_t layout = in.byte();
    if (layout != 0) {
      const unsigned which = layout % 4, output = (layout / 4) % 6, half = (layout / 24) % 2;
      const GuardedBlock::Edge edge =
          (layout / 48) % 2 ? GuardedBlock::Edge::kEnd : GuardedBlock::Edge::kStart;
      check_count_in_output(c, which, output, in.byte(), half, edge);
    }
  }

  for (size_t i = 0; i < want.size(); ++i) {
    if (!same(fast[i], want[i]) || !same(exported[i], want[i])) {
      std::fprintf(stderr, "output cell %zu: definition %a, fast path %a, estimator_ %a\n", i,
                   want[i], fast[i], exported[i]);
      std::abort();
    }
  }
  return 0;
}
