// SPDX-License-Identifier: MIT
// Strata: K groups with a weight vector, and delayed entry.  The curves of
// one group, and of two at weights 0/1, against R's survfit(Surv(entry,
// exit, status) ~ 1) to 1e-12 (tests/survfit/, survival 3.5.3: surv,
// std.err, the five bands, exp(-Nelson-Aalen), where the curve is
// defined, the restricted mean); the ICSS 1 standardised curve of colon's
// five age groups against the sum of survfit's group curves; the K = 2
// path through a weight vector against today's scalar pmix, bit for bit;
// the gap, the conditional note, the early mark; and each refusal's line.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core_calls.hpp"
#include "tavisk_analysis.h"

namespace {

using core::Fit;
using core::Options;

// The directory comes from a macro the build must define. read_csv puts the slash between it and
// the file's name, so the macro needs none at its end.
const std::string kFixtures = TAVISK_SURVFIT_DIR;

// A CSV of the fixtures: its header's names and its rows as text.
struct Csv {
  // Field k of a row belongs to names[k]. Nothing checks that a row is as long as the header, so
  // code that indexes a row by at() relies on the fixture having a field there.
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
  // The scan is linear and gives the first column of that name. An unknown name records a failure
  // but does not stop the test: the caller goes on with column 0, so the values compared after
  // such a failure mean nothing.
  size_t at(const std::string &name) const {
    for (size_t k = 0; k < names.size(); ++k)
      if (names[k] == name) return k;
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
};

// Splits on bare commas, with no notion of quotes. An empty field between two commas is kept, but
// getline yields nothing after a last comma: "a,,b" gives three fields and "a,b," gives two. A
// fixture's last column must therefore not be blank where it is read.
std::vector<std::string> split(const std::string &line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) out.push_back(field);
  return out;
}

// The first line is taken as the header, and blank lines after it are skipped. A file that cannot
// be opened records a failure and gives a Csv with neither names nor rows.
Csv read_csv(const std::string &file) {
  std::ifstream in(kFixtures + "/" + file);
  EXPECT_TRUE(in.good()) << file;
  Csv csv;
  std::string line;
  if (std::getline(in, line)) csv.names = split(line);
  while (std::getline(in, line))
    if (!line.empty()) csv.rows.push_back(split(line));
  return csv;
}

// R's two ways of writing a missing value both become NAN, which expect_near_or_nan then looks
// for. The test has to come before strtod, which finds no number in "NA" and would return 0, a
// value that looks real.
double number(const std::string &text) {
  if (text == "NA" || text == "NaN") return NAN;
  if (text == "Inf") return INFINITY;
  return strtod(text.c_str(), nullptr);
}

// Records of groups, with or without entries.
struct Records {
  // Parallel vectors: index i is one record across entry, exit, status and group. group[i] is an
  // index into labels, not a label.
  std::vector<double> entry, exit, status;
  std::vector<int32_t> group;
  std::vector<std::string> labels;
  // When false, make_strata passes a null entry array, although add has still filled entry with
  // one value per record. The flag, not the contents of entry, decides whether the records have
  // delayed entry.
  bool entries = false;
  // Finds the label or appends it, so groups are numbered from 0 in the order their names are
  // first seen. Calling it before any add fixes the numbering, which is how the tests line up
  // groups with a weight vector.
  int32_t label(const std::string &name) {
    for (size_t k = 0; k < labels.size(); ++k)
      if (labels[k] == name) return static_cast<int32_t>(k);
    labels.push_back(name);
    return static_cast<int32_t>(labels.size() - 1);
  }
  void add(double in, double out, double event, const std::string &g) {
    entry.push_back(in);
    exit.push_back(out);
    status.push_back(event);
    group.push_back(label(g));
  }
};

// The records of a fixture file: those of `stratum`; "all" keeps every
// record as one group, "*" every record in its own group (the labels in
// the order given first).
Records records_of(const std::string &file, const std::string &stratum,
                   const std::vector<std::string> &order = {}) {
  const Csv csv = read_csv(file);
  Records r;
  // The header's first column decides this: a fixture with entries must have "entry" there, and a
  // file with the column elsewhere would be read as right-censored, with 0 for the entries.
  r.entries = csv.names[0] == "entry";
  // Labels named in order get their numbers before any record is read, so the file's own order no
  // longer matters. A label given here stays a group even if no record carries it.
  for (const std::string &l : order) r.label(l);
  const size_t g = csv.at("group");
  for (const auto &row : csv.rows) {
    if (stratum != "all" && stratum != "*" && row[g] != stratum) continue;
    const double in = r.entries ? number(row[csv.at("entry")]) : 0.0;
    r.add(in, number(row[csv.at("exit")]), number(row[csv.at("status")]),
          stratum == "all" ? "all" : row[g]);
  }
  return r;
}

// Hands the parallel vectors to the library as they stand and returns its code unchecked, so that
// the same helper serves tests that expect a refusal. id and weight, when given, must hold one
// value per record.
int make_strata(const Records &r, tavisk_samples **out, tavisk_problem *problem,
                const double *id = nullptr, const double *weight = nullptr) {
  std::vector<tavisk_bytes> labels;
  // These entries point into the strings of r.labels and carry their lengths, so r must stay alive
  // and unchanged until the call below has returned.
  for (const std::string &l : r.labels) labels.push_back({l.data(), l.size()});
  return tavisk_strata_from_records(
      r.entries ? r.entry.data() : nullptr, r.exit.data(), r.status.data(), r.group.data(), weight,
      id, static_cast<int64_t>(r.exit.size()), TAVISK_STATUS_NUMBERS, labels.data(),
      static_cast<int32_t>(labels.size()), 1, out, problem);
}

// Owns the samples handle and frees it at the end of the scope. Copying is deleted because two
// owners would free the same handle twice. The constructor uses EXPECT and not ASSERT, since
// ASSERT returns from its function and cannot be used in a constructor; a failure is recorded and
// the test goes on.
struct Strata {
  tavisk_samples *p = nullptr;
  explicit Strata(const Records &r) {
    tavisk_problem problem{};
    EXPECT_EQ(make_strata(r, &p, &problem), TAVISK_OK) << problem.message;
  }
  Strata(const Strata &) = delete;
  Strata &operator=(const Strata &) = delete;
  ~Strata() { tavisk_samples_free(p); }
};

// A fit of strata with weights (none at K = 1) and the options' settings.
int fit_strata(const tavisk_samples *s, const std::vector<double> &weights, Options &o,
               tavisk_fit **out, tavisk_problem *problem) {
  // An empty vector leaves the weights option untouched, which is how the tests fit a single group
  // or rely on a scalar pmix set beforehand. Otherwise weights[g] belongs to group g in label
  // order. The check is an EXPECT because this function returns the fit's code.
  if (!weights.empty())
    EXPECT_EQ(tavisk_options_set_weights(o.p, weights.data(), static_cast<int32_t>(weights.size()),
                                         nullptr),
              TAVISK_OK);
  return tavisk_fit_new(s, o.p, out, problem);
}

// Column `column` of group g's counts.
std::vector<double> group_counts(const tavisk_samples *s, int32_t g, int32_t column) {
  // Asks twice: with a null buffer of size 0 the call reports the column's length in n, then the
  // second call fills a buffer of that length.
  int64_t n = 0;
  EXPECT_EQ(tavisk_samples_group_column(s, g, column, nullptr, 0, &n, nullptr), TAVISK_OK);
  std::vector<double> out(static_cast<size_t>(n));
  EXPECT_EQ(tavisk_samples_group_column(s, g, column, out.data(), n, &n, nullptr), TAVISK_OK);
  return out;
}

// Stricter than ==, which takes 0.0 and -0.0 as equal; here they differ. Two NaNs match only if
// their bits do, so callers that accept any NaN on both sides add an isnan test.
bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

const double kTolerance = 1e-12;

// NaN needs its own branch because EXPECT_NEAR fails whenever either side is NaN. With a number
// wanted, a NaN from the core therefore fails as it should. The tolerance is absolute, which suits
// values of the order of 1.
void expect_near_or_nan(double got, double want, const std::string &what) {
  if (isnan(want)) {
    EXPECT_TRUE(isnan(got)) << what << ": got " << got;
  } else {
    EXPECT_NEAR(got, want, kTolerance) << what;
  }
}

// ------------------------------------------------------------ survfit

struct SurvfitCase {
  // file holds the records, and stratum picks the group among them. fixture_case and stratum
  // together pick the expected rows, by the first two columns of curves.csv or rmean.csv.
  const char *file, *fixture_case, *stratum;
  // At K = 2: the other group and which of the two the fixture's is, the
  // weights putting all on it; K = 1 otherwise.
  const char *other;
};

// Two fixtures with the same parameter type, because a suite is instantiated by name: the curves
// and the restricted means can then run over different lists of cases.
class AgreesWithSurvfit : public ::testing::TestWithParam<SurvfitCase> {};
class RestrictedMeanAgreesWithSurvfit : public ::testing::TestWithParam<SurvfitCase> {};

// The fit of the case's stratum: alone (K = 1) or beside the other group
// at weight 0 (K = 2, pmix 0 or 1, the other group second or first).
void fit_case(const SurvfitCase &c, int32_t conf_type, int32_t stype, Fit &f) {
  Records r = records_of(c.file, c.stratum);
  std::vector<double> weights;
  if (c.other) {
    const Records other = records_of(c.file, c.other);
    // The stratum first when its name sorts first, else second.
    const bool first = strcmp(c.stratum, c.other) < 0;
    // Both labels are registered before any record, so the pair has one numbering whichever of the
    // two is under test. For F beside M the groups are F, M with weights {1, 0}; for M beside F
    // they are again F, M, with weights {0, 1}.
    Records both;
    both.entries = r.entries;
    both.label(first ? c.stratum : c.other);
    both.label(first ? c.other : c.stratum);
    // The stratum's own records go in first even when it is the second group; the labels above
    // already settle the numbering. The cast gives both pointers one type, without which the
    // braced list has no element type.
    for (const Records *part : {static_cast<const Records *>(&r), &other})
      for (size_t i = 0; i < part->exit.size(); ++i)
        both.add(part->entry[i], part->exit[i], part->status[i],
                 part->labels[static_cast<size_t>(part->group[i])]);
    r = both;
    weights = first ? std::vector<double>{1.0, 0.0} : std::vector<double>{0.0, 1.0};
  }
  Strata s(r);
  Options o;
  o.set(TAVISK_ARGUMENT_CONF_INT, 0.95)
      .set(TAVISK_ARGUMENT_CONF_TYPE, conf_type)
      .set(TAVISK_ARGUMENT_STYPE, stype);
  // Two groups of right-censored records keep the hazard method as their
  // default: the curves method is asked for.
  if (c.other)
    o.set(TAVISK_ARGUMENT_NMIX, INFINITY).set(TAVISK_ARGUMENT_METHOD, TAVISK_METHOD_CURVES);
  tavisk_problem problem{};
  // A failed ASSERT leaves this function only, not the test that called it, so callers look at f.p
  // before they use the fit.
  ASSERT_EQ(fit_strata(s.p, weights, o, &f.p, &problem), TAVISK_OK) << problem.message;
}

TEST_P(AgreesWithSurvfit, CurveStdErrBandsAndWhereDefined) {
  const SurvfitCase &c = GetParam();
  const Csv csv = read_csv("curves.csv");
  // Pointers into csv.rows, so csv must outlive them and must not grow. times is built in the same
  // order, which lets index i name one fixture row and one evaluated time below.
  std::vector<const std::vector<std::string> *> rows;
  for (const auto &row : csv.rows)
    if (row[0] == c.fixture_case && row[1] == c.stratum) rows.push_back(&row);
  ASSERT_FALSE(rows.empty());
  std::vector<double> times;
  for (const auto *row : rows) times.push_back(number((*row)[csv.at("time")]));
  // Indexed by the confidence type itself, so the order must be that of the TAVISK_CONF constants,
  // which the loop takes to run without gaps from 0 to 4. Each name is also the prefix of the
  // fixture's columns: "plain" leads to plain.lower and plain.upper.
  const char *bands[] = {"log", "log-log", "plain", "logit", "arcsin"};
  for (int32_t type = TAVISK_CONF_LOG; type <= TAVISK_CONF_ARCSIN; ++type) {
    Fit f;
    fit_case(c, type, 1, f);
    if (!f.p) return;
    const auto at = core::at(f.p, times);
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto &row = *rows[i];
      const std::string where = std::string(c.stratum) + " at " + row[csv.at("time")];
      if (row[csv.at("defined")] == "0") {
        EXPECT_TRUE(isnan(at[TAVISK_COLUMN_SURV][i])) << where << ": past where it is defined";
        continue;
      }
      const double surv = number(row[csv.at("surv")]);
      expect_near_or_nan(at[TAVISK_COLUMN_SURV][i], surv, where + " surv");
      // Where the curve has fallen to 0 survfit's std.err is NaN (Greenwood's
      // d/(n(n - d)) divides by 0); the core's variance there is 0.
      expect_near_or_nan(at[TAVISK_COLUMN_STD_ERR][i],
                         surv == 0 ? 0.0 : number(row[csv.at("std.err")]), where + " std.err");
      const std::string band = bands[type];
      expect_near_or_nan(at[TAVISK_COLUMN_LOWER][i], number(row[csv.at(band + ".lower")]),
                         where + " " + band + ".lower");
      expect_near_or_nan(at[TAVISK_COLUMN_UPPER][i], number(row[csv.at(band + ".upper")]),
                         where + " " + band + ".upper");
    }
  }
  // A second estimate from the same records: stype 2 is held against the fixture's surv.na and
  // std.err.na columns. One band type is enough here, since neither the curve nor its standard
  // error is compared per band.
  Fit na;
  fit_case(c, TAVISK_CONF_LOG, 2, na);
  if (!na.p) return;
  const auto at = core::at(na.p, times);
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto &row = *rows[i];
    if (row[csv.at("defined")] == "0") continue;
    const std::string where = std::string(c.stratum) + " at " + row[csv.at("time")];
    expect_near_or_nan(at[TAVISK_COLUMN_SURV][i], number(row[csv.at("surv.na")]),
                       where + " surv.na");
    expect_near_or_nan(at[TAVISK_COLUMN_STD_ERR][i], number(row[csv.at("std.err.na")]),
                       where + " std.err.na");
  }
}

TEST_P(RestrictedMeanAgreesWithSurvfit, MeanAndStandardError) {
  const SurvfitCase &c = GetParam();
  const Csv csv = read_csv("rmean.csv");
  Fit f;
  fit_case(c, TAVISK_CONF_LOG, 1, f);
  if (!f.p) return;
  // Counts the rows that match the case, so that a misspelt case or stratum fails instead of
  // passing with nothing compared.
  int found = 0;
  for (const auto &row : csv.rows) {
    if (row[0] != c.fixture_case || row[1] != c.stratum) continue;
    ++found;
    const double tau = number(row[csv.at("tau")]);
    double rmean, se, lower, upper;
    ASSERT_EQ(tavisk_fit_rmean(f.p, &tau, 1, &rmean, &se, &lower, &upper, nullptr), TAVISK_OK);
    // The mean is the area under a curve that stays at or below 1, so it can be as large as tau
    // and its rounding error grows with it. The tolerance is scaled to match: at tau = 100 it is
    // 1e-10.
    EXPECT_NEAR(rmean, number(row[csv.at("rmean")]), 1e-12 * tau) << c.stratum << " to " << tau;
    EXPECT_NEAR(se, number(row[csv.at("se")]), 1e-12 * tau) << c.stratum << " to " << tau;
  }
  EXPECT_GT(found, 0);
}

// The curves of curves.csv, and restricted means of rmean.csv (which
// also has colon's age groups, right-censored).
const SurvfitCase kCurveCases[] = {
    {"records_mgus2.csv", "mgus2", "all", nullptr}, {"records_mgus2.csv", "mgus2", "F", nullptr},
    {"records_mgus2.csv", "mgus2", "M", nullptr},   {"records_mgus2.csv", "mgus2", "F", "M"},
    {"records_mgus2.csv", "mgus2", "M", "F"},       {"records_hand.csv", "hand", "a", nullptr},
    {"records_hand.csv", "hand", "b", nullptr},     {"records_hand.csv", "hand", "a", "b"}};
// The paired cases put the fitted stratum on both sides: "F" beside "M" and "55-64" beside "75+"
// are the first group, "M" beside "F" and "b" beside "a" the second. A weight applied to the wrong
// group would show in one or the other.
const SurvfitCase kRmeanCases[] = {{"records_mgus2.csv", "mgus2", "all", nullptr},
                                   {"records_mgus2.csv", "mgus2", "F", "M"},
                                   {"records_mgus2.csv", "mgus2", "M", "F"},
                                   {"records_hand.csv", "hand", "a", nullptr},
                                   {"records_hand.csv", "hand", "b", "a"},
                                   {"records_colon.csv", "colon", "15-44", nullptr},
                                   {"records_colon.csv", "colon", "55-64", "75+"},
                                   {"records_colon.csv", "colon", "75+", nullptr}};
INSTANTIATE_TEST_SUITE_P(Fixtures, AgreesWithSurvfit, ::testing::ValuesIn(kCurveCases));
INSTANTIATE_TEST_SUITE_P(Fixtures, RestrictedMeanAgreesWithSurvfit,
                         ::testing::ValuesIn(kRmeanCases));

// colon's deaths by ICSS age group, standardised with ICSS 1 (weights
// known): the sum of survfit's group curves, and where it is defined.
TEST(Strata, IcssStandardisedCurveOfColonAgreesWithSurvfitsGroups) {
  const std::vector<std::string> groups = {"15-44", "45-54", "55-64", "65-74", "75+"};
  // Passing groups as the order makes 15-44 group 0 and 75+ group 4, whatever order the file has
  // them in. The weight checks below count on this.
  Strata s(records_of("records_colon.csv", "*", groups));
  int32_t k = 0;
  ASSERT_EQ(tavisk_samples_groups(s.p, &k, nullptr), TAVISK_OK);
  ASSERT_EQ(k, 5);
  // The weights by label, in another order than the groups'.
  const std::vector<std::string> names = {"75+", "15-44", "65-74", "45-54", "55-64"};
  // given[i] is the weight of names[i]; the five sum to 1. The call has to put them in group
  // order, giving 0.07, 0.12, 0.23, 0.29, 0.29 for the youngest to the oldest.
  const double given[] = {0.29, 0.07, 0.29, 0.12, 0.23};
  std::vector<tavisk_bytes> bytes;
  for (const std::string &n : names) bytes.push_back({n.data(), n.size()});
  double weights[5];
  tavisk_problem problem{};
  ASSERT_EQ(tavisk_weights_from_labels(s.p, bytes.data(), given, 5, weights, &problem), TAVISK_OK)
      << problem.message;
  // Compared exactly, because reordering moves the numbers without computing anything from them.
  EXPECT_EQ(weights[0], 0.07);
  EXPECT_EQ(weights[4], 0.29);
  Options o;
  // The method is left unset on purpose: the checks after the fit ask for curves as the default,
  // for the flag that it was defaulted, and for one note about it.
  o.set(TAVISK_ARGUMENT_NMIX, INFINITY);
  Fit f;
  ASSERT_EQ(fit_strata(s.p, std::vector<double>(weights, weights + 5), o, &f.p, &problem),
            TAVISK_OK)
      << problem.message;
  EXPECT_EQ(core::value(f.p, TAVISK_VALUE_METHOD), TAVISK_METHOD_CURVES);
  EXPECT_EQ(core::value(f.p, TAVISK_VALUE_METHOD_DEFAULTED), 1.0);
  EXPECT_EQ(core::value(f.p, TAVISK_VALUE_STRATA), 5.0);
  EXPECT_EQ(core::notes_of_kind(f.p, TAVISK_NOTE_METHOD).size(), 1u);
  const Csv csv = read_csv("colon_icss1.csv");
  std::vector<double> times;
  for (const auto &row : csv.rows) times.push_back(number(row[csv.at("time")]));
  const auto at = core::at(f.p, times);
  // first_undefined starts at infinity so that std::min takes the first undefined time it meets.
  // defined_to is overwritten at each defined row and so ends as the last one, which needs the
  // fixture's rows in rising order of time.
  double defined_to = 0, first_undefined = INFINITY;
  for (size_t i = 0; i < csv.rows.size(); ++i) {
    const auto &row = csv.rows[i];
    if (row[csv.at("defined")] == "0") {
      EXPECT_TRUE(isnan(at[TAVISK_COLUMN_SURV][i])) << row[csv.at("time")];
      first_undefined = std::min(first_undefined, times[i]);
      continue;
    }
    defined_to = times[i];
    EXPECT_NEAR(at[TAVISK_COLUMN_SURV][i], number(row[csv.at("surv")]), kTolerance)
        << row[csv.at("time")];
    EXPECT_NEAR(at[TAVISK_COLUMN_STD_ERR][i], number(row[csv.at("std.err")]), kTolerance)
        << row[csv.at("time")];
  }
  // The fixture's last defined event time is day 2789; the curve is
  // defined to a censored end after it and before the next event time.
  EXPECT_EQ(defined_to, 2789.0);
  // The core may report a later end than the last defined event time, because a censoring can
  // extend the curve without adding a row to the fixture. The end must still fall short of the
  // first time the fixture marks as undefined.
  EXPECT_GE(core::value(f.p, TAVISK_VALUE_DEFINED_TO), 2789.0);
  EXPECT_LT(core::value(f.p, TAVISK_VALUE_DEFINED_TO), first_undefined);
}

// ------------------------------------------------------------ K = 2 both ways

// Two groups of right-censored records given as strata with a weight
// vector have the bits of today's two samples with a scalar pmix: the
// table, the values and the restricted mean.
TEST(Strata, TwoGroupsByWeightsHaveTheBitsOfScalarPmix) {
  // Right-censored: the exits alone, groups F and M by the fixture's sex.
  const Csv csv = read_csv("records_mgus2.csv");
  Records two;
  two.label("F");
  two.label("M");
  std::vector<uint8_t> sample2;
  for (const auto &row : csv.rows) {
    // Follow-up in months from the diagnosis, so that times are tied.
    const double t = floor((number(row[csv.at("exit")]) - number(row[csv.at("entry")])) / 6);
    // entries stays false in these records, so the 0.0 is never passed on. Dividing by 6 and
    // taking the floor makes the ties: a difference of 11 and one of 7 both become time 1.
    two.add(0.0, t, number(row[csv.at("status")]), row[csv.at("group")]);
    // 1 marks the second sample, which has to be the same group as label index 1 in the strata, M.
    // Otherwise pmix and the second weight would fall on different groups.
    sample2.push_back(row[csv.at("group")] == "M");
  }
  Strata strata(two);
  core::Samples samples;
  core::records(samples, two.exit, two.status, sample2);
  struct Case {
    double pmix, nmix;
    int32_t method, stype, rows, conf_type;
  };
  // The pmix values include both ends, 0 and 1, where one group has no weight, and nmix is tried
  // finite, fractional and infinite. The last two cases ask for the grouped and hazard methods, so
  // the weight vector is also followed outside the curves method.
  const Case cases[] = {
      {0.3, INFINITY, TAVISK_METHOD_CURVES, 1, TAVISK_ROWS_TIME, TAVISK_CONF_LOG},
      {0.3, 40, TAVISK_METHOD_CURVES, 1, TAVISK_ROWS_TIME, TAVISK_CONF_LOG_LOG},
      {0.7, 40, TAVISK_METHOD_CURVES, 2, TAVISK_ROWS_EVENT, TAVISK_CONF_PLAIN},
      {0.0, 15.5, TAVISK_METHOD_CURVES, 1, TAVISK_ROWS_TIME, TAVISK_CONF_LOGIT},
      {1.0, INFINITY, TAVISK_METHOD_CURVES, 1, TAVISK_ROWS_TIME, TAVISK_CONF_ARCSIN},
      {0.45, 100, TAVISK_METHOD_GROUPED, 1, TAVISK_ROWS_TIME, TAVISK_CONF_LOG},
      {0.45, 100, TAVISK_METHOD_HAZARD, 1, TAVISK_ROWS_TIME, TAVISK_CONF_LOG},
  };
  for (const Case &c : cases) {
    const std::string which = "pmix " + std::to_string(c.pmix) + " nmix " + std::to_string(c.nmix) +
                              " method " + std::to_string(c.method);
    Fit scalar, vector;
    {
      Options o;
      o.set(TAVISK_ARGUMENT_PMIX, c.pmix)
          .set(TAVISK_ARGUMENT_NMIX, c.nmix)
          .set(TAVISK_ARGUMENT_METHOD, c.method)
          .set(TAVISK_ARGUMENT_STYPE, c.stype)
          .set(TAVISK_ARGUMENT_ROWS, c.rows)
          .set(TAVISK_ARGUMENT_CONF_TYPE, c.conf_type);
      ASSERT_EQ(tavisk_fit_new(samples.p, o.p, &scalar.p, nullptr), TAVISK_OK);
    }
    {
      Options o;
      o.set(TAVISK_ARGUMENT_NMIX, c.nmix)
          .set(TAVISK_ARGUMENT_METHOD, c.method)
          .set(TAVISK_ARGUMENT_STYPE, c.stype)
          .set(TAVISK_ARGUMENT_ROWS, c.rows)
          .set(TAVISK_ARGUMENT_CONF_TYPE, c.conf_type);
      tavisk_problem problem{};
      // pmix is the weight of the second group, so 0.3 becomes {0.7, 0.3}. The first weight is
      // formed by the subtraction 1 - pmix, and since the results must agree to the last bit, a
      // rounded literal in its place could break the comparison.
      ASSERT_EQ(fit_strata(strata.p, {1 - c.pmix, c.pmix}, o, &vector.p, &problem), TAVISK_OK)
          << problem.message;
    }
    // Has to be fatal: the loops below index the second fit's columns by the length of the
    // first's.
    ASSERT_EQ(core::rows(scalar.p), core::rows(vector.p)) << which;
    for (int32_t col = 0; col < TAVISK_COLUMNS; ++col) {
      const auto a = core::column(scalar.p, col), b = core::column(vector.p, col);
      for (size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE(same_bits(a[i], b[i]) || (isnan(a[i]) && isnan(b[i])))
            << which << " column " << col << " row " << i << ": " << a[i] << " vs " << b[i];
    }
    for (int32_t v = 0; v < TAVISK_VALUES; ++v) {
      const double a = core::value(scalar.p, v), b = core::value(vector.p, v);
      EXPECT_TRUE(same_bits(a, b) || (isnan(a) && isnan(b))) << which << " value " << v;
    }
    const double taus[] = {20, 60, 100};
    double ra[3], sa[3], la[3], ua[3], rb[3], sb[3], lb[3], ub[3];
    ASSERT_EQ(tavisk_fit_rmean(scalar.p, taus, 3, ra, sa, la, ua, nullptr), TAVISK_OK);
    ASSERT_EQ(tavisk_fit_rmean(vector.p, taus, 3, rb, sb, lb, ub, nullptr), TAVISK_OK);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(same_bits(ra[i], rb[i]) || (isnan(ra[i]) && isnan(rb[i]))) << which;
      EXPECT_TRUE(same_bits(sa[i], sb[i]) || (isnan(sa[i]) && isnan(sb[i]))) << which;
    }
  }
}

// ------------------------------------------------------------ K groups

// Three groups with weights from 60 trials: the estimate and its variance
// by the formulas written out here, the pair term in its pairwise form
// against the double sum of the multinomial variance.
TEST(Strata, ThreeGroupsFollowTheFormulas) {
  Records r;
  // The times of each group are in rising order. The hand calculation below depends on it, both to
  // skip a repeated time by looking at its neighbour and to stop at the first time past t[i].
  const double times[3][6] = {{1, 2, 3, 5, 8, 9}, {1, 4, 4, 6, 7, 10}, {2, 2, 3, 3, 9, 11}};
  // The last record of x and of z is censored and the other sixteen are events. Group y therefore
  // ends with an event at 10, after which its curve is 0 and still known, while x and z end
  // unknown.
  for (int g = 0; g < 3; ++g)
    for (int i = 0; i < 6; ++i)
      r.add(0.0, times[g][i], i == 5 && g != 1 ? 0.0 : 1.0, std::string(1, 'x' + g));
  Strata s(r);
  const std::vector<double> w = {0.2, 0.3, 0.5};
  Options o;
  o.set(TAVISK_ARGUMENT_NMIX, 60);
  Fit f;
  tavisk_problem problem{};
  ASSERT_EQ(fit_strata(s.p, w, o, &f.p, &problem), TAVISK_OK) << problem.message;
  const auto t = core::column(f.p, TAVISK_COLUMN_TIME);
  const auto surv = core::column(f.p, TAVISK_COLUMN_SURV);
  const auto se = core::column(f.p, TAVISK_COLUMN_STD_ERR);
  // Where defined: x and z end with a censoring at 9 and 11; the curve
  // stops at the earlier.
  EXPECT_EQ(core::value(f.p, TAVISK_VALUE_DEFINED_TO), 9.0);
  // The group that ends the curve is numbered from 1 here: x, index 0 in the calls by group, is
  // reported as 1.
  EXPECT_EQ(core::value(f.p, TAVISK_VALUE_UNDEFINED_SAMPLE), 1.0);
  ASSERT_EQ(t.back(), 9.0);
  for (size_t i = 0; i < t.size(); ++i) {
    double S[3], V[3];
    for (int g = 0; g < 3; ++g) {
      double km = 1, green = 0;
      for (int u = 0; u < 6; ++u) {
        // Group g's Kaplan-Meier curve by hand, one distinct time at a time.
        if (u > 0 && times[g][u] == times[g][u - 1]) continue;
        if (times[g][u] > t[i]) break;
        // n counts those whose time is at or after this one, d the events exactly at it. For y at
        // time 4, n = 5 and d = 2. With 1 of 6 lost at time 1, the curve goes 5/6, then 5/6 * 3/5
        // = 0.5, and green is 1/30 + 2/15 = 1/6.
        double d = 0, n = 0;
        for (int v = 0; v < 6; ++v) {
          n += times[g][v] >= times[g][u];
          d += times[g][v] == times[g][u] && !(v == 5 && g != 1);
        }
        if (d == 0) continue;
        km *= 1 - d / n;
        green += d / (n * (n - d));
      }
      S[g] = km;
      // At km = 0 the last term of green has divided by n - d = 0, and 0 times infinity would be
      // NaN, so the variance is set to 0 there. Elsewhere this is Greenwood's formula: for y just
      // after time 4, 0.25 * 1/6 = 0.0417.
      V[g] = km == 0 ? 0 : km * km * green;
    }
    double mix = 0, within = 0, multinomial = 0;
    for (int g = 0; g < 3; ++g) {
      mix += w[g] * S[g];
      within += w[g] * w[g] * V[g];
      // The variance that comes from the weights being estimated, before the division by the 60
      // trials. At time 1 the curves are 5/6, 5/6 and 1, so mix is 0.9167 and this sum is 0.8472 -
      // 0.8403 = 0.0069. It vanishes when the groups' curves are equal, since the split between
      // them then makes no difference.
      for (int h = 0; h < 3; ++h) multinomial += S[g] * S[h] * (w[g] * (g == h) - w[g] * w[h]);
    }
    EXPECT_NEAR(surv[i], mix, 1e-15) << "at " << t[i];
    EXPECT_NEAR(se[i], sqrt(within + multinomial / 60), 1e-14) << "at " << t[i];
  }
  // Each group's own curve and counts beside the table.
  int64_t n = 0;
  ASSERT_EQ(tavisk_fit_group_column(f.p, 1, TAVISK_GROUP_COLUMN_N_RISK, nullptr, 0, &n, nullptr),
            TAVISK_OK);
  // A group's columns have one value per row of the fit's table, not per time of that group, so
  // row i can be read across the groups.
  EXPECT_EQ(n, static_cast<int64_t>(t.size()));
  double weight = NAN;
  ASSERT_EQ(tavisk_fit_group_value(f.p, 2, TAVISK_GROUP_VALUE_WEIGHT, &weight, nullptr), TAVISK_OK);
  EXPECT_EQ(weight, 0.5);
  // The two-sample columns say nothing of three groups.
  EXPECT_TRUE(isnan(core::column(f.p, TAVISK_COLUMN_N_RISK1)[0]));
}

// ------------------------------------------------------------ delayed entry

// The hand case's group a: nobody at risk after 6 until entries at 8.
TEST(Strata, GapInTheRiskSetEndsTheCurveAndSaysWhy) {
  Strata s(records_of("records_hand.csv", "a"));
  Options o;
  Fit f;
  ASSERT_EQ(fit_strata(s.p, {}, o, &f.p, nullptr), TAVISK_OK);
  // The curve stops at 6 although later records exist: with the risk set empty, nothing is known
  // of survival between 6 and 8, and a product carried over the gap would treat that stretch as
  // free of events.
  EXPECT_EQ(core::value(f.p, TAVISK_VALUE_DEFINED_TO), 6.0);
  EXPECT_EQ(core::value(f.p, TAVISK_VALUE_ROWS_LEFT_OUT), 2.0);  // the events at 10 and 11
  EXPECT_EQ(core::value(f.p, TAVISK_VALUE_ENTRIES), 1.0);
  const auto undefined = core::notes_of_kind(f.p, TAVISK_NOTE_UNDEFINED);
  ASSERT_EQ(undefined.size(), 1u);
  EXPECT_EQ(undefined[0],
            "undefined after time 6: group 'a': nobody is at risk from 6 until the next entry "
            "at 8, so its curve is unknown after 6; 2 event times left out");
  const auto method = core::notes_of_kind(f.p, TAVISK_NOTE_METHOD);
  ASSERT_EQ(method.size(), 1u);
  EXPECT_EQ(method[0],
            "method: curves, the default with one group (the hazard method's estimate is "
            "defined for two samples of right-censored records)");
}

// A cohort whose first subjects enter late and few: the rows before its
// risk set reaches small_risk are marked, with the note; a group entering
// only later has a conditional curve.
TEST(Strata, EarlyMarkAndConditionalNote) {
  Records r;
  r.entries = true;
  // Group "old": 2 subjects from 5, then 30 from 10; events along the way.
  r.add(5, 6, 1, "old");
  r.add(5, 12, 1, "old");
  // Exits run from 11 to 40, one subject at each, and every third one is censored, starting with
  // the exit at 11.
  for (int i = 0; i < 30; ++i) r.add(10, 11 + i, i % 3 != 0, "old");
  Strata s(r);
  Options o;
  o.set(TAVISK_ARGUMENT_SMALL_RISK, 20);
  Fit f;
  ASSERT_EQ(fit_strata(s.p, {}, o, &f.p, nullptr), TAVISK_OK);
  // Y at 6 is 2; at 11 (the first exit after the 30 enter) it is 31.
  EXPECT_EQ(core::value(f.p, TAVISK_VALUE_SMALL_RISK_UNTIL), 11.0);
  const auto t = core::column(f.p, TAVISK_COLUMN_TIME);
  const auto mark = core::column(f.p, TAVISK_COLUMN_SMALL_RISK);
  // The risk set drops below 20 again near the end, with 16 left at 25, yet those rows must not be
  // marked. The mark concerns the early stretch before the risk set first reaches small_risk.
  for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(mark[i], t[i] < 11 ? 1.0 : 0.0) << "at " << t[i];
  const auto small = core::notes_of_kind(f.p, TAVISK_NOTE_SMALL_RISK);
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0],
            "warning: group 'old' has fewer than 20 at risk before 11 (its first event among "
            "them): the curve's steps there rest on few subjects, and every later value carries "
            "them; rows before 11 are marked. Survival conditional on reaching 11 does not: fit "
            "the records with exit > 11, from 11 on.");
  const auto conditional = core::notes_of_kind(f.p, TAVISK_NOTE_CONDITIONAL);
  ASSERT_EQ(conditional.size(), 1u);
  EXPECT_EQ(conditional[0],
            "group 'old': nobody is at risk before its first entry at 5, so its curve is of "
            "survival beyond 5");
  // A subject entering at a time is not at risk at it: the 30 who enter
  // at 10 are not counted at 10.
  const auto risk = group_counts(s.p, 0, TAVISK_GROUP_COLUMN_N_RISK);
  const auto time = group_counts(s.p, 0, TAVISK_GROUP_COLUMN_TIME);
  ASSERT_EQ(risk.size(), time.size());
  for (size_t j = 0; j < time.size(); ++j) {
    // At 10 the count is the single subject with interval (5, 12]. At 11 that subject is joined by
    // the 30 who entered at 10, one of whom leaves at 11 and is still counted then, which makes
    // 31.
    if (time[j] == 10) EXPECT_EQ(risk[j], 1.0);
    if (time[j] == 11) EXPECT_EQ(risk[j], 31.0);
  }
}

// Frequency weights count a record that many times: the same counts as
// the records written out.
TEST(Strata, FrequencyWeightsAreRecordsRepeated) {
  Records once, repeated;
  const double in[] = {0, 1, 1, 2}, out[] = {3, 4, 6, 5}, event[] = {1, 0, 1, 1};
  // Six records in all once written out: two of the first, three of the second, none of the third
  // and one of the fourth. The zero checks that a record of weight 0 leaves no trace, not even its
  // exit at 6 in the time column.
  const double weight[] = {2, 3, 0, 1};
  for (int i = 0; i < 4; ++i) {
    once.add(in[i], out[i], event[i], "g");
    for (int k = 0; k < weight[i]; ++k) repeated.add(in[i], out[i], event[i], "g");
  }
  once.entries = repeated.entries = true;
  // Built by hand because Strata takes no weights, so this test frees the handle itself.
  tavisk_samples *a = nullptr;
  ASSERT_EQ(make_strata(once, &a, nullptr, nullptr, weight), TAVISK_OK);
  Strata b(repeated);
  // Runs over the group columns by number, from the time to the number entering, and compares
  // whole vectors exactly: counts are whole numbers, so no tolerance is needed.
  for (int32_t col = TAVISK_GROUP_COLUMN_TIME; col <= TAVISK_GROUP_COLUMN_N_ENTER; ++col)
    EXPECT_EQ(group_counts(a, 0, col), group_counts(b.p, 0, col)) << "column " << col;
  tavisk_samples_free(a);
}

// ------------------------------------------------------------ refusals

struct Refusal {
  const char *what;
  int32_t argument;
  int64_t record;
  const char *message;
};

TEST(Strata, RecordsRefusedWithOneLineNamingTheRecord) {
  // Takes the records by value because it turns entries on. It returns the problem for the caller
  // to compare, and for that reason uses EXPECT, as ASSERT needs a function that returns nothing.
  auto refused = [](Records r, const double *id, const double *weight) {
    r.entries = true;
    tavisk_samples *s = nullptr;
    tavisk_problem p{};
    const int code = make_strata(r, &s, &p, id, weight);
    tavisk_samples_free(s);
    EXPECT_EQ(code, TAVISK_PROBLEM_BAD_VALUE);
    return p;
  };
  Records base;
  base.add(0, 5, 1, "young");
  base.add(2, 7, 0, "old");
  base.add(1, 4, 1, "old");
  struct Case {
    int record;
    double entry, exit;
    int32_t argument;
    const char *message;
  };
  // Each case spoils one record of a valid set. Some break two rules and so fix which is reported:
  // an infinite entry is also after the exit at 4, but the message is about its not being finite.
  // Entry 70 with exit 70 is the boundary, since (70, 70] holds no time at all.
  const Case cases[] = {
      {1, NAN, 7, TAVISK_ARGUMENT_ENTRY, "entry is missing"},
      {2, -1, 4, TAVISK_ARGUMENT_ENTRY, "entry must be >= 0, got -1"},
      {2, INFINITY, 4, TAVISK_ARGUMENT_ENTRY, "entry must be finite, got inf"},
      {1, 70, 70, TAVISK_ARGUMENT_TIME, "exit must be after entry, got entry 70 and exit 70"},
      {0, 0, NAN, TAVISK_ARGUMENT_TIME, "is missing"},
  };
  for (const Case &c : cases) {
    Records r = base;
    r.entry[static_cast<size_t>(c.record)] = c.entry;
    r.exit[static_cast<size_t>(c.record)] = c.exit;
    const tavisk_problem p = refused(r, nullptr, nullptr);
    EXPECT_EQ(p.argument, c.argument) << c.message;
    EXPECT_EQ(p.record, c.record) << c.message;
    EXPECT_STREQ(p.message, c.message);
  }
  // The problem points at the repeat, record 2, while the message names the first holder of the
  // id, record 0. Records are counted from 0 in both.
  const double ids[] = {17, 12, 17};
  tavisk_problem p = refused(base, ids, nullptr);
  EXPECT_EQ(p.argument, TAVISK_ARGUMENT_ID);
  EXPECT_EQ(p.record, 2);
  EXPECT_STREQ(p.message,
               "id 17 has a second record here (its first is record 0); give one interval "
               "(entry, exit] per subject");
  const double half[] = {1, 0.5, 1};
  p = refused(base, nullptr, half);
  EXPECT_EQ(p.argument, TAVISK_ARGUMENT_WEIGHTS);
  EXPECT_EQ(p.record, 1);
  EXPECT_STREQ(p.message, "must be a whole number of 0 or more, got 0.5");
}

TEST(Strata, WeightsRefusedWithOneLineNamingTheGroups) {
  Records r;
  for (const char *g : {"young", "middle", "old"})
    for (int i = 1; i <= 4; ++i) r.add(0, i, i % 2, g);
  r.entries = false;
  Strata s(r);
  struct Case {
    std::vector<std::string> names;
    std::vector<double> values;
    const char *message;
  };
  // Apart from the two cases about a bad sum and a NaN, the values add to 1, so the sum cannot be
  // the ground for refusal. The duplicate case also lacks 'middle' and the 'elderly' case lacks
  // 'old'; the expected lines show that a repeated or unknown name is reported ahead of a missing
  // one.
  const Case cases[] = {
      {{"young", "middle"},
       {0.5, 0.5},
       "has no weight for the group 'old' of the data; give one weight per group: young, "
       "middle, old"},
      {{"young", "middle", "elderly"},
       {0.2, 0.3, 0.5},
       "gives a weight for 'elderly', which is not a group of the data (young, middle, old)"},
      {{"young", "old", "old"}, {0.2, 0.3, 0.5}, "gives two weights for 'old'"},
      {{"young", "middle", "old"},
       {0.2, 0.29, 0.5},
       "weights must sum to 1 (within 1e-9), got 0.99 (young 0.2 + middle 0.29 + old 0.5)"},
      {{"young", "middle", "old"}, {0.6, 0.5, -0.1}, "weight of 'old' must be 0 or more, got -0.1"},
      {{"young", "middle", "old"}, {0.5, NAN, 0.5}, "weight of 'middle' must be a number, got nan"},
  };
  for (const Case &c : cases) {
    std::vector<tavisk_bytes> names;
    for (const std::string &n : c.names) names.push_back({n.data(), n.size()});
    // Sized by the number of groups in the data, not by the number of names given: the first case
    // passes two names for three groups.
    double w[3];
    tavisk_problem p{};
    EXPECT_EQ(tavisk_weights_from_labels(s.p, names.data(), c.values.data(),
                                         static_cast<int32_t>(names.size()), w, &p),
              TAVISK_PROBLEM_BAD_VALUE);
    EXPECT_EQ(p.argument, TAVISK_ARGUMENT_PMIX);
    EXPECT_STREQ(p.message, c.message);
  }
  // A scalar pmix, the hazard method, a bootstrap: each refused.
  struct FitCase {
    // -1 means the option is left unset, so the first case meets the default method with nothing
    // wrong but its scalar pmix. weights chooses between a vector of three and that scalar.
    int32_t method;
    bool weights;
    int32_t argument;
    const char *message;
  };
  const FitCase fits[] = {
      {-1, false, TAVISK_ARGUMENT_PMIX,
       "one pmix is the weight of the second of two groups, and the data have 3 (young, "
       "middle, old); give a weight per group"},
      {TAVISK_METHOD_HAZARD, true, TAVISK_ARGUMENT_METHOD,
       "\"hazard\" fits two samples of right-censored records, and these data have 3 groups: "
       "the library's estimate and its variance are defined for two samples only; method = "
       "\"curves\" fits K groups"},
  };
  for (const FitCase &c : fits) {
    Options o;
    o.set(TAVISK_ARGUMENT_NMIX, INFINITY);
    if (c.method >= 0) o.set(TAVISK_ARGUMENT_METHOD, c.method);
    if (!c.weights) o.set(TAVISK_ARGUMENT_PMIX, 0.3);
    Fit f;
    tavisk_problem p{};
    EXPECT_EQ(
        fit_strata(s.p, c.weights ? std::vector<double>{0.2, 0.3, 0.5} : std::vector<double>{}, o,
                   &f.p, &p),
        TAVISK_PROBLEM_BAD_VALUE);
    EXPECT_EQ(p.argument, c.argument);
    EXPECT_STREQ(p.message, c.message);
  }
  Options o;
  o.set(TAVISK_ARGUMENT_NMIX, 100);
  Fit f;
  ASSERT_EQ(fit_strata(s.p, {0.2, 0.3, 0.5}, o, &f.p, nullptr), TAVISK_OK);
  // Room for two curves of the fit's length, matching the two draws asked for below. The fit
  // itself is valid, so the refusal comes from the bootstrap call and not from the weights.
  std::vector<double> curves(static_cast<size_t>(core::rows(f.p)) * 2);
  tavisk_problem p{};
  EXPECT_EQ(tavisk_bootstrap_draw(f.p, 1, 0, 2, curves.data(), nullptr, nullptr, &p),
            TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_STREQ(p.message,
               "the bootstrap is built for two samples of right-censored records, and these "
               "data have 3 groups");
}

TEST(Strata, HazardMethodWithEntriesRefused) {
  Records both = records_of("records_hand.csv", "a");
  const Records b = records_of("records_hand.csv", "b");
  for (size_t i = 0; i < b.exit.size(); ++i) both.add(b.entry[i], b.exit[i], b.status[i], "b");
  Strata s(both);
  Options o;
  // Two groups and a scalar pmix are what the hazard method accepts, which leaves the entries as
  // the one reason to refuse.
  o.set(TAVISK_ARGUMENT_PMIX, 0.5).set(TAVISK_ARGUMENT_NMIX, INFINITY);
  o.set(TAVISK_ARGUMENT_METHOD, TAVISK_METHOD_HAZARD);
  Fit f;
  tavisk_problem p{};
  EXPECT_EQ(tavisk_fit_new(s.p, o.p, &f.p, &p), TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_EQ(p.argument, TAVISK_ARGUMENT_METHOD);
  EXPECT_STREQ(p.message,
               "\"hazard\" fits right-censored records, and these records have entries (delayed "
               "entry): the library's estimate and its variance are defined for two samples of "
               "right-censored records; method = \"curves\" fits them");
}

}  // namespace

// ------------------------------------------------------------ contrasts

namespace {

// Gives the contrast as five columns laid end to end, so value i of column c is at c * rows + i.
// The caller needs rows to find its way in it. a's length is passed as the count for both vectors,
// so b must be as long as a.
std::vector<double> contrast_of(const tavisk_fit *f, const std::vector<double> &a,
                                const std::vector<double> &b, int64_t *rows) {
  tavisk_problem p{};
  EXPECT_EQ(tavisk_fit_contrast_weights(f, a.data(), b.data(), static_cast<int32_t>(a.size()),
                                        nullptr, 0, rows, &p),
            TAVISK_OK)
      << p.message;
  std::vector<double> out(static_cast<size_t>(5 * *rows));
  EXPECT_EQ(tavisk_fit_contrast_weights(f, a.data(), b.data(), static_cast<int32_t>(a.size()),
                                        out.data(), *rows, rows, &p),
            TAVISK_OK)
      << p.message;
  return out;
}

}  // namespace

// At K = 2 the contrast of two weight vectors is the contrast of two values
// of pmix by the curves method, bit for bit.
TEST(Strata, ContrastOfTwoWeightVectorsIsTheCurvesContrastAtTwoGroups) {
  Records two;
  // The remainders of i * 7 by 23 repeat after 23 records, so the last seven times tie with the
  // first seven. Records 23 apart differ in parity, which puts each tie across the two groups:
  // records 0 and 23 both have time 1, one in "a" and one in "b".
  for (int i = 0; i < 30; ++i) two.add(0, 1 + (i * 7) % 23, i % 4 != 0, i % 2 ? "b" : "a");
  Strata s(two);
  Options o;
  o.set(TAVISK_ARGUMENT_PMIX, 0.4)
      .set(TAVISK_ARGUMENT_NMIX, INFINITY)
      .set(TAVISK_ARGUMENT_METHOD, TAVISK_METHOD_CURVES);
  Fit f;
  ASSERT_EQ(tavisk_fit_new(s.p, o.p, &f.p, nullptr), TAVISK_OK);
  // One pair rises and the other falls, so a contrast taken the wrong way round, or stripped of
  // its sign, would not match in both.
  for (const auto &pair : {std::make_pair(0.2, 0.7), std::make_pair(0.65, 0.1)}) {
    int64_t rows = 0, today_rows = 0;
    const auto got =
        contrast_of(f.p, {1 - pair.first, pair.first}, {1 - pair.second, pair.second}, &rows);
    ASSERT_EQ(tavisk_fit_contrast(f.p, pair.first, pair.second, nullptr, 0, &today_rows, nullptr,
                                  nullptr),
              TAVISK_OK);
    std::vector<double> today(static_cast<size_t>(5 * today_rows));
    ASSERT_EQ(tavisk_fit_contrast(f.p, pair.first, pair.second, today.data(), today_rows,
                                  &today_rows, nullptr, nullptr),
              TAVISK_OK);
    ASSERT_EQ(rows, today_rows);
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(same_bits(got[i], today[i])) << i << ": " << got[i] << " vs " << today[i];
  }
}

// Three groups: the difference of the two standardised curves, and its
// variance sum_g d_g^2 V_g by the formulas, with the groups' own V_g.
TEST(Strata, ContrastOfThreeGroupsFollowsTheFormula) {
  Records r;
  for (int i = 0; i < 45; ++i)
    r.add(0, 1 + (i * 11) % 29, i % 5 != 0, std::string(1, "xyz"[i % 3]));
  Strata s(r);
  // b is a with its outer weights exchanged, so y drops out of the difference. What remains is 0.3
  // * (S_z - S_x), with variance 0.09 * (V_x + V_z).
  const std::vector<double> a = {0.2, 0.3, 0.5}, b = {0.5, 0.3, 0.2};
  Options o;
  o.set(TAVISK_ARGUMENT_NMIX, INFINITY);
  Fit f;
  ASSERT_EQ(fit_strata(s.p, a, o, &f.p, nullptr), TAVISK_OK);
  int64_t rows = 0;
  const auto got = contrast_of(f.p, a, b, &rows);
  ASSERT_GT(rows, 0);
  std::vector<std::vector<double>> surv(3), se(3);
  // Reads each group's own curve and standard error with the same ask-then-fill pair of calls as
  // group_counts, here on the fit, so that index k is the contrast's row k.
  for (int g = 0; g < 3; ++g)
    for (auto [column, into] : {std::make_pair(TAVISK_GROUP_COLUMN_SURV, &surv[g]),
                                std::make_pair(TAVISK_GROUP_COLUMN_STD_ERR, &se[g])}) {
      int64_t n = 0;
      tavisk_fit_group_column(f.p, g, column, nullptr, 0, &n, nullptr);
      into->resize(static_cast<size_t>(n));
      tavisk_fit_group_column(f.p, g, column, into->data(), n, &n, nullptr);
    }
  for (int64_t i = 0; i < rows; ++i) {
    const size_t k = static_cast<size_t>(i);
    double diff = 0, variance = 0;
    for (int g = 0; g < 3; ++g) {
      diff += (a[g] - b[g]) * surv[g][k];
      variance += (b[g] - a[g]) * (b[g] - a[g]) * se[g][k] * se[g][k];
    }
    // Column 1 of the contrast is the first vector's curve minus the second's, and column 2 its
    // standard error. Both are found by skipping whole columns of length rows.
    EXPECT_NEAR(got[static_cast<size_t>(rows) + k], diff, 1e-15) << "row " << i;
    EXPECT_NEAR(got[static_cast<size_t>(2 * rows) + k], sqrt(variance), 1e-15) << "row " << i;
  }
  // A vector at fault names itself; the hazard method has no such contrast.
  const std::vector<double> bad = {0.5, 0.6, -0.1};
  tavisk_problem p{};
  int64_t n = 0;
  // The bad vector still sums to 1, as 0.5 + 0.6 - 0.1, so its negative weight is the sole fault.
  // It is passed second, hence the "b: " before the message.
  EXPECT_EQ(tavisk_fit_contrast_weights(f.p, a.data(), bad.data(), 3, nullptr, 0, &n, &p),
            TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_STREQ(p.message, "b: weight of 'z' must be 0 or more, got -0.1");
  Records two;
  for (int i = 0; i < 20; ++i) two.add(0, 1 + i, i % 3 != 0, i % 2 ? "b" : "a");
  Strata t(two);
  Options h;
  // No method is set, so two right-censored groups get the default, which is not curves. The
  // weight vectors used below are valid, leaving the method as the ground for refusal.
  h.set(TAVISK_ARGUMENT_PMIX, 0.5).set(TAVISK_ARGUMENT_NMIX, INFINITY);
  Fit hazard;
  ASSERT_EQ(tavisk_fit_new(t.p, h.p, &hazard.p, nullptr), TAVISK_OK);
  const std::vector<double> half = {0.5, 0.5};
  EXPECT_EQ(tavisk_fit_contrast_weights(hazard.p, half.data(), half.data(), 2, nullptr, 0, &n, &p),
            TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_STREQ(p.message, "a contrast of weight vectors needs method = \"curves\"");
}

// ------------------------------------------------------------ counts

// Strata made again from their counts by time and group (the marginal form,
// with entries) fit with the bits of the records they came from.
TEST(Strata, CountsByTimeAndGroupFitAsTheirRecords) {
  const Records b = records_of("records_hand.csv", "b");
  Records r = records_of("records_hand.csv", "a");
  for (size_t i = 0; i < b.exit.size(); ++i) r.add(b.entry[i], b.exit[i], b.status[i], "b");
  // Counts carry no labels, so the records take the names "1" and "2" to match. This must follow
  // the adds: label() looks names up, and after the renaming another "b" would open a third group.
  r.labels = {"1", "2"};  // the labels of counts
  Strata from_records(r);
  std::vector<double> time, events, censored, entered;
  std::vector<int32_t> group;
  for (int32_t g = 0; g < 2; ++g) {
    const auto t = group_counts(from_records.p, g, TAVISK_GROUP_COLUMN_TIME);
    const auto d = group_counts(from_records.p, g, TAVISK_GROUP_COLUMN_N_EVENT);
    const auto c = group_counts(from_records.p, g, TAVISK_GROUP_COLUMN_N_CENSOR);
    const auto e = group_counts(from_records.p, g, TAVISK_GROUP_COLUMN_N_ENTER);
    // Backwards, so that the call has to order them.
    for (size_t k = t.size(); k-- > 0;) {
      // A time at which this group has no event, no censoring and no entry adds nothing to its
      // counts, so it is left out of what is handed over.
      if (d[k] + c[k] + e[k] == 0) continue;
      time.push_back(t[k]);
      group.push_back(g);
      events.push_back(d[k]);
      censored.push_back(c[k]);
      entered.push_back(e[k]);
    }
  }
  tavisk_samples *from_counts = nullptr;
  tavisk_problem p{};
  ASSERT_EQ(tavisk_strata_from_counts(time.data(), group.data(), events.data(), censored.data(),
                                      entered.data(), static_cast<int64_t>(time.size()), 2,
                                      &from_counts, &p),
            TAVISK_OK)
      << p.message;
  Fit a, c;
  for (auto [samples, fit] :
       {std::make_pair(static_cast<const tavisk_samples *>(from_records.p), &a),
        std::make_pair(static_cast<const tavisk_samples *>(from_counts), &c)}) {
    Options o;
    // The method stays at its default, and a finite nmix brings the variance of the weights into
    // the comparison as well as that of the curves.
    o.set(TAVISK_ARGUMENT_NMIX, 30);
    ASSERT_EQ(fit_strata(samples, {0.4, 0.6}, o, &fit->p, nullptr), TAVISK_OK);
  }
  for (int32_t col = 0; col < TAVISK_COLUMNS; ++col) {
    const auto x = core::column(a.p, col), y = core::column(c.p, col);
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i)
      EXPECT_TRUE(same_bits(x[i], y[i]) || (isnan(x[i]) && isnan(y[i]))) << col << " " << i;
  }
  tavisk_samples_free(from_counts);
  // Entries that cannot leave after they enter.
  const double t2[] = {5, 5}, d2[] = {0, 0}, c2[] = {1, 0}, e2[] = {0, 2};
  const int32_t g2[] = {0, 0};
  tavisk_samples *bad = nullptr;
  // Both rows are at time 5 of one group: one censored exit, and two entries. The exit at 5 does
  // not count for the entries, since a subject entering at 5 must leave after 5, so 2 entries face
  // 0 exits. The group passed as 0 is called group 1 in the message.
  EXPECT_EQ(tavisk_strata_from_counts(t2, g2, d2, c2, e2, 2, 1, &bad, &p),
            TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_STREQ(p.message,
               "group 1 has 2 entries at or after 5 and only 0 exits after it: each subject's "
               "exit must be after its entry");
}
