// SPDX-License-Identifier: MIT
// settings.cpp -- every name, default and bound of the interface, stated
// once: the enumerations' names, the settings table and its checks, the
// options of a fit, seeds written as text, the library's band, and the
// versions.
//
// The bindings read all of these through the calls here, so that none of
// them writes a default, a bound, a choice or a message of its own.

#include <float.h>
#include <math.h>

#include <string>

#include "internal.hpp"

namespace tavisk {
namespace analysis {
namespace {

// ------------------------------------------------------------ enumerations

const char *const kProblemNames[] = {"ok",        "bad value", "too large", "no memory",
                                     "bad input", "misuse",    "too small"};
// A name's position is its code: enum_name returns entry k for code k. The assert below compares
// lengths alone, so two names swapped would still compile and put the wrong name into messages.
const char *const kArgumentNames[] = {
    "none",    "time",       "status",    "group",       "pmix",       "nmix",
    "method",  "stype",      "rows",      "conf_type",   "conf_int",   "times",
    "probs",   "replicates", "seed",      "level",       "min_boot",   "tau",
    "counts",  "decimals",   "threads",   "pmix_range",  "reference",  "first",
    "bins",    "weights",    "min_count", "count_round", "band",       "band_from",
    "band_to", "band_draws", "entry",     "id",          "small_risk", "strata"};
const char *const kHintNames[] = {"none", "name columns", "drop missing"};
const char *const kStatusNames[] = {"numbers", "logical", "01", "12"};
const char *const kMethodNames[] = {"hazard", "curves", "grouped"};
const char *const kRowsNames[] = {"time", "event"};
const char *const kConfTypeNames[] = {"log", "log-log", "plain", "logit", "arcsin"};
const char *const kColumnNames[] = {"time",       "n.risk1",        "n.event1",  "n.censor1",
                                    "n.risk2",    "n.event2",       "n.censor2", "surv",
                                    "std.err",    "lower",          "upper",     "cumhaz",
                                    "std.cumhaz", "upper.uncapped", "thin",      "small.risk"};
const char *const kCountColumnNames[] = {"time",    "n.risk1",  "n.event1", "n.censor1",
                                         "n.risk2", "n.event2", "n.censor2"};
const char *const kValueNames[] = {"pmix",
                                   "nmix",
                                   "conf_int",
                                   "z",
                                   "n1",
                                   "n2",
                                   "events1",
                                   "events2",
                                   "censored1",
                                   "censored2",
                                   "median",
                                   "median_lower",
                                   "median_upper",
                                   "defined_to",
                                   "rows_left_out",
                                   "follow_up_end",
                                   "check_statistic",
                                   "check_p_value",
                                   "check_times",
                                   "undefined_sample",
                                   "method",
                                   "stype",
                                   "rows",
                                   "conf_type",
                                   "library_band",
                                   "check_time",
                                   "check_difference",
                                   "check_surv_difference",
                                   "drawn_end",
                                   "check_harm",
                                   "ties_form",
                                   "ties_form_time",
                                   "ties_at_risk",
                                   "ties_at_risk_time",
                                   "thin_until",
                                   "band",
                                   "band_from",
                                   "band_to",
                                   "band_critical",
                                   "band_draws",
                                   "strata",
                                   "entries",
                                   "method_defaulted",
                                   "small_risk_until"};
const char *const kNoteNames[] = {
    "check", "censoring differs", "undefined",  "thin sample", "no events",   "pmix at edge",
    "ties",  "thin band",         "small risk", "method",      "conditional", "group order"};
const char *const kCsvColumnNames[] = {"time", "event", "group", "weights"};
const char *const kBootColumnNames[] = {"boot.std.err", "boot.lower", "boot.upper", "n.boot"};
const char *const kRmeanColumnNames[] = {"rmean", "se", "lower", "upper"};
const char *const kContrastColumnNames[] = {"time", "difference", "std.err", "lower", "upper"};
const char *const kEnvelopeColumnNames[] = {"time", "low", "high"};
const char *const kTotalNames[] = {"subjects", "events", "censored"};
const char *const kBandNames[] = {"pointwise", "simultaneous"};
const char *const kGroupColumnNames[] = {"time",    "n.risk", "n.event", "n.censor",
                                         "n.enter", "surv",   "std.err"};
const char *const kGroupValueNames[] = {"weight",  "subjects",    "events",     "censored",
                                        "entered", "first_entry", "defined_to", "small_risk_until"};

// A view of one static name table. It owns nothing, and the tables have no null entry at their
// end, so count is the bound a reader must keep to.
struct Enumeration {
  const char *const *names;
  int32_t count;
};

// N is deduced from the array's type, so a table's count follows its initializer and is not
// written by hand. A plain pointer would not match the parameter.
template <size_t N>
constexpr Enumeration of(const char *const (&names)[N]) {
  return Enumeration{names, static_cast<int32_t>(N)};
}

// In the order of TAVISK_ENUM_*; each table's length is its count, which
// the static_asserts tie to the header's codes.
const Enumeration kEnumerations[] = {
    of(kProblemNames),        of(kArgumentNames),    of(kHintNames),
    of(kStatusNames),         of(kMethodNames),      of(kRowsNames),
    of(kConfTypeNames),       of(kColumnNames),      of(kCountColumnNames),
    of(kValueNames),          of(kNoteNames),        of(kCsvColumnNames),
    of(kBootColumnNames),     of(kRmeanColumnNames), of(kContrastColumnNames),
    of(kEnvelopeColumnNames), of(kTotalNames),       of(kBandNames),
    of(kGroupColumnNames),    of(kGroupValueNames)};
// This ties the number of tables to the header, not their order: a table out of place would answer
// for another enumeration's codes.
static_assert(sizeof kEnumerations / sizeof kEnumerations[0] == TAVISK_ENUMS,
              "an enumeration without names");
// Codes run from 0, so the last code plus one is the length: seven problem names need
// TAVISK_PROBLEM_TOO_SMALL to be 6. When a new last code is added, the assert has to name that
// one, or it goes on comparing with the old.
static_assert(sizeof kProblemNames / sizeof *kProblemNames == TAVISK_PROBLEM_TOO_SMALL + 1, "");
static_assert(sizeof kArgumentNames / sizeof *kArgumentNames == TAVISK_ARGUMENTS, "");
static_assert(sizeof kHintNames / sizeof *kHintNames == TAVISK_HINT_DROP_MISSING + 1, "");
static_assert(sizeof kStatusNames / sizeof *kStatusNames == TAVISK_STATUS_ONE_TWO + 1, "");
static_assert(sizeof kMethodNames / sizeof *kMethodNames == TAVISK_METHOD_GROUPED + 1, "");
static_assert(sizeof kRowsNames / sizeof *kRowsNames == TAVISK_ROWS_EVENT + 1, "");
static_assert(sizeof kConfTypeNames / sizeof *kConfTypeNames == TAVISK_CONF_ARCSIN + 1, "");
static_assert(sizeof kColumnNames / sizeof *kColumnNames == TAVISK_COLUMNS, "");
static_assert(sizeof kCountColumnNames / sizeof *kCountColumnNames == TAVISK_COUNT_COLUMNS, "");
static_assert(sizeof kValueNames / sizeof *kValueNames == TAVISK_VALUES, "");
static_assert(sizeof kNoteNames / sizeof *kNoteNames == TAVISK_NOTE_GROUP_ORDER + 1, "");
// Seven names put the standard error at code 6. Samples serve the codes up to
// TAVISK_GROUP_COLUMN_N_ENTER and fits go on to this one, so the count columns have to come before
// surv and std.err.
static_assert(sizeof kGroupColumnNames / sizeof *kGroupColumnNames ==
                  TAVISK_GROUP_COLUMN_STD_ERR + 1,
              "");
// Eight names make the last code 7, which tavisk_fit_group_value uses as its upper bound.
static_assert(sizeof kGroupValueNames / sizeof *kGroupValueNames ==
                  TAVISK_GROUP_VALUE_SMALL_RISK_UNTIL + 1,
              "");
static_assert(sizeof kCsvColumnNames / sizeof *kCsvColumnNames == TAVISK_CSV_WEIGHTS + 1, "");
static_assert(sizeof kBootColumnNames / sizeof *kBootColumnNames == TAVISK_BOOT_N_BOOT + 1, "");
static_assert(sizeof kRmeanColumnNames / sizeof *kRmeanColumnNames == TAVISK_RMEAN_UPPER + 1, "");
static_assert(sizeof kContrastColumnNames / sizeof *kContrastColumnNames ==
                  TAVISK_CONTRAST_UPPER + 1,
              "");
static_assert(sizeof kEnvelopeColumnNames / sizeof *kEnvelopeColumnNames ==
                  TAVISK_ENVELOPE_HIGH + 1,
              "");
static_assert(sizeof kTotalNames / sizeof *kTotalNames == TAVISK_TOTAL_CENSORED + 1, "");
static_assert(sizeof kBandNames / sizeof *kBandNames == TAVISK_BAND_SIMULTANEOUS + 1, "");

// ------------------------------------------------------------ the settings table

// 2^64, the first double past every seed.
const double kTwoTo64 = 18446744073709551616.0;

// One setting: what tavisk_setting_info gives, and the words of its
// messages: what it must be ("must lie in [0, 1]") and, for a required
// setting, what it is ("the weight of sample 2 ...").
struct Rule {
  // The key that rule_of searches for, and also the setting's index in tavisk_options::value.
  int32_t argument;
  // A default of NaN has two readings: in a required row it marks a value not given yet, which
  // check_given refuses; in a row with kNan it is an accepted value. Whether the two bounds
  // themselves are allowed depends on the open flags.
  double default_value, lowest, highest;
  // An index into kEnumerations in a row with kChoice and -1 in the others, so the flag has to be
  // tested before it is used as an index.
  int32_t flags, enumeration;
  const char *requirement;  // NULL for a choice: its names say it
  const char *meaning;      // for a required setting
};

// Bits that a row combines with | and passes tests with &. kInfinite admits plus infinity beyond
// the highest bound, and kNan admits NaN, which no range could hold.
const int32_t kWhole = TAVISK_SETTING_WHOLE, kLowOpen = TAVISK_SETTING_LOW_OPEN,
              kHighOpen = TAVISK_SETTING_HIGH_OPEN, kInfinite = TAVISK_SETTING_INFINITE,
              kNan = TAVISK_SETTING_NAN, kChoice = TAVISK_SETTING_CHOICE,
              kRequired = TAVISK_SETTING_REQUIRED;

// clang-format off
// The table of the header's "settings table", one row per setting, laid
// out as the header's table is.
const Rule kRules[] = {
  {TAVISK_ARGUMENT_PMIX, NAN, 0, 1, kRequired, -1, "must lie in [0, 1]",
   "the weight of sample 2 in the mixture, from 0 to 1"},
  {TAVISK_ARGUMENT_NMIX, NAN, 0, DBL_MAX, kRequired | kLowOpen | kInfinite, -1,
   "must be a number greater than 0, or infinite for a known pmix",
   "the number of trials behind pmix, a number greater than 0 (an effective number need not "
   "be whole), or infinite when pmix is known"},
  {TAVISK_ARGUMENT_METHOD, TAVISK_METHOD_HAZARD, 0, TAVISK_METHOD_GROUPED, kChoice,
   TAVISK_ENUM_METHOD, nullptr, nullptr},
  {TAVISK_ARGUMENT_STYPE, 1, 1, 2, kWhole, -1,
   "must be 1 (Kaplan-Meier) or 2 (exp(-Nelson-Aalen))", nullptr},
  {TAVISK_ARGUMENT_ROWS, TAVISK_ROWS_TIME, 0, TAVISK_ROWS_EVENT, kChoice, TAVISK_ENUM_ROWS,
   nullptr, nullptr},
  {TAVISK_ARGUMENT_CONF_TYPE, TAVISK_CONF_LOG, 0, TAVISK_CONF_ARCSIN, kChoice,
   TAVISK_ENUM_CONF_TYPE, nullptr, nullptr},
  {TAVISK_ARGUMENT_CONF_INT, NAN, 0, 1, kLowOpen | kHighOpen | kNan, -1,
   "must lie strictly between 0 and 1", nullptr},
  {TAVISK_ARGUMENT_REPLICATES, 1000, 2, 2147483647, kWhole, -1,
   "must be a whole number from 2 to 2147483647", nullptr},
  {TAVISK_ARGUMENT_SEED, 0, 0, kTwoTo64, kWhole | kHighOpen, -1,
   "must be a whole number from 0 to 18446744073709551615", nullptr},
  {TAVISK_ARGUMENT_LEVEL, 0.95, 0, 1, kLowOpen | kHighOpen, -1,
   "must lie strictly between 0 and 1", nullptr},
  {TAVISK_ARGUMENT_MIN_BOOT, 0.9, 0, 1, 0, -1, "must lie in [0, 1]", nullptr},
  {TAVISK_ARGUMENT_DECIMALS, 2, 0, 17, kWhole, -1, "must be a whole number from 0 to 17",
   nullptr},
  {TAVISK_ARGUMENT_THREADS, 1, 1, 256, kWhole, -1, "must be a whole number from 1 to 256",
   nullptr},
  {TAVISK_ARGUMENT_PMIX_RANGE, NAN, 1, 10001, kRequired | kWhole, -1,
   "must have from 1 to 10001 values", "the values of pmix of a range"},
  {TAVISK_ARGUMENT_MIN_COUNT, 0, 0, 2147483647, kWhole, -1,
   "must be a whole number from 0 to 2147483647", nullptr},
  {TAVISK_ARGUMENT_COUNT_ROUND, 1, 1, 1000, kWhole, -1,
   "must be a whole number from 1 to 1000", nullptr},
  {TAVISK_ARGUMENT_BAND, TAVISK_BAND_POINTWISE, 0, TAVISK_BAND_SIMULTANEOUS, kChoice,
   TAVISK_ENUM_BAND, nullptr, nullptr},
  {TAVISK_ARGUMENT_BAND_FROM, NAN, 0, DBL_MAX, kNan, -1, "must be a time of 0 or more", nullptr},
  {TAVISK_ARGUMENT_BAND_TO, NAN, 0, DBL_MAX, kNan | kInfinite, -1,
   "must be a time of 0 or more, or infinite for the curve's end", nullptr},
  {TAVISK_ARGUMENT_BAND_DRAWS, 1000, 20, 1000000, kWhole, -1,
   "must be a whole number from 20 to 1000000", nullptr},
  {TAVISK_ARGUMENT_SMALL_RISK, 20, 1, 2147483647, kWhole, -1,
   "must be a whole number from 1 to 2147483647", nullptr},
  {TAVISK_ARGUMENT_STRATA, 256, 1, 256, kWhole, -1, "must be a whole number from 1 to 256",
   nullptr},
};
// clang-format on

const Rule *rule_of(int32_t setting) {
  // Null is an ordinary answer here: arguments such as time or status have a name but no row,
  // since they are data and not settings. Callers test for it before they use the row.
  for (const Rule &r : kRules)
    if (r.argument == setting) return &r;
  return nullptr;
}

// 'must be "hazard" or "curves"', 'must be one of "log", "log-log", ...'.
std::string choices_requirement(int32_t enumeration) {
  // No range check is made, so this is for rows whose enumeration is not -1.
  const Enumeration &e = kEnumerations[enumeration];
  // Two names read as a pair and more as a list: the rows setting gives 'must be "time" or
  // "event"', the method gives 'must be one of "hazard", "curves", "grouped"'.
  std::string text = e.count == 2 ? "must be " : "must be one of ";
  for (int32_t k = 0; k < e.count; ++k) {
    if (k > 0) text += e.count == 2 ? " or " : ", ";
    text += std::string("\"") + e.names[k] + "\"";
  }
  return text;
}

// A row without a requirement must be a choice, because the text is then built from its
// enumeration's names. A name added to such a table thus reaches the message with no further
// change.
std::string requirement_of(const Rule &r) {
  return r.requirement ? r.requirement : choices_requirement(r.enumeration);
}

// Tells whether a value keeps to its row. The special values come first: NaN fails every
// comparison and infinity lies beyond DBL_MAX, so the range test alone would refuse both even
// where the flags allow them.
bool passes(const Rule &r, double value) {
  // A required row has no kNan, so a value once given cannot be set back to NaN through
  // tavisk_options_set.
  if (isnan(value)) return (r.flags & kNan) != 0;
  // Minus infinity does not stop here; it goes on to the lower bound and fails there.
  if (isinf(value) && value > 0 && (r.flags & kInfinite)) return true;
  // Codes are whole and both ends count: for the method 0, 1 and 2 pass, while 1.5 and 3 do not.
  if (r.flags & kChoice) return value >= r.lowest && value <= r.highest && value == floor(value);
  const bool low = (r.flags & kLowOpen) ? value > r.lowest : value >= r.lowest;
  // The seed needs the open end. Its bound is 2^64, which is refused, and the next double below
  // it, 2^64 - 2048, still fits an unsigned 64-bit integer, so the later casts stay in range.
  const bool high = (r.flags & kHighOpen) ? value < r.highest : value <= r.highest;
  // A number is whole when floor leaves it as it is: 2.5 replicates lie in range but floor gives
  // 2, so they fail.
  return low && high && (!(r.flags & kWhole) || value == floor(value));
}

}  // namespace

// Both indices are checked, so a code from outside may be passed as it comes; null says that there
// is no such name.
const char *enum_name(int32_t enumeration, int32_t code) {
  if (enumeration < 0 || enumeration >= TAVISK_ENUMS) return nullptr;
  const Enumeration &e = kEnumerations[enumeration];
  return code >= 0 && code < e.count ? e.names[code] : nullptr;
}

// Returns an empty string where enum_name returns null, since the callers join the result to a
// std::string, which must not be built from a null pointer.
const char *argument_name(int32_t argument) {
  const char *name = enum_name(TAVISK_ENUM_ARGUMENT, argument);
  return name ? name : "";
}

// The one test of a single value against the table, shared by the setters, the checks of a whole
// set of options and tavisk_count_text. It stores nothing.
int check_setting(int32_t setting, double value, tavisk_problem *problem) {
  const Rule *r = rule_of(setting);
  // A known argument without a row is named in the message, as in "'time' is not a setting"; a
  // code outside the names gives empty quotes.
  if (!r)
    return bad_value(problem, TAVISK_ARGUMENT_NONE,
                     std::string("'") + argument_name(setting) + "' is not a setting");
  // Returning here keeps the message, with its string building, to the failing case.
  if (passes(*r, value)) return TAVISK_OK;
  return bad_value(problem, setting, requirement_of(*r) + ", got " + shortest(value));
}

namespace {

// A required setting that the options never set is NaN there.
int check_given(const tavisk_options &options, int32_t setting, tavisk_problem *problem) {
  // Checks one value as the options hold it, which may be a default that no setter has seen.
  const Rule *r = rule_of(setting);
  // This has to come before check_setting, which would also refuse the NaN but would say that the
  // value is out of bounds and not that it was never given.
  if (r && (r->flags & kRequired) && isnan(options.value[setting]))
    return bad_value(problem, setting, std::string("is required: ") + r->meaning);
  return check_setting(setting, options.value[setting], problem);
}

}  // namespace

// Where no data are at hand the options are read as for two groups, so pmix is required unless
// weights were set.
int settings_of(const tavisk_options &options, Settings *s, tavisk_problem *problem) {
  return settings_of(options, 2, s, problem);
}

// Turns options into the settings of a fit in three steps: the values that depend on the number of
// groups, then the other values one by one, then the rules between values. Filling starts after
// these, but a wrong number of weights is found later, when some fields are already written, so
// the result may be used only after TAVISK_OK.
int settings_of(const tavisk_options &options, int groups, Settings *s, tavisk_problem *problem) {
  // Settings outside this list, such as replicates, level or decimals, do not make this call fail.
  const int32_t used[] = {
      TAVISK_ARGUMENT_METHOD,     TAVISK_ARGUMENT_STYPE,      TAVISK_ARGUMENT_ROWS,
      TAVISK_ARGUMENT_CONF_TYPE,  TAVISK_ARGUMENT_CONF_INT,   TAVISK_ARGUMENT_THREADS,
      TAVISK_ARGUMENT_BAND,       TAVISK_ARGUMENT_BAND_FROM,  TAVISK_ARGUMENT_BAND_TO,
      TAVISK_ARGUMENT_BAND_DRAWS, TAVISK_ARGUMENT_SMALL_RISK, TAVISK_ARGUMENT_MIN_COUNT,
      TAVISK_ARGUMENT_COUNT_ROUND};
  // pmix is required of two groups mixed without a weight vector, nmix
  // of any mixture: one group mixes nothing.
  const bool weights = !options.weights.empty();
  // With a weight vector pmix is not looked at here, because for two groups the second weight
  // replaces it further down.
  if (groups == 2 && !weights) {
    if (int code = check_given(options, TAVISK_ARGUMENT_PMIX, problem)) return code;
  } else if (!isnan(options.value[TAVISK_ARGUMENT_PMIX]) && !weights) {
    // A pmix that cannot apply is refused and not ignored: with three groups and pmix 0.4 it would
    // be unclear how the remaining 0.6 is shared.
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PMIX, -1,
                  groups == 1 ? "is the weight of the second of two groups, and the data have "
                                "one: leave it out"
                              : "one pmix is the weight of the second of two groups, and the data "
                                "have " +
                                    std::to_string(groups) + ": give a weight per group");
  }
  // Unlike pmix, nmix stays required when weights are given, because they too describe a mixture.
  if (groups > 1) {
    if (int code = check_given(options, TAVISK_ARGUMENT_NMIX, problem)) return code;
  } else if (!isnan(options.value[TAVISK_ARGUMENT_NMIX])) {
    // With one group nmix may be left out, but a value that was given still has to be a valid one.
    if (int code =
            check_setting(TAVISK_ARGUMENT_NMIX, options.value[TAVISK_ARGUMENT_NMIX], problem))
      return code;
  }
  // None of these rows is required, so check_given amounts to the table's check. A NaN in
  // conf_int, band_from or band_to passes.
  for (int32_t setting : used)
    if (int code = check_given(options, setting, problem)) return code;
  const double *v = options.value;
  // A simultaneous band holds over a range that the caller chooses: the
  // study found its coverage over one, and a default would claim more.
  if (v[TAVISK_ARGUMENT_BAND] == TAVISK_BAND_SIMULTANEOUS) {
    // The table lets NaN through for both ends, since a pointwise band needs neither. The rule
    // that depends on another setting therefore has to stand here.
    for (const int32_t end : {TAVISK_ARGUMENT_BAND_FROM, TAVISK_ARGUMENT_BAND_TO})
      if (isnan(v[end]))
        return bad_value(problem, end,
                         "is required with band = \"simultaneous\": the times from and to that "
                         "the band holds over");
    // Neither end is NaN by now. Equal ends pass, so a band may hold over a single time, and an
    // infinite end passes with any start.
    if (!(v[TAVISK_ARGUMENT_BAND_FROM] <= v[TAVISK_ARGUMENT_BAND_TO]))
      return bad_value(problem, TAVISK_ARGUMENT_BAND_TO,
                       "must not end before it begins: from " +
                           shortest(v[TAVISK_ARGUMENT_BAND_FROM]) + " to " +
                           shortest(v[TAVISK_ARGUMENT_BAND_TO]));
  }
  // Still NaN here when one group or a weight vector made it unnecessary.
  s->pmix = v[TAVISK_ARGUMENT_PMIX];
  // For more than one group check_given has refused a NaN above, so this turns a missing nmix into
  // infinity for one group alone. Infinity is the table's value for a known pmix.
  s->nmix = isnan(v[TAVISK_ARGUMENT_NMIX]) ? INFINITY : v[TAVISK_ARGUMENT_NMIX];
  // Has to be read before the weights are handled: later s->pmix may be filled from the second
  // weight, which does not count as a pmix given by the caller.
  s->pmix_given = !isnan(s->pmix);
  // Keeps apart a method that was chosen and the default, which may have the same code.
  s->method_set = options.method_set;
  // The cast loses nothing: the table has held the value to whole numbers from 1 to 2147483647.
  s->small_risk = static_cast<int32_t>(v[TAVISK_ARGUMENT_SMALL_RISK]);
  if (weights) {
    // tavisk_options_set_weights knows no data, so this is the first place where the number of
    // weights can meet the number of groups.
    if (static_cast<int>(options.weights.size()) != groups) {
      std::string text = "gives " + std::to_string(options.weights.size()) +
                         " weights, and the data have " + std::to_string(groups) + " groups";
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PMIX, -1, text);
    }
    // w_0 by the closure rule, so that the used weights sum to one to
    // rounding and K = 2 gives (1 - pmix, pmix) to the bit.
    s->weights = options.weights;
    // The sum runs in index order and leaves out the first weight. For weights 0.2, 0.3 and 0.5 it
    // is 0.8, and the first becomes 1 - 0.8, which may differ from 0.2 in its last digits.
    double rest = 0.0;
    for (size_t g = 1; g < s->weights.size(); ++g) rest = rest + s->weights[g];
    // check_weights lets the sum be off by 1e-9, so the rest can pass 1 and this can fall just
    // below zero: 0, 0.5 and 0.5000000001 would give about -1e-10. The next test turns that into
    // 0.
    s->weights[0] = 1 - rest;
    // A group given no weight takes no part, whatever the rounding of
    // the others' sum.
    if (!(s->weights[0] >= 0) || options.weights[0] == 0) s->weights[0] = 0.0;
    // A pmix that was set beside the weights is overwritten, so the weights win.
    if (groups == 2) s->pmix = s->weights[1];
  } else if (groups == 1) {
    // A single group carries the whole weight, and NaN keeps pmix from being read as a share.
    s->weights.assign(1, 1.0);
    s->pmix = NAN;
  }
  // Has to follow the line that takes pmix from the second weight. After it, an empty vector means
  // two groups described by pmix.
  if (groups == 2 && weights) s->weights.clear();  // today's two samples, by pmix
  // These casts rely on the checks above: each value is a whole number within the bounds of its
  // row.
  s->method = static_cast<int32_t>(v[TAVISK_ARGUMENT_METHOD]);
  s->stype = static_cast<int32_t>(v[TAVISK_ARGUMENT_STYPE]);
  s->rows = static_cast<int32_t>(v[TAVISK_ARGUMENT_ROWS]);
  s->conf_type = static_cast<int32_t>(v[TAVISK_ARGUMENT_CONF_TYPE]);
  // May still be NaN, which the table allows for it.
  s->conf_int = v[TAVISK_ARGUMENT_CONF_INT];
  s->threads = static_cast<int32_t>(v[TAVISK_ARGUMENT_THREADS]);
  s->min_count = v[TAVISK_ARGUMENT_MIN_COUNT];
  s->count_round = v[TAVISK_ARGUMENT_COUNT_ROUND];
  s->band = static_cast<int32_t>(v[TAVISK_ARGUMENT_BAND]);
  // For a pointwise band both ends may be NaN, so they mean something only when band is
  // simultaneous.
  s->band_from = v[TAVISK_ARGUMENT_BAND_FROM];
  s->band_to = v[TAVISK_ARGUMENT_BAND_TO];
  s->band_draws = static_cast<int32_t>(v[TAVISK_ARGUMENT_BAND_DRAWS]);
  // Taken from the 64-bit field and not from value, since a double cannot hold every seed above
  // 2^53.
  s->seed = options.seed;
  return TAVISK_OK;
}

// Writes a count for display, in a fixed order: NaN, then a small count hidden behind the minimum,
// then rounding. The minimum is compared with the count itself and not with the rounded one.
std::string count_text(double count, double min_count, double count_round) {
  if (isnan(count)) return "NaN";
  // With a minimum of 5, counts 1 to 4 become "<5" while 0 stays visible. A minimum of 0 or 1
  // hides nothing.
  if (count >= 1 && count < min_count) return "<" + shortest(min_count);
  // The default of 1 ends here. With 5, a count of 12 gives floor(14 / 5) * 5 = 10 and 13 gives
  // floor(15 / 5) * 5 = 15.
  if (count_round <= 1) return shortest(count);
  // The nearest multiple, halves up: floor((c + floor(m / 2)) / m) * m.
  // Exact for whole counts below 2^53 and m <= 1000, where the quotient's
  // rounding cannot cross a whole number.
  return shortest(floor((count + floor(count_round / 2)) / count_round) * count_round);
}

}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

// Fills the array twice, and the order matters: first NaN everywhere, so that arguments without a
// row hold NaN, then the defaults of the table over it. Required settings stay NaN until they are
// set.
tavisk_options::tavisk_options() {
  for (double &v : value) v = NAN;
  for (const Rule &r : kRules) value[r.argument] = r.default_value;
  // The seed is held twice, and both copies have to start out equal.
  seed = static_cast<uint64_t>(value[TAVISK_ARGUMENT_SEED]);
}

extern "C" {

TAVISK_ANALYSIS_API const char *tavisk_analysis_version(void) { return TAVISK_VERSION; }

TAVISK_ANALYSIS_API unsigned tavisk_analysis_version_number(void) {
  return TAVISK_ANALYSIS_VERSION_NUMBER;
}

// Never returns null, so the result can be printed for any code, known or not.
TAVISK_ANALYSIS_API const char *tavisk_problem_name(int code) {
  const char *name = enum_name(TAVISK_ENUM_PROBLEM, code);
  return name ? name : "unknown problem";
}

// Gives the name of a code, the number of codes, or both. With a null name the code is not looked
// at, so a caller can ask for the count first and then loop from 0 to count - 1.
TAVISK_ANALYSIS_API int tavisk_enum_name(int32_t enumeration, int32_t code, const char **name,
                                         int32_t *count, tavisk_problem *problem) {
  if (enumeration < 0 || enumeration >= TAVISK_ENUMS)
    return bad_value(problem, TAVISK_ARGUMENT_NONE,
                     "no enumeration " + std::to_string(enumeration));
  const Enumeration &e = kEnumerations[enumeration];
  // Nothing is written when this fails, not even the count.
  if (name && (code < 0 || code >= e.count))
    return bad_value(problem, TAVISK_ARGUMENT_NONE,
                     "enumeration " + std::to_string(enumeration) + " has no code " +
                         std::to_string(code) + "; its codes are 0 to " +
                         std::to_string(e.count - 1));
  if (name) *name = e.names[code];
  if (count) *count = e.count;
  return TAVISK_OK;
}

// Gives the numbers of a row but not its wording; the wording reaches callers through the messages
// of failed checks.
TAVISK_ANALYSIS_API int tavisk_setting_info(int32_t setting, tavisk_setting *info,
                                            tavisk_problem *problem) {
  if (!info) return misuse(problem, "tavisk_setting_info needs a place for the setting");
  const Rule *r = rule_of(setting);
  if (!r)
    return bad_value(problem, TAVISK_ARGUMENT_NONE,
                     std::string("'") + argument_name(setting) + "' is not a setting");
  // NaN for a setting without a default, so compare it with isnan and not with ==.
  info->default_value = r->default_value;
  info->lowest = r->lowest;
  info->highest = r->highest;
  info->flags = r->flags;
  info->enumeration = r->enumeration;
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_setting_check(int32_t setting, double value,
                                             tavisk_problem *problem) {
  return check_setting(setting, value, problem);
}

// Turns the name of a choice into its code. The name is given by its length and needs no closing
// zero byte; *code is written only when a name matches.
TAVISK_ANALYSIS_API int tavisk_setting_code(int32_t setting, const char *name, size_t length,
                                            int32_t *code, tavisk_problem *problem) {
  // An empty name may come as a null pointer. It matches no choice and gets the message that lists
  // the names.
  if (!code || (length > 0 && !name))
    return misuse(problem, "tavisk_setting_code needs a name and a place for its code");
  const Rule *r = rule_of(setting);
  if (!r || !(r->flags & kChoice))
    return bad_value(problem, TAVISK_ARGUMENT_NONE,
                     std::string("'") + argument_name(setting) + "' is not a choice");
  return guarded(problem, [&] {
    const Enumeration &e = kEnumerations[r->enumeration];
    for (int32_t k = 0; k < e.count; ++k) {
      // Comparing the lengths first keeps memcmp within both strings and keeps a beginning from
      // matching: "log" does not find "log-log".
      if (strlen(e.names[k]) == length && memcmp(e.names[k], name, length) == 0) {
        *code = k;
        return TAVISK_OK;
      }
    }
    return bad_value(problem, setting,
                     requirement_of(*r) + ", got \"" + escaped(name, length, 60, '"') + "\"");
  });
}

// Reads a seed from decimal digits, so that all 64 bits survive where a double would round. Signs,
// spaces and points are refused, leading zeros are not: "007" is 7.
TAVISK_ANALYSIS_API int tavisk_seed_from_text(const char *text, size_t length, uint64_t *seed,
                                              tavisk_problem *problem) {
  if (!seed || (length > 0 && !text))
    return misuse(problem, "tavisk_seed_from_text needs the text and a place for the seed");
  return guarded(problem, [&] {
    uint64_t value = 0;
    // An empty text starts as a failure, since the loop would otherwise leave a seed of 0.
    bool fits = length > 0;
    for (size_t i = 0; i < length && fits; ++i) {
      const char c = text[i];
      if (c < '0' || c > '9') {
        fits = false;
        break;
      }
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      // Tests before multiplying, as unsigned arithmetic would wrap without notice. After
      // 1844674407370955161 a digit 5 gives the limit 1844674407370955161 and fits; a digit 6
      // gives 1844674407370955160 and is refused.
      if (value > (UINT64_MAX - digit) / 10) {
        fits = false;
        break;
      }
      value = value * 10 + digit;
    }
    // On failure *seed keeps what it held.
    if (!fits)
      return bad_value(problem, TAVISK_ARGUMENT_SEED,
                       "must be a whole number from 0 to 18446744073709551615 in decimal digits, "
                       "got " +
                           quoted(text, length));
    *seed = value;
    return TAVISK_OK;
  });
}

// Either pointer may be null when its value is not wanted. The level is computed from z, so the
// two cannot drift apart.
TAVISK_ANALYSIS_API int tavisk_library_band(double *z, double *level, tavisk_problem *problem) {
  (void)problem;
  if (z) *z = kLibraryZ;
  if (level) *level = level_of(kLibraryZ);
  return TAVISK_OK;
}

// On success the caller owns the options and gives them back through tavisk_options_free. *out is
// set to null first, so a failure leaves no stale pointer.
TAVISK_ANALYSIS_API int tavisk_options_new(tavisk_options **out, tavisk_problem *problem) {
  if (!out) return misuse(problem, "tavisk_options_new needs a place for the options");
  *out = nullptr;
  return guarded(problem, [&] {
    *out = new tavisk_options;
    return TAVISK_OK;
  });
}

// Stores one value after checking it, so a refused value leaves the options as they were. Rules
// between settings are not tested here, which lets the caller set them in any order.
TAVISK_ANALYSIS_API int tavisk_options_set(tavisk_options *options, int32_t setting, double value,
                                           tavisk_problem *problem) {
  if (!is_options(options)) return misuse(problem, "tavisk_options_set needs options");
  // Also proves that setting has a row, which the next line needs to use it as an index.
  if (int code = check_setting(setting, value, problem)) return code;
  options->value[setting] = value;
  // Keeps the exact seed in step with the double. The cast is defined because the table refuses
  // 2^64 and above.
  if (setting == TAVISK_ARGUMENT_SEED) options->seed = static_cast<uint64_t>(value);
  // Set even when the value equals the default, since it records that the caller chose.
  if (setting == TAVISK_ARGUMENT_METHOD) options->method_set = true;
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_options_set_seed(tavisk_options *options, uint64_t seed,
                                                tavisk_problem *problem) {
  if (!is_options(options)) return misuse(problem, "tavisk_options_set_seed needs options");
  options->seed = seed;
  // This copy may be rounded: 2^53 + 1 becomes 2^53, and the largest seed becomes 2^64, which
  // check_setting would refuse. Read the seed through tavisk_options_get_seed when it must be
  // exact.
  options->value[TAVISK_ARGUMENT_SEED] = static_cast<double>(seed);
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_options_get_seed(const tavisk_options *options, uint64_t *seed,
                                                tavisk_problem *problem) {
  if (!is_options(options) || !seed)
    return misuse(problem, "tavisk_options_get_seed needs options and a place for the seed");
  *seed = options->seed;
  return TAVISK_OK;
}

// Returns the value as held, so a required setting that was never set comes back as NaN with
// TAVISK_OK.
TAVISK_ANALYSIS_API int tavisk_options_get(const tavisk_options *options, int32_t setting,
                                           double *value, tavisk_problem *problem) {
  if (!is_options(options) || !value)
    return misuse(problem, "tavisk_options_get needs options and a place for the value");
  // Has to come before the read, where setting is used as an index.
  if (!rule_of(setting))
    return bad_value(problem, TAVISK_ARGUMENT_NONE,
                     std::string("'") + argument_name(setting) + "' is not a setting");
  *value = options->value[setting];
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_options_check(const tavisk_options *options,
                                             tavisk_problem *problem) {
  if (!is_options(options)) return misuse(problem, "tavisk_options_check needs options");
  // Filled and thrown away; what counts is the result code and the problem.
  Settings settings;
  return settings_of(*options, &settings, problem);
}

// Checks the three numbers that count_text takes on trust, then writes its text to the caller's
// buffer.
TAVISK_ANALYSIS_API int tavisk_count_text(double count, double min_count, double count_round,
                                          char *buffer, size_t size, size_t *length,
                                          tavisk_problem *problem) {
  if (!length) return misuse(problem, "tavisk_count_text needs a place for the length");
  if (int code = check_setting(TAVISK_ARGUMENT_MIN_COUNT, min_count, problem)) return code;
  if (int code = check_setting(TAVISK_ARGUMENT_COUNT_ROUND, count_round, problem)) return code;
  // NaN passes, because count_text has a text for it. Infinity needs its own test, since floor
  // leaves it unchanged and it would count as whole.
  if (!isnan(count) && !(count >= 0 && count == floor(count) && !isinf(count)))
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_COUNTS, -1,
                  "must be a whole number >= 0, got " + shortest(count));
  return guarded(problem, [&] {
    return put_text(count_text(count, min_count, count_round), buffer, size, length, problem);
  });
}

// A pointer that is_options does not accept is left alone.
TAVISK_ANALYSIS_API void tavisk_options_free(tavisk_options *options) {
  if (is_options(options)) delete options;
}

}  // extern "C"
