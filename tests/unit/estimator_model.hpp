// SPDX-License-Identifier: MIT
// A slow model of estimator_ for calls whose arguments may overlap.  All
// the doubles of a call, and its four counts, live in one memory of cells
// here, and arguments may share cells.  The model executes the estimator's
// steps one by one on that memory, reading every input at the step that
// uses it and writing every output at the step that produces it.  Counts
// are read the same way, with the rule of tavisk.h for counts that change
// during the call: each value read is limited to the count's value on
// entry.  Where no count grows, that limit never acts.
//
// No GoogleTest dependency, so that fuzz targets can use it too.
#ifndef TAVISK_TESTS_ESTIMATOR_MODEL_HPP
#define TAVISK_TESTS_ESTIMATOR_MODEL_HPP

#include <tavisk/tavisk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "estimator_call.hpp"
#include "guarded.hpp"

namespace tavisk_test {

using Memory = std::vector<double>;

// Where a count's 32-bit storage lies: the first (half 0) or the last four
// bytes of a cell.
struct CountPlace {
  size_t cell = 0;
  unsigned half = 0;
};

// Where each argument lives in the memory.
struct Frame {
  size_t tab1 = 0, tab2 = 0, pmix = 0, grid = 0, infl1 = 0, infl2 = 0, surv = 0, sesurv = 0,
         upper = 0, lower = 0;
  CountPlace n1, n2, nmix, ngrid;
};

inline int32_t *count_address(double *base, CountPlace p) {
  return reinterpret_cast<int32_t *>(reinterpret_cast<unsigned char *>(base + p.cell) +
                                     p.half * sizeof(int32_t));
}

inline int32_t read_count(const Memory &m, CountPlace p) {
  int32_t value;
  std::memcpy(&value, count_address(const_cast<double *>(m.data()), p), sizeof value);
  return value;
}

inline void write_count(Memory &m, CountPlace p, int32_t value) {
  std::memcpy(count_address(m.data(), p), &value, sizeof value);
}

inline size_t rows_of(int32_t count) { return count > 0 ? static_cast<size_t>(count) : 0; }

// What the model saw: whether any row count read during the call exceeded
// its value on entry (so that the limit acted), and whether a NaN was
// written into a count's cell.  Which NaN an operation gives (its sign and
// payload) is no part of the results' definition, and compilers may take
// either operand's NaN, so such a count has no defined value: callers
// cannot compare such a run.
struct ModelRun {
  bool count_grew = false;
  bool nan_reached_a_count = false;
};

// The arithmetic is that of tavisk.h, estimator_, "The formulas", line for
// line and in the grouping written there; it is copied here from that
// statement, not from the library's source.  With pmix_known, the variance
// term of pmix is +0 (the analysis core's known pmix; estimator_ itself
// always forms the term).
inline ModelRun model_estimator(Memory &m, const Frame &f, bool pmix_known = false) {
  ModelRun run;
  const int32_t entry1 = read_count(m, f.n1), entry2 = read_count(m, f.n2),
                entry_points = read_count(m, f.ngrid);
  auto limited = [&](CountPlace place, int32_t entry) {
    const int32_t value = read_count(m, place);
    if (value <= entry) return value;
    run.count_grew = true;
    return entry;
  };
  auto store = [&](size_t cell, double value) {
    m.at(cell) = value;
    if (std::isnan(value))
      for (const CountPlace &p : {f.n1, f.n2, f.nmix, f.ngrid})
        if (p.cell == cell) run.nan_reached_a_count = true;
  };
  auto rows1 = [&] { return limited(f.n1, entry1); };
  auto rows2 = [&] { return limited(f.n2, entry2); };
  auto step = [&](size_t tab, int32_t n, double t) {
    for (int32_t i = 0; i < n; ++i)
      if (m.at(tab + i) >= t) return m.at(tab + n + i);
    return 0.0;
  };
  auto variance = [&](size_t x, int32_t n) {
    double ss = 0.0, s = 0.0;
    for (int32_t i = 0; i < n; ++i) ss = ss + m.at(x + i) * m.at(x + i);
    for (int32_t i = 0; i < n; ++i) s = s + m.at(x + i);
    const double q = ss / n, mean = s / n;
    return (n * (q - mean * mean)) / (n - 1.0);
  };

  double cumhaz = 0, dpi = 0, mart1 = 0, mart2 = 0, prev1 = 0, prev2 = 0, lag1 = 0, lag2 = 0,
         cross1 = 0, cross2 = 0;
  for (int32_t i = 0; i < entry1; ++i) m.at(f.infl1 + i) = 0.0;
  const int32_t zeroed2 = rows2();
  for (int32_t i = 0; i < zeroed2; ++i) m.at(f.infl2 + i) = 0.0;
  const int32_t points = limited(f.ngrid, entry_points);
  for (int32_t k = 0; k < points; ++k) {
    const double tk = m.at(f.grid + k), fk = m.at(f.grid + points + k);
    const double y1 = step(f.tab1, rows1(), tk), y2 = step(f.tab2, rows2(), tk);
    const double r1 = y1 / rows1(), r2 = y2 / rows2();
    double p = m.at(f.pmix);
    const double den = (1 - p) * r1 + p * r2;
    const double wt1 = ((1 - p) * r1) / den, wt2 = (p * r2) / den;
    const double dh1 = y1 < 1 ? 0.0 : (1 - fk) / y1;
    const double dh2 = y2 < 1 ? 0.0 : fk / y2;
    const double inc1 = wt1 * dh1, inc2 = wt2 * dh2;
    cumhaz = (cumhaz + inc2) + inc1;
    store(f.surv + k, std::exp(-cumhaz));

    const double g12 = (r2 * r1) / (den * den);
    p = m.at(f.pmix);
    const double pq = (1 - p) * p;
    dpi = ((-g12) * dh1 + dpi) + g12 * dh2;
    const double c2 = (r1 * pq) / (den * den), c1 = (r2 * pq) / (den * den);
    const double vpi = pmix_known ? 0.0 : ((1 - p) * (p * (dpi * dpi))) / read_count(m, f.nmix);
    for (int64_t i = int64_t{rows1()} - 1; i >= 0; --i) {  // rows1() may be INT32_MIN
      if (tk > m.at(f.tab1 + size_t(i))) break;
      store(f.infl1 + size_t(i), (c1 * dh1 + m.at(f.infl1 + size_t(i))) + (-c1) * dh2);
    }
    const double v1 = variance(f.infl1, rows1()) / rows1();
    for (int64_t i = int64_t{rows2()} - 1; i >= 0; --i) {
      if (tk > m.at(f.tab2 + size_t(i))) break;
      store(f.infl2 + size_t(i), (m.at(f.infl2 + size_t(i)) + (-c2) * dh1) + c2 * dh2);
    }
    const double v2 = variance(f.infl2, rows2()) / rows2();
    const int32_t n1 = rows1(), n2 = rows2();
    if (y1 >= 0.5) mart1 = mart1 + ((wt1 * wt1) * dh1) / r1;
    if (y2 >= 0.5) mart2 = mart2 + ((wt2 * wt2) * dh2) / r2;
    lag1 = lag1 + prev1;
    prev1 = y1 >= 0.5 ? inc1 / r1 : 0.0;
    cross1 = cross1 + (r1 * (c1 * dh1 + (-c1) * dh2)) * lag1;
    lag2 = lag2 + prev2;
    prev2 = y2 >= 0.5 ? inc2 / r2 : 0.0;
    cross2 = cross2 + (((-c2) * dh1 + c2 * dh2) * r2) * lag2;
    const double x1 = -(cross1 / n1), x2 = -(cross2 / n2);
    const double varhaz = (x2 + x2) + ((x1 + x1) + (((v2 + (vpi + v1)) + mart1 / n1) + mart2 / n2));
    const double sehaz = varhaz < 0 ? 0.0 : std::sqrt(varhaz);
    const double z = 1.9600000381469727;
    store(f.upper + k, std::exp(sehaz * z - cumhaz));
    store(f.lower + k, std::exp(-cumhaz - sehaz * z));
    store(f.sesurv + k, sehaz * m.at(f.surv + k));
  }
  return run;
}

// Calls `path` (estimator_ by default) on the memory as it stands.
inline void call_on_memory(Memory &m, const Frame &f, EstimatorPath path = estimator_) {
  double *b = m.data();
  path(b + f.tab1, count_address(b, f.n1), b + f.tab2, count_address(b, f.n2), b + f.pmix,
       count_address(b, f.nmix), b + f.grid, count_address(b, f.ngrid), b + f.infl1, b + f.infl2,
       b + f.surv, b + f.sesurv, b + f.upper, b + f.lower);
}

// The same call with the memory cut into guarded blocks: the cells of the
// entry extents of all arguments (a count's whole cell, a table's 2n
// cells), where they overlap one another, form one block, and every block
// lies flush against an inaccessible page at `edge`.  An argument with no
// extent points into an inaccessible page.  So any access outside the
// entry extents that leaves its block faults.  The blocks are copied back
// into the memory afterwards.
inline void call_guarded(Memory &m, const Frame &f, GuardedBlock::Edge edge,
                         EstimatorPath path = estimator_) {
  const size_t r1 = rows_of(read_count(m, f.n1)), r2 = rows_of(read_count(m, f.n2)),
               g = rows_of(read_count(m, f.ngrid));
  struct Argument {
    size_t begin, cells;
  };
  const Argument arguments[] = {
      {f.tab1, 2 * r1}, {f.n1.cell, 1},  {f.tab2, 2 * r2},  {f.n2.cell, 1}, {f.pmix, 1},
      {f.nmix.cell, 1}, {f.grid, 2 * g}, {f.ngrid.cell, 1}, {f.infl1, r1},  {f.infl2, r2},
      {f.surv, g},      {f.sesurv, g},   {f.upper, g},      {f.lower, g}};
  const size_t count = sizeof arguments / sizeof arguments[0];

  struct Span {
    size_t begin, end;
  };
  std::vector<Span> spans;
  for (const Argument &a : arguments)
    if (a.cells > 0) spans.push_back({a.begin, a.begin + a.cells});
  std::sort(spans.begin(), spans.end(), [](Span x, Span y) { return x.begin < y.begin; });
  std::vector<Span> merged;
  for (const Span &s : spans) {
    if (!merged.empty() && s.begin < merged.back().end)
      merged.back().end = std::max(merged.back().end, s.end);
    else
      merged.push_back(s);
  }
  std::vector<std::unique_ptr<GuardedBlock>> blocks;
  for (const Span &s : merged) {
    blocks.emplace_back(new GuardedBlock((s.end - s.begin) * sizeof(double), edge));
    std::memcpy(blocks.back()->as<double>(), m.data() + s.begin,
                (s.end - s.begin) * sizeof(double));
  }
  const GuardedBlock nothing(0, edge);
  void *pointers[sizeof arguments / sizeof arguments[0]];
  const size_t halves[] = {0, f.n1.half, 0, f.n2.half, 0, f.nmix.half, 0, f.ngrid.half, 0,
                           0, 0,         0, 0,         0};
  for (size_t i = 0; i < count; ++i) {
    pointers[i] = nothing.as<unsigned char>();
    if (arguments[i].cells == 0) continue;
    for (size_t b = 0; b < merged.size(); ++b) {
      if (arguments[i].begin >= merged[b].begin && arguments[i].begin < merged[b].end) {
        unsigned char *cell = reinterpret_cast<unsigned char *>(
            blocks[b]->as<double>() + (arguments[i].begin - merged[b].begin));
        pointers[i] = cell + halves[i] * sizeof(int32_t);
      }
    }
  }
  auto d = [&](size_t i) { return static_cast<double *>(pointers[i]); };
  auto c = [&](size_t i) { return static_cast<const int32_t *>(pointers[i]); };
  path(d(0), c(1), d(2), c(3), d(4), c(5), d(6), c(7), d(8), d(9), d(10), d(11), d(12), d(13));
  for (size_t b = 0; b < merged.size(); ++b)
    std::memcpy(m.data() + merged[b].begin, blocks[b]->as<double>(),
                (merged[b].end - merged[b].begin) * sizeof(double));
}

}  // namespace tavisk_test

#endif
