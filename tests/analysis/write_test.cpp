// SPDX-License-Identifier: MIT
// The CSV files that the analysis core writes: numbers as their shortest
// text by every path (std::to_chars, Ryu's digits written here for the
// libraries without it, and printf's digits, the slow reference) and
// against the reader's reading, bit for bit; the spreadsheet rule of text cells; the
// pieces of a file, which make the same bytes through any buffer; and the
// files read back: a fit's table gives its columns' bits, a counts table
// gives the samples it was written from.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "internal.hpp"
#include "tavisk_analysis.h"

namespace {

using tavisk::analysis::csv_number;
using tavisk::analysis::csv_number_by_printf;
using tavisk::analysis::csv_number_by_ryu;
using tavisk::analysis::csv_text;
using tavisk::analysis::read_number;

std::string number(double x) {
  std::string out;
  csv_number(out, x);
  return out;
}

std::string by_printf(double x) {
  std::string out;
  csv_number_by_printf(out, x);
  return out;
}

std::string by_ryu(double x) {
  std::string out;
  csv_number_by_ryu(out, x);
  return out;
}

std::string text(const std::string &s) {
  std::string out;
  csv_text(out, s.data(), s.size());
  return out;
}

bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST(CsvNumbersWritten, AreTheirShortestText) {
  struct Case {
    double x;
    const char *want;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {100, "100"},
      {138, "138"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1e-05, "1e-05"},
      {0.0001, "1e-04"},  // shorter than 0.0001
      {0.001, "0.001"},
      {1.5e-7, "1.5e-07"},
      {1e16, "1e+16"},
      {1e22, "1e+22"},
      // Of the texts of the fewest characters, the one nearest the value.
      {123456789012345680000.0, "123456789012345683968"},
      {1.2345678901234568e-300, "1.2345678901234568e-300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.30000000000000004, "0.30000000000000004"},
      {365.25, "365.25"},
      {2147483647, "2147483647"},
      {NAN, "NaN"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(number(c.x), c.want);
    EXPECT_EQ(by_ryu(c.x), c.want);
    EXPECT_EQ(by_printf(c.x), c.want);
  }
}

// Every power of two (where the interval of the reals that round to it is
// narrower below), its neighbours, the subnormals' edges, whole numbers
// near 2^53 and 2^64, and a million random bit patterns: Ryu's digits give
// the text std::to_chars gives (or printf's, where the library has none).
TEST(CsvNumbersWritten, ByRyuAreTheLibrarysOnEveryEdge) {
  const auto reference = [](double x) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    return number(x);
#else
    return by_printf(x);
#endif
  };
  std::vector<double> xs;
  for (int e = -1074; e <= 1023; ++e) {
    const double p = ldexp(1.0, e);
    xs.insert(xs.end(), {p, nextafter(p, 0), nextafter(p, INFINITY), 3 * p, 5 * p});
  }
  for (int64_t w = (int64_t{1} << 53) - 10; w < (int64_t{1} << 53) + 20; ++w)
    xs.push_back(static_cast<double>(w));
  for (double w : {18446744073709549568.0, 18446744073709551616.0, 1e21, 1e22, 1e23, 5e-324,
                   2.2250738585072009e-308, 2.2250738585072014e-308, 1.7976931348623157e308})
    xs.push_back(w);
  std::mt19937_64 rng(17);
  for (int k = 0; k < 1000000; ++k) {
    uint64_t bits = rng();
    double x;
    memcpy(&x, &bits, sizeof x);
    if (!isnan(x)) xs.push_back(x);
  }
  for (double x : xs) {
    ASSERT_EQ(by_ryu(x), reference(x)) << x;
    if (&x - xs.data() < 12000) ASSERT_EQ(by_printf(x), reference(x)) << x;  // the edges
  }
}

// Random bit patterns, and decimals of few digits as files hold them: both
// paths write the same text, and it reads back to the same bits.
TEST(CsvNumbersWritten, AgreeByBothPathsAndReadBack) {
  std::mt19937_64 rng(11);
  for (int k = 0; k < 60000; ++k) {
    double x;
    if (k % 2) {
      const uint64_t bits = rng();
      memcpy(&x, &bits, sizeof x);
    } else {
      x = static_cast<double>(rng() % 100000) / static_cast<double>(1 + rng() % 1000);
    }
    const std::string a = number(x), b = by_printf(x);
    ASSERT_EQ(a, b) << x;
    ASSERT_EQ(by_ryu(x), a) << x;
    double back = 0;
    ASSERT_TRUE(read_number(a.data(), a.size(), &back)) << a;
    if (isnan(x)) {
      EXPECT_TRUE(isnan(back));
    } else {
      ASSERT_TRUE(same_bits(back, x)) << a;
    }
  }
}

TEST(CsvTextsWritten, NeverBecomeFormulas) {
  struct Case {
    const char *in, *want;
  };
  const Case cases[] = {
      {"a", "a"},
      {"=1+2", "'=1+2"},
      {"+x", "'+x"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"-", "'-"},
      {"-cmd|' /C calc'!A0", "'-cmd|' /C calc'!A0"},
      {"-0.5", "-0.5"},  // a number stays a number
      {"+2", "+2"},
      {"-inf", "-inf"},
      {"a,b", "\"a,b\""},
      {"=a,b", "\"'=a,b\""},
      {"q\"x", "\"q\"\"x\""},
      {"a\nb", "\"a\nb\""},
      {"x\ry", "\"x\ry\""},
      {"", ""},
      {"sex = 2: at risk", "sex = 2: at risk"},
      {"=x: at risk", "'=x: at risk"},
  };
  for (const Case &c : cases) EXPECT_EQ(text(c.in), c.want) << c.in;
}

// ------------------------------------------------------------ files

struct Owned {
  tavisk_samples *samples = nullptr;
  tavisk_fit *fit = nullptr;
  ~Owned() {
    tavisk_fit_free(fit);
    tavisk_samples_free(samples);
  }
};

void make(Owned &o, double pmix, int64_t n) {
  std::mt19937_64 rng(5);
  std::vector<double> time, status;
  std::vector<uint8_t> sample2;
  for (int64_t i = 0; i < n; ++i) {
    time.push_back(static_cast<double>(1 + rng() % 500) / 3.0);
    status.push_back(static_cast<double>(rng() % 2));
    sample2.push_back(static_cast<uint8_t>(i % 2));
  }
  ASSERT_EQ(tavisk_samples_from_records(time.data(), status.data(), sample2.data(), nullptr, n,
                                        TAVISK_STATUS_NUMBERS, 1, &o.samples, nullptr),
            0);
  tavisk_options *options = nullptr;
  ASSERT_EQ(tavisk_options_new(&options, nullptr), 0);
  tavisk_options_set(options, TAVISK_ARGUMENT_PMIX, pmix, nullptr);
  tavisk_options_set(options, TAVISK_ARGUMENT_NMIX, INFINITY, nullptr);
  ASSERT_EQ(tavisk_fit_new(o.samples, options, &o.fit, nullptr), 0);
  tavisk_options_free(options);
}

// A writer's whole file through a buffer of `size` bytes.
template <class Call>
std::string written(size_t size, Call call) {
  std::string out;
  std::vector<char> buffer(size);
  int64_t row = 0;
  size_t length = 0;
  do {
    tavisk_problem problem{};
    const int code = call(&row, buffer.data(), buffer.size(), &length, &problem);
    EXPECT_EQ(code, 0) << problem.message;
    if (code != 0) break;
    out.append(buffer.data(), length);
  } while (length > 0);
  return out;
}

std::vector<std::string> split(const std::string &s, char by) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = s.find(by, start)) != std::string::npos; start = end + 1)
    parts.push_back(s.substr(start, end - start));
  parts.push_back(s.substr(start));
  return parts;
}

TEST(CsvFiles, AreTheSameThroughAnyBufferAndReadBackToTheBits) {
  Owned o;
  make(o, 0.3, 2000);
  const double boot[1] = {0};
  std::vector<double> extra;
  int64_t rows = 0;
  ASSERT_EQ(tavisk_fit_rows(o.fit, &rows, nullptr), 0);
  for (int64_t r = 0; r < rows; ++r) extra.push_back(static_cast<double>(r) / 7);
  const char *names[1] = {"boot.std.err"};
  const double *columns[1] = {extra.data()};
  (void)boot;
  const auto table = [&](int64_t *row, char *b, size_t n, size_t *length, tavisk_problem *p) {
    return tavisk_fit_csv(o.fit, TAVISK_WRITE_PMIX, 1, names, columns, row, b, n, length, p);
  };
  const std::string whole = written(size_t{1} << 20, table);
  EXPECT_EQ(written(300, table), whole);
  // A buffer that holds no line is too small, and says what a line needs.
  std::vector<char> tiny(10);
  int64_t row = 0;
  size_t length = 0;
  tavisk_problem problem{};
  EXPECT_EQ(tavisk_fit_csv(o.fit, 0, 0, nullptr, nullptr, &row, tiny.data(), tiny.size(), &length,
                           &problem),
            TAVISK_PROBLEM_TOO_SMALL);
  EXPECT_GT(length, tiny.size());
  EXPECT_EQ(row, 0);

  // Read back: the header, then each row's cells are the table's bits.
  const std::vector<std::string> lines = split(whole, '\n');
  ASSERT_EQ(lines.size(), static_cast<size_t>(rows) + 2);  // the header, the rows, "" after
  EXPECT_EQ(lines[0],
            "pmix,time,n.risk1,n.event1,n.censor1,n.risk2,n.event2,n.censor2,surv,std.err,lower,"
            "upper,cumhaz,std.cumhaz,boot.std.err");
  std::vector<std::vector<double>> want(TAVISK_COLUMN_UPPER_UNCAPPED);
  for (int32_t c = 0; c < TAVISK_COLUMN_UPPER_UNCAPPED; ++c) {
    want[c].resize(static_cast<size_t>(rows));
    int64_t m = rows;
    ASSERT_EQ(tavisk_fit_column(o.fit, c, want[c].data(), rows, &m, nullptr), 0);
  }
  for (int64_t r = 0; r < rows; ++r) {
    const std::vector<std::string> cells = split(lines[static_cast<size_t>(r) + 1], ',');
    ASSERT_EQ(cells.size(), 15u);
    double x = 0;
    ASSERT_TRUE(read_number(cells[0].data(), cells[0].size(), &x));
    EXPECT_EQ(x, 0.3);
    for (int32_t c = 0; c < TAVISK_COLUMN_UPPER_UNCAPPED; ++c) {
      const std::string &cell = cells[static_cast<size_t>(c) + 1];
      ASSERT_TRUE(read_number(cell.data(), cell.size(), &x)) << cell;
      const double w = want[c][static_cast<size_t>(r)];
      EXPECT_TRUE(isnan(w) ? isnan(x) : same_bits(x, w)) << "row " << r << ", column " << c;
    }
  }
  // Without its header, for the fits after the first of a stacked table.
  const std::string headless =
      written(4096, [&](int64_t *r, char *b, size_t n, size_t *l, tavisk_problem *p) {
        return tavisk_fit_csv(o.fit, TAVISK_WRITE_PMIX | TAVISK_WRITE_NO_HEADER, 1, names, columns,
                              r, b, n, l, p);
      });
  EXPECT_EQ(headless, whole.substr(lines[0].size() + 1));
}

TEST(CsvFiles, CountsReadBackWithTheirWeightsGiveTheSamples) {
  Owned o;
  make(o, 0.5, 5000);
  const tavisk_bytes labels[2] = {{"a,x", 3}, {"=b", 2}};  // sample 2's label sorts first
  const std::string counts =
      written(256, [&](int64_t *r, char *b, size_t n, size_t *l, tavisk_problem *p) {
        return tavisk_counts_csv(o.samples, labels, r, b, n, l, p);
      });
  EXPECT_EQ(counts.substr(0, 19), "time,event,group,n\n");
  const std::vector<std::string> lines = split(counts, '\n');
  EXPECT_NE(lines[1].find(",'=b,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[lines.size() - 2].find(",\"a,x\","), std::string::npos)
      << lines[lines.size() - 2];

  tavisk_csv *reader = nullptr;
  tavisk_problem problem{};
  ASSERT_EQ(tavisk_csv_new("time", "event", "group", "counts.csv", &reader, &problem), 0);
  ASSERT_EQ(tavisk_csv_set_weights(reader, "n", &problem), 0);
  ASSERT_EQ(tavisk_csv_feed(reader, counts.data(), counts.size(), &problem), 0) << problem.message;
  ASSERT_EQ(tavisk_csv_finish(reader, &problem), 0) << problem.message;
  const char *names[3] = {"time", "event", "group"};
  tavisk_samples *back = nullptr;
  // The labels as written, '=b for =b, named so that sample 1 is "a,x"
  // again.
  ASSERT_EQ(tavisk_csv_samples(reader, "counts.csv", names, "a,x", nullptr, 0, 1, &back, nullptr,
                               nullptr, &problem),
            0)
      << problem.message;
  for (int32_t c = 0; c < TAVISK_COUNT_COLUMNS; ++c) {
    std::vector<double> column[2];
    const tavisk_samples *both[2] = {o.samples, back};
    for (int k = 0; k < 2; ++k) {
      int64_t m = 0;
      ASSERT_EQ(tavisk_samples_column(both[k], c, nullptr, 0, &m, nullptr), 0);
      column[k].resize(static_cast<size_t>(m));
      ASSERT_EQ(tavisk_samples_column(both[k], c, column[k].data(), m, &m, nullptr), 0);
    }
    ASSERT_EQ(column[0].size(), column[1].size());
    EXPECT_EQ(memcmp(column[0].data(), column[1].data(), column[0].size() * sizeof(double)), 0)
        << "count column " << c;
  }
  tavisk_samples_free(back);
  tavisk_csv_free(reader);
}

// The counts writer resumes where the thread's last call stopped: calls on
// other counts, in the other order of the groups, or back at an earlier
// row between them must still give each table's own lines.
TEST(CsvFiles, CountsAreTheSameWhateverCallsComeBetween) {
  Owned a, b;
  make(a, 0.5, 3000);
  make(b, 0.5, 700);
  const tavisk_bytes ab[2] = {{"a", 1}, {"b", 1}}, ba[2] = {{"b", 1}, {"a", 1}};
  struct Table {
    const tavisk_samples *samples;
    const tavisk_bytes *labels;
    std::string whole, got;
    int64_t row = 0;
    bool done = false;
  } tables[3] = {{a.samples, ab}, {a.samples, ba}, {b.samples, ab}};
  for (Table &t : tables)
    t.whole = written(size_t{1} << 20,
                      [&](int64_t *r, char *buf, size_t n, size_t *l, tavisk_problem *p) {
                        return tavisk_counts_csv(t.samples, t.labels, r, buf, n, l, p);
                      });
  ASSERT_NE(tables[0].whole, tables[1].whole);
  std::vector<char> buffer(100);
  for (int turn = 0; !(tables[0].done && tables[1].done && tables[2].done); ++turn) {
    Table &t = tables[turn % 3];
    if (t.done) continue;
    size_t length = 0;
    tavisk_problem problem{};
    ASSERT_EQ(tavisk_counts_csv(t.samples, t.labels, &t.row, buffer.data(), buffer.size(), &length,
                                &problem),
              0)
        << problem.message;
    t.got.append(buffer.data(), length);
    t.done = length == 0;
  }
  for (const Table &t : tables) EXPECT_EQ(t.got, t.whole);
  // Back at row 3 after the end: lines 3 onwards.
  const std::vector<std::string> lines = split(tables[0].whole, '\n');
  int64_t row = 3;
  size_t length = 0;
  ASSERT_EQ(tavisk_counts_csv(a.samples, ab, &row, buffer.data(), buffer.size(), &length, nullptr),
            0);
  EXPECT_EQ(std::string(buffer.data(), length).substr(0, lines[3].size() + 1), lines[3] + "\n");
}

TEST(CsvFiles, PaperTablesNameTheirGroupsSafely) {
  Owned a, b;
  make(a, 0.2, 400);
  make(b, 0.7, 400);
  const tavisk_bytes names[3] = {{"@arm", 4}, {"x", 1}, {"-y", 2}};
  const double times[4] = {100, 10, 50, 100};
  const double pmix[2] = {0.2, 0.7};
  const auto paper = [&](int64_t *r, char *buf, size_t n, size_t *l, tavisk_problem *p) {
    return tavisk_paper_csv(a.fit, pmix, 2, names, times, 4, 2, 1, r, buf, n, l, p);
  };
  const std::string whole = written(size_t{1} << 16, paper);
  EXPECT_EQ(written(200, paper), whole);
  const std::vector<std::string> lines = split(whole, '\n');
  ASSERT_EQ(lines.size(), 5u);  // the header, 3 distinct times, "" after
  EXPECT_EQ(lines[0],
            "time,'@arm = x: at risk,'@arm = x: events,'@arm = x: censored,'@arm = -y: at risk,"
            "'@arm = -y: events,'@arm = -y: censored,S(t) (95% CI) at pmix = 0.2,S(t) (95% CI) at "
            "pmix = 0.7");
  EXPECT_EQ(split(lines[1], ',')[0], "10");
  EXPECT_EQ(split(lines[3], ',')[0], "100");
  // Each value's column is the fit at that pmix: b's own.
  const std::string own =
      written(size_t{1} << 16, [&](int64_t *r, char *buf, size_t n, size_t *l, tavisk_problem *p) {
        return tavisk_paper_csv(b.fit, nullptr, 0, names, times, 4, 2, 1, r, buf, n, l, p);
      });
  const std::vector<std::string> own_lines = split(own, '\n');
  for (size_t k = 1; k < 4; ++k) {
    const std::vector<std::string> both = split(lines[k], ','), one = split(own_lines[k], ',');
    EXPECT_EQ(both.back(), one.back());
  }
}

}  // namespace
