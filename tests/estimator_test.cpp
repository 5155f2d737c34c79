// estimator_ on worked cases.
//
// Each case gives, per grid point, the bits of the cumulative hazard and of
// its standard error, and the final bits of both per-row accumulators.  They
// were computed independently, step by step in IEEE double arithmetic, from
// the estimator's formulas; AgreeWithExactArithmetic below ties them to the
// values that exact arithmetic gives.  The four result vectors follow from
// them through the C library's exp, computed here, so the cases hold on any
// platform whatever the last bit of its exp.

#include <tavisk/tavisk.h>

#include <stdexcept>

#include "bits.hpp"

namespace {

using namespace tavisk_test;

// Feeds estimator_ small two-sample tables and compares its results bit for bit with stored IEEE
// patterns. Each entry of kCases goes through run, which sizes the output buffers, fills them with
// a sentinel and makes the call. The parameterised test rebuilds the four curves from the stored
// cumulative hazard and standard error, while the accumulators are compared directly. The later
// tests look entries up by name, either to tie the stored bits to hand arithmetic or to check
// relations between cases. A case's arrays must therefore agree in length with its counts and
// grid, since the tests index them without further checks.
struct EstimatorCase {
  // Also becomes the GoogleTest parameter name and the key for find, so it must be unique and made
  // of letters, digits or underscores.
  const char *name;
  // Times first, then counts, so with five rows the count belonging to element i is element i + 5.
  std::vector<double> tab1;  // column by column
  // May be zero or negative while tab1 still holds rows; the empty and dropped sample cases rely
  // on that.
  int32_t n1;
  std::vector<double> tab2;
  int32_t n2;
  double pmix;
  // Divides one term of the variance. Zero makes the standard errors infinite in
  // NmixZeroDividesByZero, and -2 drives the variance negative in NegativeVarianceClampsToZero.
  int32_t nmix;
  // Two doubles per grid point: {1.0, 1.5, 0.25, 0.5} means time 1 with share 0.25 and time 1.5
  // with share 0.5. Times need not be sorted or distinct.
  std::vector<double> grid;  // times, then shares of sample 2
  // One entry per grid point, as for sehaz. It is a running sum, so once an entry is NaN the later
  // ones are too.
  std::vector<uint64_t> cumhaz;
  std::vector<uint64_t> sehaz;
  // One entry per row of sample 1, holding the sum after the last grid point; it is empty when n1
  // is zero or negative, to match the vector that run allocates.
  std::vector<uint64_t> infl1;
  std::vector<uint64_t> infl2;
};

// Negative, so a curve cell that the call leaves alone cannot pass for a result, which is never
// below zero in these cases.
const double kUnwritten = -12345.0;  // sentinel for output cells

// Owns the buffers that the call writes: infl1 and infl2 have one cell per row of their sample,
// the other four one per grid point.
struct Outputs {
  std::vector<double> infl1, infl2, surv, sesurv, upper, lower;
};

Outputs run(const EstimatorCase &c) {
  // The grid stores a time and a share for each point, hence half its length.
  const int32_t ngrid = static_cast<int32_t>(c.grid.size() / 2);
  Outputs o;
  // A negative count converted straight to size_t would ask for an enormous vector, so it is
  // turned into an empty one first. The original negative value still reaches estimator_.
  o.infl1.assign(c.n1 > 0 ? static_cast<size_t>(c.n1) : 0, kUnwritten);
  o.infl2.assign(c.n2 > 0 ? static_cast<size_t>(c.n2) : 0, kUnwritten);
  for (auto *v : {&o.surv, &o.sesurv, &o.upper, &o.lower}) v->assign(static_cast<size_t>(ngrid), kUnwritten);
  // Everything is passed by address, counts included. The last six arguments are all pointers to
  // double, so the compiler cannot notice a swap; note that upper comes before lower.
  estimator_(c.tab1.data(), &c.n1, c.tab2.data(), &c.n2, &c.pmix, &c.nmix, c.grid.data(), &ngrid,
             o.infl1.data(), o.infl2.data(), o.surv.data(), o.sesurv.data(), o.upper.data(),
             o.lower.data());
  return o;
}

// Reinterprets the stored patterns one by one, keeping length and order. An empty list gives an
// empty vector, which is what a sample without rows needs.
std::vector<double> doubles(const std::vector<uint64_t> &u) {
  std::vector<double> d;
  for (uint64_t x : u) d.push_back(from_bits(x));
  return d;
}

// clang-format off
const EstimatorCase kCases[] = {
    {"PointEstimateWalkthrough",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {1.0, 1.5, 5.0, 6.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0},
     {0x3fc1eb851eb851eb, 0x3fcd1531c56aecb6, 0x3ff3a2a638ad5d97, 0x7ff8000000000000, 0x7ff8000000000000},
     {0x3fc1f5570306e85a, 0x3fc663d3b5ccd88d, 0x3ff03e310bbcf4b0, 0x7ff8000000000000, 0x7ff8000000000000},
     {0x3fb5810624dd2f1b, 0x3f8aa7f78e32b6b0, 0x3f8aa7f78e32b6b0, 0x3f8aa7f78e32b6b0, 0x3f8aa7f78e32b6b0},
     {0xbf9bdd9b232ba1f6, 0xbf9bdd9b232ba1f6, 0xbf9bdd9b232ba1f6, 0xbf9bdd9b232ba1f6}},
    {"SampleTwoIncrementIsAddedFirst",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.5, 100,
     {1.0, 1.5, 0.25, 0.5},
     {0x3fbb333333333333, 0x3fcd999999999999},
     {0x3fbb5d1e3962a538, 0x3fc5208938b02238},
     {0x3f96666666666666, 0x3f96666666666666, 0x3f96666666666666, 0x3f96666666666666, 0x3f96666666666666},
     {0xbf96666666666666, 0xbf96666666666666, 0xbf96666666666666, 0xbf96666666666666}},
    {"VarianceWalkthrough",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {1.0, 1.5, 2.0, 0.0, 1.0, 0.0},
     {0x3fc1eb851eb851eb, 0x3fcd1531c56aecb6, 0x3fd9f4959fdaf72c},
     {0x3fc1f5570306e85a, 0x3fc663d3b5ccd88d, 0x3fcfd97c50ff04d5},
     {0x3fa5810624dd2f1b, 0x3fa1e01729764cbb, 0x3fa1e01729764cbb, 0x3fa1e01729764cbb, 0x3fa1e01729764cbb},
     {0x3f8e48e24d1d7880, 0xbfab533e45042874, 0xbfab533e45042874, 0xbfab533e45042874}},
    {"PmixZeroIsTheOneSampleCurve",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.0, 100,
     {1.0, 2.0, 0.0, 0.0},
     {0x3fc999999999999a, 0x3fdccccccccccccd},
     {0x3fc999999999999a, 0x3fd47d707ae6659a},
     {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
     {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000}},
    {"TiedGridTimesEachAddAnIncrement",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {2.0, 2.0, 0.0, 0.0},
     {0x3fc6d3f97a4b01a1, 0x3fd6d3f97a4b01a1},
     {0x3fc708d78ba3aae6, 0x3fcfb56b7843e226},
     {0x0000000000000000, 0x3fc05b8fb5636715, 0x3fc05b8fb5636715, 0x3fc05b8fb5636715, 0x3fc05b8fb5636715},
     {0x0000000000000000, 0xbfc172bb6c25c34a, 0xbfc172bb6c25c34a, 0xbfc172bb6c25c34a}},
    {"GridIsTakenInRowOrder",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {3.0, 1.0, 0.0, 0.0},
     {0x3fcf7047dc11f705, 0x3fd8ade67d652478},
     {0x3fd003bc4e145ca7, 0x3fd19b38625f2b34},
     {0x3fa5810624dd2f1b, 0x3fa5810624dd2f1b, 0x3fc32a34241fbc9c, 0x3fc32a34241fbc9c, 0x3fc32a34241fbc9c},
     {0xbfa5810624dd2f1b, 0xbfa5810624dd2f1b, 0xbfc5ec31764e3993, 0xbfc5ec31764e3993}},
    {"CountOfOneDividesCountBelowOneDoesNot",
     {1.0, 2.0, 3.0, 3.0, 1.0, 0.75}, 3, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {2.0, 3.0, 3.5, 0.0, 0.0, 1.0},
     {0x3fe04a7904a7904b, 0x3fe04a7904a7904b, 0x3ff0253c8253c826},
     {0x3fe26cf559e0bdb2, 0x3fe26cf559e0bdb2, 0x3fe8672700dfabc3},
     {0x0000000000000000, 0x3fe7fdf80b826975, 0x3fe7fdf80b826975},
     {0x0000000000000000, 0xbfd5538726accf84, 0xbfd5538726accf84, 0xbfd5538726accf84}},
    {"ShareOfSampleWithNobodyAtRiskIsDropped",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {1.0, 5.0, 0.0, 1.0},
     {0x3fc1eb851eb851eb, 0x3fc1eb851eb851eb},
     {0x3fc1f5570306e85a, 0x3fc1f5570306e85a},
     {0x3fa5810624dd2f1b, 0x3fa5810624dd2f1b, 0x3fa5810624dd2f1b, 0x3fa5810624dd2f1b, 0x3fa5810624dd2f1b},
     {0xbfa5810624dd2f1b, 0xbfa5810624dd2f1b, 0xbfa5810624dd2f1b, 0xbfa5810624dd2f1b}},
    {"EmptySampleOneMakesEverythingNaN",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 0, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {1.0, 1.5, 0.0, 1.0},
     {0x7ff8000000000000, 0x7ff8000000000000},
     {0x7ff8000000000000, 0x7ff8000000000000},
     {},
     {0xfff8000000000000, 0xfff8000000000000, 0xfff8000000000000, 0xfff8000000000000}},
    {"NegativeCountDropsSampleOne",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, -1, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {1.0, 1.5, 5.0, 0.0, 1.0, 0.0},
     {0x0000000000000000, 0x3fd0000000000000, 0x7ff8000000000000},
     {0x0000000000000000, 0x3fd0000000000000, 0x7ff8000000000000},
     {},
     {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000}},
    {"SampleOneAloneWithPmixOne",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 1.0, 100,
     {1.0, 1.5, 5.0, 0.0, 1.0, 0.0},
     {0x0000000000000000, 0x3fd0000000000000, 0x7ff8000000000000},
     {0x0000000000000000, 0x3fd0000000000000, 0x7ff8000000000000},
     {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x7ff8000000000000},
     {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000}},
    {"NaNGridTimePoisonsTheRest",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {1.0, kNaN, 2.0, 0.0, 0.0, 0.0},
     {0x3fc1eb851eb851eb, 0x7ff8000000000000, 0x7ff8000000000000},
     {0x3fc1f5570306e85a, 0x7ff8000000000000, 0x7ff8000000000000},
     {0x7ff8000000000000, 0x7ff8000000000000, 0x7ff8000000000000, 0x7ff8000000000000, 0x7ff8000000000000},
     {0xfff8000000000000, 0xfff8000000000000, 0xfff8000000000000, 0xfff8000000000000}},
    {"MinusInfinityGridTimeUsesFirstRows",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {-kInf, 2.0, 0.5, 0.0},
     {0x3fbb851eb851eb84, 0x3fd24b446b39fbb2},
     {0x3fbcc06dc60a158c, 0x3fcb006bf14639de},
     {0xbf75810624dd2f18, 0x3fae06fea62b2847, 0x3fae06fea62b2847, 0x3fae06fea62b2847, 0x3fae06fea62b2847},
     {0x3f75810624dd2f18, 0xbfb01aab09d7f058, 0xbfb01aab09d7f058, 0xbfb01aab09d7f058}},
    {"PlusInfinityGridTimeFindsNobody",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {1.0, kInf, 0.0, 0.0},
     {0x3fc1eb851eb851eb, 0x7ff8000000000000},
     {0x3fc1f5570306e85a, 0x7ff8000000000000},
     {0x3fa5810624dd2f1b, 0x3fa5810624dd2f1b, 0x3fa5810624dd2f1b, 0x3fa5810624dd2f1b, 0x3fa5810624dd2f1b},
     {0xbfa5810624dd2f1b, 0xbfa5810624dd2f1b, 0xbfa5810624dd2f1b, 0xbfa5810624dd2f1b}},
    {"ShareAboveOne",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {1.0, 2.0},
     {0x3f847ae147ae1480},
     {0x0000000000000000},
     {0xbfc2d0e560418937, 0xbfc2d0e560418937, 0xbfc2d0e560418937, 0xbfc2d0e560418937, 0xbfc2d0e560418937},
     {0x3fc2d0e560418937, 0x3fc2d0e560418937, 0x3fc2d0e560418937, 0x3fc2d0e560418937}},
    {"ShareBelowZero",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {1.0, -1.0},
     {0x3fca3d70a3d70a3c},
     {0x3fc7c30e1a169890},
     {0x3fc178d4fdf3b646, 0x3fc178d4fdf3b646, 0x3fc178d4fdf3b646, 0x3fc178d4fdf3b646, 0x3fc178d4fdf3b646},
     {0xbfc178d4fdf3b646, 0xbfc178d4fdf3b646, 0xbfc178d4fdf3b646, 0xbfc178d4fdf3b646}},
    {"SingleRowSampleHasNaNVariance",
     {1.0, 1.0}, 1, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {1.0, 1.5, 0.0, 1.0},
     {0x3fe6666666666666, 0x3fee666666666666},
     {0x7ff8000000000000, 0x7ff8000000000000},
     {0x3fcae147ae147ae1},
     {0xbfcae147ae147ae1, 0xbfcae147ae147ae1, 0xbfcae147ae147ae1, 0xbfcae147ae147ae1}},
    {"NmixZeroDividesByZero",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 0,
     {1.0, 1.5, 2.0, 0.0, 1.0, 0.0},
     {0x3fc1eb851eb851eb, 0x3fcd1531c56aecb6, 0x3fd9f4959fdaf72c},
     {0x7ff0000000000000, 0x7ff0000000000000, 0x7ff0000000000000},
     {0x3fa5810624dd2f1b, 0x3fa1e01729764cbb, 0x3fa1e01729764cbb, 0x3fa1e01729764cbb, 0x3fa1e01729764cbb},
     {0x3f8e48e24d1d7880, 0xbfab533e45042874, 0xbfab533e45042874, 0xbfab533e45042874}},
    {"NegativeVarianceClampsToZero",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.29, -2,
     {1.0, 1.5, 2.5, 1.0, 1.0, 1.0},
     {0x3fb28f5c28f5c28f, 0x3fc41889add75fca, 0x3fd1422c927eaee6},
     {0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
     {0xbfaa5aee631f8a08, 0xbfbf13f521a6c28c, 0xbfcf734e10e7d0db, 0xbfcf734e10e7d0db, 0xbfcf734e10e7d0db},
     {0x3fbb7f758b3bc30b, 0x3fca7a63f8e16dfc, 0x3fca7a63f8e16dfc, 0x3fca7a63f8e16dfc}},
    {"NaNTableTimeNeverStopsTheWalk",
     {1.0, kNaN, 3.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {1.0, 3.5, 4.0, 0.0, 1.0, 0.0},
     {0x3fc1eb851eb851eb, 0x3fd41f6f360ec3c0, 0x3fe6ae5d76f8f5b4},
     {0x3fc1f5570306e85a, 0x3fd0698f8ee8ce77, 0x3fde7f09d0c62153},
     {0x3fa5810624dd2f1b, 0x3fa5810624dd2f1b, 0x3fa5810624dd2f1b, 0xbfa139f38419c3cc, 0xbfa139f38419c3cc},
     {0xbfa5810624dd2f1b, 0xbfa5810624dd2f1b, 0x3fc7b2fd2eed4174, 0xbfc2f582ca92ab0c}},
    {"UnsortedTableWalkStopsAtFirstSmallerTime",
     {3.0, 4.0, 1.0, 4.0, 5.0, 5.0, 4.0, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {2.0, 4.0, 0.0, 1.0},
     {0x3fc35f7b282135f8, 0x3fd13edbd0898ce0},
     {0x3fc37f784afe0f6e, 0x3fcdc221ec0f9028},
     {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0xbfb7e8156ff6a6ee, 0xbfb7e8156ff6a6ee},
     {0x0000000000000000, 0xbfa921ebe1087d5e, 0xbfa921ebe1087d5e, 0x3fd78600d426ceb0}},
    {"NaNCountInLookedUpRow",
     {1.0, 2.0, 3.0, 4.0, 5.0, 5.0, kNaN, 3.0, 2.0, 1.0}, 5, {1.5, 2.5, 3.5, 4.5, 4.0, 3.0, 2.0, 1.0}, 4, 0.3, 100,
     {1.0, 2.0, 0.0, 0.0},
     {0x3fc1eb851eb851eb, 0x7ff8000000000000},
     {0x3fc1f5570306e85a, 0x7ff8000000000000},
     {0x3fa5810624dd2f1b, 0x7ff8000000000000, 0x7ff8000000000000, 0x7ff8000000000000, 0x7ff8000000000000},
     {0xbfa5810624dd2f1b, 0xfff8000000000000, 0xfff8000000000000, 0xfff8000000000000}},
};
// clang-format on

void PrintTo(const EstimatorCase &c, std::ostream *os) { *os << c.name; }

// Needs no state of its own; it only carries the case that GetParam returns.
class Estimator : public ::testing::TestWithParam<EstimatorCase> {};

TEST_P(Estimator, GivesTheWorkedBits) {
  const EstimatorCase &c = GetParam();
  const Outputs o = run(c);
  const size_t points = c.grid.size() / 2;
  // Fatal on purpose: the loop below indexes c.cumhaz by grid point, so a case of the wrong length
  // must stop here.
  ASSERT_EQ(c.cumhaz.size(), points);
  for (size_t k = 0; k < points; ++k) {
    // Failure messages count grid points from 1, whereas k starts at 0.
    SCOPED_TRACE("grid point " + std::to_string(k + 1));
    const double cumhaz = from_bits(c.cumhaz[k]);
    const double sehaz = from_bits(c.sehaz[k]);
    // Survival is exp(-H). For PmixZeroIsTheOneSampleCurve the hazard at the first point is 1/5 =
    // 0.2, so this is exp(-0.2).
    const double surv = std::exp(-cumhaz);
    EXPECT_SAME_BITS(o.surv[k], surv);
    // The limits are formed on the hazard scale and then exponentiated, which keeps them positive.
    // Adding to -H raises survival, so the plus sign belongs to the upper limit. Regrouping these
    // expressions could change the last bit or the sign of a zero or NaN.
    EXPECT_SAME_BITS(o.upper[k], std::exp(sehaz * kZ - cumhaz));
    EXPECT_SAME_BITS(o.lower[k], std::exp(-cumhaz - sehaz * kZ));
    // The delta method: the derivative of exp(-H) has size exp(-H), so the hazard's standard error
    // is scaled by the survival estimate.
    EXPECT_SAME_BITS(o.sesurv[k], sehaz * surv);
  }
  // Compared once, outside the loop, because the accumulators are only known in their final state.
  // In PointEstimateWalkthrough time 1 occurs twice in the grid, and the first row ends at 0.042 +
  // 0.042 = 0.084 although the hazard is already NaN by the second visit.
  EXPECT_SAME_BITS_VEC(o.infl1, doubles(c.infl1));
  EXPECT_SAME_BITS_VEC(o.infl2, doubles(c.infl2));
}

// Registers one test per entry of kCases and names it after the case, so a failure shows the
// case's name instead of an index.
INSTANTIATE_TEST_SUITE_P(
    WorkedCases, Estimator, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<EstimatorCase> &info) { return std::string(info.param.name); });

// Returns a reference into the static table, so it stays valid for the whole run. The name is
// wrapped in std::string because comparing two char pointers would compare addresses.
const EstimatorCase &find(const char *name) {
  for (const EstimatorCase &c : kCases)
    if (std::string(c.name) == name) return c;
  // A misspelt case name ends the calling test with an exception that carries the name.
  throw std::runtime_error(name);
}

// Here k counts grid points from 0.
double cumhaz(const char *name, size_t k) { return from_bits(find(name).cumhaz[k]); }
// Squares the stored standard error to get back to the variance, which adds a little rounding. A
// variance that was clamped comes back as 0, not as its negative value.
double varhaz(const char *name, size_t k) {
  const double s = from_bits(find(name).sehaz[k]);
  return s * s;
}
// Here i counts table rows from 0, and the value is the total over the whole grid.
double infl1(const char *name, size_t i) { return from_bits(find(name).infl1[i]); }
double infl2(const char *name, size_t i) { return from_bits(find(name).infl2[i]); }

// The cases' bits are the double rounding of values that can be worked out
// by hand in exact arithmetic.
TEST(EstimatorWorkedValues, AgreeWithExactArithmetic) {
  // A few units in the last place for values near 1. The checks that use 1e-7 instead compare with
  // decimals that are themselves rounded to seven places.
  const double tol = 1e-15;
  // At time 1 both samples are complete, so sample 1 has weight 0.7 and contributes 0.7 * 1/5.
  EXPECT_NEAR(cumhaz("PointEstimateWalkthrough", 0), 0.14, tol);
  // At time 1.5 sample 1 is down to 4 of 5, giving weights 0.7 * 4/5 = 0.56 and 0.3, which sum to
  // 0.86. Sample 2 adds 1/4 * 0.3 / 0.86.
  EXPECT_NEAR(cumhaz("PointEstimateWalkthrough", 1), 0.14 + 0.075 / 0.86, tol);
  // At time 5 sample 2 has no row left, so sample 1 takes the full weight, and its count of 1 adds
  // exactly 1.
  EXPECT_NEAR(cumhaz("PointEstimateWalkthrough", 2), 1.14 + 0.075 / 0.86, tol);
  // 0.14 squared is 0.0196, and the mixing term 0.3 * 0.7 * 0.2 * 0.2 / nmix, with nmix = 100,
  // adds 0.000084.
  EXPECT_NEAR(varhaz("VarianceWalkthrough", 0), 0.019684, tol);
  EXPECT_NEAR(infl1("VarianceWalkthrough", 0), 0.042, tol);
  // The last row is reached by all three grid points: 0.042 - 0.0525 / 0.86^2 + 0.039375 /
  // 0.785^2.
  EXPECT_NEAR(infl1("VarianceWalkthrough", 4), 0.0349128, 1e-7);
  // Row 1 of sample 2 has time 1.5, so only the first two points reach it: -0.042 + 0.042 /
  // 0.86^2. The last row also gets -0.042 / 0.785^2 from time 2.
  EXPECT_NEAR(infl2("VarianceWalkthrough", 0), 0.0147875, 1e-7);
  EXPECT_NEAR(infl2("VarianceWalkthrough", 3), -0.0533695, 1e-7);
  // With pmix 0 only sample 1 counts: 1/5^2 = 0.04, then 1/4^2 = 0.0625 more at time 2.
  EXPECT_NEAR(varhaz("PmixZeroIsTheOneSampleCurve", 0), 0.04, tol);
  EXPECT_NEAR(varhaz("PmixZeroIsTheOneSampleCurve", 1), 0.1025, tol);
  // Shares are not limited to 0..1. A share of 2 gives sample 1 the factor 1 - 2 = -1, so the sum
  // is -0.14 + 2 * 0.075 = 0.01; a share of -1 gives 2 * 0.14 - 0.075 = 0.205.
  EXPECT_NEAR(cumhaz("ShareAboveOne", 0), 0.01, tol);
  EXPECT_NEAR(cumhaz("ShareBelowZero", 0), 0.205, tol);
  // At time 2 the weights are 0.7 * 4/5 = 0.56 and 0.3 * 3/4 = 0.225, which sum to 0.785; sample
  // 1's count of 4 supplies the 0.25.
  EXPECT_NEAR(cumhaz("TiedGridTimesEachAddAnIncrement", 0), 0.25 * 0.56 / 0.785, tol);
  // Exactly as stated: one unit in the last place below the double nearest
  // to 0.23125, which adding sample 1's increment first would give.
  EXPECT_SAME_BITS(cumhaz("SampleTwoIncrementIsAddedFirst", 0), 0.10625);
  // A tolerance would hide the order of the additions, so this has to stay a comparison of bits.
  EXPECT_SAME_BITS(cumhaz("SampleTwoIncrementIsAddedFirst", 1), 0.23124999999999998);
  // Bit equality is sound here because adding a double to itself is exact, and both visits to time
  // 2 add the same increment.
  EXPECT_SAME_BITS(cumhaz("TiedGridTimesEachAddAnIncrement", 1),
                   2 * cumhaz("TiedGridTimesEachAddAnIncrement", 0));
}

// A sample with a negative count takes no part, so the mixture reduces to
// the other sample alone.
TEST(EstimatorWorkedValues, NegativeCountEqualsTheOtherSampleAlone) {
  const Outputs dropped = run(find("NegativeCountDropsSampleOne"));
  // With pmix 1 the weight of sample 1 is 1 - pmix = 0, so this run gives the curve of sample 2.
  // Both cases use the same grid.
  const Outputs alone = run(find("SampleOneAloneWithPmixOne"));
  EXPECT_SAME_BITS_VEC(dropped.surv, alone.surv);
  // At time 1 the share of sample 2 is 0, so the hazard stays 0. At 1.5 the share is 1 and the
  // count is 4, giving 1/4. Time 5 lies past the last row at 4.5, hence the NaN.
  EXPECT_SAME_BITS(dropped.surv[0], 1.0);
  EXPECT_SAME_BITS(dropped.surv[1], std::exp(-0.25));
  EXPECT_TRUE(std::isnan(dropped.surv[2]));
}

// A negative variance clamps: zero standard error and both limits on the
// estimate.
TEST(EstimatorWorkedValues, ClampedVarianceGivesLimitsOnTheEstimate) {
  const Outputs o = run(find("NegativeVarianceClampsToZero"));
  for (size_t k = 0; k < o.surv.size(); ++k) {
    // sesurv is the zero standard error times the survival, and the limits become exp(0 - H) and
    // exp(-H - 0), the estimate itself. An unclamped variance would put the square root of a
    // negative number, a NaN, into all three.
    EXPECT_SAME_BITS(o.sesurv[k], 0.0);
    EXPECT_SAME_BITS(o.upper[k], o.surv[k]);
    EXPECT_SAME_BITS(o.lower[k], o.surv[k]);
  }
}

// With no rows in sample 1 nothing of infl1 is written and every result is
// NaN.
TEST(EstimatorWorkedValues, EmptySampleWritesNoAccumulator) {
  // Calls estimator_ directly because run would size infl1 from n1 = 0, leaving no cells in which
  // a stray write could be seen.
  EstimatorCase c = find("EmptySampleOneMakesEverythingNaN");
  // Three cells are supplied although the count says none. The local vectors hide the helper
  // functions infl1 and infl2 in this test.
  std::vector<double> infl1(3, kUnwritten);
  std::vector<double> infl2(4), surv(2), sesurv(2), upper(2), lower(2);
  const int32_t ngrid = 2;
  estimator_(c.tab1.data(), &c.n1, c.tab2.data(), &c.n2, &c.pmix, &c.nmix, c.grid.data(), &ngrid,
             infl1.data(), infl2.data(), surv.data(), sesurv.data(), upper.data(), lower.data());
  // Compares bits, so even a write that changed only the last bit of a cell would show.
  for (double x : infl1) EXPECT_SAME_BITS(x, kUnwritten);
  for (double x : surv) EXPECT_TRUE(std::isnan(x));
}

}  // namespace
