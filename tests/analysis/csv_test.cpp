// SPDX-License-Identifier: MIT
// The CSV reader of the analysis core: the records and lines that small
// inputs give, fed in one piece and in pieces of every size from 1 to 7
// bytes; every problem with its exact message; the line and field limits;
// a spent reader; the memory that ignored columns leave; and numbers read
// to the nearest double by both paths, from_chars's and strtod's.

#include <gtest/gtest.h>
#include <float.h>
#include <malloc.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <random>
#include <string>
#include <vector>

#include "internal.hpp"
#include "tavisk_analysis.h"

// The heap in use, and its peak, as this program's own operator new and
// delete count it: the measure of what a reader holds, whatever holds it.
// (The reason these tests are a program of their own.)
namespace {
size_t heap_in_use = 0, heap_peak = 0;  // the tests run on one thread
}

void *operator new(size_t n) {
  void *p = malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  heap_in_use += malloc_usable_size(p);
  heap_peak = std::max(heap_peak, heap_in_use);
  return p;
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept {
  try {
    return operator new(n);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept {
  return operator new(n, std::nothrow);
}
void operator delete(void *p) noexcept {
  if (!p) return;
  heap_in_use -= malloc_usable_size(p);
  free(p);
}
void operator delete[](void *p) noexcept { operator delete(p); }
void operator delete(void *p, size_t) noexcept { operator delete(p); }
void operator delete[](void *p, size_t) noexcept { operator delete(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { operator delete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { operator delete(p); }

namespace {

using namespace std::string_literals;
using tavisk::analysis::read_number;
using tavisk::analysis::read_number_by_strtod;

const double NA = NAN;
const size_t kMiB = size_t{1} << 20;

struct Reader {
  tavisk_csv *p = nullptr;
  explicit Reader(const char *time = "time", const char *event = "event",
                  const char *group = "group") {
    tavisk_problem problem;
    EXPECT_EQ(tavisk_csv_new(time, event, group, "data.csv", &p, &problem), 0);
  }
  ~Reader() { tavisk_csv_free(p); }
  // Feeds text in pieces of `piece` bytes (0: in one piece) and finishes;
  // 0 or the first problem's code.
  int read(const std::string &text, size_t piece, tavisk_problem *problem) {
    const size_t step = piece ? piece : std::max<size_t>(text.size(), 1);
    for (size_t at = 0; at < text.size() || at == 0; at += step) {
      const size_t n = std::min(step, text.size() - at);
      if (int code = tavisk_csv_feed(p, text.data() + at, n, problem)) return code;
      if (text.empty()) break;
    }
    return tavisk_csv_finish(p, problem);
  }
};

struct Records {
  std::vector<double> time, event, group;
  std::vector<std::string> labels;
  int32_t coding;
  std::vector<int64_t> lines;
};

// The reader's getters as values: -1 (or "") where the call refuses.
int64_t records(const tavisk_csv *reader) {
  int64_t n = -1;
  return tavisk_csv_records(reader, &n, nullptr) == TAVISK_OK ? n : -1;
}
int64_t line_of(const tavisk_csv *reader, int64_t record) {
  int64_t line = -1;
  return tavisk_csv_line_of(reader, record, &line, nullptr) == TAVISK_OK ? line : -1;
}
int64_t label_count(const tavisk_csv *reader) {
  int64_t n = -1;
  return tavisk_csv_labels(reader, &n, nullptr) == TAVISK_OK ? n : -1;
}
std::string label(const tavisk_csv *reader, int64_t i) {
  const char *text = nullptr;
  size_t length = 0;
  return tavisk_csv_label(reader, i, &text, &length, nullptr) == TAVISK_OK
             ? std::string(text, length)
             : std::string();
}
int32_t coding(const tavisk_csv *reader) {
  int32_t c = -1;
  EXPECT_EQ(tavisk_csv_event_coding(reader, &c, nullptr), TAVISK_OK);
  return c;
}
double total(const tavisk_samples *s, int32_t sample, int32_t what) {
  double v = NAN;
  EXPECT_EQ(tavisk_samples_total(s, sample, what, &v, nullptr), TAVISK_OK);
  return v;
}

std::vector<double> column(const tavisk_csv *reader, int32_t which) {
  int64_t n = -1;
  EXPECT_EQ(tavisk_csv_column(reader, which, nullptr, 0, &n, nullptr), TAVISK_OK);
  std::vector<double> out(static_cast<size_t>(n));
  EXPECT_EQ(tavisk_csv_column(reader, which, out.data(), n, &n, nullptr), TAVISK_OK);
  return out;
}

Records records_of(const tavisk_csv *reader) {
  Records r;
  r.time = column(reader, TAVISK_CSV_TIME);
  r.event = column(reader, TAVISK_CSV_EVENT);
  r.group = column(reader, TAVISK_CSV_GROUP);
  for (int64_t i = 0; i < label_count(reader); ++i) r.labels.push_back(label(reader, i));
  r.coding = coding(reader);
  for (int64_t i = 0; i < records(reader); ++i) r.lines.push_back(line_of(reader, i));
  return r;
}

// The same doubles, bit for bit but for NaN's payload.
void expect_same(const std::vector<double> &got, const std::vector<double> &want,
                 const std::string &what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    if (isnan(want[i])) {
      EXPECT_TRUE(isnan(got[i])) << what << " [" << i << "] is " << got[i];
    } else {
      EXPECT_EQ(got[i], want[i]) << what << " [" << i << "]";
      EXPECT_EQ(signbit(got[i]), signbit(want[i])) << what << " [" << i << "]";
    }
  }
}

// ------------------------------------------------------------ records

struct ValuesCase {
  const char *name;
  std::string text;
  Records want;
  const char *names[3];
};

const char *const kDefault[3] = {"time", "event", "group"};

std::vector<ValuesCase> values_cases() {
  const int32_t N = TAVISK_STATUS_NUMBERS, L = TAVISK_STATUS_LOGICAL;
  return {
      {"ignored columns, quotes, columns in any order",
       "id,group,note,time,event\n"
       "1,a,\"x, \"\"y\"\"\n z\",1.5,1\n"
       "2, b ,plain,2,0\n"
       "3,\"a\",\"\",3,1\n",
       {{1.5, 2, 3}, {1, 0, 1}, {0, 1, 0}, {"a", "b"}, N, {2, 4, 5}},
       {"time", "event", "group"}},
      {"columns mapped by name",
       "id,arm,weeks,note,status\n1,placebo,6,\"x, y\",2\n2,6-MP,10,,1\n",
       {{6, 10}, {2, 1}, {1, 0}, {"6-MP", "placebo"}, N, {2, 3}},
       {"weeks", "status", "arm"}},
      {"missing values and short records",
       "time,event,group\n"
       ",,\n"
       "NA,NA, NA \n"
       " NaN , nan ,  \n"
       "nan,1\n"
       "7\n"
       "NAN,,x\n",
       {{NA, NA, NA, NA, 7, NA},
        {NA, NA, NA, 1, NA, NA},
        {NA, NA, NA, NA, NA, 0},
        {"x"},
        N,
        {2, 3, 4, 5, 6, 7}}},
      {"numbers and infinities",
       "time,event,group\n"
       "1e3,0,a\n-0.5,1,a\n.5,2,a\n5.,3,a\n+2,0.5,a\ninf,1,a\n-Inf,1,a\nINFINITY,1,a\n"
       "1E-2,1,a\n 3 ,1,a\n\t4\t,1,a\n-1,inf,a\n-0,1,a\n",
       {{1000, -0.5, 0.5, 5, 2, INFINITY, -INFINITY, INFINITY, 0.01, 3, 4, -1, -0.0},
        {0, 1, 2, 3, 0.5, 1, 1, 1, 1, 1, 1, INFINITY, 1},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"a"},
        N,
        {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}},
      {"booleans",
       "time,event,group\n1,TRUE,a\n2,True,a\n3,true,a\n4,FALSE,b\n5,False,b\n6,false,b\n"
       "7,NA,b\n8,,b\n9, TRUE ,b\n",
       {{1, 2, 3, 4, 5, 6, 7, 8, 9},
        {1, 1, 1, 0, 0, 0, NA, NA, 1},
        {0, 0, 0, 1, 1, 1, 1, 1, 1},
        {"a", "b"},
        L,
        {2, 3, 4, 5, 6, 7, 8, 9, 10}}},
      {"line ends, blank lines, a quoted CRLF, no last line end",
       "time,event,group\r\n1,1,a\r\n\r\n2,0,b\r3,1,a\n\n  \n\t\n4,0,\"b\r\nb\"\r\n5,1,a",
       {{1, 2, 3, 4, 5},
        {1, 0, 1, 0, 1},
        {0, 1, 0, 2, 0},
        {"a", "b", "b\r\nb"},
        N,
        {2, 4, 5, 9, 11}}},
      {"a byte-order mark and blank lines before the header",
       "\xEF\xBB\xBF\n\ntime,event,group\n1,1,a\n",
       {{1}, {1}, {0}, {"a"}, N, {4}}},
      {"labels in byte order, which is code-point order",
       "time,event,group\n1,1,b\n2,1,a\n3,1,B\n4,1,\xC3\xA9\n5,1,10\n6,1,9\n7,1,\xF0\x9D\x84\x9E\n"
       "8,1,\xE2\x82\xAC\n9,1,a b\n10,1,a\tb\n11,1,x\x01y\n",
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {6, 3, 2, 8, 0, 1, 10, 9, 5, 4, 7},
        {"10", "9", "B", "a", "a\tb", "a b", "b", "x\x01y", "\xC3\xA9", "\xE2\x82\xAC",
         "\xF0\x9D\x84\x9E"},
        N,
        {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}},
      {"quotes inside and after fields",
       "\"time\",event,\"group\"\n1,1,\"ab\"cd\n2,1,a\"b\n3,1,\"x\"\"y\"\n4,1, \"q\" \n",
       {{1, 2, 3, 4},
        {1, 1, 1, 1},
        {2, 1, 3, 0},
        {"\"q\"", "a\"b", "abcd", "x\"y"},
        N,
        {2, 3, 4, 5}}},
      {"a header alone", "time,event,group\n", {{}, {}, {}, {}, N, {}}},
      {"a header without its line end", "time,event,group", {{}, {}, {}, {}, N, {}}},
  };
}

TEST(CsvRecords, AreTheSameInOnePieceAndInPiecesOfEverySize) {
  for (const ValuesCase &c : values_cases()) {
    for (size_t piece = 0; piece <= 7; ++piece) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const char *const *names = c.names[0] ? c.names : kDefault;
      Reader reader(names[0], names[1], names[2]);
      tavisk_problem problem{};
      ASSERT_EQ(reader.read(c.text, piece, &problem), 0) << problem.message;
      const Records got = records_of(reader.p);
      expect_same(got.time, c.want.time, "time");
      expect_same(got.event, c.want.event, "event");
      expect_same(got.group, c.want.group, "group");
      EXPECT_EQ(got.labels, c.want.labels);
      EXPECT_EQ(got.coding, c.want.coding);
      EXPECT_EQ(got.lines, c.want.lines);
      double bytes = -1;
      EXPECT_EQ(tavisk_csv_bytes_read(reader.p, &bytes, nullptr), TAVISK_OK);
      EXPECT_EQ(bytes, static_cast<double>(c.text.size()));
    }
  }
}

// ------------------------------------------------------------ problems

struct ProblemCase {
  const char *name;
  std::string text;
  int32_t argument;
  int64_t record;
  const char *message;
};

const std::string GOOD = "time,event,group\n1,1,a\n2,0,b\n";

std::vector<ProblemCase> problem_cases() {
  const int32_t NONE = TAVISK_ARGUMENT_NONE, TIME = TAVISK_ARGUMENT_TIME,
                STATUS = TAVISK_ARGUMENT_STATUS, GROUP = TAVISK_ARGUMENT_GROUP;
  std::string wide;
  for (int i = 1; i <= 23; ++i) wide += "c" + std::to_string(i) + ",";
  return {
      {"no event column", "time,group\n1,a\n", STATUS, -1,
       "data.csv:1: no column 'event' for the event; the header names time, group"},
      {"no group column among many", wide + "time,event\n", GROUP, -1,
       "data.csv:1: no column 'group' for the group; the header names c1, c2, c3, c4, c5, c6, "
       "c7, c8, c9, c10, c11, c12, c13, c14, c15, c16, c17, c18, c19, c20 and 5 more"},
      {"no time column after blank lines", "\n\n\"ti\nme\",event,group\n", TIME, -1,
       "data.csv:3: no column 'time' for the time; the header names ti\\nme, event, group"},
      {"a column twice", "time,event,group, time\n1,1,a,1\n", TIME, -1,
       "data.csv:1: column 'time' appears twice in the header"},
      {"more fields", GOOD + "3,1,a,4\n", NONE, 2,
       "data.csv:4: 4 fields, more than the header's 3"},
      {"more fields after a quoted line end", "time,event,group\n1,1,\"a\nb\",,\n", NONE, 0,
       "data.csv:2: 5 fields, more than the header's 3"},
      {"a time that is not a number", GOOD + "1.5x,1,a\n", TIME, 2,
       "data.csv:4: time must hold numbers, got '1.5x'"},
      {"a time with a control character", GOOD + "\n1\x0b,1,a\n", TIME, 2,
       "data.csv:5: time must hold numbers, got '1\\x0b'"},
      {"a time in hexadecimal", GOOD + "0x10,1,a\n", TIME, 2,
       "data.csv:4: time must hold numbers, got '0x10'"},
      {"a time with a comma", GOOD + "\"1,5\",1,a\n", TIME, 2,
       "data.csv:4: time must hold numbers, got '1,5'"},
      {"a long time", GOOD + std::string(70, '7') + "x,1,a\n", TIME, 2,
       "data.csv:4: time must hold numbers, got '777777777777777777777777777777777777777777777777"
       "777777777777...'"},
      {"an event that is text", GOOD + "3,yes,a\n", STATUS, 2,
       "data.csv:4: event must hold 0/1, 1/2 (1 = censored, 2 = event) or booleans, got 'yes'"},
      {"a boolean after numbers", GOOD + "3,TRUE,a\n", STATUS, 2,
       "data.csv:4: event holds both numbers and booleans: 'TRUE' here, a number on line 2"},
      {"a number after booleans", "time,event,group\nNA,,a\n1,false,a\n2,0,b\n", STATUS, 2,
       "data.csv:4: event holds both numbers and booleans: '0' here, a boolean on line 3"},
      {"an unterminated quote", GOOD + "3,1,\"a\n4,1,b\n", NONE, 2,
       "data.csv:4: unterminated quote: a quoted field opened here runs to the end of the input"},
      {"an unterminated quote in a record of two lines",
       "time,event,group,note\n1,1,\"a\nb\",\"x\n", NONE, 0,
       "data.csv:3: unterminated quote: a quoted field opened here runs to the end of the input"},
      {"an unterminated quote in the header", "time,\"event,group\n", NONE, -1,
       "data.csv:1: unterminated quote: a quoted field opened here runs to the end of the input"},
      {"a byte that is never UTF-8", "time,event,group\n1,1,\xff\n", NONE, -1,
       "data.csv:2: not UTF-8 text"},
      {"an overlong form", GOOD + "1,1,\xC0\x80\n", NONE, -1, "data.csv:4: not UTF-8 text"},
      {"an overlong form of three bytes", GOOD + "1,1,\xE0\x80\xAF\n", NONE, -1,
       "data.csv:4: not UTF-8 text"},
      {"a surrogate", GOOD + "1,1,\xED\xA0\x80\n", NONE, -1, "data.csv:4: not UTF-8 text"},
      {"past U+10FFFF", GOOD + "1,1,\xF4\x90\x80\x80\n", NONE, -1, "data.csv:4: not UTF-8 text"},
      {"a continuation byte alone", GOOD + "1,1,a\x80\n", NONE, -1, "data.csv:4: not UTF-8 text"},
      {"a character cut by a comma", GOOD + "1,1,\xE2\x82,\n", NONE, -1,
       "data.csv:4: not UTF-8 text"},
      {"a character cut by the end", GOOD + "1,1,\xC3", NONE, -1, "data.csv:4: not UTF-8 text"},
      {"not UTF-8 in the header", "ti\xE9me,event,group\n", NONE, -1, "data.csv:1: not UTF-8 text"},
      {"not UTF-8 in an ignored column", "time,event,group,note\n1,1,a,\"x\n\xFE\"\n", NONE, -1,
       "data.csv:3: not UTF-8 text"},
      {"a byte-order mark cut short", "\xEF\xBBtime,event,group\n", NONE, -1,
       "data.csv:1: not UTF-8 text"},
      {"NUL in a time",
       "time,event,group\n4\0"s
       "9,1,a\n",
       NONE, -1, "data.csv:2: line 2 holds a NUL byte, which is not text; is this a CSV file?"},
      {"NUL in a label", GOOD + "1,1,control\0xyz\n"s, NONE, -1,
       "data.csv:4: line 4 holds a NUL byte, which is not text; is this a CSV file?"},
      {"NUL in an ignored column", "time,event,group,note\n1,1,a,\"x\n\ny\0\"\n"s, NONE, -1,
       "data.csv:4: line 4 holds a NUL byte, which is not text; is this a CSV file?"},
      {"NUL in the header", "time,event,group\0\n"s, NONE, -1,
       "data.csv:1: line 1 holds a NUL byte, which is not text; is this a CSV file?"},
      {"NUL alone", "\0"s, NONE, -1,
       "data.csv:1: line 1 holds a NUL byte, which is not text; is this a CSV file?"},
      {"an empty input", "", NONE, -1,
       "data.csv: the input is empty; it needs a header naming the columns time, event, group"},
      {"a byte-order mark alone", "\xEF\xBB\xBF", NONE, -1,
       "data.csv: the input is empty; it needs a header naming the columns time, event, group"},
      {"blank lines alone", "\n \r\n\t\r", NONE, -1,
       "data.csv: the input holds only blank lines; it needs a header naming the columns time, "
       "event, group"},
  };
}

// The coding a caller asks for reaches the samples: a 1/2 file whose
// statuses are all 1 is everyone censored, which the values cannot tell.
TEST(CsvCoding, AskedForReadsTheEventsInIt) {
  const std::string text = "time,event,group\n1,1,a\n2,1,a\n3,1,b\n4,2,b\n5,true,a\n";
  struct Case {
    int32_t coding;
    double events1, events2;  // -1: refused
  } cases[] = {{-1, -1, -1}, {TAVISK_STATUS_ONE_TWO, -1, -1}, {TAVISK_STATUS_ZERO_ONE, -1, -1}};
  // With the boolean on line 6 the events mix kinds, which the reader
  // refuses whatever the coding; without it each coding reads its way.
  for (const Case &c : cases) {
    Reader reader;
    tavisk_problem problem;
    EXPECT_EQ(tavisk_csv_set_event_coding(reader.p, c.coding, nullptr), 0);
    EXPECT_NE(reader.read(text, 0, &problem), 0) << "mixed numbers and booleans";
  }
  const std::string numbers = "time,event,group\n1,1,a\n2,1,a\n3,1,b\n4,1,b\n";
  const Case read[] = {{-1, 2, 2}, {TAVISK_STATUS_ZERO_ONE, 2, 2}, {TAVISK_STATUS_ONE_TWO, 0, 0}};
  for (const Case &c : read) {
    Reader reader;
    tavisk_problem problem;
    ASSERT_EQ(tavisk_csv_set_event_coding(reader.p, c.coding, nullptr), 0);
    ASSERT_EQ(reader.read(numbers, 0, &problem), 0) << problem.message;
    EXPECT_EQ(coding(reader.p), c.coding < 0 ? TAVISK_STATUS_NUMBERS : c.coding);
    const char *names[3] = {"time", "event", "group"};
    tavisk_samples *samples = nullptr;
    ASSERT_EQ(tavisk_csv_samples(reader.p, "data.csv", names, nullptr, nullptr, 0, 1, &samples,
                                 nullptr, nullptr, &problem),
              0)
        << problem.message;
    EXPECT_EQ(total(samples, 1, TAVISK_TOTAL_EVENTS), c.events1);
    EXPECT_EQ(total(samples, 2, TAVISK_TOTAL_EVENTS), c.events2);
    tavisk_samples_free(samples);
  }
  Reader reader;
  EXPECT_EQ(tavisk_csv_set_event_coding(reader.p, TAVISK_STATUS_LOGICAL, nullptr),
            TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_EQ(tavisk_csv_set_event_coding(nullptr, -1, nullptr), TAVISK_PROBLEM_MISUSE);
}

TEST(CsvProblems, AreOneLineNamingTheLineInOnePieceAndInPiecesOfEverySize) {
  for (const ProblemCase &c : problem_cases()) {
    for (size_t piece = 0; piece <= 7; ++piece) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Reader reader;
      tavisk_problem problem{};
      ASSERT_EQ(reader.read(c.text, piece, &problem), TAVISK_PROBLEM_BAD_INPUT);
      EXPECT_EQ(problem.code, TAVISK_PROBLEM_BAD_INPUT);
      EXPECT_STREQ(problem.message, c.message);
      EXPECT_EQ(problem.argument, c.argument);
      EXPECT_EQ(problem.record, c.record);
    }
  }
}

TEST(CsvProblems, LeaveTheReaderSpent) {
  Reader reader;
  tavisk_problem problem{};
  const std::string text = GOOD + "x,1,a\n";
  ASSERT_EQ(tavisk_csv_feed(reader.p, text.data(), text.size(), &problem),
            TAVISK_PROBLEM_BAD_INPUT);
  const std::string first = problem.message;
  EXPECT_EQ(first, "data.csv:4: time must hold numbers, got 'x'");
  tavisk_problem again{};
  EXPECT_EQ(tavisk_csv_feed(reader.p, "3,1,a\n", 6, &again), TAVISK_PROBLEM_BAD_INPUT);
  EXPECT_EQ(again.message, first);
  again = tavisk_problem{};
  EXPECT_EQ(tavisk_csv_finish(reader.p, &again), TAVISK_PROBLEM_BAD_INPUT);
  EXPECT_EQ(again.message, first);
  EXPECT_EQ(again.record, 2);
  EXPECT_EQ(records(reader.p), 0);
  EXPECT_EQ(line_of(reader.p, 0), -1);
  double out[2];
  int64_t n = -1;
  EXPECT_EQ(tavisk_csv_column(reader.p, TAVISK_CSV_TIME, out, 2, &n, nullptr),
            TAVISK_PROBLEM_MISUSE)
      << "a spent reader is never finished";
  EXPECT_EQ(label_count(reader.p), -1);
}

TEST(CsvProblems, OfTheCallerLeaveTheReaderAsItWas) {
  tavisk_csv *none = nullptr;
  tavisk_problem problem{};
  EXPECT_EQ(tavisk_csv_new("time", nullptr, "group", "x", &none, &problem), TAVISK_PROBLEM_MISUSE);
  EXPECT_EQ(none, nullptr);

  Reader reader;
  EXPECT_EQ(tavisk_csv_feed(reader.p, nullptr, 1, &problem), TAVISK_PROBLEM_MISUSE);
  ASSERT_EQ(reader.read(GOOD, 0, &problem), 0) << problem.message;
  EXPECT_EQ(tavisk_csv_feed(reader.p, "3,1,a\n", 6, &problem), TAVISK_PROBLEM_MISUSE);
  EXPECT_STREQ(problem.message, "the reader is finished: tavisk_csv_feed comes before finish");
  EXPECT_EQ(tavisk_csv_finish(reader.p, &problem), 0);
  EXPECT_EQ(records(reader.p), 2);
  std::vector<double> out(3);
  int64_t n = -1;
  EXPECT_EQ(tavisk_csv_column(reader.p, TAVISK_CSV_GROUP, out.data(), 1, &n, &problem),
            TAVISK_PROBLEM_TOO_SMALL);
  EXPECT_EQ(n, 2) << "the length that a short array needs";
  EXPECT_EQ(tavisk_csv_column(reader.p, 3, out.data(), 3, &n, &problem), TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_EQ(tavisk_csv_column(reader.p, TAVISK_CSV_GROUP, out.data(), 3, &n, &problem), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(out[1], 1.0);
  EXPECT_EQ(label(reader.p, 1), "b");
  const char *text = nullptr;
  EXPECT_EQ(tavisk_csv_label(reader.p, 2, &text, nullptr, &problem), TAVISK_PROBLEM_MISUSE);
  EXPECT_EQ(tavisk_csv_label(reader.p, -1, &text, nullptr, &problem), TAVISK_PROBLEM_MISUSE);
  EXPECT_EQ(line_of(reader.p, 1), 3);
  EXPECT_EQ(line_of(reader.p, 2), -1);
  EXPECT_EQ(line_of(reader.p, -1), -1);
}

// ------------------------------------------------------------ limits

TEST(CsvLimits, ALineMayHoldOneMebibyteAndNoMore) {
  struct Case {
    const char *name;
    std::string line;     // line 3
    const char *message;  // nullptr: read
  };
  const std::string a = "1,1," + std::string(kMiB - 4, 'a');
  const Case cases[] = {
      {"1 MiB", a + "\n", nullptr},
      {"1 MiB before a CRLF", a + "\r\n", nullptr},
      {"1 MiB, most of it ignored", "1,1,b," + std::string(kMiB - 6, 'n') + "\n", nullptr},
      {"1 MiB + 1, most of it ignored", "1,1,b," + std::string(kMiB - 5, 'n') + "\n",
       "data.csv:3: line 3 is longer than 1 MiB; is this a CSV file?"},
      {"1 MiB + 1", a + "a\n", "data.csv:3: line 3 is longer than 1 MiB; is this a CSV file?"},
      {"1 MiB + 1 without a line end", a + "a",
       "data.csv:3: line 3 is longer than 1 MiB; is this a CSV file?"},
      {"1 MiB + 1 inside quotes", "1,1,b,\"x\n" + a + "a\"\n",
       "data.csv:4: line 4 is longer than 1 MiB; is this a CSV file?"},
  };
  for (const Case &c : cases) {
    for (size_t piece : {size_t{0}, size_t{1}, size_t{4093}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Reader reader;
      tavisk_problem problem{};
      const int code =
          reader.read("time,event,group,note\n2,0,b\n" + c.line + "3,1,b\n", piece, &problem);
      if (!c.message) {
        ASSERT_EQ(code, 0) << problem.message;
        EXPECT_EQ(records(reader.p), 3);
        EXPECT_EQ(line_of(reader.p, 2), 4);
      } else {
        EXPECT_EQ(code, TAVISK_PROBLEM_BAD_INPUT);
        EXPECT_STREQ(problem.message, c.message);
      }
    }
  }
}

TEST(CsvLimits, AnEndlessLineStopsAtOneMebibyte) {
  // After the header and `start`, pieces of 64 KiB: the long line holds
  // `before` bytes of the start, and so its first piece is that much
  // shorter, to make 16 pieces exactly 1 MiB.  The 17th piece is refused.
  struct Case {
    const char *start;
    size_t before;
    int line;
  };
  for (const Case &c :
       {Case{"", 0, 2}, Case{"1,1,a,", 6, 2}, Case{"1,1,a,\"", 7, 2}, Case{"1,1,a,\"\n", 0, 3}}) {
    SCOPED_TRACE(c.start);
    Reader reader;
    tavisk_problem problem{};
    const std::string head = std::string("time,event,group,note\n") + c.start;
    ASSERT_EQ(tavisk_csv_feed(reader.p, head.data(), head.size(), &problem), 0);
    const std::string piece(size_t{1} << 16, 'a');
    int fed = 0, code = 0;
    for (; fed < 100 && code == 0; ++fed) {
      const size_t skip = fed == 0 ? c.before : 0;
      code = tavisk_csv_feed(reader.p, piece.data() + skip, piece.size() - skip, &problem);
    }
    EXPECT_EQ(code, TAVISK_PROBLEM_BAD_INPUT);
    EXPECT_EQ(fed, 17);
    const std::string line = std::to_string(c.line);
    EXPECT_EQ(problem.message,
              "data.csv:" + line + ": line " + line + " is longer than 1 MiB; is this a CSV file?");
  }
  // A stream of zeros stops at its first byte.
  Reader reader;
  tavisk_problem problem{};
  const std::string zeros(size_t{1} << 16, '\0');
  EXPECT_EQ(tavisk_csv_feed(reader.p, zeros.data(), zeros.size(), &problem),
            TAVISK_PROBLEM_BAD_INPUT);
  EXPECT_STREQ(problem.message,
               "data.csv:1: line 1 holds a NUL byte, which is not text; is this a CSV file?");
}

TEST(CsvLimits, AKeptFieldMayHoldOneMebibyteAcrossLines) {
  // Lines of 1000 bytes in a quoted field: a label of more than 1 MiB is
  // refused, and the same field in an ignored column is read past.
  std::string field = "\"";
  while (field.size() < kMiB + 1000) field += std::string(999, 'g') + "\n";
  field += "\"";
  const std::string label = "time,event,group,note\n1,1,a,x\n2,0," + field + ",x\n";
  const std::string ignored = "time,event,group,note\n1,1,a,x\n2,0,b," + field + "\n";
  for (size_t piece : {size_t{0}, size_t{7}}) {
    Reader reader;
    tavisk_problem problem{};
    EXPECT_EQ(reader.read(label, piece, &problem), TAVISK_PROBLEM_BAD_INPUT);
    EXPECT_STREQ(problem.message,
                 "data.csv:3: a field of group is longer than 1 MiB; is this a CSV file?");
    EXPECT_EQ(problem.argument, TAVISK_ARGUMENT_GROUP);
    const size_t before = heap_in_use;
    heap_peak = heap_in_use;
    Reader other;
    ASSERT_EQ(other.read(ignored, piece, &problem), 0) << problem.message;
    EXPECT_EQ(records(other.p), 2);
    EXPECT_LT(heap_peak - before, size_t{1} << 18);
  }
}

// ------------------------------------------------------------ memory

// The peak of the heap, above what was in use before, while a reader reads
// `records` records with `ignored` ignored columns of `width` bytes each,
// every 1000th record with one field of 100 kB instead; in pieces of about
// 64 KiB, written to a buffer made beforehand.
size_t peak_reading(int64_t count, int ignored, size_t width) {
  std::string text;
  text.reserve(size_t{1} << 18);
  const std::string wide(width, 'w'),
      quoted = "\"" + std::string(width > 6 ? width - 6 : 0, 'q') + ",\"\"\"",
      long_field(100000, 'l');
  const size_t before = heap_in_use;
  heap_peak = heap_in_use;
  {
    Reader reader;
    tavisk_problem problem{};
    text = "time,event";
    for (int k = 0; k < ignored; ++k) text += ",x" + std::to_string(k);
    text += ",group\n";
    for (int64_t i = 0; i < count; ++i) {
      text += std::to_string(i % 97) + "," + std::to_string(i % 2);
      for (int k = 0; k < ignored; ++k) {
        text += ',';
        text += k == 0 && i % 1000 == 0 ? long_field : k % 2 ? quoted : wide;
      }
      text += i % 3 ? ",arm a\n" : ",arm b\n";
      if (text.size() >= (size_t{1} << 16)) {
        EXPECT_EQ(tavisk_csv_feed(reader.p, text.data(), text.size(), &problem), 0)
            << problem.message;
        text.clear();
      }
    }
    EXPECT_EQ(tavisk_csv_feed(reader.p, text.data(), text.size(), &problem), 0) << problem.message;
    EXPECT_EQ(tavisk_csv_finish(reader.p, &problem), 0) << problem.message;
    EXPECT_EQ(records(reader.p), count);
    EXPECT_EQ(line_of(reader.p, count - 1), count + 1);
  }
  EXPECT_LE(heap_in_use, before) << "the reader leaves nothing behind";
  return heap_peak - before;
}

TEST(CsvMemory, GrowsWithTheRecordsAndNotWithTheIgnoredColumns) {
  const int64_t n = 70000;  // many chunks of records
  const size_t narrow = peak_reading(n, 0, 0);
  const size_t wide = peak_reading(n, 12, 64);
  // 20 bytes a record, with at most a chunk's worth of slack, and what the
  // text of the numbers takes on its way.
  EXPECT_GE(narrow, 20 * static_cast<size_t>(n));
  EXPECT_LE(narrow, 20 * static_cast<size_t>(n + 4096) + 16384);
  // The wide input's 62 MB need no more than the narrow one's 1.3 MB, but
  // for the roles of the header's columns: not even a field of 100 kB was
  // held.
  EXPECT_LE(wide, narrow + 16384) << "narrow " << narrow;
}

// ------------------------------------------------------------ numbers

TEST(CsvNumbers, AreReadToTheNearestDoubleByBothPaths) {
  struct Case {
    const char *text;
    double want;
  };
  const Case cases[] = {
      {"0.1", 0x1.999999999999ap-4},
      {"5e-324", 0x0.0000000000001p-1022},
      {"2.4703282292062328e-324", 0x0.0000000000001p-1022},  // just past half the least
      {"2.4703282292062327e-324", 0.0},                      // just short of it
      {"1.7976931348623157e308", DBL_MAX},
      {"1.7976931348623158e308", DBL_MAX},  // short of the midpoint to 2^1024
      {"1.7976931348623159e308", INFINITY},
      {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
      {"2.2250738585072012e-308", DBL_MIN},
      {"9007199254740993", 9007199254740992.0},  // a tie, to even
      {"9007199254740993.000000000000000000000000000001", 9007199254740994.0},
      {"9007199254740992.999999999999999999999999999999", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},  // a tie, to even
      {"1e400", INFINITY},
      {"-1e400", -INFINITY},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e99999999999999999999", INFINITY},
      {"0.000000e99999999999999999999", 0.0},
      {"-0", -0.0},
      {"+0.0e7", 0.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"+1.5E+2", 150.0},
      {"00012.50e-1", 1.25},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"inf", INFINITY},
      {"-Infinity", -INFINITY},
      {"+INF", INFINITY},
  };
  for (const Case &c : cases) {
    double by_default = 1.0, by_strtod = 1.0;
    ASSERT_TRUE(read_number(c.text, strlen(c.text), &by_default)) << c.text;
    ASSERT_TRUE(read_number_by_strtod(c.text, strlen(c.text), &by_strtod)) << c.text;
    expect_same({by_default, by_strtod}, {c.want, c.want}, c.text);
  }
  // A digit 1 then 799 zeros, placed back at 1.
  const std::string long_one = "1" + std::string(799, '0') + "e-799";
  double x = 0;
  ASSERT_TRUE(read_number(long_one.data(), long_one.size(), &x));
  EXPECT_EQ(x, 1.0);
  ASSERT_TRUE(read_number_by_strtod(long_one.data(), long_one.size(), &x));
  EXPECT_EQ(x, 1.0);
  for (const char *nan : {"nan", "NaN", "-nan", "NAN"}) {
    EXPECT_TRUE(read_number(nan, strlen(nan), &x) && isnan(x)) << nan;
    EXPECT_TRUE(read_number_by_strtod(nan, strlen(nan), &x) && isnan(x)) << nan;
  }
}

TEST(CsvNumbers, AreOnlyDecimalNumbers) {
  for (const char *text :
       {"",      "1.5x", "1e",    "1e+",      "e5",  ".",       "+",         "-",
        "0x10",  "1,5",  "1 5",   "--1",      "+-1", "infinit", "infinityy", "nan(1)",
        "1_000", "1..2", "1e5.0", "\xD9\xA1", " 1",  "1 "}) {
    double x = 7;
    EXPECT_FALSE(read_number(text, strlen(text), &x)) << "'" << text << "'";
    EXPECT_FALSE(read_number_by_strtod(text, strlen(text), &x)) << "'" << text << "'";
  }
}

TEST(CsvNumbers, AgreeWithTheCLibraryOnRandomDecimals) {
  // glibc's strtod rounds correctly in the C locale, which the tests run in.
  std::mt19937_64 rng(20240611);
  for (int k = 0; k < 40000; ++k) {
    std::string text = rng() % 4 == 0 ? "-" : "";
    const int digits = 1 + static_cast<int>(rng() % (k % 3 == 0 ? 40 : 18));
    const int point = static_cast<int>(rng() % static_cast<uint64_t>(digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 2) text += "e" + std::to_string(static_cast<int>(rng() % 700) - 350);
    const double want = strtod(text.c_str(), nullptr);
    double by_default = 0, by_strtod = 0;
    ASSERT_TRUE(read_number(text.data(), text.size(), &by_default)) << text;
    ASSERT_TRUE(read_number_by_strtod(text.data(), text.size(), &by_strtod)) << text;
    ASSERT_EQ(memcmp(&by_default, &want, sizeof want), 0) << text;
    ASSERT_EQ(memcmp(&by_strtod, &want, sizeof want), 0) << text;
  }
}

}  // namespace
