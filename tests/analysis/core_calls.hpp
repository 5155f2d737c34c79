// SPDX-License-Identifier: MIT
// core_calls.hpp -- the analysis core's calls as the tests make them: each
// object freed when it goes, each array asked for its size and then
// filled, each failure an assertion with the core's message.
#ifndef TAVISK_TESTS_CORE_CALLS_HPP
#define TAVISK_TESTS_CORE_CALLS_HPP

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "tavisk_analysis.h"

namespace core {

// Owns one samples handle. Copying is deleted because two owners would free the same pointer
// twice. The handle starts null, and the destructor hands even a null one to the free call, which
// is what happens after a refused creation.
struct Samples {
  tavisk_samples *p = nullptr;
  Samples() = default;
  Samples(const Samples &) = delete;
  Samples &operator=(const Samples &) = delete;
  ~Samples() { tavisk_samples_free(p); }
};

// Owns a fit in the same way; a helper fills it through &f.p, so give each fit a fresh object, as
// overwriting p would lose the handle it held.
struct Fit {
  tavisk_fit *p = nullptr;
  Fit() = default;
  Fit(const Fit &) = delete;
  Fit &operator=(const Fit &) = delete;
  ~Fit() { tavisk_fit_free(p); }
};

struct Options {
  tavisk_options *p = nullptr;
  // A constructor cannot use ASSERT_EQ, which returns from the function it stands in, so a failure
  // here is recorded and the test goes on.
  Options() { EXPECT_EQ(tavisk_options_new(&p, nullptr), TAVISK_OK); }
  Options(const Options &) = delete;
  Options &operator=(const Options &) = delete;
  ~Options() { tavisk_options_free(p); }
  // Returns the object so that calls can be chained. Whole-number settings travel as doubles too,
  // which hold every int32_t exactly.
  Options &set(int32_t setting, double value) {
    tavisk_problem problem{};
    EXPECT_EQ(tavisk_options_set(p, setting, value, &problem), TAVISK_OK) << problem.message;
    return *this;
  }
};

// The settings of a fit, the others at their defaults.
struct Settings {
  double pmix = 0.5, nmix = 20;
  int32_t method = TAVISK_METHOD_HAZARD, stype = 1, rows = TAVISK_ROWS_TIME;
  int32_t conf_type = TAVISK_CONF_LOG;
  // make_fit passes this on even when it is NaN, unlike the band's limits, which it tests first.
  double conf_int = NAN;
  int32_t threads = 1;
  // A simultaneous band where band_from is given.
  double band_from = NAN, band_to = NAN, band_draws = 1000;
  // Used only with a band. It has its own call because a double cannot hold every uint64_t above
  // 2^53.
  uint64_t seed = 0;
};

// status and sample2 must be at least as long as time, since only the length of time is passed on.
// A failed assertion leaves this helper but not the calling test.
inline void records(Samples &s, const std::vector<double> &time, const std::vector<double> &status,
                    const std::vector<uint8_t> &sample2, int32_t coding = TAVISK_STATUS_NUMBERS,
                    int32_t threads = 1) {
  tavisk_problem problem{};
  ASSERT_EQ(tavisk_samples_from_records(time.data(), status.data(), sample2.data(), nullptr,
                                        static_cast<int64_t>(time.size()), coding, threads, &s.p,
                                        &problem),
            TAVISK_OK)
      << problem.message;
}

// Returns the core's code instead of asserting it, so a caller can also expect a refusal. The
// options are freed on return, and the fit is used without them.
inline int make_fit(const tavisk_samples *samples, const Settings &s, tavisk_fit **out,
                    tavisk_problem *problem) {
  Options o;
  o.set(TAVISK_ARGUMENT_PMIX, s.pmix)
      .set(TAVISK_ARGUMENT_NMIX, s.nmix)
      .set(TAVISK_ARGUMENT_METHOD, s.method)
      .set(TAVISK_ARGUMENT_STYPE, s.stype)
      .set(TAVISK_ARGUMENT_ROWS, s.rows)
      .set(TAVISK_ARGUMENT_CONF_TYPE, s.conf_type)
      .set(TAVISK_ARGUMENT_CONF_INT, s.conf_int)
      .set(TAVISK_ARGUMENT_THREADS, s.threads);
  // One limit alone is enough to ask for a band; the other then reaches the core as NaN.
  if (!isnan(s.band_from) || !isnan(s.band_to)) {
    o.set(TAVISK_ARGUMENT_BAND, TAVISK_BAND_SIMULTANEOUS)
        .set(TAVISK_ARGUMENT_BAND_FROM, s.band_from)
        .set(TAVISK_ARGUMENT_BAND_TO, s.band_to)
        .set(TAVISK_ARGUMENT_BAND_DRAWS, s.band_draws);
    EXPECT_EQ(tavisk_options_set_seed(o.p, s.seed, nullptr), TAVISK_OK);
  }
  return tavisk_fit_new(samples, o.p, out, problem);
}

inline void fit(Fit &f, const tavisk_samples *samples, const Settings &s) {
  tavisk_problem problem{};
  ASSERT_EQ(make_fit(samples, s, &f.p, &problem), TAVISK_OK) << problem.message;
}

inline std::vector<double> column(const tavisk_samples *s, int32_t c) {
  // If the core left the count unwritten, -1 would become a huge size and the vector would throw,
  // rather than pass for an empty column.
  int64_t n = -1;
  EXPECT_EQ(tavisk_samples_column(s, c, nullptr, 0, &n, nullptr), TAVISK_OK);
  std::vector<double> out(static_cast<size_t>(n));
  EXPECT_EQ(tavisk_samples_column(s, c, out.data(), n, &n, nullptr), TAVISK_OK);
  return out;
}

inline std::vector<double> column(const tavisk_fit *f, int32_t c) {
  int64_t n = -1;
  EXPECT_EQ(tavisk_fit_column(f, c, nullptr, 0, &n, nullptr), TAVISK_OK);
  std::vector<double> out(static_cast<size_t>(n));
  EXPECT_EQ(tavisk_fit_column(f, c, out.data(), n, &n, nullptr), TAVISK_OK);
  return out;
}

inline int64_t rows(const tavisk_fit *f) {
  int64_t n = -1;
  EXPECT_EQ(tavisk_fit_rows(f, &n, nullptr), TAVISK_OK);
  return n;
}

inline double value(const tavisk_fit *f, int32_t which) {
  // NaN equals nothing, so a value left unwritten cannot satisfy a caller's EXPECT_EQ.
  double v = NAN;
  EXPECT_EQ(tavisk_fit_value(f, which, &v, nullptr), TAVISK_OK);
  return v;
}

inline double total(const tavisk_samples *s, int32_t sample, int32_t what) {
  double v = NAN;
  EXPECT_EQ(tavisk_samples_total(s, sample, what, &v, nullptr), TAVISK_OK);
  return v;
}

inline std::vector<int32_t> note_kinds(const tavisk_fit *f) {
  int32_t n = 0;
  EXPECT_EQ(tavisk_fit_notes(f, &n, nullptr), TAVISK_OK);
  std::vector<int32_t> kinds;
  for (int32_t i = 0; i < n; ++i) {
    int32_t kind = -1;
    EXPECT_EQ(tavisk_fit_note(f, i, &kind, nullptr, nullptr), TAVISK_OK);
    kinds.push_back(kind);
  }
  return kinds;
}

// The curve at the times: TAVISK_COLUMNS columns of the distinct times.
// The texts of the fit's notes of one kind (TAVISK_NOTE_*), in order.
inline std::vector<std::string> notes_of_kind(const tavisk_fit *f, int32_t kind) {
  int32_t n = 0;
  tavisk_fit_notes(f, &n, nullptr);
  std::vector<std::string> out;
  for (int32_t i = 0; i < n; ++i) {
    int32_t k = -1;
    const char *text = nullptr;
    tavisk_fit_note(f, i, &k, &text, nullptr);
    // The text is copied into a std::string, so the result does not depend on the fit living on.
    if (k == kind) out.push_back(text);
  }
  return out;
}

inline std::vector<std::vector<double>> at(const tavisk_fit *f, const std::vector<double> &times) {
  const int64_t n = static_cast<int64_t>(times.size());
  // At least one column's worth of room is kept, so data() is not null even when no times are
  // asked for.
  std::vector<double> out(static_cast<size_t>(TAVISK_COLUMNS * std::max<int64_t>(n, 1)));
  int64_t count = -1;
  tavisk_problem problem{};
  EXPECT_EQ(tavisk_fit_at(f, times.data(), n, out.data(), &count, &problem), TAVISK_OK)
      << problem.message;
  std::vector<std::vector<double>> columns(TAVISK_COLUMNS);
  // Columns start n apart, though only the first count entries of each are taken. With n = 3 and
  // count = 2, column 1 is elements 3 and 4.
  for (int c = 0; c < TAVISK_COLUMNS; ++c)
    columns[static_cast<size_t>(c)].assign(out.begin() + c * n, out.begin() + c * n + count);
  return columns;
}

// A text of the core: asked for its length, then written.
template <class Call>
std::string text(Call call) {
  size_t length = 0;
  tavisk_problem problem{};
  EXPECT_EQ(call(nullptr, 0, &length, &problem), TAVISK_OK) << problem.message;
  // One character more than the length leaves room for the terminating null, which the resize
  // below drops again.
  std::string out(length + 1, '\0');
  EXPECT_EQ(call(&out[0], out.size(), &length, &problem), TAVISK_OK) << problem.message;
  out.resize(length);
  return out;
}

inline std::string summary(const tavisk_fit *f, const tavisk_bytes *names = nullptr,
                           const char *source = nullptr, int64_t dropped = 0) {
  // The lambda fixes the summary's own arguments, leaving the four that text() supplies on both of
  // its calls.
  return text([&](char *buffer, size_t size, size_t *length, tavisk_problem *problem) {
    return tavisk_fit_summary(f, names, nullptr, source, dropped, buffer, size, length, problem);
  });
}

}  // namespace core

#endif
