// SPDX-License-Identifier: MIT
// terms.cpp -- one grid row's terms of the library's estimate, as
// tavisk.h's "The formulas" writes them, for what the core derives from
// them beside the library's own outputs (see HazardTerms in internal.hpp).
// Each line keeps the library's grouping, so that a running value formed
// from these terms in the library's order (dpi) has the library's bits.

#include <math.h>

#include "internal.hpp"

namespace tavisk {
namespace analysis {

HazardTerms hazard_terms(const double y[2], const double n[2], int sample, double p) {
  HazardTerms t;
  // The point estimate: the shares at risk, the weights and the hazard
  // steps; an event of sample 1 has share 0, one of sample 2 share 1.
  const double share = sample == 0 ? 0.0 : 1.0;
  t.r[0] = y[0] / n[0];
  t.r[1] = y[1] / n[1];
  const double part1 = (1.0 - p) * t.r[0], part2 = p * t.r[1];
  const double den = part1 + part2;
  t.wt[0] = part1 / den;
  t.wt[1] = part2 / den;
  t.dh[0] = y[0] < 1.0 ? 0.0 : (1.0 - share) / y[0];
  t.dh[1] = y[1] < 1.0 ? 0.0 : share / y[1];
  t.inc[1] = t.wt[1] * t.dh[1];
  t.inc[0] = t.wt[0] * t.dh[0];
  // The variance's terms.
  const double den2 = den * den;
  const double g12 = (t.r[1] * t.r[0]) / den2;
  const double pq = (1.0 - p) * p;
  const double c2 = (t.r[0] * pq) / den2, c1 = (t.r[1] * pq) / den2;
  t.dpi_from[0] = (-g12) * t.dh[0];
  t.dpi_from[1] = g12 * t.dh[1];
  const double row1_from1 = c1 * t.dh[0], row1_from2 = (-c1) * t.dh[1];
  const double row2_from1 = (-c2) * t.dh[0], row2_from2 = c2 * t.dh[1];
  t.update[0] = row1_from1 + row1_from2;
  t.update[1] = row2_from1 + row2_from2;
  for (int k = 0; k < 2; ++k) {
    t.at_risk[k] = y[k] >= 0.5;
    t.mart[k] = t.at_risk[k] ? ((t.wt[k] * t.wt[k]) * t.dh[k]) / t.r[k] : 0.0;
    t.prev[k] = t.at_risk[k] ? t.inc[k] / t.r[k] : 0.0;
  }
  t.cross_factor[0] = t.r[0] * t.update[0];
  t.cross_factor[1] = t.update[1] * t.r[1];
  return t;
}

}  // namespace analysis
}  // namespace tavisk
