// SPDX-License-Identifier: MIT
// records.cpp -- records that carry their group's label into the two
// samples: which label is sample 1 and which sample 2, for the bindings'
// labelled records and for a CSV reader's cells (csv.cpp).

#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "internal.hpp"

using namespace tavisk::analysis;

namespace {

std::string shown(const std::string &text) {
  return tavisk::analysis::quoted(text.data(), text.size());
}

// Lengths are compared first, so memcmp reads only bytes both sides have. A label of length 0 may
// come with null data, which the length test keeps away from memcmp.
bool same(const std::string &label, const tavisk_bytes &b) {
  return label.size() == b.length && (b.length == 0 || memcmp(label.data(), b.data, b.length) == 0);
}

// Why the order of the samples' labels, first and second, may not be the
// one a user meant (see TAVISK_NOTE_GROUP_ORDER), or "": labels that both
// read as numbers are in order by value, others by their characters.
std::string order_doubt(const std::string &first, const std::string &second) {
  double a = 0, b = 0;
  // Both labels must read as numbers, and neither as NaN, for values to decide. One that doesn't,
  // as in "5" and "high", sends the pair to comparison by characters.
  const bool numbers = read_number(first.data(), first.size(), &a) &&
                       read_number(second.data(), second.size(), &b) && !isnan(a) && !isnan(b);
  // Written as !(a > b) so that equal values, such as "1" and "1.0", raise no doubt. "9" then "10"
  // passes here too, though by characters "10" comes first.
  if (numbers ? !(a > b) : first < second) return "";
  // Reached only when the values go down while the characters go up: "10" then "9" has 10 > 9, yet
  // '1' sorts before '9'. "2" then "1" goes down both ways and gets the message below.
  if (numbers && first < second)
    return "because the labels, numbers read as text, are in the order of their characters (" +
           shown(first) + " before " + shown(second) + ")";
  return "because the labels came in the order " + shown(first) + ", " + shown(second) +
         " (a factor's levels, say), where by their " + (numbers ? "values " : "characters ") +
         shown(second) + " comes first";
}

}  // namespace

// Fills chosen with indexes into labels: chosen[0] is sample 1, chosen[1] sample 2. The order
// given stands unless reference, which names sample 1, or weighted, which names sample 2, swaps
// it; either may be null. used runs parallel to labels and marks those that count. chosen is
// written only on success. An empty group drops the argument names from the messages.
int tavisk::analysis::choose_samples(const std::vector<std::string> &labels,
                                     const std::vector<uint8_t> &used,
                                     const tavisk_bytes *reference, const tavisk_bytes *weighted,
                                     const std::string &group, int64_t chosen[2],
                                     tavisk_problem *problem) {
  // The labels the records have, in the order given: exactly two.
  std::vector<int64_t> present;
  for (size_t k = 0; k < labels.size(); ++k)
    if (used[k]) present.push_back(static_cast<int64_t>(k));
  const std::string name = group.empty() ? "" : group + " ";
  // No records at all also ends here, with "got 0" and no list of labels.
  if (present.size() != 2) {
    std::string message =
        name + "must have exactly two distinct labels, got " + std::to_string(present.size());
    // At most five labels are listed, so a column with thousands of distinct values still gives a
    // short message; a sixth adds only ", ...".
    for (size_t k = 0; k < present.size() && k < 5; ++k)
      message += (k == 0 ? ": " : ", ") + shown(labels[static_cast<size_t>(present[k])]);
    if (present.size() > 5) message += ", ...";
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_GROUP, -1, message);
  }
  // These refer to the label texts, not to the entries of present, so they and the message text in
  // both keep the given order after a swap below.
  const std::string &first = labels[static_cast<size_t>(present[0])];
  const std::string &second = labels[static_cast<size_t>(present[1])];
  const std::string both = shown(first) + " or " + shown(second);
  if (reference) {
    // With labels "a", "b" and reference "b", present becomes {1, 0}. A reference equal to the
    // first label needs no change, and one equal to neither is refused.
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
    // Read through present, not first and second, because the reference may already have swapped
    // the two.
    const bool is_first = same(labels[static_cast<size_t>(present[0])], *weighted);
    const bool is_second = same(labels[static_cast<size_t>(present[1])], *weighted);
    if (!is_first && !is_second)
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PMIX, -1,
                    (group.empty() ? "" : "pmix ") + std::string("is given for ") + shown +
                        ", which is not one of the two groups, " + both);
    if (is_first) {
      // Swapping here would undo what the reference fixed, so naming one label in both roles is an
      // error. Without a reference the swap simply moves the weighted label to sample 2.
      if (reference)
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_PMIX, -1,
                      (group.empty() ? "" : "pmix ") + std::string("is given for ") + shown +
                          ", which reference makes sample 1");
      std::swap(present[0], present[1]);
    }
  }
  chosen[0] = present[0];
  chosen[1] = present[1];
  return TAVISK_OK;
}

// Call this after choose_samples with the same reference and weighted. Naming either one settles
// the order explicitly, so no doubt is recorded; otherwise chosen still has the labels in the
// order given.
void tavisk::analysis::note_order(const std::vector<std::string> &labels, const int64_t chosen[2],
                                  const tavisk_bytes *reference, const tavisk_bytes *weighted,
                                  Counts &counts) {
  if (reference || weighted) return;
  const std::string &first = labels[static_cast<size_t>(chosen[0])];
  const std::string &second = labels[static_cast<size_t>(chosen[1])];
  counts.order_doubt = order_doubt(first, second);
  // Set only along with a doubt: the quoted label of sample 2.
  if (!counts.order_doubt.empty()) counts.weighed_label = shown(second);
}

extern "C" {

// Turns labelled records into two samples: finds which labels count, has choose_samples assign
// them, reduces each record's label to a sample 2 flag and passes the records to
// samples_of_records. On success the caller owns *out; after any failure past the first check it
// is null.
TAVISK_ANALYSIS_API int tavisk_samples_from_labels(
    const double *time, const double *status, const int32_t *label_in, const double *weights_in,
    int64_t n, int32_t coding, const tavisk_bytes *labels, int32_t label_count,
    const tavisk_bytes *reference, const tavisk_bytes *weighted, int32_t threads,
    tavisk_samples **out, int32_t samples_labels[2], tavisk_problem *problem) {
  if (!out) return misuse(problem, "tavisk_samples_from_labels needs a place for the samples");
  *out = nullptr;
  if (n < 0 || (n > 0 && (!time || !status || !label_in)) || label_count < 0 ||
      (label_count > 0 && !labels))
    return misuse(problem, "tavisk_samples_from_labels needs the records and their labels");
  // Null data is accepted for an empty label, which stays an empty string in texts below.
  for (int32_t k = 0; k < label_count; ++k)
    if (!labels[k].data && labels[k].length > 0)
      return misuse(problem, "tavisk_samples_from_labels has a label without its bytes");
  for (const tavisk_bytes *b : {reference, weighted})
    if (b && !b->data && b->length > 0)
      return misuse(problem, "tavisk_samples_from_labels has a label without its bytes");
  return guarded(problem, [&] {
    const Input<int32_t> label(label_in, n);
    const Input<double> weight(weights_in, n);
    // Stays null when no weights were given, which the loop below takes as every record counting.
    const double *weights = weights_in ? weight.data() : nullptr;
    std::vector<std::string> texts(static_cast<size_t>(label_count));
    for (int32_t k = 0; k < label_count; ++k)
      if (labels[k].length > 0)
        texts[static_cast<size_t>(k)].assign(labels[k].data, labels[k].length);
    // The labels the records have: a record of weight 0 (or a NaN weight,
    // which samples_of_records refuses) has none.
    std::vector<uint8_t> used(static_cast<size_t>(label_count), 0);
    // Every label index is checked, even on a record of weight 0, before it is used to index used.
    for (int64_t i = 0; i < n; ++i) {
      const int64_t k = label[i];
      if (k < 0 || k >= label_count)
        return misuse(problem, "record " + std::to_string(i) + " has the label " +
                                   std::to_string(k) + ", not one of the " +
                                   std::to_string(label_count) + " labels given");
      // A NaN compares false here, as 0 does, so neither marks its label as present.
      if (!weights || weights[i] > 0) used[static_cast<size_t>(k)] = 1;
    }
    int64_t chosen[2] = {0, 0};
    if (int code = choose_samples(texts, used, reference, weighted, "", chosen, problem))
      return code;
    std::vector<uint8_t> sample2(static_cast<size_t>(n));
    // Records with a label other than the chosen two are flagged 0 as well. Such a label was never
    // marked in used, so none of its records has a weight above 0.
    for (int64_t i = 0; i < n; ++i) sample2[static_cast<size_t>(i)] = label[i] == chosen[1];
    std::unique_ptr<tavisk_samples> made;
    // made owns the samples until the release at the end, so an early return or an exception frees
    // them and leaves *out null.
    if (int code = samples_of_records(time, status, sample2.data(), weights, n, coding, threads,
                                      &made, problem))
      return code;
    // The counts were just made for these samples alone, so they may still
    // be written.
    note_order(texts, chosen, reference, weighted, const_cast<Counts &>(*made->counts));
    // Optional, and written only once nothing more can fail. The casts lose nothing, since both
    // indexes are below label_count, itself an int32_t.
    if (samples_labels) {
      samples_labels[0] = static_cast<int32_t>(chosen[0]);
      samples_labels[1] = static_cast<int32_t>(chosen[1]);
    }
    *out = made.release();
    return TAVISK_OK;
  });
}

}  // extern "C"
