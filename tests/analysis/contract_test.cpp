// SPDX-License-Identifier: MIT
// contract_test.cpp -- the convention of every call of the analysis core
// (tavisk_analysis.h, "Results", "Arrays", "Threads", "Memory"): NULL
// handles and arrays are MISUSE, never a crash; an array asked for with
// NULL gives its length and one too small TOO_SMALL; a thread that cannot
// start leaves the same bits; input need not be aligned; sums and counts do
// not overflow; texts are as long as they need to be.  The rules that every
// binding shows are in the conformance table (tests/conformance), which
// tests/conformance/runner.cpp checks on the core itself.

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core_calls.hpp"
#include "internal.hpp"

namespace {

// Two samples of n records each, times on a grid with ties, a censoring in
// every fifth record.
void some_samples(core::Samples &s, int n) {
  std::vector<double> time, status;
  std::vector<uint8_t> sample2;
  for (int k = 0; k < 2 * n; ++k) {
    time.push_back(1 + (k * 37) % 500 / 4.0);
    status.push_back(k % 5 == 0 ? 0 : 1);
    sample2.push_back(static_cast<uint8_t>(k % 2));
  }
  core::records(s, time, status, sample2);
}

// The thread starts that run_jobs may make (-1: as many as the system gives).
struct ThreadStarts {
  explicit ThreadStarts(int64_t left) { tavisk::analysis::thread_starts_left = left; }
  ~ThreadStarts() { tavisk::analysis::thread_starts_left = -1; }
};

void same_bits(const std::vector<double> &a, const std::vector<double> &b, const char *what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i)
    ASSERT_TRUE((isnan(a[i]) && isnan(b[i])) || memcmp(&a[i], &b[i], sizeof(double)) == 0)
        << what << "[" << i << "]: " << a[i] << " against " << b[i];
}

// The statistics of R replicates at T times, on the threads given.
std::vector<double> statistics(const std::vector<double> &curves, int64_t R, int64_t T,
                               int32_t threads) {
  std::vector<double> out(static_cast<size_t>(4 * T));
  tavisk_problem problem{};
  const size_t t = static_cast<size_t>(T);
  EXPECT_EQ(tavisk_bootstrap_summary(curves.data(), R, T, 0.95, 0.9, threads, &out[0], &out[t],
                                     &out[2 * t], &out[3 * t], &problem),
            TAVISK_OK)
      << problem.message;
  return out;
}

}  // namespace

// ------------------------------------------------------------ threads

TEST(Threads, ThatCannotStartLeaveTheSameBits) {
  // 1000 times: up to 16 threads of 64 times each.  With none, one or three
  // threads to be had, the work runs on those and the caller's.
  const int64_t R = 50, T = 1000;
  std::vector<double> curves(static_cast<size_t>(R * T));
  for (size_t i = 0; i < curves.size(); ++i)
    curves[i] = i % 97 == 0 ? NAN : static_cast<double>((i * 7919) % 1000) / 1000;
  const std::vector<double> alone = statistics(curves, R, T, 1);
  for (int64_t left : {0, 1, 3}) {
    ThreadStarts starts(left);
    same_bits(statistics(curves, R, T, 16), alone, "bootstrap statistics");
    EXPECT_EQ(tavisk::analysis::thread_starts_left.load(), 0) << "the threads were not asked for";
  }

  // The fit's check beside its estimate, and the sort of 200,000 records on
  // four threads.
  core::Samples s;
  some_samples(s, 1000);
  core::Fit one, refused;
  core::Settings settings;
  core::fit(one, s.p, settings);
  settings.threads = 2;
  {
    ThreadStarts starts(0);
    core::fit(refused, s.p, settings);
  }
  same_bits(core::column(refused.p, TAVISK_COLUMN_STD_ERR),
            core::column(one.p, TAVISK_COLUMN_STD_ERR), "the fit");
  EXPECT_EQ(core::value(refused.p, TAVISK_VALUE_CHECK_P_VALUE),
            core::value(one.p, TAVISK_VALUE_CHECK_P_VALUE));
  std::vector<double> time, status;
  std::vector<uint8_t> sample2;
  for (int k = 0; k < 200000; ++k) {
    time.push_back((k * 7919) % 100000 / 10.0);
    status.push_back(k % 3 ? 1 : 0);
    sample2.push_back(static_cast<uint8_t>(k % 2));
  }
  core::Samples sorted_alone, sorted_refused;
  core::records(sorted_alone, time, status, sample2, TAVISK_STATUS_NUMBERS, 1);
  {
    ThreadStarts starts(1);
    core::records(sorted_refused, time, status, sample2, TAVISK_STATUS_NUMBERS, 4);
  }
  for (int32_t c = 0; c < TAVISK_COUNT_COLUMNS; ++c)
    same_bits(core::column(sorted_refused.p, c), core::column(sorted_alone.p, c), "the counts");
}

TEST(Threads, UnderAProcessLimitLeaveTheSameBits) {
  // A child whose user may run no more processes than it has: the system
  // refuses every thread (root's limit is not enforced, so the child gives
  // up root first).
  const int64_t R = 20, T = 700;
  std::vector<double> curves(static_cast<size_t>(R * T));
  for (size_t i = 0; i < curves.size(); ++i) curves[i] = static_cast<double>(i % 101) / 101;
  const std::vector<double> alone = statistics(curves, R, T, 1);
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const struct rlimit none = {1, 1};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(4);
    // The limit is in force: no thread starts.
    try {
      std::thread([] {}).join();
      _exit(6);
    } catch (const std::system_error &) {
    }
    const std::vector<double> limited = statistics(curves, R, T, 11);
    _exit(limited.size() == alone.size() &&
                  memcmp(limited.data(), alone.data(), alone.size() * sizeof(double)) == 0
              ? 0
              : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3, 4: no limit set; 5: other bits; 6: a thread started";
}

// ------------------------------------------------------------ the convention

TEST(Convention, NullHandlesAndArraysAreMisuseNotACrash) {
  core::Samples s;
  some_samples(s, 30);
  core::Fit f;
  core::fit(f, s.p, core::Settings());
  double d[8];
  int64_t n = 0;
  size_t length = 0;
  const std::vector<std::pair<const char *, std::function<int(tavisk_problem *)>>> calls = {
      {"fit_rows", [&](tavisk_problem *p) { return tavisk_fit_rows(nullptr, &n, p); }},
      {"fit_column", [&](tavisk_problem *p) { return tavisk_fit_column(nullptr, 0, d, 8, &n, p); }},
      {"fit_value", [&](tavisk_problem *p) { return tavisk_fit_value(nullptr, 0, d, p); }},
      {"fit_at", [&](tavisk_problem *p) { return tavisk_fit_at(f.p, nullptr, 2, d, &n, p); }},
      {"fit_quantile",
       [&](tavisk_problem *p) { return tavisk_fit_quantile(f.p, nullptr, 1, d, d, d, p); }},
      {"fit_rmean",
       [&](tavisk_problem *p) { return tavisk_fit_rmean(f.p, nullptr, 1, d, d, d, d, p); }},
      {"fit_summary",
       [&](tavisk_problem *p) {
         return tavisk_fit_summary(nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, &length, p);
       }},
      // With no replicates and NULL taus or probs for n > 0: these crashed.
      {"bootstrap_rmean",
       [&](tavisk_problem *p) {
         return tavisk_bootstrap_rmean(f.p, nullptr, nullptr, 0, nullptr, 3, nullptr, p);
       }},
      {"bootstrap_quantile",
       [&](tavisk_problem *p) {
         return tavisk_bootstrap_quantile(f.p, nullptr, nullptr, 0, nullptr, 3, nullptr, p);
       }},
      // A range of no fit.
      {"range_summary",
       [&](tavisk_problem *p) {
         const double pmix[1] = {0.5};
         return tavisk_range_summary(nullptr, pmix, 1, nullptr, nullptr, nullptr, 0, nullptr, 0, 2,
                                     nullptr, 0, &length, p);
       }},
      {"range_envelope",
       [&](tavisk_problem *p) {
         return tavisk_range_envelope(f.p, nullptr, 2, nullptr, 0, &n, p);
       }},
      {"bootstrap_draw",
       [&](tavisk_problem *p) { return tavisk_bootstrap_draw(f.p, 1, 0, 2, nullptr, d, d, p); }},
      {"bootstrap_summary",
       [&](tavisk_problem *p) {
         return tavisk_bootstrap_summary(nullptr, 2, 3, 0.95, 0.9, 1, d, d, d, d, p);
       }},
      {"estimate_text",
       [&](tavisk_problem *p) {
         return tavisk_estimate_text(0.5, 0.4, 0.6, 2, nullptr, 0, nullptr, p);
       }},
      // A handle of another kind: the options where a fit is wanted.
      {"a fit that is options",
       [&](tavisk_problem *p) {
         core::Options o;
         return tavisk_fit_rows(reinterpret_cast<const tavisk_fit *>(o.p), &n, p);
       }},
      {"samples that are a fit",
       [&](tavisk_problem *p) {
         return tavisk_samples_total(reinterpret_cast<const tavisk_samples *>(f.p), 0, 0, d, p);
       }},
  };
  for (const auto &call : calls) {
    tavisk_problem problem{};
    EXPECT_EQ(call.second(&problem), TAVISK_PROBLEM_MISUSE) << call.first;
    EXPECT_STRNE(problem.message, "") << call.first;
    EXPECT_EQ(call.second(nullptr), TAVISK_PROBLEM_MISUSE) << call.first << " without a problem";
  }
  EXPECT_STREQ(tavisk_problem_name(TAVISK_PROBLEM_MISUSE), "misuse");
  EXPECT_STREQ(tavisk_problem_name(99), "unknown problem");
}

TEST(Convention, ArraysAndTextsCountThemselvesAndRefuseTooLittleRoom) {
  core::Samples s;
  some_samples(s, 30);
  core::Fit f;
  core::fit(f, s.p, core::Settings());
  int64_t rows = -1;
  tavisk_problem problem{};
  ASSERT_EQ(tavisk_fit_column(f.p, TAVISK_COLUMN_SURV, nullptr, 0, &rows, &problem), TAVISK_OK);
  ASSERT_GT(rows, 1);
  std::vector<double> out(static_cast<size_t>(rows), -7.0);
  int64_t told = -1;
  EXPECT_EQ(tavisk_fit_column(f.p, TAVISK_COLUMN_SURV, out.data(), rows - 1, &told, &problem),
            TAVISK_PROBLEM_TOO_SMALL);
  EXPECT_EQ(told, rows);
  EXPECT_EQ(out[0], -7.0) << "no element is written";
  EXPECT_EQ(tavisk_fit_column(f.p, TAVISK_COLUMN_SURV, out.data(), rows, &told, &problem),
            TAVISK_OK);

  size_t length = 0;
  ASSERT_EQ(tavisk_fit_summary(f.p, nullptr, nullptr, nullptr, 0, nullptr, 0, &length, &problem),
            TAVISK_OK);
  std::string text(length + 1, 'x');
  EXPECT_EQ(
      tavisk_fit_summary(f.p, nullptr, nullptr, nullptr, 0, &text[0], length, &length, &problem),
      TAVISK_PROBLEM_TOO_SMALL)
      << "the terminating NUL needs its byte";
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(tavisk_fit_summary(f.p, nullptr, nullptr, nullptr, 0, &text[0], length + 1, &length,
                               &problem),
            TAVISK_OK);
  EXPECT_EQ(strlen(text.c_str()), length);
}

TEST(Convention, InputNeedNotBeAligned) {
  // Doubles one byte off their alignment, as numpy's and Dask's buffers may
  // be: copied before they are read (UBSan's build reports a misaligned
  // read otherwise), with the counts of the aligned input.
  std::vector<double> time = {3, 1, 2, 2, 5, 4, 1.5, 6}, status = {1, 0, 1, 1, 0, 1, 1, 1};
  const std::vector<uint8_t> sample2 = {0, 1, 0, 1, 0, 1, 0, 1};
  std::vector<char> bytes(2 * time.size() * sizeof(double) + 1);
  memcpy(&bytes[1], time.data(), time.size() * sizeof(double));
  memcpy(&bytes[1 + time.size() * sizeof(double)], status.data(), status.size() * sizeof(double));
  const double *odd_time = reinterpret_cast<const double *>(&bytes[1]);
  const double *odd_status = reinterpret_cast<const double *>(&bytes[1 + time.size() * 8]);
  core::Samples aligned, odd;
  core::records(aligned, time, status, sample2);
  tavisk_problem problem{};
  ASSERT_EQ(tavisk_samples_from_records(odd_time, odd_status, sample2.data(), nullptr, 8,
                                        TAVISK_STATUS_NUMBERS, 1, &odd.p, &problem),
            TAVISK_OK)
      << problem.message;
  for (int32_t c = 0; c < TAVISK_COUNT_COLUMNS; ++c)
    same_bits(core::column(odd.p, c), core::column(aligned.p, c), "counts of misaligned input");
  // An output must be aligned: the caller's to fix, so MISUSE.
  core::Fit f;
  core::fit(f, aligned.p, core::Settings());
  int64_t n = 0;
  EXPECT_EQ(tavisk_fit_column(f.p, TAVISK_COLUMN_SURV, reinterpret_cast<double *>(&bytes[1]), 8, &n,
                              &problem),
            TAVISK_PROBLEM_MISUSE);
}

// ------------------------------------------------------------ numbers that overflowed

TEST(Counts, OfAWholeRowAreSummedInSixtyFourBits) {
  // 2^31 - 1 events and as many censorings at one time: 2^32 - 2 subjects,
  // a sample too large for the library, which says so; the sum overflowed
  // 32 bits before.
  const double big = 2147483647;
  const double time[1] = {1}, e1[1] = {big}, c1[1] = {big}, e2[1] = {1}, c2[1] = {0};
  core::Samples s;
  tavisk_problem problem{};
  EXPECT_EQ(tavisk_samples_from_counts(time, e1, c1, e2, c2, 1, &s.p, &problem),
            TAVISK_PROBLEM_TOO_LARGE);
  EXPECT_EQ(problem.argument, TAVISK_ARGUMENT_COUNTS);
  EXPECT_NE(strstr(problem.message, "4294967294 subjects"), nullptr) << problem.message;
  // A negative count is refused with its row, not taken as a size.
  const double minus[1] = {-2};
  EXPECT_EQ(tavisk_samples_from_counts(time, minus, c2, e2, c2, 1, &s.p, &problem),
            TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_EQ(problem.record, 0);
  EXPECT_STREQ(problem.message, "counts must be whole numbers from 0 to 2147483647, got -2");
}

TEST(Bootstrap, ReplicateNumbersDoNotPassTwoToTheSixtyThree) {
  core::Samples s;
  some_samples(s, 20);
  core::Fit f;
  core::fit(f, s.p, core::Settings());
  std::vector<double> curves(static_cast<size_t>(2 * core::rows(f.p)));
  tavisk_problem problem{};
  EXPECT_EQ(tavisk_bootstrap_draw(f.p, 1, INT64_MAX, 2, curves.data(), nullptr, nullptr, &problem),
            TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_EQ(problem.argument, TAVISK_ARGUMENT_FIRST);
  // The last replicate there is, alone, is drawn.
  EXPECT_EQ(
      tavisk_bootstrap_draw(f.p, 1, INT64_MAX - 1, 1, curves.data(), nullptr, nullptr, &problem),
      TAVISK_OK)
      << problem.message;
}

// ------------------------------------------------------------ texts

TEST(Texts, WriteEveryDigitAndCheckTheirDecimals) {
  // 1e308 to 0 decimals is 309 digits; it came out as a wrong 63-digit
  // number from a buffer of 64 bytes.
  char expected[400];
  snprintf(expected, sizeof expected, "%.0f", 1e308);
  const std::string cell = core::text([](char *b, size_t n, size_t *l, tavisk_problem *p) {
    return tavisk_estimate_text(1e308, 1e308, 1e308, 0, b, n, l, p);
  });
  EXPECT_EQ(cell, std::string(expected) + " (" + expected + " to " + expected + ")");
  EXPECT_EQ(strlen(expected), 309u);

  core::Samples s;
  some_samples(s, 30);
  core::Fit f;
  core::fit(f, s.p, core::Settings());
  const double times[2] = {1, 20};
  size_t length = 0;
  tavisk_problem problem{};
  EXPECT_EQ(tavisk_fit_range_text(f.p, times, 2, 18, nullptr, 0, &length, &problem),
            TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_EQ(problem.argument, TAVISK_ARGUMENT_DECIMALS);
  EXPECT_STREQ(problem.message, "must be a whole number from 0 to 17, got 18");
  EXPECT_EQ(tavisk_fit_range_text(f.p, times, 2, 17, nullptr, 0, &length, &problem), TAVISK_OK);
}
