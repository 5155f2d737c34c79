// SPDX-License-Identifier: MIT
// strata.cpp -- K groups of records with entries (delayed entry) into
// counts on one time axis, the groups' weights by label, and the
// per-group queries of samples and fits.
//
// The axis holds every distinct exit and entry time, so that the number
// at risk, entry < t <= exit, is a difference of two sums from the right
// in whole numbers (Counts::at_risk).

#include <math.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "internal.hpp"

namespace tavisk {
namespace analysis {

// Joins the labels for a message and stops after 20, so that many groups do not flood it: 23
// labels give 20 of them and " and 3 more".
std::string group_list(const std::vector<std::string> &labels) {
  std::string text;
  const size_t shown = std::min<size_t>(labels.size(), 20);
  for (size_t g = 0; g < shown; ++g) {
    if (g > 0) text += ", ";
    text += escaped(labels[g]);
  }
  if (labels.size() > shown) text += " and " + std::to_string(labels.size() - shown) + " more";
  return text;
}

// A gate for features that know two samples without entries. It passes or explains which of the
// two conditions failed; what names the feature at the start of the message.
int two_samples_only(const Counts &c, const char *what, tavisk_problem *problem) {
  if (c.two_samples()) return TAVISK_OK;
  const int K = c.groups();
  // The number of groups is reported first. With exactly two groups, the entries are what is left
  // to explain the refusal.
  if (K != 2)
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_GROUP, -1,
                  std::string(what) +
                      " is built for two samples of right-censored records, and "
                      "these data have " +
                      std::to_string(K) + (K == 1 ? " group" : " groups"));
  return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_ENTRY, -1,
                std::string(what) + " is built for two samples of right-censored records, and "
                                    "these records have entries (delayed entry)");
}

namespace {

// Groups without labels are called by their number from 1, so index 0 is "1".
std::string label_of(const std::vector<std::string> &labels, size_t g) {
  return labels.empty() ? std::to_string(g + 1) : labels[g];
}

}  // namespace

// Checks weights one by one and then their sum, so that a single bad weight is named and not
// hidden behind a wrong total. It changes nothing; labels may be empty, and which may be null.
int check_weights(const double *w, int32_t count, const std::vector<std::string> &labels,
                  const char *which, tavisk_problem *problem) {
  const std::string prefix = which ? std::string(which) + ": " : std::string();
  for (int32_t g = 0; g < count; ++g) {
    const std::string name = label_of(labels, static_cast<size_t>(g));
    const std::string shown = quoted(name.data(), name.size());
    // NaN has to go first: it would pass the test for negative numbers, as each comparison with it
    // is false.
    if (isnan(w[g]))
      return bad_value(problem, TAVISK_ARGUMENT_PMIX,
                       prefix + "weight of " + shown + " must be a number, got nan");
    // Catches minus infinity too, so the next test sees finite weights alone.
    if (!isfinite(w[g]))
      return bad_value(problem, TAVISK_ARGUMENT_PMIX,
                       prefix + "weight of " + shown + " must be finite, got " + shortest(w[g]));
    if (w[g] < 0)
      return bad_value(problem, TAVISK_ARGUMENT_PMIX,
                       prefix + "weight of " + shown + " must be 0 or more, got " + shortest(w[g]));
  }
  // The sum in the groups' order, as the closure rule takes it.
  double sum = 0.0;
  for (int32_t g = 0; g < count; ++g) sum = sum + w[g];
  // Ten weights of 0.1 miss 1 by rounding and pass; three of 0.33 give 0.99 and fail. No weights
  // at all give a sum of 0 and fail as well. The negated form would also refuse a NaN.
  if (!(fabs(sum - 1) <= 1e-9)) {
    std::string terms;
    // The message shows at most 20 terms, and the dots below stand for the rest.
    for (int32_t g = 0; g < count && g < 20; ++g)
      terms += (g > 0 ? " + " : "") + escaped(label_of(labels, static_cast<size_t>(g))) + " " +
               shortest(w[g]);
    if (count > 20) terms += " + ...";
    return bad_value(
        problem, TAVISK_ARGUMENT_PMIX,
        prefix + "weights must sum to 1 (within 1e-9), got " + shortest(sum) + " (" + terms + ")");
  }
  return TAVISK_OK;
}

namespace {

// The records' checks, each naming the first record at fault.
int check_records(const double *entry, const double *exit, const double *weight, const double *id,
                  const int32_t *group, int64_t n, int32_t label_count, tavisk_problem *problem) {
  // The checks run record by record, so of two faults in different records the earlier record is
  // reported, whatever the kind of fault. Records with weight 0 are checked like the others.
  for (int64_t i = 0; i < n; ++i) {
    // The index is used later without another check to reach the per-group arrays.
    if (group[i] < 0 || group[i] >= label_count)
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_GROUP, i,
                    "has a label index " + std::to_string(group[i]) + " outside the " +
                        std::to_string(label_count) + " labels");
    if (isnan(exit[i]))
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_TIME, i, "is missing",
                    TAVISK_HINT_DROP_MISSING);
    // Zero passes, as does infinity; the latter becomes a time on the axis like any other.
    if (exit[i] < 0)
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_TIME, i,
                    "must be >= 0, got " + shortest(exit[i]));
    // A null entry means that no record has a delayed entry, and the rule that exit lies after
    // entry then does not apply.
    if (entry) {
      const double e = entry[i];
      if (isnan(e))
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_ENTRY, i,
                      "entry is missing", TAVISK_HINT_DROP_MISSING);
      if (e < 0)
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_ENTRY, i,
                      "entry must be >= 0, got " + shortest(e));
      if (isinf(e))
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_ENTRY, i,
                      "entry must be finite, got " + shortest(e));
      // Equal times are refused because the interval (entry, exit] would be empty. An exit at 0 is
      // therefore possible only when no entries are given.
      if (!(exit[i] > e))
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_TIME, i,
                      "exit must be after entry, got entry " + shortest(e) + " and exit " +
                          shortest(exit[i]));
    }
    if (weight) {
      const double w = weight[i];
      // NaN fails the first comparison, so it needs no test of its own. Zero is allowed and leaves
      // the record out of the counts.
      if (!(w >= 0 && w <= INT32_MAX && w == floor(w)))
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_WEIGHTS, i,
                      "must be a whole number of 0 or more, got " + shortest(w));
    }
    if (id && isnan(id[i]))
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_ID, i, "id is missing",
                    TAVISK_HINT_DROP_MISSING);
  }
  if (id && n > 1) {
    // Several intervals of one subject: the bootstrap would resample
    // intervals and not subjects, so one interval each is the rule.
    std::vector<int64_t> order(static_cast<size_t>(n));
    // Positions are sorted and not the ids, so that the message can name a record.
    std::iota(order.begin(), order.end(), int64_t{0});
    // Equal ids are ordered by position, which makes the first and second record of a subject
    // neighbours in their original order. Ids 7, 3, 7, 3 give the order 1, 3, 0, 2.
    std::sort(order.begin(), order.end(),
              [id](int64_t a, int64_t b) { return id[a] < id[b] || (id[a] == id[b] && a < b); });
    int64_t second = -1, first = -1;
    for (size_t k = 1; k < order.size(); ++k) {
      // The look two places back leaves out third and later records of an id, for which order[k -
      // 1] would not be the first one.
      if (id[order[k]] == id[order[k - 1]] && (k < 2 || id[order[k - 2]] != id[order[k]])) {
        // order[k] is the second record of its id.
        if (second < 0 || order[k] < second) {
          // Keeps the second record that comes earliest in the data. With ids 7, 3, 7, 3 the
          // seconds are records 3 and 2, so record 2 is reported, with record 0 as its first.
          second = order[k];
          first = order[k - 1];
        }
      }
    }
    if (second >= 0)
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_ID, second,
                    "id " + shortest(id[second]) +
                        " has a second record here (its first is "
                        "record " +
                        std::to_string(first) + "); give one interval (entry, exit] per subject");
  }
  return TAVISK_OK;
}

}  // namespace

// Checks the records, gathers their times into one sorted axis, then adds each record to its
// group's counts at its place on that axis. *out is set as the last step, so a failure leaves it
// as it was.
int strata_of_records(const double *entry_in, const double *exit_in, const double *status_in,
                      const int32_t *group_in, const double *weight_in, const double *id_in,
                      int64_t n, int32_t coding, const tavisk_bytes *labels, int32_t label_count,
                      std::unique_ptr<tavisk_samples> *out, tavisk_problem *problem) {
  if (coding < TAVISK_STATUS_NUMBERS || coding > TAVISK_STATUS_ONE_TWO)
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_STATUS, -1,
                  "has an unknown coding " + std::to_string(coding));
  if (label_count > 256)
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_GROUP, -1,
                  "has " + std::to_string(label_count) +
                      " groups, more than the 256 a fit may "
                      "have");
  const Input<double> exit(exit_in, n), status(status_in, n);
  const Input<int32_t> group(group_in, n);
  // Optional arrays get a length of 0 when absent. From here on e and w, null in that case, tell
  // whether they exist.
  const Input<double> entry(entry_in, entry_in ? n : 0), weight(weight_in, weight_in ? n : 0),
      id(id_in, id_in ? n : 0);
  const double *e = entry_in ? entry.data() : nullptr;
  const double *w = weight_in ? weight.data() : nullptr;
  // Has to precede all counting, which uses the group indices and converts the weights without
  // testing them.
  if (int code = check_records(e, exit.data(), w, id_in ? id.data() : nullptr, group.data(), n,
                               label_count, problem))
    return code;
  bool two_coded = false;
  if (int code = read_statuses(status.data(), nullptr, n, coding, &two_coded, problem)) return code;
  // The coding 1 and 2 has its event at 2, the others at 1. A status that differs from this code
  // is counted as censored below.
  const double event_code = two_coded ? 2.0 : 1.0;

  const int K = label_count;
  std::shared_ptr<Counts> counts(new Counts(K));
  Counts &c = *counts;
  // The labels are copied, so the caller's bytes need not outlive the call.
  for (int32_t g = 0; g < K; ++g)
    c.labels.emplace_back(labels[g].data ? labels[g].data : "", labels[g].length);
  // The axis: every distinct exit and entry time of a counted record.
  auto counted = [w](int64_t i) { return !w || w[i] > 0; };
  // A reference to the time vector of the counts, so the axis is built in place.
  std::vector<double> &axis = c.time;
  // The most times there can be: an exit for each record, and an entry too when entries are given.
  axis.reserve(static_cast<size_t>(e ? 2 * n : n));
  for (int64_t i = 0; i < n; ++i) {
    if (!counted(i)) continue;
    axis.push_back(exit[i] == 0 ? 0.0 : exit[i]);  // -0 and +0 are one time
    if (e) axis.push_back(e[i] == 0 ? 0.0 : e[i]);
  }
  std::sort(axis.begin(), axis.end());
  // unique removes neighbours only, so it needs the sort before it. Intervals (0, 5], (2, 5] and
  // (2, 7] give the axis 0, 2, 5, 7.
  axis.erase(std::unique(axis.begin(), axis.end()), axis.end());
  const size_t m = axis.size();
  // Indexed by group, then by place on the axis. The sums are 64-bit because weights of up to
  // 2147483647 can add up past 32 bits before the group sizes are checked.
  std::vector<std::vector<int64_t>> d(K), cens(K), ent(e ? K : 0);
  for (int g = 0; g < K; ++g) {
    d[g].assign(m, 0);
    cens[g].assign(m, 0);
    if (e) ent[g].assign(m, 0);
  }
  for (int64_t i = 0; i < n; ++i) {
    if (!counted(i)) continue;
    // A weight says how many equal subjects the record stands for: weight 3 adds three exits at
    // one time.
    const int64_t times = w ? static_cast<int64_t>(w[i]) : 1;
    const int g = group[i];
    // Finds the exact time and not just a neighbour, since the exit of each counted record was put
    // on the axis, with -0 turned into 0 in the same way.
    const size_t j = static_cast<size_t>(
        std::lower_bound(axis.begin(), axis.end(), exit[i] == 0 ? 0.0 : exit[i]) - axis.begin());
    (status[i] == event_code ? d : cens)[g][j] += times;
    // Each subject exits once, by event or censoring, so the group's size is the sum of its exits.
    c.size[g] += times;
    if (status[i] == event_code) c.total_events[g] += times;
    if (e) {
      const size_t k = static_cast<size_t>(
          std::lower_bound(axis.begin(), axis.end(), e[i] == 0 ? 0.0 : e[i]) - axis.begin());
      ent[g][k] += times;
    }
  }
  // Runs after counting, so a group whose records all have weight 0 is found empty too.
  for (int g = 0; g < K; ++g) {
    const std::string &l = c.labels[static_cast<size_t>(g)];
    if (c.size[g] == 0)
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_GROUP, -1,
                    "has no subjects in the group " + quoted(l.data(), l.size()));
    // This also bounds each single count of the group, which can't exceed its size, so the copies
    // below stay within range.
    if (c.size[g] > INT32_MAX)
      return report(problem, TAVISK_PROBLEM_TOO_LARGE, TAVISK_ARGUMENT_GROUP, -1,
                    "the group " + quoted(l.data(), l.size()) + " has " +
                        std::to_string(c.size[g]) +
                        " subjects; the library counts at most "
                        "2147483647");
  }
  // Left empty when no entries were given, which differs from entries that are all zero.
  if (e) c.entered.resize(static_cast<size_t>(K));
  for (int g = 0; g < K; ++g) {
    c.events[g].assign(d[g].begin(), d[g].end());
    c.censored[g].assign(cens[g].begin(), cens[g].end());
    if (e) c.entered[g].assign(ent[g].begin(), ent[g].end());
  }
  out->reset(new tavisk_samples(counts));
  return TAVISK_OK;
}

// A group's counts of one kind at each time of the axis.
double group_count(const Counts &c, int g, int column, size_t j) {
  // Expects a column of events, censorings or entries; whatever is not one of the first two is
  // answered as entries, so callers sort out the time and the number at risk beforehand. Without
  // entries the answer is 0.
  switch (column) {
    case TAVISK_GROUP_COLUMN_N_EVENT: return c.events[g][j];
    case TAVISK_GROUP_COLUMN_N_CENSOR: return c.censored[g][j];
    default: return c.has_entries() ? c.entered[g][j] : 0.0;
  }
}

}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

extern "C" {

// The C entry to strata_of_records: it checks the pointers and passes the result on. The caller
// owns the samples on success and finds null in *out on failure.
TAVISK_ANALYSIS_API int tavisk_strata_from_records(
    const double *entry, const double *exit, const double *status, const int32_t *group,
    const double *weight, const double *id, int64_t n, int32_t coding, const tavisk_bytes *labels,
    int32_t label_count, int32_t threads, tavisk_samples **out, tavisk_problem *problem) {
  if (!out) return misuse(problem, "tavisk_strata_from_records needs a place for the strata");
  *out = nullptr;
  // No records may come with null arrays, but then the groups are empty and the call still fails,
  // with a message about the data.
  if (n < 0 || (n > 0 && (!exit || !status || !group)) || label_count < 1 || !labels)
    return misuse(problem, "tavisk_strata_from_records needs the records' exits, statuses and "
                           "groups, and at least one label");
  // A null label of length 0 is allowed and stands for an empty name.
  for (int32_t g = 0; g < label_count; ++g)
    if (!labels[g].data && labels[g].length > 0)
      return misuse(problem, "tavisk_strata_from_records has a label without its bytes");
  if (int code = check_setting(TAVISK_ARGUMENT_THREADS, threads, problem)) return code;
  return guarded(problem, [&] {
    // Holds the new samples until nothing can fail any more, so that an early return frees them.
    std::unique_ptr<tavisk_samples> made;
    if (int code = strata_of_records(entry, exit, status, group, weight, id, n, coding, labels,
                                     label_count, &made, problem))
      return code;
    *out = made.release();
    return TAVISK_OK;
  });
}

// Builds the same counts from a table in which each row gives a time, a group and its numbers.
// Rows may come in any order, and rows with the same time and group add up. Null for entered_in
// means no delayed entry.
TAVISK_ANALYSIS_API int tavisk_strata_from_counts(const double *time_in, const int32_t *group_in,
                                                  const double *events_in,
                                                  const double *censored_in,
                                                  const double *entered_in, int64_t m,
                                                  int32_t groups, tavisk_samples **out,
                                                  tavisk_problem *problem) {
  if (!out) return misuse(problem, "tavisk_strata_from_counts needs a place for the strata");
  *out = nullptr;
  if (m < 0 || (m > 0 && (!time_in || !group_in || !events_in || !censored_in)))
    return misuse(problem, "tavisk_strata_from_counts needs the times, groups, events and "
                           "censorings");
  if (groups < 1 || groups > 256)
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_GROUP, -1,
                  "has " + std::to_string(groups) + " groups, more than the 256 a fit may have" +
                      (groups < 1 ? std::string(" or fewer than 1") : std::string()));
  return guarded(problem, [&] {
    const Input<double> time(time_in, m), events(events_in, m), censored(censored_in, m),
        entered(entered_in, entered_in ? m : 0);
    const Input<int32_t> group(group_in, m);
    // NaN fails the first comparison, and the upper bound makes the later conversion to an integer
    // well defined.
    auto whole = [](double v) { return v >= 0 && v <= INT32_MAX && v == floor(v); };
    for (int64_t j = 0; j < m; ++j) {
      // Written as a negation so that NaN is refused along with negative times.
      if (!(time[j] >= 0))
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_COUNTS, j,
                      "times must be >= 0, got " + shortest(time[j]));
      if (group[j] < 0 || group[j] >= groups)
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_COUNTS, j,
                      "has a group " + std::to_string(group[j]) + " outside the " +
                          std::to_string(groups) + " groups");
      // Without entries a 0 stands in, which passes, so the missing array is never read.
      for (const double v : {events[j], censored[j], entered_in ? entered[j] : 0.0})
        if (!whole(v))
          return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_COUNTS, j,
                        "counts must be whole numbers from 0 to 2147483647, got " + shortest(v));
    }
    // The axis: every time given; a row adds its counts there.
    std::shared_ptr<Counts> counts(new Counts(groups));
    Counts &c = *counts;
    // There are no names in this form of the data, so the groups are numbered from 1.
    for (int32_t g = 0; g < groups; ++g) c.labels.push_back(std::to_string(g + 1));
    // Rows whose counts are all 0 keep their time on the axis, whereas records of weight 0 add
    // none.
    c.time.assign(time.data(), time.data() + m);
    // -0 equals 0, so this assignment changes nothing but the sign, and one form of zero stays on
    // the axis.
    for (double &t : c.time)
      if (t == 0) t = 0.0;
    std::sort(c.time.begin(), c.time.end());
    c.time.erase(std::unique(c.time.begin(), c.time.end()), c.time.end());
    const size_t n = c.time.size();
    // ent is filled with zeros even without entries, so that the check from the right below needs
    // no case of its own.
    std::vector<std::vector<int64_t>> d(groups, std::vector<int64_t>(n, 0)),
        cens(groups, std::vector<int64_t>(n, 0)), ent(groups, std::vector<int64_t>(n, 0));
    for (int64_t j = 0; j < m; ++j) {
      const size_t k = static_cast<size_t>(
          std::lower_bound(c.time.begin(), c.time.end(), time[j] == 0 ? 0.0 : time[j]) -
          c.time.begin());
      const int g = group[j];
      // Adding and not assigning is what lets several rows share a time and a group.
      d[g][k] += static_cast<int64_t>(events[j]);
      cens[g][k] += static_cast<int64_t>(censored[j]);
      if (entered_in) ent[g][k] += static_cast<int64_t>(entered[j]);
    }
    for (int g = 0; g < groups; ++g) {
      // Two sums from the right: the entries at this time or later, and the exits strictly after
      // it.
      int64_t exits_after = 0, entries_from = 0;
      // Each subject leaves after it enters: at every time, those entering
      // then or later are fewer than those leaving later.
      for (size_t k = n; k-- > 0;) {
        // Entries 2 at time 0 and 1 at 3, with exits 1 at 3 and 2 at 5, pass: entries against
        // later exits are 0 and 0 at time 5, 1 and 2 at 3, 3 and 3 at 0. An entry at time 5 would
        // be 1 against 0 and fail.
        entries_from += ent[g][k];
        if (entries_from > exits_after)
          return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_COUNTS, -1,
                        "group " + std::to_string(g + 1) + " has " + std::to_string(entries_from) +
                            " entries at or after " + general(c.time[k]) + " and only " +
                            std::to_string(exits_after) +
                            " exits after it: each subject's exit must be after its entry");
        // Added after the test, since an exit at the same time cannot belong to a subject who
        // enters then.
        exits_after += d[g][k] + cens[g][k];
      }
      // The walk has passed each time by now, so the sum holds all exits of the group, which is
      // its number of subjects.
      c.size[g] = exits_after;
      for (size_t k = 0; k < n; ++k) c.total_events[g] += d[g][k];
      if (c.size[g] == 0)
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_COUNTS, -1,
                      "has no subjects in the group " + std::to_string(g + 1));
      if (c.size[g] > INT32_MAX)
        return report(problem, TAVISK_PROBLEM_TOO_LARGE, TAVISK_ARGUMENT_COUNTS, -1,
                      "group " + std::to_string(g + 1) + " has " + std::to_string(c.size[g]) +
                          " subjects; the library counts at most 2147483647");
      c.events[g].assign(d[g].begin(), d[g].end());
      c.censored[g].assign(cens[g].begin(), cens[g].end());
    }
    // Entries given as zeros still count as given; a null array leaves entered empty.
    if (entered_in) {
      c.entered.resize(static_cast<size_t>(groups));
      for (int g = 0; g < groups; ++g) c.entered[g].assign(ent[g].begin(), ent[g].end());
    }
    *out = new tavisk_samples(counts);
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_samples_groups(const tavisk_samples *samples, int32_t *groups,
                                              tavisk_problem *problem) {
  if (!is_samples(samples) || !groups)
    return misuse(problem, "tavisk_samples_groups needs samples and a place for the count");
  *groups = samples->counts->groups();
  return TAVISK_OK;
}

// Lends the label without copying it: the bytes of a named group belong to the samples and may be
// read only as long as these live.
TAVISK_ANALYSIS_API int tavisk_samples_group_label(const tavisk_samples *samples, int32_t g,
                                                   tavisk_bytes *label, tavisk_problem *problem) {
  if (!is_samples(samples) || !label)
    return misuse(problem, "tavisk_samples_group_label needs samples and a place for the label");
  const Counts &c = *samples->counts;
  if (g < 0 || g >= c.groups())
    return bad_value(problem, TAVISK_ARGUMENT_GROUP,
                     "no group " + std::to_string(g) + " of " + std::to_string(c.groups()));
  // Counts without labels are taken to have two groups, so two names suffice. They are static
  // because the caller keeps the pointer after the return.
  static const char *const kNumbers[] = {"1", "2"};
  if (c.labels.empty()) {
    label->data = kNumbers[g];
    label->length = 1;
  } else {
    label->data = c.labels[static_cast<size_t>(g)].data();
    label->length = c.labels[static_cast<size_t>(g)].size();
  }
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_samples_has_entries(const tavisk_samples *samples, int32_t *yes,
                                                   tavisk_problem *problem) {
  if (!is_samples(samples) || !yes)
    return misuse(problem, "tavisk_samples_has_entries needs samples and a place");
  *yes = samples->counts->has_entries() ? 1 : 0;
  return TAVISK_OK;
}

// Copies one column of a group's counts, with one value for each time of the shared axis,
// including times at which the group has no exit.
TAVISK_ANALYSIS_API int tavisk_samples_group_column(const tavisk_samples *samples, int32_t g,
                                                    int32_t column, double *out, int64_t capacity,
                                                    int64_t *length, tavisk_problem *problem) {
  if (!is_samples(samples)) return misuse(problem, "tavisk_samples_group_column needs samples");
  if (int code = check_output(out, capacity, length, problem)) return code;
  const Counts &c = *samples->counts;
  if (g < 0 || g >= c.groups())
    return bad_value(problem, TAVISK_ARGUMENT_GROUP,
                     "no group " + std::to_string(g) + " of " + std::to_string(c.groups()));
  // The columns end at the entries here; survival and its standard error come from a fit, through
  // tavisk_fit_group_column.
  if (column < TAVISK_GROUP_COLUMN_TIME || column > TAVISK_GROUP_COLUMN_N_ENTER)
    return bad_value(problem, TAVISK_ARGUMENT_NONE,
                     "no count column " + std::to_string(column) + " of a group");
  return guarded(problem, [&] {
    std::vector<double> values;
    if (column == TAVISK_GROUP_COLUMN_TIME) {
      values = c.time;
    } else if (column == TAVISK_GROUP_COLUMN_N_RISK) {
      // The number at risk is not stored but computed for each call from the counts.
      values = c.at_risk(g);
    } else {
      values.resize(c.time.size());
      for (size_t j = 0; j < values.size(); ++j) values[j] = group_count(c, g, column, j);
    }
    return put_array(values, out, capacity, length, problem);
  });
}

// Puts weights given by name into the order of the groups. For groups a and b, the names b, a with
// values 0.3, 0.7 give 0.7, 0.3. Each group has to be named exactly once, and weights needs room
// for one number per group.
TAVISK_ANALYSIS_API int tavisk_weights_from_labels(const tavisk_samples *samples,
                                                   const tavisk_bytes *names, const double *values,
                                                   int32_t count, double *weights,
                                                   tavisk_problem *problem) {
  if (!is_samples(samples) || count < 0 || (count > 0 && (!names || !values)) || !weights)
    return misuse(problem, "tavisk_weights_from_labels needs samples, the names and values of "
                           "the weights, and a place for them");
  return guarded(problem, [&] {
    const Counts &c = *samples->counts;
    const int K = c.groups();
    std::vector<std::string> labels = c.labels;
    // Unlabelled samples are addressed by the same names that tavisk_samples_group_label gives
    // them.
    if (labels.empty()) labels = {"1", "2"};
    const std::string all = group_list(labels);
    std::vector<double> w(static_cast<size_t>(K), NAN);
    // Kept apart from the values because a weight may be given as NaN: that is to be reported as a
    // bad number by check_weights and not as a missing group.
    std::vector<bool> given(static_cast<size_t>(K), false);
    const Input<double> v(values, count);
    for (int32_t i = 0; i < count; ++i) {
      const std::string name(names[i].data ? names[i].data : "", names[i].length);
      const auto at = std::find(labels.begin(), labels.end(), name);
      // An unknown name is refused at once, and the message lists the groups so that a misspelling
      // is easy to see.
      if (at == labels.end())
        return bad_value(problem, TAVISK_ARGUMENT_PMIX,
                         "gives a weight for " + quoted(name.data(), name.size()) +
                             ", which is not a group of the data (" + all + ")");
      const size_t g = static_cast<size_t>(at - labels.begin());
      if (given[g])
        return bad_value(problem, TAVISK_ARGUMENT_PMIX,
                         "gives two weights for " + quoted(name.data(), name.size()));
      given[g] = true;
      w[g] = v[i];
    }
    // Unknown and repeated names are already refused, so once this passes count equals the number
    // of groups.
    for (int g = 0; g < K; ++g)
      if (!given[static_cast<size_t>(g)]) {
        const std::string &l = labels[static_cast<size_t>(g)];
        return bad_value(problem, TAVISK_ARGUMENT_PMIX,
                         "has no weight for the group " + quoted(l.data(), l.size()) +
                             " of the data; give one weight per group: " + all);
      }
    if (int code = check_weights(w.data(), K, labels, nullptr, problem)) return code;
    // Copied after all checks, so a failure leaves the caller's array as it was.
    std::copy(w.begin(), w.end(), weights);
    return TAVISK_OK;
  });
}

// Stores weights in the order of the groups. Whether their number fits the data is tested later,
// in settings_of.
TAVISK_ANALYSIS_API int tavisk_options_set_weights(tavisk_options *options, const double *weights,
                                                   int32_t count, tavisk_problem *problem) {
  if (!is_options(options) || count < 0 || (count > 0 && !weights))
    return misuse(problem, "tavisk_options_set_weights needs options and the weights");
  return guarded(problem, [&] {
    const Input<double> w(weights, count);
    if (count > 256)
      return bad_value(
          problem, TAVISK_ARGUMENT_PMIX,
          "gives " + std::to_string(count) + " weights, more than the 256 groups a fit may have");
    // No labels are known here, so messages call the groups 1, 2 and so on. No weights sum to 0
    // and are refused, so this call cannot empty the vector again.
    if (int code = check_weights(w.data(), count, {}, nullptr, problem)) return code;
    options->weights.assign(w.data(), w.data() + count);
    return TAVISK_OK;
  });
}

// Meant for two calls: with a null out it gives the number of weights, then it copies them. A
// count of 0 means that none were set.
TAVISK_ANALYSIS_API int tavisk_options_get_weights(const tavisk_options *options, double *out,
                                                   int32_t capacity, int32_t *count,
                                                   tavisk_problem *problem) {
  if (!is_options(options) || !count || capacity < 0 || (out && !aligned(out)))
    return misuse(problem, "tavisk_options_get_weights needs options and a place for the count");
  const int32_t n = static_cast<int32_t>(options->weights.size());
  *count = n;
  if (!out) return TAVISK_OK;
  // *count is already written, so a caller whose array is too small learns the size it needs.
  if (capacity < n)
    return report(problem, TAVISK_PROBLEM_TOO_SMALL, TAVISK_ARGUMENT_NONE, -1,
                  "needs room for " + std::to_string(n) + " weights");
  std::copy(options->weights.begin(), options->weights.end(), out);
  return TAVISK_OK;
}

// Reads what the fit holds for each group, and no column is computed here. The range of columns
// goes beyond that of the samples, up to the standard error.
TAVISK_ANALYSIS_API int tavisk_fit_group_column(const tavisk_fit *fit, int32_t g, int32_t column,
                                                double *out, int64_t capacity, int64_t *length,
                                                tavisk_problem *problem) {
  if (!is_fit(fit)) return misuse(problem, "tavisk_fit_group_column needs a fit");
  if (int code = check_output(out, capacity, length, problem)) return code;
  // Compared with the rows that the fit holds and not with the groups of the samples, so a fit
  // without such rows refuses each index.
  if (g < 0 || g >= static_cast<int32_t>(fit->group_rows.size()))
    return bad_value(
        problem, TAVISK_ARGUMENT_GROUP,
        "no group " + std::to_string(g) + " of " + std::to_string(fit->group_rows.size()));
  if (column < TAVISK_GROUP_COLUMN_TIME || column > TAVISK_GROUP_COLUMN_STD_ERR)
    return bad_value(problem, TAVISK_ARGUMENT_NONE,
                     "no column " + std::to_string(column) + " of a group");
  return put_array(fit->group_rows[static_cast<size_t>(g)].column[column], out, capacity, length,
                   problem);
}

TAVISK_ANALYSIS_API int tavisk_fit_group_value(const tavisk_fit *fit, int32_t g, int32_t which,
                                               double *value, tavisk_problem *problem) {
  if (!is_fit(fit) || !value)
    return misuse(problem, "tavisk_fit_group_value needs a fit and a place");
  if (g < 0 || g >= static_cast<int32_t>(fit->group_values.size()))
    return bad_value(
        problem, TAVISK_ARGUMENT_GROUP,
        "no group " + std::to_string(g) + " of " + std::to_string(fit->group_values.size()));
  // Needed before the read below, where which is used as an index without a check.
  if (which < 0 || which > TAVISK_GROUP_VALUE_SMALL_RISK_UNTIL)
    return bad_value(problem, TAVISK_ARGUMENT_NONE, "no group value " + std::to_string(which));
  *value = fit->group_values[static_cast<size_t>(g)][static_cast<size_t>(which)];
  return TAVISK_OK;
}

}  // extern "C"
