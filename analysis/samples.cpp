// SPDX-License-Identifier: MIT
// samples.cpp -- one record per subject into the two samples' counts per
// distinct time.
//
// The records are split four ways (sample, event or censoring), each part's
// times are sorted, and the four sorted runs are merged into the distinct
// times with their counts.  A non-negative double's bit pattern, read as an
// unsigned integer, orders as the double does (+inf last), so the times are
// sorted as 64-bit keys by a radix sort: linear in the records, about
// twice as fast as a comparison sort at a million records.

#include <math.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#if !defined(TAVISK_ANALYSIS_NO_THREADS)
#include <thread>
#endif

#include "internal.hpp"

namespace tavisk {
namespace analysis {
namespace {

uint64_t key_of(double t) {
  uint64_t k;
  memcpy(&k, &t, sizeof k);
  return k;
}

// 2^53 and past it every double is a whole number; below it, floor says.
bool is_whole(double w) { return w == floor(w); }

// The exact inverse of key_of: the bits come back unchanged, so a time loses nothing by being
// sorted as a key.
double time_of(uint64_t k) {
  double t;
  memcpy(&t, &k, sizeof t);
  return t;
}

// Sorts the keys in place, least significant digit first, in six digits
// of 11 bits (the last of 9), skipping the digits in which all keys
// agree: whole-day times share their low bits, and small times their high
// ones.  Eleven bits keep each pass's counters in the first-level cache.
void radix_sort(std::vector<uint64_t> &keys) {
  const size_t n = keys.size();
  if (n < 2) return;
  // A short run goes to the comparison sort, because the radix sort must clear and sum up to 6 *
  // 2048 = 12288 counters however few keys there are.
  if (n < 1024) {
    std::sort(keys.begin(), keys.end());
    return;
  }
  // Six digits of 11 bits span 66 bits, enough for all 64; the last shift is 55, which leaves 9
  // bits.
  const int kBits = 11, kDigits = 6;
  const size_t kBuckets = size_t{1} << kBits;
  std::vector<size_t> counts(kDigits * kBuckets, 0);
  // One read of the keys fills the counters of all six digits. That holds for the later passes
  // too, since moving keys about does not change how many have a given digit.
  for (uint64_t k : keys)
    for (int d = 0; d < kDigits; ++d)
      ++counts[d * kBuckets + ((k >> (kBits * d)) & (kBuckets - 1))];
  std::vector<uint64_t> scratch(n);
  uint64_t *from = keys.data(), *to = scratch.data();
  for (int d = 0; d < kDigits; ++d) {
    size_t *count = &counts[d * kBuckets];
    const int shift = kBits * d;
    // If the first key's bucket holds n keys, every key has this digit. The pass is skipped
    // without a swap, so `from` still points at the current order.
    if (count[(from[0] >> shift) & (kBuckets - 1)] == n) continue;  // one value of this digit
    size_t offset = 0;
    // Turns the bucket sizes into the position where each bucket starts in `to`: sizes 3, 0, 2
    // become 0, 3, 3.
    for (size_t b = 0; b < kBuckets; ++b) {
      const size_t c = count[b];
      count[b] = offset;
      offset += c;
    }
    // Keys are placed in the order they are read, each moving its bucket's position on by one, so
    // keys equal in this digit keep the order the lower digits gave them. Without that stability
    // the earlier passes would be undone.
    for (size_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & (kBuckets - 1)]++] = from[i];
    std::swap(from, to);
  }
  // After an odd number of passes actually made, the sorted keys lie in scratch, which dies with
  // this call, so they are copied back into the caller's vector.
  if (from != keys.data()) memcpy(keys.data(), from, n * sizeof(uint64_t));
}

// The four runs sorted side by side when they are large enough to gain
// from threads of their own, as many as `threads` allows.
void sort_runs(std::vector<uint64_t> (&runs)[4], int32_t threads) {
  // The threshold is on the four runs together, not on the largest of them.
  size_t total = 0;
  for (const auto &r : runs) total += r.size();
  int32_t use = 1;
#if !defined(TAVISK_ANALYSIS_NO_THREADS)
  // hardware_concurrency may return 0 when the number is not known, and then the runs are sorted
  // on one thread. More than four threads would have nothing to do, there being one job per run.
  if (total >= 200000 && std::thread::hardware_concurrency() > 1) use = std::min(threads, 4);
#endif
  // Each job sorts only runs[r], so the jobs share no data that they write and need no lock.
  run_jobs(use, 4, [&runs](size_t r) { radix_sort(runs[r]); });
}

const char *sample_name(int sample) { return sample == 0 ? "sample 1" : "sample 2"; }

}  // namespace

// Walks from the last time to the first, keeping a running count of the subjects still there. With
// events 1, 0, 2 and censorings 0, 1, 0 and no entries, the count goes 2, 3, 4 and the result
// reads 4, 3, 2.
std::vector<double> Counts::at_risk(int sample) const {
  const int64_t m = times();
  std::vector<double> risk(static_cast<size_t>(m));
  // Those with exit >= t less those with entry >= t (whose exit is later
  // still, so they are in the first sum): entry < t <= exit, in whole
  // numbers.
  int64_t remaining = 0;
  const bool entries = has_entries();
  for (int64_t j = m - 1; j >= 0; --j) {
    // Widened before the addition, as two 32-bit counts can sum to more than 32 bits hold.
    remaining += static_cast<int64_t>(events[sample][j]) + censored[sample][j];
    // Taken off at the entry time itself, before the row is stored, so a subject is not at risk at
    // the moment it enters. One with entry 2 and exit 5 is added at time 5, counts at the times
    // after 2, and is gone from the row of time 2.
    if (entries) remaining -= entered[sample][j];
    risk[static_cast<size_t>(j)] = static_cast<double>(remaining);
  }
  return risk;
}

// NaN for a group without subjects and 0 where no entries are kept. Otherwise the times are
// searched from the front, so the first row with an entry of this group holds its earliest one.
double Counts::first_entry(int group) const {
  if (size[group] == 0) return NAN;
  if (!has_entries()) return 0.0;
  for (int64_t j = 0; j < times(); ++j)
    if (entered[group][j] > 0) return time[static_cast<size_t>(j)];
  return 0.0;
}

// Without labels there are just the two samples, and any group other than 0 is named sample 2.
// With labels, `group` must be an index into them.
std::string Counts::group_name(int group) const {
  if (labels.empty()) return group == 0 ? "sample 1" : "sample 2";
  const std::string &l = labels[static_cast<size_t>(group)];
  return "group " + quoted(l.data(), l.size());
}

// Searches from the end, because the last rows may hold subjects of the other sample alone.
// *censored_there is true if at least one subject is censored at the time found, even when events
// fall there too. The pointer may be null; a sample without subjects gives NaN and false.
double Counts::last_time(int sample, bool *censored_there) const {
  for (int64_t j = times() - 1; j >= 0; --j) {
    if (events[sample][j] + static_cast<int64_t>(censored[sample][j]) > 0) {
      if (censored_there) *censored_there = censored[sample][j] > 0;
      return time[static_cast<size_t>(j)];
    }
  }
  if (censored_there) *censored_there = false;
  return NAN;
}

namespace {

// Merges the four sorted runs (sample 1's events, its censorings, sample
// 2's events, its censorings) into counts per distinct time: once to count
// the distinct times, once to fill arrays of exactly that size.
void merge_runs(const std::vector<uint64_t> (&runs)[4], Counts &c) {
  // Pass 0 only counts and then sizes the arrays; pass 1 repeats the same walk and writes to them.
  // Both must advance through the runs in the same way, or the writes would miss the sizes.
  for (int pass = 0; pass < 2; ++pass) {
    size_t at[4] = {0, 0, 0, 0};
    size_t distinct = 0;
    for (;;) {
      bool any = false;
      uint64_t least = 0;
      for (int r = 0; r < 4; ++r) {
        // `any` marks whether `least` holds a key yet. Zero cannot serve as that mark, since it is
        // itself the key of time 0.
        if (at[r] < runs[r].size() && (!any || runs[r][at[r]] < least)) {
          least = runs[r][at[r]];
          any = true;
        }
      }
      if (!any) break;
      // Every run moves past its keys equal to `least`, not just the run it came from, so a time
      // shared by several runs makes one row. Runs {3, 5}, {3}, {} and {7} give the times 3, 5, 7,
      // with one event and one censoring of sample 1 at 3.
      for (int r = 0; r < 4; ++r) {
        size_t end = at[r];
        while (end < runs[r].size() && runs[r][end] == least) ++end;
        if (pass == 1) {
          // Even runs are events and odd ones censorings, and r / 2 is the sample: run 3 is sample
          // 2's censorings.
          std::vector<int32_t> &column = (r % 2 == 0 ? c.events : c.censored)[r / 2];
          // Zero for a run without this time. The cast cannot overflow, because samples_of_records
          // checks each sample's size before it merges.
          column[distinct] = static_cast<int32_t>(end - at[r]);
        }
        at[r] = end;
      }
      if (pass == 1) c.time[distinct] = time_of(least);
      ++distinct;
    }
    if (pass == 0) {
      c.time.resize(distinct);
      for (int s = 0; s < 2; ++s) {
        c.events[s].resize(distinct);
        c.censored[s].resize(distinct);
      }
    }
  }
  for (int s = 0; s < 2; ++s) {
    c.size[s] = static_cast<int64_t>(runs[2 * s].size() + runs[2 * s + 1].size());
    c.total_events[s] = static_cast<int64_t>(runs[2 * s].size());
  }
}

int check_sizes(const Counts &c, tavisk_problem *problem, int32_t argument) {
  return check_sample_sizes(c.size.data(), argument, problem);
}

}  // namespace

// The records' statuses as events, checked; 0 or the problem's code.  A
// record of weight 0 (weights may be null) has its status checked for NaN
// alone: it is left out of the coding.
int read_statuses(const double *status, const double *weights, int64_t n, int32_t coding,
                  bool *two_coded, tavisk_problem *problem) {
  // Stays at minus infinity when no record has a positive weight; TAVISK_STATUS_NUMBERS is then
  // read as 0/1.
  double largest = -INFINITY;
  for (int64_t i = 0; i < n; ++i) {
    if (isnan(status[i]))
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_STATUS, i, "is missing");
    if ((!weights || weights[i] > 0) && status[i] > largest) largest = status[i];
  }
  *two_coded = is_two_coded(coding, largest);
  // A second loop, because a status cannot be judged until the largest is known: among 1, 1, 2 a 1
  // is a censoring, while among 1, 1, 1 it is an event.
  for (int64_t i = 0; i < n; ++i) {
    if ((weights && !(weights[i] > 0)) || is_valid_status(status[i], *two_coded)) continue;
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_STATUS, i,
                  status_problem(status[i], coding, *two_coded));
  }
  return TAVISK_OK;
}

// Sample 1 is checked first, so it is the one named when both fail. The -1 stands where other
// reports give a record's index, as no single record is at fault.
int check_sample_sizes(const int64_t *size, int32_t argument, tavisk_problem *problem) {
  for (int s = 0; s < 2; ++s) {
    if (size[s] == 0)
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, argument, -1,
                    std::string(sample_name(s)) + " has no subjects; there must be two samples");
    if (size[s] > kMaxSubjects)
      return report(problem, TAVISK_PROBLEM_TOO_LARGE, argument, -1,
                    std::string(sample_name(s)) + " has " + std::to_string(size[s]) +
                        " subjects; the library counts at most 2147483647");
  }
  return TAVISK_OK;
}

// TAVISK_STATUS_NUMBERS is resolved here to the coding the data turned out to have, so it is never
// returned. Booleans keep their own code although they are read as 0/1.
int32_t coding_read(int32_t coding, bool two_coded) {
  return coding == TAVISK_STATUS_LOGICAL ? TAVISK_STATUS_LOGICAL
         : two_coded                     ? TAVISK_STATUS_ONE_TWO
                                         : TAVISK_STATUS_ZERO_ONE;
}

// The data decide only under TAVISK_STATUS_NUMBERS, and only a largest value of exactly 2 means
// 1/2. Statuses 1, 2, 3 are thus read as 0/1, and the 2 is then refused by is_valid_status.
bool is_two_coded(int32_t coding, double largest) {
  return coding == TAVISK_STATUS_ONE_TWO || (coding == TAVISK_STATUS_NUMBERS && largest == 2.0);
}

// The comparison is exact, so 1.5 or 0.999 is refused and not rounded.
bool is_valid_status(double status, bool two_coded) {
  const double low = two_coded ? 1.0 : 0.0;
  return status == low || status == low + 1.0;
}

// The message says which coding was applied and whether it was asked for or inferred from the
// largest value, since the same status can be valid under one coding and not the other.
std::string status_problem(double status, int32_t coding, bool two_coded) {
  const char *read = coding == TAVISK_STATUS_LOGICAL ? "as booleans"
                     : coding == TAVISK_STATUS_ONE_TWO
                         ? "as 1/2 (1 = censored, 2 = event), as asked"
                     : coding == TAVISK_STATUS_ZERO_ONE ? "as 0/1 (1 = event), as asked"
                     : two_coded ? "as 1/2 (1 = censored, 2 = event), as its largest value is 2"
                                 : "as 0/1 (1 = event)";
  return std::string("must be coded 0/1, 1/2 or as booleans; read ") + read + ", it holds " +
         shortest(status);
}

// An empty string means the weight is fine. Infinity needs its own test because it equals its own
// floor, while NaN already fails w >= 0. There is no upper limit here: samples_of_records compares
// the weight with the room left in its sample.
std::string weight_problem(double w) {
  if (w >= 0 && is_whole(w) && !isinf(w)) return std::string();
  return "must be a whole number >= 0 (the subjects the record stands for), got " + shortest(w);
}

std::string past_limit(int sample) {
  return std::string("takes ") + sample_name(sample) +
         " past 2147483647 subjects, the most the library counts";
}

// The comparison holds for -0 as well, so both zeros get the key of +0. Otherwise -0 would be a
// separate time, sorted after all the others.
uint64_t time_key(double t) { return key_of(t == 0 ? 0.0 : t); }

// Sorts the caller's rows in place and adds up those with equal keys. Each row's `subjects` are
// sample 1's events and censorings, then sample 2's. The caller must make sure that each sample's
// total fits 32 bits, since the sums are narrowed here without a check.
std::shared_ptr<Counts> counts_of_rows(std::vector<TimeRow> &rows) {
  std::sort(rows.begin(), rows.end(),
            [](const TimeRow &a, const TimeRow &b) { return a.key < b.key; });
  std::shared_ptr<Counts> counts(new Counts);
  Counts &c = *counts;
  size_t distinct = 0;
  // In sorted rows a new time begins wherever the key differs from the one before, so this counts
  // the distinct times and the columns are reserved at their final length.
  for (size_t i = 0; i < rows.size(); ++i) distinct += i == 0 || rows[i].key != rows[i - 1].key;
  c.time.reserve(distinct);
  for (int s = 0; s < 2; ++s) {
    c.events[s].reserve(distinct);
    c.censored[s].reserve(distinct);
  }
  for (size_t i = 0; i < rows.size();) {
    // Summed in 64 bits, and narrowed only when the time is complete.
    int64_t sums[4] = {0, 0, 0, 0};
    size_t j = i;
    for (; j < rows.size() && rows[j].key == rows[i].key; ++j)
      for (int r = 0; r < 4; ++r) sums[r] += rows[j].subjects[r];
    c.time.push_back(time_of(rows[i].key));
    for (int s = 0; s < 2; ++s) {
      c.events[s].push_back(static_cast<int32_t>(sums[2 * s]));
      c.censored[s].push_back(static_cast<int32_t>(sums[2 * s + 1]));
      c.size[s] += sums[2 * s] + sums[2 * s + 1];
      c.total_events[s] += sums[2 * s];
    }
    i = j;
  }
  return counts;
}

// Checks the arguments, then the records, then the sample sizes, and sets *out only on success.
// Weighted records go through counts_of_rows as cells; unweighted ones are split into four runs of
// keys for sort_runs and merge_runs. Returns TAVISK_OK or the code of the first problem found.
int samples_of_records(const double *time_in, const double *status_in, const uint8_t *sample2,
                       const double *weights_in, int64_t n, int32_t coding, int32_t threads,
                       std::unique_ptr<tavisk_samples> *out, tavisk_problem *problem) {
  if (coding < TAVISK_STATUS_NUMBERS || coding > TAVISK_STATUS_ONE_TWO)
    return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_STATUS, -1,
                  "has an unknown coding " + std::to_string(coding));
  if (int code = check_setting(TAVISK_ARGUMENT_THREADS, threads, problem)) return code;
  const Input<double> time(time_in, n), status(status_in, n), weight(weights_in, n);
  // Stays null when no weights were given, which the tests below and read_statuses take to mean
  // that every record counts once.
  const double *weights = weights_in ? weight.data() : nullptr;
  // The weights are checked before the times and statuses, whose checks let some values pass in
  // records of weight 0 and so depend on sound weights.
  if (weights) {
    for (int64_t i = 0; i < n; ++i) {
      if (isnan(weights[i]))
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_WEIGHTS, i, "is missing");
      const std::string wrong = weight_problem(weights[i]);
      if (!wrong.empty())
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_WEIGHTS, i, wrong);
    }
  }
  for (int64_t i = 0; i < n; ++i) {
    // A missing time is refused whatever the weight, but a negative one is tolerated in a record
    // of weight 0, which is dropped later on.
    if (isnan(time[i]))
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_TIME, i, "is missing");
    if (time[i] < 0 && (!weights || weights[i] > 0))
      return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_TIME, i,
                    "must be >= 0, got " + shortest(time[i]));
  }
  bool two_coded = false;
  if (int code = read_statuses(status.data(), weights, n, coding, &two_coded, problem)) return code;
  if (weights) {
    // Each record of weight > 0 is a cell of its own; the sizes are
    // checked first, naming the record that takes its sample past the
    // library's counts.
    int64_t size[2] = {0, 0};
    const double event_code = two_coded ? 2.0 : 1.0;
    std::vector<TimeRow> rows;
    for (int64_t i = 0; i < n; ++i) {
      if (!(weights[i] > 0)) continue;
      const int s = sample2[i] != 0;
      // The weight is compared with the room left before it is cast or added, so neither step can
      // overflow however large it is. With room for 647 more subjects, a weight of 648 is refused
      // and 647 is taken.
      if (weights[i] > static_cast<double>(kMaxSubjects - size[s]))
        return report(problem, TAVISK_PROBLEM_TOO_LARGE, TAVISK_ARGUMENT_WEIGHTS, i, past_limit(s));
      size[s] += static_cast<int64_t>(weights[i]);
      TimeRow row{time_key(time[i]), {0, 0, 0, 0}};
      // The slot is 2 * s for an event and one more for a censoring, so a censoring in sample 2
      // goes to slot 3. The statuses have been checked by now, so one that is not the event code
      // is a censoring.
      row.subjects[2 * s + (status[i] != event_code ? 1 : 0)] = static_cast<uint32_t>(weights[i]);
      rows.push_back(row);
    }
    // The loop above has already ruled out a sample that is too large; what this can still find is
    // a sample left with no subjects.
    if (int code = check_sample_sizes(size, TAVISK_ARGUMENT_GROUP, problem)) return code;
    std::shared_ptr<Counts> counts = counts_of_rows(rows);
    counts->coding = coding_read(coding, two_coded);
    out->reset(new tavisk_samples(counts));
    return TAVISK_OK;
  }
  std::shared_ptr<Counts> counts(new Counts);
  std::vector<uint64_t> runs[4];
  {
    int64_t sizes[4] = {0, 0, 0, 0};
    const double event_code = two_coded ? 2.0 : 1.0;
    // Counts the records of each run first, using the same index as the loop that fills them, so
    // the sizes can be checked and the runs reserved before any key is stored.
    for (int64_t i = 0; i < n; ++i) ++sizes[2 * (sample2[i] != 0) + (status[i] != event_code)];
    // The sizes are checked first: a sample's counts must fit 32 bits.
    for (int s = 0; s < 2; ++s) counts->size[s] = sizes[2 * s] + sizes[2 * s + 1];
    if (int code = check_sizes(*counts, problem, TAVISK_ARGUMENT_GROUP)) return code;
    for (int r = 0; r < 4; ++r) runs[r].reserve(static_cast<size_t>(sizes[r]));
    for (int64_t i = 0; i < n; ++i) {
      // -0 and +0 are one time; the key of +0 orders below every other.
      const double t = time[i] == 0 ? 0.0 : time[i];
      runs[2 * (sample2[i] != 0) + (status[i] != event_code)].push_back(key_of(t));
    }
  }
  // merge_runs looks only at the head of each run, so it needs all four sorted.
  sort_runs(runs, threads);
  merge_runs(runs, *counts);
  counts->coding = coding_read(coding, two_coded);
  out->reset(new tavisk_samples(counts));
  return TAVISK_OK;
}

}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

extern "C" {

// The weights may be null; the other three arrays must be given unless n is 0. *out is cleared
// before the rest is checked, so after a failure the caller holds null and not a stale pointer.
TAVISK_ANALYSIS_API int tavisk_samples_from_records(const double *time, const double *status,
                                                    const uint8_t *sample2, const double *weights,
                                                    int64_t n, int32_t coding, int32_t threads,
                                                    tavisk_samples **out, tavisk_problem *problem) {
  if (!out) return misuse(problem, "tavisk_samples_from_records needs a place for the samples");
  *out = nullptr;
  if (n < 0 || (n > 0 && (!time || !status || !sample2)))
    return misuse(problem, "tavisk_samples_from_records needs the records' times, statuses and "
                           "samples");
  return guarded(problem, [&] {
    // Owns the samples until release() hands them to the caller, who frees them with
    // tavisk_samples_free.
    std::unique_ptr<tavisk_samples> made;
    if (int code =
            samples_of_records(time, status, sample2, weights, n, coding, threads, &made, problem))
      return code;
    *out = made.release();
    return TAVISK_OK;
  });
}

// Takes counts that are already one row per time, so nothing is sorted or merged: the rows must
// come in order, and a row that breaks a rule is reported by its index.
TAVISK_ANALYSIS_API int tavisk_samples_from_counts(const double *time_in, const double *events1,
                                                   const double *censored1, const double *events2,
                                                   const double *censored2, int64_t m,
                                                   tavisk_samples **out, tavisk_problem *problem) {
  if (!out) return misuse(problem, "tavisk_samples_from_counts needs a place for the samples");
  *out = nullptr;
  if (m < 0 || (m > 0 && (!time_in || !events1 || !censored1 || !events2 || !censored2)))
    return misuse(problem, "tavisk_samples_from_counts needs the times and the four columns of "
                           "counts");
  return guarded(problem, [&] {
    const Input<double> time(time_in, m);
    const Input<double> columns[4] = {Input<double>(events1, m), Input<double>(censored1, m),
                                      Input<double>(events2, m), Input<double>(censored2, m)};
    std::shared_ptr<Counts> counts(new Counts);
    Counts &c = *counts;
    for (int64_t j = 0; j < m; ++j) {
      // Written as negated comparisons so that a NaN fails as well. Strict order also rules out
      // repeated times, including -0 followed by 0, which compare equal.
      if (!(time[j] >= 0) || (j > 0 && !(time[j - 1] < time[j])))
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_COUNTS, j,
                      "times must be >= 0 and strictly ascending, got " + shortest(time[j]));
      double row = 0;
      for (const Input<double> &column : columns) {
        const double v = column[j];
        // The range and the whole-number test together make the later casts to int32_t exact; a
        // NaN fails the first comparison.
        if (!(v >= 0 && v <= INT32_MAX && v == floor(v)))
          return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_COUNTS, j,
                        "counts must be whole numbers from 0 to 2147483647, got " + shortest(v));
        row += v;
      }
      if (row == 0)
        return report(problem, TAVISK_PROBLEM_BAD_VALUE, TAVISK_ARGUMENT_COUNTS, j,
                      "a time without subjects");
    }
    c.time.assign(time.data(), time.data() + m);
    // The comparison is true for -0 too, which is stored as +0, as time_key does for records.
    for (double &t : c.time)
      if (t == 0) t = 0.0;
    for (int s = 0; s < 2; ++s) {
      c.events[s].resize(static_cast<size_t>(m));
      c.censored[s].resize(static_cast<size_t>(m));
      for (int64_t j = 0; j < m; ++j) {
        const size_t k = static_cast<size_t>(j);
        // Columns 2 * s and 2 * s + 1 are sample s's events and censorings, in the order the
        // columns array was built above.
        c.events[s][k] = static_cast<int32_t>(columns[2 * s][j]);
        c.censored[s][k] = static_cast<int32_t>(columns[2 * s + 1][j]);
        // Summed in 64 bits: a row may hold 2^31 - 1 of each.
        c.size[s] += static_cast<int64_t>(c.events[s][k]) + c.censored[s][k];
        c.total_events[s] += c.events[s][k];
      }
    }
    // Each count fits 32 bits by itself, but a sample's total over the rows may not, so the totals
    // are checked once they are complete.
    if (int code = check_sizes(c, problem, TAVISK_ARGUMENT_COUNTS)) return code;
    *out = new tavisk_samples(counts);
    return TAVISK_OK;
  });
}

// A pointer that is_samples does not accept is left alone.
TAVISK_ANALYSIS_API void tavisk_samples_free(tavisk_samples *samples) {
  if (is_samples(samples)) delete samples;
}

TAVISK_ANALYSIS_API int tavisk_samples_times(const tavisk_samples *samples, int64_t *times,
                                             tavisk_problem *problem) {
  if (!is_samples(samples) || !times)
    return misuse(problem, "tavisk_samples_times needs samples and a place for the count");
  *times = samples->counts->times();
  return TAVISK_OK;
}

// Can be called twice: first with a null `out` to learn the length, then with a buffer of at least
// that many doubles.
TAVISK_ANALYSIS_API int tavisk_samples_column(const tavisk_samples *samples, int32_t column,
                                              double *out, int64_t capacity, int64_t *length,
                                              tavisk_problem *problem) {
  if (!is_samples(samples)) return misuse(problem, "tavisk_samples_column needs samples");
  if (int code = check_output(out, capacity, length, problem)) return code;
  if (column < 0 || column >= TAVISK_COUNT_COLUMNS)
    return bad_value(problem, TAVISK_ARGUMENT_NONE, "no count column " + std::to_string(column));
  if (int code = two_samples_only(*samples->counts, "tavisk_samples_column", problem)) return code;
  const Counts &c = *samples->counts;
  const int64_t m = c.times();
  *length = m;
  if (!out) return TAVISK_OK;
  // Too small a buffer is turned away here, so the loops below can write m values without checking
  // the capacity.
  if (capacity < m) return put_array(nullptr, m, out, capacity, length, problem);
  const size_t rows = static_cast<size_t>(m);
  if (column == TAVISK_COUNT_TIME) {
    std::copy(c.time.begin(), c.time.end(), out);
    return TAVISK_OK;
  }
  // Sample 2's three columns follow sample 1's in the same order, so taking 3 off maps each onto
  // its counterpart and one switch serves both. TAVISK_COUNT_N_RISK2 becomes TAVISK_COUNT_N_RISK1,
  // with s = 1 choosing the data.
  const int s = column >= TAVISK_COUNT_N_RISK2 ? 1 : 0;
  switch (column - 3 * s) {
    // The same sum from the last time backwards as in at_risk, written straight into `out` so that
    // no vector is needed.
    case TAVISK_COUNT_N_RISK1: {
      int64_t remaining = 0;
      for (size_t j = rows; j-- > 0;) {
        remaining += static_cast<int64_t>(c.events[s][j]) + c.censored[s][j];
        out[j] = static_cast<double>(remaining);
      }
      return TAVISK_OK;
    }
    case TAVISK_COUNT_N_EVENT1:
      for (size_t j = 0; j < rows; ++j) out[j] = c.events[s][j];
      return TAVISK_OK;
    // The column was checked against the range above, so what remains is the sample's censorings.
    default:
      for (size_t j = 0; j < rows; ++j) out[j] = c.censored[s][j];
      return TAVISK_OK;
  }
}

// There are no capacities to check: the caller must provide arrays large enough for the tables. A
// table's pointer may be null only when its sample has no subjects or, for the grid, when there
// are no events.
TAVISK_ANALYSIS_API int tavisk_samples_tables(const tavisk_samples *samples, double *tab1,
                                              double *tab2, double *grid, tavisk_problem *problem) {
  if (!is_samples(samples)) return misuse(problem, "tavisk_samples_tables needs samples");
  if (int code = two_samples_only(*samples->counts, "tavisk_samples_tables", problem)) return code;
  const Counts &c = *samples->counts;
  const int64_t grid_rows = c.total_events[0] + c.total_events[1];
  if ((!tab1 && c.size[0] > 0) || (!tab2 && c.size[1] > 0) || (!grid && grid_rows > 0))
    return misuse(problem, "tavisk_samples_tables needs places for the tables");
  if ((tab1 && !aligned(tab1)) || (tab2 && !aligned(tab2)) || (grid && !aligned(grid)))
    return misuse(problem, "tavisk_samples_tables has a table not aligned for doubles");
  return guarded(problem, [&] {
    // Everything is built in local tables first and copied at the end, so the caller's arrays are
    // not touched before library_inputs has finished. Passing c.time.size() covers all the times.
    const std::vector<double> risk[2] = {c.at_risk(0), c.at_risk(1)};
    LibraryInputs in;
    library_inputs(c, risk, c.time.size(), in);
    std::copy(in.tab[0].begin(), in.tab[0].end(), tab1);
    std::copy(in.tab[1].begin(), in.tab[1].end(), tab2);
    std::copy(in.grid.begin(), in.grid.end(), grid);
    return TAVISK_OK;
  });
}

// `sample` is 1 or 2 here, unlike the 0-based index used inside, hence the s = sample - 1 below.
TAVISK_ANALYSIS_API int tavisk_samples_total(const tavisk_samples *samples, int32_t sample,
                                             int32_t what, double *total, tavisk_problem *problem) {
  if (!is_samples(samples) || !total)
    return misuse(problem, "tavisk_samples_total needs samples and a place for the total");
  if ((sample != 1 && sample != 2) || what < TAVISK_TOTAL_SUBJECTS || what > TAVISK_TOTAL_CENSORED)
    return bad_value(problem, TAVISK_ARGUMENT_NONE,
                     "no total " + std::to_string(what) + " of sample " + std::to_string(sample));
  if (int code = two_samples_only(*samples->counts, "tavisk_samples_total", problem)) return code;
  const Counts &c = *samples->counts;
  const int s = sample - 1;
  switch (what) {
    case TAVISK_TOTAL_SUBJECTS: *total = static_cast<double>(c.size[s]); break;
    case TAVISK_TOTAL_EVENTS: *total = static_cast<double>(c.total_events[s]); break;
    // Only the censorings are left after the range check. They are not stored as a total but
    // follow from the other two: 10 subjects with 4 events leave 6.
    default: *total = static_cast<double>(c.size[s] - c.total_events[s]); break;
  }
  return TAVISK_OK;
}

}  // extern "C"
