// SPDX-License-Identifier: MIT
// records.cpp -- records that carry their group's label into the two
// samples: which label is sample 1 and which sample 2, for the bindings'
// labelled records and for a CSV reader's.  A CSV reader's records also
// have their missing values refused or dropped here, every problem one
// line that names the input and the record's line.

#include <math.h>

#include <new>
#include <string>
#include <vector>

#include "internal.hpp"

using namespace tavisk::analysis;

namespace {

const int32_t kColumnArgument[3] = {TAVISK_ARGUMENT_TIME, TAVISK_ARGUMENT_STATUS,
                                    TAVISK_ARGUMENT_GROUP};

std::string quoted(const std::string &text) {
  return tavisk::analysis::quoted(text.data(), text.size());
}

bool same(const std::string &label, const tavisk_bytes &b) {
  return label.size() == b.length && (b.length == 0 || memcmp(label.data(), b.data, b.length) == 0);
}

// Why the order of the samples' labels, first and second, may not be the
// one a user meant (see TAVISK_NOTE_GROUP_ORDER), or "": labels that both
// read as numbers are in order by value, others by their characters.
std::string order_doubt(const std::string &first, const std::string &second) {
  double a = 0, b = 0;
  const bool numbers = read_number(first.data(), first.size(), &a) &&
                       read_number(second.data(), second.size(), &b) && !isnan(a) && !isnan(b);
  if (numbers ? !(a > b) : first < second) return "";
  if (numbers && first < second)
    return "because the labels, numbers read as text, are in the order of their characters (" +
           quoted(first) + " before " + quoted(second) + ")";
  return "because the labels came in the order " + quoted(first) + ", " + quoted(second) +
         " (a factor's levels, say), where by their " + (numbers ? "values " : "characters ") +
         quoted(second) + " comes first";
}

// The rule of tavisk_samples_from_labels.  label_of(i) is record i's
// label, an index into labels (anything else a problem of that record);
// the records are the n of time and status.  group names the group in the
// messages ("" for a binding, which prefixes the argument itself).
template <class LabelOf>
int samples_of_labels(const double *time, const double *status, int64_t n, LabelOf label_of,
                      int32_t coding, const std::vector<std::string> &labels,
                      const tavisk_bytes *reference, const tavisk_bytes *weighted, int32_t threads,
                      const std::string &group, std::unique_ptr<tavisk_samples> *out,
                      int64_t chosen[2], tavisk_problem *problem) {
  const size_t count = labels.size();
  std::vector<uint8_t> used(count, 0);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t k = label_of(i);
    if (k < 0 || k >= static_cast<int64_t>(count))
      return misuse(problem, "record " + std::to_string(i) + " has the label " + std::to_string(k) +
                                 ", not one of the " + std::to_string(count) + " labels given");
    used[static_cast<size_t>(k)] = 1;
  }
  // The labels the records have, in the order given: exactly two.
  std::vector<int64_t> present;
  for (size_t k = 0; k < count; ++k)
    if (used[k]) present.push_back(static_cast<int64_t>(k));
  const std::string name = group.empty() ? "" : group + " ";
  if (present.size() != 2) {
    std::string message =
        name + "must have exactly two distinct labels, got " + std::to_string(present.size());
    for (size_t k = 0; k < present.size() && k < 5; ++k)
      message += (k == 0 ? ": " : ", ") + quoted(labels[static_cast<size_t>(present[k])]);
    if (present.size() > 5) message += ", ...";
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_GROUP, -1, message);
  }
  const std::string &first = labels[static_cast<size_t>(present[0])];
  const std::string &second = labels[static_cast<size_t>(present[1])];
  const std::string both = quoted(first) + " or " + quoted(second);
  if (reference) {
    if (same(second, *reference)) {
      std::swap(present[0], present[1]);
    } else if (!same(first, *reference)) {
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_REFERENCE, -1,
                    (group.empty() ? "" : "reference ") +
                        std::string("must name one of the two groups, ") + both + "; it is " +
                        tavisk::analysis::quoted(reference->data, reference->length));
    }
  }
  if (weighted) {
    const std::string shown = tavisk::analysis::quoted(weighted->data, weighted->length);
    const bool is_first = same(labels[static_cast<size_t>(present[0])], *weighted);
    const bool is_second = same(labels[static_cast<size_t>(present[1])], *weighted);
    if (!is_first && !is_second)
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PMIX, -1,
                    (group.empty() ? "" : "pmix ") + std::string("is given for ") + shown +
                        ", which is not one of the two groups, " + both);
    if (is_first) {
      if (reference)
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PMIX, -1,
                      (group.empty() ? "" : "pmix ") + std::string("is given for ") + shown +
                          ", which reference makes sample 1");
      std::swap(present[0], present[1]);
    }
  }
  if (chosen) {
    chosen[0] = present[0];
    chosen[1] = present[1];
  }
  std::vector<uint8_t> sample2(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) sample2[static_cast<size_t>(i)] = label_of(i) == present[1];
  if (int code = samples_of_records(time, status, sample2.data(), n, coding, threads, out, problem))
    return code;
  if (!reference && !weighted) {
    const std::string doubt = order_doubt(labels[static_cast<size_t>(present[0])],
                                          labels[static_cast<size_t>(present[1])]);
    if (!doubt.empty()) {
      // The counts were just made for these samples alone, so they may
      // still be written.
      Counts &counts = const_cast<Counts &>(*(*out)->counts);
      counts.order_doubt = doubt;
      counts.weighed_label = quoted(labels[static_cast<size_t>(present[1])]);
    }
  }
  return TAVISK_OK;
}

}  // namespace

extern "C" {

TAVISK_ANALYSIS_API int tavisk_samples_from_labels(
    const double *time, const double *status, const int32_t *label_in, int64_t n, int32_t coding,
    const tavisk_bytes *labels, int32_t label_count, const tavisk_bytes *reference,
    const tavisk_bytes *weighted, int32_t threads, tavisk_samples **out, int32_t samples_labels[2],
    tavisk_problem *problem) {
  if (!out) return misuse(problem, "tavisk_samples_from_labels needs a place for the samples");
  *out = nullptr;
  if (n < 0 || (n > 0 && (!time || !status || !label_in)) || label_count < 0 ||
      (label_count > 0 && !labels))
    return misuse(problem, "tavisk_samples_from_labels needs the records and their labels");
  for (int32_t k = 0; k < label_count; ++k)
    if (!labels[k].data && labels[k].length > 0)
      return misuse(problem, "tavisk_samples_from_labels has a label without its bytes");
  for (const tavisk_bytes *b : {reference, weighted})
    if (b && !b->data && b->length > 0)
      return misuse(problem, "tavisk_samples_from_labels has a label without its bytes");
  return guarded(problem, [&] {
    const Input<int32_t> label(label_in, n);
    std::vector<std::string> texts(static_cast<size_t>(label_count));
    for (int32_t k = 0; k < label_count; ++k)
      if (labels[k].length > 0)
        texts[static_cast<size_t>(k)].assign(labels[k].data, labels[k].length);
    std::unique_ptr<tavisk_samples> made;
    int64_t chosen[2] = {0, 0};
    if (int code = samples_of_labels(
            time, status, n, [&label](int64_t i) -> int64_t { return label[i]; }, coding, texts,
            reference, weighted, threads, "", &made, chosen, problem))
      return code;
    if (samples_labels) {
      samples_labels[0] = static_cast<int32_t>(chosen[0]);
      samples_labels[1] = static_cast<int32_t>(chosen[1]);
    }
    *out = made.release();
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_csv_samples(const tavisk_csv *reader, const char *source,
                                           const char *const names[3], const char *reference,
                                           const char *weighted, int32_t drop_missing,
                                           int32_t threads, tavisk_samples **out, int64_t *dropped,
                                           int64_t labels_of_samples[2], tavisk_problem *problem) {
  if (!out) return misuse(problem, "tavisk_csv_samples needs a place for the samples");
  *out = nullptr;
  if (!is_object(reader, kCsvMagic) || !names || !names[0] || !names[1] || !names[2])
    return misuse(problem, "tavisk_csv_samples needs a reader and the columns' names");
  const std::string where = source ? source : "input";
  return guarded(problem, [&] {
    int64_t n = 0;
    if (int code = tavisk_csv_records(reader, &n, problem)) return code;
    std::vector<double> column[3];
    for (int c = 0; c < 3; ++c) {
      column[c].resize(static_cast<size_t>(n));
      int64_t length = 0;
      if (int code = tavisk_csv_column(reader, c, column[c].data(), n, &length, problem))
        return code;
    }
    const auto at_line = [&](int64_t record) {
      int64_t line = -1;
      tavisk_csv_line_of(reader, record, &line, nullptr);
      return where + ":" + std::to_string(line) + ": ";
    };

    // Missing values: refused at the first record that has one, unless
    // such records are to be dropped.
    std::vector<uint8_t> keep(static_cast<size_t>(n), 1);
    int64_t missing = 0, first = -1;
    int first_column = 0;
    for (int64_t i = 0; i < n; ++i) {
      for (int c = 0; c < 3; ++c) {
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
      if (missing > 1)
        message += "; " + std::to_string(missing - 1) + " more record" +
                   (missing > 2 ? "s have" : " has") + " missing values";
      return report(problem, TAVISK_PROBLEM_BAD_INPUT, kColumnArgument[first_column], first,
                    message, TAVISK_HINT_DROP_MISSING);
    }
    if (dropped) *dropped = missing;

    // The records kept, and their positions, for the lines of problems.
    const size_t kept = static_cast<size_t>(n - missing);
    std::vector<double> time, status;
    std::vector<uint32_t> label;
    std::vector<int64_t> position;
    time.reserve(kept);
    status.reserve(kept);
    label.reserve(kept);
    if (missing > 0) position.reserve(kept);
    for (int64_t i = 0; i < n; ++i) {
      const size_t r = static_cast<size_t>(i);
      if (!keep[r]) continue;
      time.push_back(column[0][r]);
      status.push_back(column[1][r]);
      label.push_back(static_cast<uint32_t>(column[2][r]));
      if (missing > 0) position.push_back(i);
    }
    for (std::vector<double> &c : column) std::vector<double>().swap(c);

    int64_t label_count = 0;
    tavisk_csv_labels(reader, &label_count, nullptr);
    std::vector<std::string> labels(static_cast<size_t>(label_count));
    for (int64_t k = 0; k < label_count; ++k) {
      const char *text = nullptr;
      size_t length = 0;
      tavisk_csv_label(reader, k, &text, &length, nullptr);
      labels[static_cast<size_t>(k)].assign(text, length);
    }
    int32_t coding = TAVISK_STATUS_NUMBERS;
    tavisk_csv_event_coding(reader, &coding, nullptr);
    const tavisk_bytes reference_bytes = {reference, reference ? strlen(reference) : 0};
    const tavisk_bytes weighted_bytes = {weighted, weighted ? strlen(weighted) : 0};
    std::unique_ptr<tavisk_samples> made;
    tavisk_problem inner;
    if (samples_of_labels(
            time.data(), status.data(), static_cast<int64_t>(kept),
            [&label](int64_t i) -> int64_t { return label[static_cast<size_t>(i)]; }, coding,
            labels, reference ? &reference_bytes : nullptr, weighted ? &weighted_bytes : nullptr,
            threads, names[2], &made, labels_of_samples, &inner) != 0) {
      const int64_t record = inner.record < 0   ? -1
                             : position.empty() ? inner.record
                                                : position[static_cast<size_t>(inner.record)];
      // The problems of the records name their column; those of the
      // labels as a whole (two groups, reference, pmix) name it already.
      const bool of_record = record >= 0 && inner.argument >= TAVISK_ARGUMENT_TIME &&
                             inner.argument <= TAVISK_ARGUMENT_GROUP;
      const int column_of = inner.argument == TAVISK_ARGUMENT_STATUS  ? 1
                            : inner.argument == TAVISK_ARGUMENT_GROUP ? 2
                                                                      : 0;
      const std::string place = record >= 0 ? at_line(record) : where + ": ";
      return report(problem,
                    inner.code == TAVISK_PROBLEM_BAD_VALUE ? TAVISK_PROBLEM_BAD_INPUT : inner.code,
                    inner.argument, record,
                    place + (of_record ? std::string(names[column_of]) + " " : "") + inner.message);
    }
    *out = made.release();
    return TAVISK_OK;
  });
}

}  // extern "C"
