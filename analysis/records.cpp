// SPDX-License-Identifier: MIT
// records.cpp -- the records of a CSV reader into the two samples, as the
// command line and the browser page take them: missing values refused or
// dropped, exactly two groups, sample 1 named or the first label, every
// problem one line that names the input and the record's line.

#include <math.h>

#include <new>
#include <string>
#include <vector>

#include "internal.hpp"

using namespace tavisk::analysis;

namespace {

// Indexed by the same 0, 1, 2 (time, event, group) as names and column below, so a missing value
// found in column c is reported under the matching argument.
const int32_t kColumnArgument[3] = {TAVISK_ARGUMENT_TIME, TAVISK_ARGUMENT_STATUS,
                                    TAVISK_ARGUMENT_GROUP};

std::string quoted(const std::string &text) { return "'" + text + "'"; }

}  // namespace

extern "C" {

// Works on whole columns copied out of the reader: marks the records to keep, settles which two
// labels remain and which is sample 1, then packs the kept records into dense arrays for
// tavisk_samples_from_records. A problem from that call is about the dense arrays, so it is
// translated back to the reader's record, line and column name before it is reported.
TAVISK_ANALYSIS_API int tavisk_csv_samples(const tavisk_csv *reader, const char *source,
                                           const char *const names[3], const char *reference,
                                           int32_t drop_missing, const char *drop_hint,
                                           tavisk_samples **out, int64_t *dropped,
                                           int64_t labels_of_samples[2], tavisk_problem *problem) {
  if (out) *out = nullptr;
  if (!reader || !out || !names || !names[0] || !names[1] || !names[2])
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_NONE, -1,
                  "needs a finished reader, the columns' names and a place for the samples");
  const std::string where = source ? source : "input";
  // The line has to be looked up, as blank lines and quoted fields spanning lines keep it from
  // being a fixed offset of the record's index.
  const auto at_line = [&](int64_t record) {
    return where + ":" + std::to_string(tavisk_csv_line_of(reader, record)) + ": ";
  };
  try {
    const int64_t n = tavisk_csv_records(reader);
    std::vector<double> column[3];
    for (int c = 0; c < 3; ++c) {
      column[c].resize(static_cast<size_t>(n));
      if (tavisk_csv_column(reader, c, column[c].data(), n) != 0)
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_NONE, -1,
                      "the reader is not finished");
    }

    // Missing values: refused at the first record that has one, unless
    // such records are to be dropped.
    std::vector<uint8_t> keep(static_cast<size_t>(n), 1);
    int64_t missing = 0, first = -1;
    int first_column = 0;
    for (int64_t i = 0; i < n; ++i) {
      for (int c = 0; c < 3; ++c) {
        // A missing value of any column is a NaN. The break below stops at a record's first one,
        // so a record lacking both time and group adds 1 to missing, not 2, and first_column is
        // the leftmost column at fault.
        if (!isnan(column[c][static_cast<size_t>(i)])) continue;
        if (first < 0) {
          first = i;
          first_column = c;
        }
        keep[static_cast<size_t>(i)] = 0;
        ++missing;
        break;
      }
    }
    if (missing > 0 && !drop_missing) {
      std::string message = at_line(first) + names[first_column] + " is missing";
      // The first record is already named, so the rest are counted without it: missing = 2 gives
      // "1 more record has", missing = 3 gives "2 more records have".
      if (missing > 1)
        message += "; " + std::to_string(missing - 1) + " more record" +
                   (missing > 2 ? "s have" : " has") + " missing values";
      if (drop_hint && *drop_hint) message += std::string("; ") + drop_hint;
      return report(problem, TAVISK_PROBLEM_BAD_INPUT, kColumnArgument[first_column], first,
                    message);
    }
    // Reached only when nothing is missing or dropping was asked for; a refusal above leaves
    // *dropped unwritten.
    if (dropped) *dropped = missing;

    // The labels of the records kept, in code-point order: exactly two.
    const int64_t label_count = tavisk_csv_labels(reader);
    // The reader's labels cover all its records, so they are counted again over the kept ones:
    // with labels a, b, c where each c record lacks its time, two remain and the input is
    // accepted. Skipping dropped records also keeps a NaN group from being cast to an index.
    std::vector<uint8_t> used(static_cast<size_t>(label_count), 0);
    for (int64_t i = 0; i < n; ++i)
      if (keep[static_cast<size_t>(i)])
        used[static_cast<size_t>(column[2][static_cast<size_t>(i)])] = 1;
    std::vector<int64_t> labels;
    // Going up in k keeps the reader's label order, which makes labels[0] the default sample 1.
    for (int64_t k = 0; k < label_count; ++k)
      if (used[static_cast<size_t>(k)]) labels.push_back(k);
    if (labels.size() != 2) {
      std::string message = where + ": " + names[2] +
                            " must have exactly two distinct labels, got " +
                            std::to_string(labels.size());
      for (size_t k = 0; k < labels.size() && k < 5; ++k)
        message += (k == 0 ? ": " : ", ") + quoted(tavisk_csv_label(reader, labels[k]));
      if (labels.size() > 5) message += ", ...";
      return report(problem, TAVISK_PROBLEM_BAD_INPUT, TAVISK_ARGUMENT_GROUP, -1, message);
    }
    if (reference) {
      const std::string wanted = reference;
      // From here on labels[0] is sample 1 and labels[1] sample 2; the swap has to come before
      // both labels_of_samples and the sample2 flags are filled from them.
      if (wanted == tavisk_csv_label(reader, labels[1])) {
        std::swap(labels[0], labels[1]);
      } else if (wanted != tavisk_csv_label(reader, labels[0])) {
        return report(problem, TAVISK_PROBLEM_BAD_INPUT, TAVISK_ARGUMENT_GROUP, -1,
                      where + ": reference = " + quoted(wanted) + " is not one of the two groups " +
                          quoted(tavisk_csv_label(reader, labels[0])) + " and " +
                          quoted(tavisk_csv_label(reader, labels[1])));
      }
    }
    if (labels_of_samples) {
      labels_of_samples[0] = labels[0];
      labels_of_samples[1] = labels[1];
    }

    // The records kept, and their positions, for the lines of problems.
    std::vector<double> time, status;
    std::vector<uint8_t> sample2;
    std::vector<int64_t> position;
    // Exact, because missing counts records and not values.
    const size_t kept = static_cast<size_t>(n - missing);
    time.reserve(kept);
    status.reserve(kept);
    sample2.reserve(kept);
    // Left empty when nothing was dropped, since a dense index then equals the record's index; the
    // error path below relies on that.
    if (missing > 0) position.reserve(kept);
    for (int64_t i = 0; i < n; ++i) {
      const size_t r = static_cast<size_t>(i);
      if (!keep[r]) continue;
      time.push_back(column[0][r]);
      status.push_back(column[1][r]);
      sample2.push_back(static_cast<int64_t>(column[2][r]) == labels[1] ? 1 : 0);
      if (missing > 0) position.push_back(i);
    }
    // Swapping with an empty vector gives the memory back, which clear() would not, before the
    // next call allocates its own copies of the times.
    for (std::vector<double> &c : column) std::vector<double>().swap(c);
    tavisk_problem inner;
    if (tavisk_samples_from_records(time.data(), status.data(), sample2.data(),
                                    static_cast<int64_t>(kept), tavisk_csv_event_coding(reader),
                                    out, &inner) != 0) {
      // With record 1 of five dropped, position is {0, 2, 3, 4}, so a fault at dense index 2 is
      // reported as record 3. A negative record means that no single record is at fault and stays
      // -1.
      const int64_t record = inner.record < 0   ? -1
                             : position.empty() ? inner.record
                                                : position[static_cast<size_t>(inner.record)];
      const int column_of = inner.argument == TAVISK_ARGUMENT_STATUS  ? 1
                            : inner.argument == TAVISK_ARGUMENT_GROUP ? 2
                                                                      : 0;
      const std::string place = record >= 0 ? at_line(record) : where + ": ";
      // An invalid value here came from the file and not from the caller's arguments, so BAD_VALUE
      // becomes BAD_INPUT; other codes pass unchanged. The inner message lacks the place and the
      // column's name, which are put in front of it.
      return report(problem,
                    inner.code == TAVISK_PROBLEM_BAD_VALUE ? TAVISK_PROBLEM_BAD_INPUT : inner.code,
                    inner.argument, record, place + names[column_of] + " " + inner.message);
    }
    return TAVISK_OK;
  } catch (const std::exception &) {
    return no_memory(problem);
  }
}

}  // extern "C"
