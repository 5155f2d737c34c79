// SPDX-License-Identifier: MIT
// check.cpp -- the check of the at-risk weights: does the library's
// estimate weight each sample as the samples' own curves say it should?
//
// The library's estimate adds, at each event time s, w1 dh1 + w2 dh2 with
// w1 = (1 - p) r1 / ((1 - p) r1 + p r2), r the shares at risk.  The
// mixture (1 - p) S1 + p S2 has the hazard with the weights
// w1* = (1 - p) K1 / ((1 - p) K1 + p K2), K the samples' own curves just
// before s.  Under equal censoring r_j estimates K_j G, so the two sets of
// weights agree in expectation; where censoring differs they do not, and
// that is where the estimate is biased.  The estimate's cumulative hazard
// is off from the one with the curves' weights by
//     D(t) = sum over s <= t of (w1 - w1*)(s) (dh1 - dh2)(s).
//
// To first order D is a weighted comparison of the samples' censoring.
// With Gj a sample's censoring curve, r_j = K_j(s-) Gj(s-), so
// w1 - w1* = w1*(1 - w1*)(G1/G2 - 1) to first order, and G1/G2 - 1 is the
// difference of the two censoring hazards summed before s.  So
//     D(t) ~ T(t) = sum over censoring times u < t of B(u, t) x(u),
//     x(u) = a2(u) - a1(u),
//     B(u, t) = sum over u < s <= t of w1*(1 - w1*)(dh1 - dh2)(s),
// aj(u) sample j's censoring hazard at u.  T is what the check tests: its
// terms have mean zero when both samples are censored alike, where D's
// curvature gives it a drift of its own, of order 1/n.
//
// A sample's censoring hazard at u is cj/Yj, its censorings among those
// at risk.  Where the sample also has events at u, u stands for an
// interval (times grouped to a day, a week) in which some of the censored
// left before some of the events, and cj/Yj would take the events' hazard
// in with the censorings'.  There, with both hazards taken constant over
// the interval, the share leaving is (d + c)/Y, and the censoring hazard
// is c/(d + c) of -log(1 - (d + c)/Y); the curves K take the same
// interval the same way (step_survival).  With continuous times nothing
// changes: no subject is censored at the time of an event.
//
// Under the hypothesis that both samples are censored alike, and given the
// censorings at each time and who is at risk of them, which sample each
// censoring falls to is drawn as from an urn: c1(u) is hypergeometric.
// That gives T's variance, and its distribution, from the data alone, with
// no normal approximation where there are few censorings.
//
// The check takes T at up to eight times spread over the events, each in
// its own standard error, and its statistic is the largest |T/se|.  Its
// p-value is the share of draws of the urns whose largest |T/se| is at
// least that (a Monte Carlo test, valid at any number of draws), or, where
// there are too many censorings to draw, the share of correlated normals
// with T's correlations.

#include <math.h>

#include <algorithm>
#include <vector>

#include "internal.hpp"

namespace tavisk {
namespace analysis {
namespace {

const size_t kMaxCheckTimes = 8;
// A check time has at least this many at risk in each sample, and this
// many censorings before it in the two together: before that, T carries
// too little to say anything.  The censorings are counted pooled, as the
// urns hold them: a rule on each sample's own count would pass over just
// the times where the samples' censorings differ most, and the check
// would say too little.
const double kMinAtRisk = 5;
const double kMinCensored = 10;
const int kDraws = 20000;
// Drawing the urns costs a step per censoring per draw; beyond this many
// steps in all the normals take over, which large samples allow.
const double kDrawBudget = 4e6;

// The check's random numbers: a fixed Philox4x32-10 stream (the
// bootstrap's generator, purpose 3), so that a check gives the same
// p-value every time.
class CheckStream {
 public:
  CheckStream() {
    key_[0] = 0x7461766bu;  // "tavk"
    key_[1] = 0x63686b31u;  // "chk1"
  }
  double unit() {
    const uint64_t high = word(), low = word();
    const uint64_t bits = ((high << 32) | low) >> 12;
    return (static_cast<double>(bits) + 0.5) * 2.220446049250313e-16;  // 2^-52
  }
  // Box and Muller's normals, in pairs.
  double normal() {
    if (have_) {
      have_ = false;
      return second_;
    }
    const double u1 = unit(), u2 = unit();
    const double radius = sqrt(-2 * log(u1));
    const double angle = 6.283185307179586 * u2;  // 2 pi
    second_ = radius * sin(angle);
    have_ = true;
    return radius * cos(angle);
  }

 private:
  uint32_t word() {
    if (used_ == 4) {
      const uint32_t ctr[4] = {block_++, 3, 0, 0};
      philox4x32_10(ctr, key_, words_);
      used_ = 0;
    }
    return words_[used_++];
  }
  uint32_t key_[2];
  uint32_t block_ = 0;
  uint32_t words_[4] = {0, 0, 0, 0};
  int used_ = 4;
  bool have_ = false;
  double second_ = 0;
};

// A sample's curve across one distinct time with d events and c
// censorings among y at risk: Kaplan and Meier's 1 - d/y where nothing is
// censored there, and where both meet, with both hazards constant over
// the interval that the time stands for,
//     (1 - (d + c)/y)^(d/(d + c)).
// Kaplan and Meier's step would keep the censored at risk through the
// whole interval and drift up with the width of the grouping; the shares
// at risk that the check holds these curves against do not.
double step_survival(double d, double c, double y) {
  if (c == 0) return 1 - d / y;
  const double leaving = (d + c) / y;
  return leaving >= 1 ? 0.0 : pow(1 - leaving, d / (d + c));
}

// The share of those at risk that leave at a time, as the censoring hazard
// takes it: where an urn's draw would take every one of a sample's
// subjects still at risk, half a subject is taken to stay, so that the
// hazard stays finite (such a draw has no check time after it).
double leaving_share(double d, double c, double y) { return std::min((d + c) / y, 1 - 0.5 / y); }

// A sample's censoring hazard at a time where c of its y at risk are
// censored and d have events, and its slope in c.
double censoring_hazard(double c, double d, double y) {
  if (c == 0) return 0.0;
  if (d == 0) return c / y;
  return (c / (d + c)) * -log1p(-leaving_share(d, c, y));
}
double censoring_hazard_slope(double c, double d, double y) {
  if (d == 0) return 1 / y;
  const double all = d + c, share = leaving_share(d, c, y);
  const double slope = (d / (all * all)) * -log1p(-share);
  return share < (d + c) / y ? slope : slope + (c / all) / (y - all);
}

// One time with censorings, as T sees it.
struct Censoring {
  size_t at;        // the distinct time
  double p;         // P(u): the sum of w1*(1 - w1*)(dh1 - dh2) over event times <= u
  double c;         // the censorings of both samples
  double c1;        // those of sample 1
  double d1, d2;    // the events of each sample there
  double y1, y2;    // the subjects of each sample at risk
  double variance;  // of x(u), drawn from the urn
};

// x(u) with c1 of the censorings in sample 1.
double x_of(const Censoring &u, double c1) {
  return censoring_hazard(u.c - c1, u.d2, u.y2) - censoring_hazard(c1, u.d1, u.y1);
}

// c1 drawn from the urn of y1 and y2 balls, c of them taken.
double draw_from_urn(CheckStream &stream, const Censoring &u) {
  double first = u.y1 - u.d1, all = (u.y1 - u.d1) + (u.y2 - u.d2), drawn = 0;
  for (double k = 0; k < u.c; ++k) {
    if (stream.unit() * all < first) {
      ++drawn;
      --first;
    }
    --all;
  }
  return drawn;
}

}  // namespace

WeightCheck weight_check(const Counts &c, const std::vector<double> (&risk)[2],
                         const Settings &settings, double defined_to) {
  WeightCheck check;
  const double p = settings.pmix;
  if (!(p > 0 && p < 1)) {
    check.reason = WeightCheck::kOneSample;
    return check;
  }
  const double a1 = 1 - p, a2 = p;
  const double n[2] = {static_cast<double>(c.size[0]), static_cast<double>(c.size[1])};

  // One walk over the times up to where the curve is defined, in two
  // passes: the first counts the check times that qualify, the second
  // keeps the running sums at those it takes.  Per event time: P and the
  // two cumulative hazards, that of the estimate (H, the at-risk weights)
  // and that of the curves' weights (H*).  Per censoring time u: x(u) and
  // its variance v(u), summed as
  //   X0, X1 = the sums of x and P x,  V0, V1, V2 = those of v, P v, P^2 v,
  // over the censorings so far, so that at a check time a with P_a
  //   T_a = P_a X0 - X1,  Cov(T_a, T_b) = P_a P_b V0 - (P_a + P_b) V1 + V2,
  // the sums taken before a (before the earlier of a and b).  The
  // censorings themselves are kept only while few enough to draw.
  struct Point {
    size_t at;
    double p, h, h_star;
    double sums[5];     // X0, X1, V0, V1, V2 before the time
    size_t before;      // censoring times before it
    double draw_steps;  // the urns' draws of single censorings before it
  };
  const double most_kept = kDrawBudget / kDraws;
  std::vector<Censoring> censorings;
  std::vector<Point> points;
  size_t eligible_count = 0;
  auto walk = [&](bool keep, const std::vector<size_t> &wanted) {
    double km[2] = {1.0, 1.0}, censored = 0, sums[5] = {0, 0, 0, 0, 0}, draw_steps = 0;
    double p_sum = 0, h = 0, h_star = 0;
    size_t eligible = 0, censoring_times = 0, next = 0;
    for (size_t j = 0; j < c.time.size() && c.time[j] <= defined_to; ++j) {
      const double d[2] = {static_cast<double>(c.events[0][j]),
                           static_cast<double>(c.events[1][j])};
      if (d[0] + d[1] > 0) {
        double r[2], hazard[2];
        for (int k = 0; k < 2; ++k) {
          r[k] = risk[k][j] / n[k];
          hazard[k] = risk[k][j] > 0 ? d[k] / risk[k][j] : 0.0;
        }
        const double w = (a1 * r[0]) / ((a1 * r[0]) + (a2 * r[1]));
        const double w_star = (a1 * km[0]) / ((a1 * km[0]) + (a2 * km[1]));
        const double gap = hazard[0] - hazard[1];
        p_sum = p_sum + (w_star * (1 - w_star)) * gap;
        h = h + (w * hazard[0] + (1 - w) * hazard[1]);
        h_star = h_star + (w_star * hazard[0] + (1 - w_star) * hazard[1]);
        // A check time has kMinAtRisk at risk in each sample after
        // kMinCensored censorings in all.
        if (risk[0][j] >= kMinAtRisk && risk[1][j] >= kMinAtRisk && censored >= kMinCensored) {
          ++eligible;
          while (keep && next < wanted.size() && wanted[next] == eligible) {
            Point point = {j, p_sum, h, h_star, {0, 0, 0, 0, 0}, censoring_times, draw_steps};
            std::copy(sums, sums + 5, point.sums);
            if (points.empty() || points.back().at != j) points.push_back(point);
            ++next;
          }
        }
        for (int k = 0; k < 2; ++k)
          if (d[k] > 0) km[k] = km[k] * step_survival(d[k], c.censored[k][j], risk[k][j]);
      }
      // The censorings at j come after its events.
      const double c1 = c.censored[0][j], c2 = c.censored[1][j];
      if (c1 + c2 > 0) {
        Censoring u;
        u.at = j;
        u.p = p_sum;
        u.c = c1 + c2;
        u.c1 = c1;
        u.d1 = d[0];
        u.d2 = d[1];
        u.y1 = risk[0][j];
        u.y2 = risk[1][j];
        // c1 is hypergeometric: c drawn from the y1 - d1 and y2 - d2 that
        // are still at risk of censoring.  x is taken to first order in
        // c1, about its mean.
        const double left1 = u.y1 - u.d1, left2 = u.y2 - u.d2, all = left1 + left2;
        const double spread = left1 > 0 && left2 > 0 && all > 1
                                  ? u.c * (left1 / all) * (left2 / all) * (all - u.c) / (all - 1)
                                  : 0.0;
        if (spread > 0) {
          const double mean1 = u.c * (left1 / all);
          const double slope = censoring_hazard_slope(u.c - mean1, u.d2, u.y2) +
                               censoring_hazard_slope(mean1, u.d1, u.y1);
          u.variance = spread * slope * slope;
        } else {
          u.variance = 0;
        }
        const double x = x_of(u, u.c1);
        sums[0] = sums[0] + x;
        sums[1] = sums[1] + u.p * x;
        sums[2] = sums[2] + u.variance;
        sums[3] = sums[3] + u.p * u.variance;
        sums[4] = sums[4] + (u.p * u.p) * u.variance;
        draw_steps += u.c + 1;
        if (keep && draw_steps <= most_kept) censorings.push_back(u);
        ++censoring_times;
        censored += c1 + c2;
      }
    }
    eligible_count = eligible;
  };
  walk(false, {});
  if (eligible_count == 0) {
    check.reason = WeightCheck::kTooFew;
    return check;
  }
  {
    // Up to kMaxCheckTimes of the qualifying times, spread evenly over
    // them: the ceil(k e / count)-th, counting from 1.
    const size_t e = eligible_count, count = std::min(kMaxCheckTimes, e);
    std::vector<size_t> wanted;
    for (size_t k = 1; k <= count; ++k) wanted.push_back((k * e + count - 1) / count);
    walk(true, wanted);
  }
  const size_t L = points.size();
  std::vector<double> t_value(L), covariance(L * L, 0.0);
  for (size_t a = 0; a < L; ++a) {
    const Point &sa = points[a];
    t_value[a] = sa.p * sa.sums[0] - sa.sums[1];
    for (size_t b = 0; b <= a; ++b) {
      const Point &sb = points[b];
      const double *early = sb.before < sa.before ? sb.sums : sa.sums;
      covariance[a * L + b] = (sa.p * sb.p) * early[2] - (sa.p + sb.p) * early[3] + early[4];
    }
  }
  std::vector<double> se(L), z(L);
  double largest = -1;
  size_t at = 0;
  for (size_t a = 0; a < L; ++a) {
    se[a] = sqrt(covariance[a * L + a]);
    z[a] = se[a] > 0 ? t_value[a] / se[a] : 0.0;
    if (se[a] > 0 && fabs(z[a]) > largest) {
      largest = fabs(z[a]);
      at = a;
    }
  }
  if (largest < 0) {
    check.reason = WeightCheck::kNothingToCompare;
    return check;
  }
  const Point &worst = points[at];
  check.statistic = largest;
  check.time = c.time[worst.at];
  check.z = z[at];
  check.difference = exp(-worst.h) - exp(-worst.h_star);
  check.points = static_cast<int>(L);

  // The p-value: draws of the urns, or normals with T's correlations.
  const double steps_per_draw = points[L - 1].draw_steps;
  CheckStream stream;
  // The observed statistic is one of the draws' values; the same sums in
  // another order could differ from it in the last bits.
  const double at_least = largest * (1 - 1e-12);
  int64_t beyond = 0;
  if (steps_per_draw * kDraws <= kDrawBudget) {
    check.exact = true;
    for (int r = 0; r < kDraws; ++r) {
      double x0 = 0, x1 = 0, top = 0;
      size_t e = 0;
      for (size_t a = 0; a < L; ++a) {
        const Point &sa = points[a];
        for (; e < sa.before; ++e) {
          const double x = x_of(censorings[e], draw_from_urn(stream, censorings[e]));
          x0 += x;
          x1 += censorings[e].p * x;
        }
        if (se[a] > 0) top = std::max(top, fabs((sa.p * x0 - x1) / se[a]));
      }
      if (top >= at_least) ++beyond;
    }
  } else {
    // A Cholesky factor of the correlations (a row whose pivot vanishes is
    // taken as wholly dependent on the earlier ones).
    std::vector<double> factor(L * L, 0.0);
    for (size_t a = 0; a < L; ++a) {
      if (!(se[a] > 0)) continue;
      for (size_t b = 0; b <= a; ++b) {
        if (!(se[b] > 0)) continue;
        double sum = covariance[a * L + b] / (se[a] * se[b]);
        for (size_t k = 0; k < b; ++k) sum -= factor[a * L + k] * factor[b * L + k];
        if (a == b)
          factor[a * L + a] = sum > 1e-12 ? sqrt(sum) : 0.0;
        else
          factor[a * L + b] = factor[b * L + b] > 0 ? sum / factor[b * L + b] : 0.0;
      }
    }
    std::vector<double> draw(L);
    for (int r = 0; r < kDraws; ++r) {
      for (size_t k = 0; k < L; ++k) draw[k] = stream.normal();
      double top = 0;
      for (size_t a = 0; a < L; ++a) {
        if (!(se[a] > 0)) continue;
        double value = 0;
        for (size_t k = 0; k <= a; ++k) value += factor[a * L + k] * draw[k];
        top = std::max(top, fabs(value));
      }
      if (top >= at_least) ++beyond;
    }
  }
  check.p_value = static_cast<double>(beyond + 1) / static_cast<double>(kDraws + 1);
  check.reason = WeightCheck::kTested;
  return check;
}

}  // namespace analysis
}  // namespace tavisk
