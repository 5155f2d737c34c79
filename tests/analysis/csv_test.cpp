// SPDX-License-Identifier: MIT
// The CSV reader of the analysis core: the records and lines that small
// inputs give, fed in one piece and in pieces of every size from 1 to 7
// bytes; every problem with its exact message; the line and field limits;
// a spent reader; the memory of the cells, which neither the records nor
// the ignored columns make grow; the weights column and the records calls'
// weights, whose fits have the bits of the repeated records; the reader on
// several threads against one, on every input here and in the fuzz
// corpus; and numbers read to the nearest double by every path, Clinger's,
// from_chars's and strtod's.

#include <gtest/gtest.h>
#include <dirent.h>
#include <float.h>
#include <malloc.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "internal.hpp"
#include "tavisk_analysis.h"

// The heap in use, and its peak, as this program's own operator new and
// delete count it: the measure of what a reader holds, whatever holds it.
// (The reason these tests are a program of their own.)
// Atomic, for the tests of a reader on several threads; the tests that
// read them run the reader on one.
namespace {
// Both counters must be ready before main runs, because objects such as GOOD below are built by
// dynamic initialisation and already allocate through the operators here. An atomic with a
// constant initialiser is set up before that stage.
std::atomic<size_t> heap_in_use{0}, heap_peak{0};
}

// The count goes by malloc_usable_size, not by n, because operator delete gets just a pointer and
// must take off exactly what was added. The peak is a separate compare and store, so it is exact
// while one thread allocates.
void *operator new(size_t n) {
  // A request for 0 bytes asks for 1, since malloc(0) may return null and the next line would take
  // that for a lack of memory.
  void *p = malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  // The compound assignment on the atomic returns the new sum, so `now` is the total just after
  // this block, even if another thread changes the counter straight afterwards.
  const size_t now = heap_in_use += malloc_usable_size(p);
  if (now > heap_peak) heap_peak = now;
  return p;
}
void *operator new[](size_t n) { return operator new(n); }
// Goes through the throwing form so that the block is counted there, and turns its exception into
// the null that nothrow callers test for. The function is noexcept, so an exception that got past
// the catch would end the program.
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
// Deleting null must do nothing. The block's size is read before free, since the block may not be
// touched afterwards.
void operator delete(void *p) noexcept {
  if (!p) return;
  heap_in_use -= malloc_usable_size(p);
  free(p);
}
void operator delete[](void *p) noexcept { operator delete(p); }
// The size the compiler passes is left unused: malloc may have given a larger block, and the
// counter holds that larger size. Using the passed one would make heap_in_use drift upwards.
void operator delete(void *p, size_t) noexcept { operator delete(p); }
void operator delete[](void *p, size_t) noexcept { operator delete(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { operator delete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { operator delete(p); }

namespace {

using namespace std::string_literals;
using tavisk::analysis::read_number;
using tavisk::analysis::read_number_by_strtod;
using tavisk::analysis::read_short_decimal;

// Stands for a missing value in the expected columns. NaN is unequal to itself, so columns that
// hold it must go through expect_same and not a plain comparison of vectors.
const double NA = NAN;
const size_t kMiB = size_t{1} << 20;

// A record as the reader saw it, its label by text.
struct Seen {
  double time, event, weight;
  // Tells a missing label from a text: without a label the text below is "", which by itself would
  // not say that the label was absent.
  bool has_label;
  std::string label;
  int64_t line;
};

// Owns one reader handle and collects the records it reports. The observer set in the constructor
// holds `this`, so the object has to stay at its address while it reads; the helpers here take it
// by reference and do not copy it.
struct Reader {
  tavisk_csv *p = nullptr;
  std::vector<Seen> seen;
  // The default column names fit the inputs that begin "time,event,group". A null `weights` leaves
  // the reader without a weights column; a name has to be set here, before the first byte is fed,
  // because the reader refuses it later.
  explicit Reader(const char *time = "time", const char *event = "event",
                  const char *group = "group", const char *weights = nullptr) {
    tavisk_problem problem;
    // The name given here is the one that the expected messages start with, as in "data.csv:4:".
    // Changing it would break the tables of problems below.
    EXPECT_EQ(tavisk_csv_new(time, event, group, "data.csv", &p, &problem), 0);
    if (weights) EXPECT_EQ(tavisk_csv_set_weights(p, weights, &problem), 0);
    // The label arrives as a pointer that is null when the record has none. The text is copied
    // into Seen, so what is kept does not depend on how long the reader keeps its string.
    tavisk::analysis::csv_observe(p, [this](const tavisk::analysis::SeenRecord &r) {
      seen.push_back(
          Seen{r.time, r.event, r.weight, r.label != nullptr, r.label ? *r.label : "", r.line});
    });
  }
  ~Reader() { tavisk_csv_free(p); }
  // Splits every feed into pieces of `bytes` or more, on `threads`.
  void in_pieces(size_t bytes, int32_t threads) {
    tavisk::analysis::csv_pieces(p, bytes, true);
    EXPECT_EQ(tavisk_csv_set_threads(p, threads, nullptr), 0);
  }
  // Feeds text in pieces of `piece` bytes (0: in one piece) and finishes;
  // 0 or the first problem's code.
  int read(const std::string &text, size_t piece, tavisk_problem *problem) {
    // At least 1, so that the step is not 0 when the text is empty and is to go in one piece.
    const size_t step = piece ? piece : std::max<size_t>(text.size(), 1);
    // The test for `at == 0` lets an empty text through once: the reader then gets one feed of 0
    // bytes before it is finished.
    for (size_t at = 0; at < text.size() || at == 0; at += step) {
      const size_t n = std::min(step, text.size() - at);
      if (int code = tavisk_csv_feed(p, text.data() + at, n, problem)) return code;
      if (text.empty()) break;
    }
    return tavisk_csv_finish(p, problem);
  }
};

struct Records {
  // Parallel columns, one entry a record. The group is an index into `labels`, held as a double so
  // that a record without a label can be NaN and expect_same can compare it like the other
  // columns.
  std::vector<double> time, event, group;
  std::vector<std::string> labels;
  int32_t coding;
  std::vector<int64_t> lines;
};

// The reader's getters as values: -1 (or "") where the call refuses.
int64_t records(const tavisk_csv *reader) {
  // A reader spent by a problem still answers this call, with 0 records, while label_count gives
  // -1 for it. The two therefore cannot stand in for each other as a test of whether the reading
  // succeeded.
  int64_t n = -1;
  return tavisk_csv_records(reader, &n, nullptr) == TAVISK_OK ? n : -1;
}
int64_t label_count(const tavisk_csv *reader) {
  int64_t n = -1;
  return tavisk_csv_labels(reader, &n, nullptr) == TAVISK_OK ? n : -1;
}
// An index that the call refuses, such as the -1 that outcome_of starts its chosen labels with,
// gives "" and no test failure.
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
// `sample` is 1 or 2, not an index from 0. If the call fails, the expectation here reports it and
// the NaN returned makes the caller's comparison fail too.
double total(const tavisk_samples *s, int32_t sample, int32_t what) {
  double v = NAN;
  EXPECT_EQ(tavisk_samples_total(s, sample, what, &v, nullptr), TAVISK_OK);
  return v;
}

// The records a reader saw, each group as its label's index among the
// reader's labels (in byte order).
Records records_of(const Reader &reader) {
  // The reader has to be finished: before that label_count is -1, the loop over labels does not
  // run, and each group would come out as NaN.
  Records r;
  for (int64_t i = 0; i < label_count(reader.p); ++i) r.labels.push_back(label(reader.p, i));
  for (const Seen &s : reader.seen) {
    r.time.push_back(s.time);
    r.event.push_back(s.event);
    // Stays NaN unless the record has a label that is found in the list. With the labels "a" and
    // "b", a record of "b" gets 1. The test of has_label sits in the loop condition, so a missing
    // label is not searched for as "".
    double g = NAN;
    for (size_t k = 0; s.has_label && k < r.labels.size(); ++k)
      if (r.labels[k] == s.label) g = static_cast<double>(k);
    r.group.push_back(g);
    r.lines.push_back(s.line);
  }
  r.coding = coding(reader.p);
  return r;
}

// The same doubles, bit for bit but for NaN's payload.
void expect_same(const std::vector<double> &got, const std::vector<double> &want,
                 const std::string &what) {
  // The lengths are asserted first because the loop indexes both vectors by the length of `got`. A
  // fatal assertion leaves just this function, so the caller goes on to its next check.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    // An expected NaN needs its own test since NaN equals nothing. The opposite case, a NaN where
    // a number is wanted, is caught below, because the comparison with that number fails.
    if (isnan(want[i])) {
      EXPECT_TRUE(isnan(got[i])) << what << " [" << i << "] is " << got[i];
    } else {
      EXPECT_EQ(got[i], want[i]) << what << " [" << i << "]";
      // -0.0 equals 0.0, so the sign is compared separately. Without this a reader that lost the
      // sign of "-0" would pass.
      EXPECT_EQ(signbit(got[i]), signbit(want[i])) << what << " [" << i << "]";
    }
  }
}

// The shortest text that reads back as x.
std::string shortest_text(double x) {
  // The shortest form of a double takes at most 24 characters, as in a negative number of 17
  // digits with a three-digit exponent, so 64 leave room. to_chars writes no terminating NUL; the
  // string is cut at r.ptr.
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, r.ptr);
}

// ------------------------------------------------------------ records

struct ValuesCase {
  const char *name;
  std::string text;
  Records want;
  // A case that leaves this out gets three null pointers, which stand for the default names.
  // every_input also goes by them to pick the texts that a Reader with default names can read.
  const char *names[3];
};

const char *const kDefault[3] = {"time", "event", "group"};

// Each `want` lists time, event, group index, labels, coding and first lines, in the order of
// Records. Group numbers are places in the sorted labels, not in order of appearance: in the
// second case "placebo" comes first in the text but is 1, after "6-MP".
std::vector<ValuesCase> values_cases() {
  // A file of 0 and 1 and one holding a 2 both report plain numbers here. Reading them as 0/1 or
  // 1/2 is left to the step that makes the samples.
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
    // 0 feeds the text whole and gives the plain result. The sizes from 1 up then put a feed
    // boundary inside CRLFs, doubled quotes, characters of several bytes and the byte-order mark,
    // which the reader has to carry over from one feed to the next.
    for (size_t piece = 0; piece <= 7; ++piece) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const char *const *names = c.names[0] ? c.names : kDefault;
      Reader reader(names[0], names[1], names[2]);
      tavisk_problem problem{};
      ASSERT_EQ(reader.read(c.text, piece, &problem), 0) << problem.message;
      const Records got = records_of(reader);
      expect_same(got.time, c.want.time, "time");
      expect_same(got.event, c.want.event, "event");
      expect_same(got.group, c.want.group, "group");
      EXPECT_EQ(got.labels, c.want.labels);
      EXPECT_EQ(got.coding, c.want.coding);
      EXPECT_EQ(got.lines, c.want.lines);
      // The reader's own count of records is held against the expected columns, independently of
      // what the observer collected.
      EXPECT_EQ(records(reader.p), static_cast<int64_t>(c.want.time.size()));
      double bytes = -1;
      EXPECT_EQ(tavisk_csv_bytes_read(reader.p, &bytes, nullptr), TAVISK_OK);
      // The count takes in each byte fed, also the byte-order mark, the blank lines and the
      // ignored columns, so it must equal the size of the text.
      EXPECT_EQ(bytes, static_cast<double>(c.text.size()));
    }
  }
}

// ------------------------------------------------------------ problems

struct ProblemCase {
  const char *name;
  std::string text;
  // The argument the problem is about, and the record counted from 0 after the header. -1 means
  // that no record is named, as for problems of the header, of the encoding and of NUL bytes.
  int32_t argument;
  int64_t record;
  const char *message;
};

const std::string GOOD = "time,event,group\n1,1,a\n2,0,b\n";

// The messages are compared whole, so a change in wording has to be made here too. Text from the
// input is shown escaped, a line end as \n and the byte 0x0b as \x0b, which keeps the message on
// one line, and a long value is cut and ends in three dots.
std::vector<ProblemCase> problem_cases() {
  const int32_t NONE = TAVISK_ARGUMENT_NONE, TIME = TAVISK_ARGUMENT_TIME,
                STATUS = TAVISK_ARGUMENT_STATUS, GROUP = TAVISK_ARGUMENT_GROUP;
  std::string wide;
  // Makes c1 to c23. With time and event the header has 25 names, of which the message lists 20
  // and sums up the rest as "and 5 more".
  for (int i = 1; i <= 23; ++i) wide += "c" + std::to_string(i) + ",";
  // Texts that hold a NUL are written with the `s` suffix, which keeps the whole literal. Built
  // from a plain char pointer, the string would end at the NUL and the case would test nothing.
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
  // All four statuses are 1, two records to each label. Read as 0/1 they are 2 events in each
  // sample; read as 1/2, where 1 is censored, they are 0 events.
  const std::string numbers = "time,event,group\n1,1,a\n2,1,a\n3,1,b\n4,1,b\n";
  const Case read[] = {{-1, 2, 2}, {TAVISK_STATUS_ZERO_ONE, 2, 2}, {TAVISK_STATUS_ONE_TWO, 0, 0}};
  for (const Case &c : read) {
    Reader reader;
    tavisk_problem problem;
    ASSERT_EQ(tavisk_csv_set_event_coding(reader.p, c.coding, nullptr), 0);
    ASSERT_EQ(reader.read(numbers, 0, &problem), 0) << problem.message;
    // Asked for nothing (-1), the reader reports plain numbers; otherwise it reports back the
    // coding that was asked for.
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
  // The logical coding is a result the reader can report but not one that can be asked for. It is
  // refused as a bad value, whereas a null reader counts as misuse.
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
      // The code may come from a feed or from finish, depending on where the boundaries fall and
      // on whether the problem shows before the end of the input. read() returns it either way, so
      // the test does not tell them apart.
      ASSERT_EQ(reader.read(c.text, piece, &problem), TAVISK_PROBLEM_BAD_INPUT);
      EXPECT_EQ(problem.code, TAVISK_PROBLEM_BAD_INPUT);
      EXPECT_STREQ(problem.message, c.message);
      EXPECT_EQ(problem.argument, c.argument);
      EXPECT_EQ(problem.record, c.record);
    }
  }
}

// After a problem in the input, later calls that would continue the work give the same first
// problem again, with its record, and do not look at what they are passed.
TEST(CsvProblems, LeaveTheReaderSpent) {
  Reader reader;
  tavisk_problem problem{};
  const std::string text = GOOD + "x,1,a\n";
  ASSERT_EQ(tavisk_csv_feed(reader.p, text.data(), text.size(), &problem),
            TAVISK_PROBLEM_BAD_INPUT);
  const std::string first = problem.message;
  EXPECT_EQ(first, "data.csv:4: time must hold numbers, got 'x'");
  // Cleared before the second feed and each call after it, so that the message compared is one
  // written by that call and not left over from an earlier one.
  tavisk_problem again{};
  EXPECT_EQ(tavisk_csv_feed(reader.p, "3,1,a\n", 6, &again), TAVISK_PROBLEM_BAD_INPUT);
  EXPECT_EQ(again.message, first);
  again = tavisk_problem{};
  EXPECT_EQ(tavisk_csv_finish(reader.p, &again), TAVISK_PROBLEM_BAD_INPUT);
  EXPECT_EQ(again.message, first);
  EXPECT_EQ(again.record, 2);
  // The two good records before the bad one are not reported: a spent reader counts 0, not 2.
  EXPECT_EQ(records(reader.p), 0);
  EXPECT_EQ(label_count(reader.p), -1) << "a spent reader is never finished";
  const char *names[3] = {"time", "event", "group"};
  tavisk_samples *samples = nullptr;
  again = tavisk_problem{};
  EXPECT_EQ(tavisk_csv_samples(reader.p, "data.csv", names, nullptr, nullptr, 0, 1, &samples,
                               nullptr, nullptr, &again),
            TAVISK_PROBLEM_BAD_INPUT);
  EXPECT_EQ(again.message, first);
  EXPECT_EQ(samples, nullptr);
}

// A wrong call, unlike a bad input, must not spend the reader. The wrong calls are therefore mixed
// with right ones on the same object: after the refused feed of a null pointer, GOOD is still read
// as usual.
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
  // Finishing twice is allowed and gives 0 again, even after the refused feed in between, and the
  // count is still the two records of GOOD.
  EXPECT_EQ(tavisk_csv_finish(reader.p, &problem), 0);
  EXPECT_EQ(records(reader.p), 2);
  EXPECT_EQ(tavisk_csv_set_weights(reader.p, "n", &problem), TAVISK_PROBLEM_MISUSE)
      << "the weights column comes before the first byte";
  EXPECT_EQ(tavisk_csv_set_threads(reader.p, 0, &problem), TAVISK_PROBLEM_BAD_VALUE);
  EXPECT_EQ(problem.argument, TAVISK_ARGUMENT_THREADS);
  EXPECT_EQ(label(reader.p, 1), "b");
  // GOOD has the labels "a" and "b", so 0 and 1 are the valid indexes; 2 and -1 are the nearest
  // ones outside.
  const char *text = nullptr;
  EXPECT_EQ(tavisk_csv_label(reader.p, 2, &text, nullptr, &problem), TAVISK_PROBLEM_MISUSE);
  EXPECT_EQ(tavisk_csv_label(reader.p, -1, &text, nullptr, &problem), TAVISK_PROBLEM_MISUSE);
  Reader unfinished;
  const char *names[3] = {"time", "event", "group"};
  tavisk_samples *samples = nullptr;
  EXPECT_EQ(tavisk_csv_samples(unfinished.p, "data.csv", names, nullptr, nullptr, 0, 1, &samples,
                               nullptr, nullptr, &problem),
            TAVISK_PROBLEM_MISUSE);
}

// ------------------------------------------------------------ limits

TEST(CsvLimits, ALineMayHoldOneMebibyteAndNoMore) {
  struct Case {
    const char *name;
    std::string line;     // line 3
    const char *message;  // nullptr: read
  };
  // "1,1," takes 4 bytes, so the line is exactly 1 MiB without its line end. The cases show that
  // neither LF nor CRLF counts towards the limit and that one more byte does, even in an ignored
  // column, where "1,1,b," takes 6 bytes and the filler kMiB - 5.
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
    // 1 MiB is a power of two and 4093 is odd, so the feed boundaries do not fall on the limit, as
    // they do when fed byte by byte.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{4093}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Reader reader;
      tavisk_problem problem{};
      const int code =
          reader.read("time,event,group,note\n2,0,b\n" + c.line + "3,1,b\n", piece, &problem);
      if (!c.message) {
        ASSERT_EQ(code, 0) << problem.message;
        EXPECT_EQ(records(reader.p), 3);
        ASSERT_EQ(reader.seen.size(), 3u);
        EXPECT_EQ(reader.seen[2].line, 4);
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
    // `fed` counts the refused piece too, since the loop adds to it before testing `code`. Sixteen
    // pieces of 65,536 bytes make 1,048,576, which is allowed, and the next one makes 17. The
    // bound of 100 ends the loop if the reader does not refuse.
    int fed = 0, code = 0;
    for (; fed < 100 && code == 0; ++fed) {
      // For the start "1,1,a," the first piece is 65,530 bytes, which with the 6 already fed fills
      // 64 KiB.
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
  // At 64 KiB these zeros are far below the line limit, so the refusal has to come from the NUL
  // byte.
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
  // The loop stops after 1050 lines, so the field holds 1,050,000 bytes, just over the 1,048,576
  // allowed, while each line stays near 1000 bytes. Only the limit on a field can refuse it, not
  // the one on a line.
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
    // Taken while the first reader is still alive, so its memory is part of the base. The peak is
    // set back to the present use, because it otherwise keeps the highest value since the program
    // began.
    const size_t before = heap_in_use;
    heap_peak = heap_in_use.load();
    Reader other;
    ASSERT_EQ(other.read(ignored, piece, &problem), 0) << problem.message;
    EXPECT_EQ(records(other.p), 2);
    // 256 KiB is well under the field's size of over 1 MiB, so a reader that gathered the ignored
    // field before dropping it would fail here.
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
  // Reserved in full before the measuring starts. A feed is made once the text reaches 64 KiB, and
  // one record adds little more than 100,000 bytes, so the text stays under 256 KiB and does not
  // reallocate, which would be counted as the reader's memory.
  text.reserve(size_t{1} << 18);
  // The quoted filler holds a comma and a doubled quote, so ignored columns have to be parsed to
  // find their end and cannot simply be searched for the next comma.
  const std::string wide(width, 'w'),
      quoted = "\"" + std::string(width > 6 ? width - 6 : 0, 'q') + ",\"\"\"",
      long_field(100000, 'l');
  const size_t before = heap_in_use;
  heap_peak = heap_in_use.load();
  {
    Reader reader;
    // Replaces the observer set by Reader's constructor. With it, `seen` would grow with the
    // number of records and hide what the reader itself holds.
    tavisk::analysis::csv_observe(reader.p, nullptr);  // the test's own copies aside
    tavisk_problem problem{};
    text = "time,event";
    for (int k = 0; k < ignored; ++k) text += ",x" + std::to_string(k);
    text += ",group\n";
    for (int64_t i = 0; i < count; ++i) {
      text += std::to_string(i % 97) + "," + std::to_string(i % 2);
      for (int k = 0; k < ignored; ++k) {
        text += ',';
        // The long field goes into the first ignored column of records 0, 1000, 2000 and so on.
        // Otherwise odd columns get the quoted filler and even ones the plain filler.
        text += k == 0 && i % 1000 == 0 ? long_field : k % 2 ? quoted : wide;
      }
      text += i % 3 ? ",arm a\n" : ",arm b\n";
      if (text.size() >= (size_t{1} << 16)) {
        EXPECT_EQ(tavisk_csv_feed(reader.p, text.data(), text.size(), &problem), 0)
            << problem.message;
        text.clear();
      }
    }
    // Feeds what is left since the last full buffer. This may be nothing if the last record has
    // just filled it.
    EXPECT_EQ(tavisk_csv_feed(reader.p, text.data(), text.size(), &problem), 0) << problem.message;
    EXPECT_EQ(tavisk_csv_finish(reader.p, &problem), 0) << problem.message;
    EXPECT_EQ(records(reader.p), count);
    // 97 times, 2 statuses and 2 labels, in 582 records, whatever their
    // number.
    EXPECT_EQ(tavisk::analysis::csv_cells(reader.p), 388u);
  }
  // The inner block has ended, so the Reader and its handle are gone. The text and the fillers
  // were made before `before` was taken and so are on both sides.
  EXPECT_LE(heap_in_use, before) << "the reader leaves nothing behind";
  return heap_peak - before;
}

TEST(CsvMemory, IsTheCellsWhateverTheRecordsAndTheIgnoredColumns) {
  // 7000 records go through the cycle of 582 twelve times, so even the smallest run has all its
  // cells, and the larger runs can differ only by what grows with the records or the columns.
  const size_t few = peak_reading(7000, 0, 0);
  const size_t narrow = peak_reading(70000, 0, 0);
  const size_t wide = peak_reading(70000, 12, 64);
  // Ten times the records keep the same 388 cells: the peak does not grow
  // with them (a reader of 20 bytes a record would hold 1.4 MB here).
  EXPECT_LE(narrow, few + 1024) << "few " << few;
  EXPECT_LE(narrow, size_t{96} << 10);
  // The wide input's 62 MB need no more than the narrow one's, but for the
  // roles of the header's columns: not even a field of 100 kB was held.
  EXPECT_LE(wide, narrow + 16384) << "narrow " << narrow;
}

// ------------------------------------------------------------ weights

// The outcome of a reader's samples: the problem's code and message, or
// the samples' counts, every column, as text.
struct Outcome {
  // The defaults are what remains when a step is not reached: a failed reading leaves the counts
  // empty and `dropped` at -1. Two outcomes can thus be compared field by field whether they
  // failed or not.
  int code = 0;
  std::string message;
  int32_t argument = 0;
  int64_t record = -1;
  std::vector<std::vector<double>> counts;  // TAVISK_COUNT_* columns
  int64_t dropped = -1;
  std::string labels;
};

std::vector<double> count_column(const tavisk_samples *s, int32_t column) {
  int64_t m = -1;
  // The first call, without a buffer, just asks for the number of rows; the second fills a buffer
  // of that length.
  EXPECT_EQ(tavisk_samples_column(s, column, nullptr, 0, &m, nullptr), TAVISK_OK);
  std::vector<double> out(static_cast<size_t>(m));
  EXPECT_EQ(tavisk_samples_column(s, column, out.data(), m, &m, nullptr), TAVISK_OK);
  return out;
}

std::vector<std::vector<double>> counts_of(const tavisk_samples *s) {
  std::vector<std::vector<double>> columns;
  // The columns are pushed in the order of their numbers, so the TAVISK_COUNT_* constants can
  // index the result directly.
  for (int32_t c = 0; c < TAVISK_COUNT_COLUMNS; ++c) columns.push_back(count_column(s, c));
  return columns;
}

// Reads text (in pieces of `piece` bytes) and takes its samples, missing
// values dropped or not; a problem of the reading is the outcome too.
Outcome outcome_of(Reader &reader, const std::string &text, size_t piece, int32_t drop) {
  Outcome o;
  tavisk_problem problem{};
  o.code = reader.read(text, piece, &problem);
  if (o.code == 0) {
    const char *names[3] = {"time", "event", "group"};
    tavisk_samples *samples = nullptr;
    int64_t chosen[2] = {-1, -1};
    o.code = tavisk_csv_samples(reader.p, "data.csv", names, nullptr, nullptr, drop, 1, &samples,
                                &o.dropped, chosen, &problem);
    if (o.code == 0) {
      o.counts = counts_of(samples);
      // The chosen labels are compared as text and not as indexes, joined as "a|b" with sample 1
      // first.
      o.labels = label(reader.p, chosen[0]) + "|" + label(reader.p, chosen[1]);
    }
    tavisk_samples_free(samples);
  }
  if (o.code != 0) {
    o.message = problem.message;
    o.argument = problem.argument;
    o.record = problem.record;
  }
  return o;
}

// The messages are compared too, so two readers must fail at the same place with the same words.
// The number of columns is asserted before the loop, which indexes both sides.
void expect_same_outcome(const Outcome &got, const Outcome &want) {
  EXPECT_EQ(got.code, want.code);
  EXPECT_EQ(got.message, want.message);
  EXPECT_EQ(got.argument, want.argument);
  EXPECT_EQ(got.record, want.record);
  EXPECT_EQ(got.dropped, want.dropped);
  EXPECT_EQ(got.labels, want.labels);
  ASSERT_EQ(got.counts.size(), want.counts.size());
  for (size_t c = 0; c < got.counts.size(); ++c)
    expect_same(got.counts[c], want.counts[c], "count column " + std::to_string(c));
}

struct WeightCase {
  const char *name;
  std::string text;  // after the header "time,event,group,n"
  // Nonzero drops records with missing values, and 0 makes them a problem.
  int32_t drop;
  // The samples' counts as (time, events1, censored1, events2, censored2)
  // rows, or the problem.
  std::vector<std::vector<double>> rows;
  int code;
  int32_t argument;
  int64_t record;
  const char *message;
};

// The texts have no blank lines or line ends inside fields, so the record r, counted from 0,
// stands on line r + 2 of the message.
std::vector<WeightCase> weight_cases() {
  const int32_t TIME = TAVISK_ARGUMENT_TIME, STATUS = TAVISK_ARGUMENT_STATUS,
                WEIGHTS = TAVISK_ARGUMENT_WEIGHTS, NONE = TAVISK_ARGUMENT_NONE;
  // Too many subjects have their own code, apart from bad input. The limit holds for each sample:
  // 2147483000 + 647 fills sample 1 exactly, the 5 subjects of sample 2 not counting, and the next
  // record of weight 1 is the one refused.
  const int BAD = TAVISK_PROBLEM_BAD_INPUT, LARGE = TAVISK_PROBLEM_TOO_LARGE;
  return {
      {"a counts table read back",
       "1,1,a,3\n2,0,a,2\n1,1,b,5\n1,0,b,1\n",
       0,
       {{1, 3, 0, 5, 1}, {2, 0, 2, 0, 0}},
       0,
       NONE,
       -1,
       nullptr},
      {"a record of weight 0 makes no time",
       "1,1,a,3\n7,1,a,0\n1,1,b,5\n",
       0,
       {{1, 3, 0, 5, 0}},
       0,
       NONE,
       -1,
       nullptr},
      {"a record of weight 0 makes no label",
       "1,1,a,3\n1,1,b,5\n1,1,c,0\n",
       0,
       {{1, 3, 0, 5, 0}},
       0,
       NONE,
       -1,
       nullptr},
      {"a record of weight 0 makes no coding: its 2 leaves 0/1",
       "1,2,a,0\n2,1,a,4\n3,0,b,1\n",
       0,
       {{2, 4, 0, 0, 0}, {3, 0, 0, 0, 1}},
       0,
       NONE,
       -1,
       nullptr},
      {"a record of weight 0 has no time to refuse",
       "-1,1,a,0\n1,1,a,1\n1,0,b,1\n",
       0,
       {{1, 1, 0, 0, 1}},
       0,
       NONE,
       -1,
       nullptr},
      {"weights written as decimals and exponents",
       "1,1,a,2.0\n1,1,b,1e1\n",
       0,
       {{1, 2, 0, 10, 0}},
       0,
       NONE,
       -1,
       nullptr},
      {"a negative weight",
       "1,1,a,2\n2,1,b,-1\n",
       0,
       {},
       BAD,
       WEIGHTS,
       1,
       "data.csv:3: n must be a whole number >= 0 (the subjects the record stands for), got -1"},
      {"a fractional weight",
       "1,1,a,2\n2,1,b,1.5\n",
       0,
       {},
       BAD,
       WEIGHTS,
       1,
       "data.csv:3: n must be a whole number >= 0 (the subjects the record stands for), got 1.5"},
      {"an infinite weight",
       "1,1,a,1e400\n",
       0,
       {},
       BAD,
       WEIGHTS,
       0,
       "data.csv:2: n must be a whole number >= 0 (the subjects the record stands for), got inf"},
      {"a weight that is text",
       "1,1,a,two\n",
       0,
       {},
       BAD,
       WEIGHTS,
       0,
       "data.csv:2: n must hold numbers, got 'two'"},
      {"a missing weight",
       "1,1,a,2\n2,1,b,\n3,1,b,NA\n",
       0,
       {},
       BAD,
       WEIGHTS,
       1,
       "data.csv:3: n is missing; 1 more record has missing values"},
      {"missing weights dropped",
       "1,1,a,2\n2,1,b,\n3,1,b,nan\n4,0,b,1\n",
       1,
       {{1, 2, 0, 0, 0}, {4, 0, 0, 0, 1}},
       0,
       NONE,
       -1,
       nullptr},
      {"a negative time of weight 1",
       "1,1,a,1\n-2,1,a,1\n3,1,b,1\n",
       0,
       {},
       BAD,
       TIME,
       1,
       "data.csv:3: time must be >= 0, got -2"},
      {"a status outside the coding, its first record",
       "1,1,a,1\n2,3,a,0\n2,3,b,2\n4,3,b,1\n",
       0,
       {},
       BAD,
       STATUS,
       2,
       "data.csv:4: event must be coded 0/1, 1/2 or as booleans; read as 0/1 (1 = event), it "
       "holds 3"},
      {"subjects past the library's counts, at the record that takes them there",
       "1,1,a,2147483000\n2,1,b,5\n3,0,a,647\n4,0,a,1\n5,0,a,1\n",
       0,
       {},
       LARGE,
       WEIGHTS,
       3,
       "data.csv:5: n takes sample 1 past 2147483647 subjects, the most the library counts"},
      {"2147483647 subjects, the most",
       "1,1,a,2147483000\n2,1,b,5\n3,0,a,647\n",
       0,
       {{1, 2147483000, 0, 0, 0}, {2, 0, 0, 5, 0}, {3, 0, 647, 0, 0}},
       0,
       NONE,
       -1,
       nullptr},
  };
}

TEST(CsvWeights, AreTheSubjectsEachRecordStandsFor) {
  for (const WeightCase &c : weight_cases()) {
    for (size_t piece : {size_t{0}, size_t{3}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Reader reader("time", "event", "group", "n");
      const Outcome o = outcome_of(reader, "time,event,group,n\n" + c.text, piece, c.drop);
      if (c.message) {
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(o.argument, c.argument);
        EXPECT_EQ(o.record, c.record);
        continue;
      }
      ASSERT_EQ(o.code, 0) << o.message;
      // Turns the rows of the case into columns, since the library gives its counts by column. A
      // row is a time followed by events and censorings of sample 1, then of sample 2.
      std::vector<std::vector<double>> want(5);
      for (const auto &row : c.rows)
        for (size_t k = 0; k < 5; ++k) want[k].push_back(row[k]);
      expect_same(o.counts[TAVISK_COUNT_TIME], want[0], "time");
      expect_same(o.counts[TAVISK_COUNT_N_EVENT1], want[1], "events of sample 1");
      expect_same(o.counts[TAVISK_COUNT_N_CENSOR1], want[2], "censorings of sample 1");
      expect_same(o.counts[TAVISK_COUNT_N_EVENT2], want[3], "events of sample 2");
      expect_same(o.counts[TAVISK_COUNT_N_CENSOR2], want[4], "censorings of sample 2");
    }
  }
  // The column must be there, and comes before the first byte.
  Reader reader("time", "event", "group", "n");
  tavisk_problem problem{};
  EXPECT_EQ(reader.read("time,event,group\n1,1,a\n", 0, &problem), TAVISK_PROBLEM_BAD_INPUT);
  EXPECT_STREQ(problem.message,
               "data.csv:1: no column 'n' for the weights; the header names time, event, group");
  EXPECT_EQ(problem.argument, TAVISK_ARGUMENT_WEIGHTS);
  EXPECT_EQ(problem.hint, TAVISK_HINT_NAME_COLUMNS);
}

// Records with random weights, written once with their weights and once
// repeated: the samples and every column of their fits are the same bits,
// through the CSV reader and through the records calls.
TEST(CsvWeights, GiveTheBitsOfTheRepeatedRecords) {
  // The sequence of this engine for a given seed is fixed by the C++ standard, so a failure comes
  // back on each run.
  std::mt19937_64 rng(20270105);
  std::string weighted = "time,event,group,n\n", repeated = "time,event,group\n";
  std::vector<double> time, status, weight, rtime, rstatus;
  std::vector<uint8_t> sample2, rsample2;
  std::vector<int32_t> label;
  for (int i = 0; i < 3000; ++i) {
    // Quarters from 0.25 to 100 are exact in binary, and 400 values for 3000 records give many
    // ties, where events and censorings of both samples have to be added up at one time.
    const double t = static_cast<double>(1 + rng() % 400) / 4;
    const int e = static_cast<int>(rng() % 3 == 0);
    const int g = static_cast<int>(rng() % 2);
    const int w = static_cast<int>(rng() % 6);  // 0 to 5
    const std::string row = shortest_text(t) + "," + std::to_string(e) + "," + (g ? "b" : "a");
    weighted += row + "," + std::to_string(w) + "\n";
    time.push_back(t);
    status.push_back(e);
    sample2.push_back(static_cast<uint8_t>(g));
    label.push_back(g);
    weight.push_back(w);
    // A weight of 3 writes the row three times. A weight of 0 writes none, though the row does
    // stand in the weighted text, so the repeated input also checks that such rows have no effect.
    for (int k = 0; k < w; ++k) {
      repeated += row + "\n";
      rtime.push_back(t);
      rstatus.push_back(e);
      rsample2.push_back(static_cast<uint8_t>(g));
    }
  }
  Reader by_weight("time", "event", "group", "n"), by_record;
  const Outcome a = outcome_of(by_weight, weighted, 0, 0);
  const Outcome b = outcome_of(by_record, repeated, 0, 0);
  ASSERT_EQ(a.code, 0) << a.message;
  expect_same_outcome(a, b);

  tavisk_samples *from_weights = nullptr, *from_repeated = nullptr, *from_labels = nullptr;
  ASSERT_EQ(tavisk_samples_from_records(time.data(), status.data(), sample2.data(), weight.data(),
                                        static_cast<int64_t>(time.size()), TAVISK_STATUS_NUMBERS, 1,
                                        &from_weights, nullptr),
            0);
  ASSERT_EQ(tavisk_samples_from_records(rtime.data(), rstatus.data(), rsample2.data(), nullptr,
                                        static_cast<int64_t>(rtime.size()), TAVISK_STATUS_NUMBERS,
                                        4, &from_repeated, nullptr),
            0);
  // Index 0 is "a" and 1 is "b", the numbers that `label` holds. They match `sample2`, so the two
  // ways of passing the records describe the same two samples.
  const tavisk_bytes names[2] = {{"a", 1}, {"b", 1}};
  ASSERT_EQ(
      tavisk_samples_from_labels(time.data(), status.data(), label.data(), weight.data(),
                                 static_cast<int64_t>(time.size()), TAVISK_STATUS_NUMBERS, names, 2,
                                 nullptr, nullptr, 1, &from_labels, nullptr, nullptr),
      0);
  const auto want = counts_of(from_repeated);
  for (const tavisk_samples *s : {from_weights, from_labels}) {
    const auto got = counts_of(s);
    for (size_t c = 0; c < want.size(); ++c) expect_same(got[c], want[c], "count column");
  }
  // Both methods are fitted, since equal counts alone would not show that the weights reach each
  // of them in the same way.
  for (int32_t method : {TAVISK_METHOD_HAZARD, TAVISK_METHOD_CURVES}) {
    tavisk_options *options = nullptr;
    ASSERT_EQ(tavisk_options_new(&options, nullptr), 0);
    tavisk_options_set(options, TAVISK_ARGUMENT_PMIX, 0.3, nullptr);
    tavisk_options_set(options, TAVISK_ARGUMENT_NMIX, 120, nullptr);
    tavisk_options_set(options, TAVISK_ARGUMENT_METHOD, method, nullptr);
    tavisk_fit *fits[2] = {nullptr, nullptr};
    ASSERT_EQ(tavisk_fit_new(from_weights, options, &fits[0], nullptr), 0);
    ASSERT_EQ(tavisk_fit_new(from_repeated, options, &fits[1], nullptr), 0);
    for (int32_t c = 0; c < TAVISK_COLUMNS; ++c) {
      std::vector<double> col[2];
      for (int k = 0; k < 2; ++k) {
        int64_t rows = -1;
        ASSERT_EQ(tavisk_fit_column(fits[k], c, nullptr, 0, &rows, nullptr), 0);
        col[k].resize(static_cast<size_t>(rows));
        ASSERT_EQ(tavisk_fit_column(fits[k], c, col[k].data(), rows, &rows, nullptr), 0);
      }
      ASSERT_EQ(col[0].size(), col[1].size());
      // Stricter than expect_same: comparing the bytes also tells -0.0 from 0.0 and one NaN from
      // another. The sizes were asserted just before, so neither buffer is read past its end.
      EXPECT_EQ(memcmp(col[0].data(), col[1].data(), col[0].size() * sizeof(double)), 0)
          << "method " << method << ", column " << c;
    }
    for (tavisk_fit *f : fits) tavisk_fit_free(f);
    tavisk_options_free(options);
  }
  for (tavisk_samples *s : {from_weights, from_repeated, from_labels}) tavisk_samples_free(s);
}

// The cells of a large table, whose slots wait in batches to be fetched
// ahead: 150,000 records of 120,000 distinct times give the samples of the
// records themselves, and the same cells read in pieces on threads.
TEST(CsvCells, OfManyDistinctTimesAreTheRecordsCounted) {
  std::mt19937_64 rng(99);
  std::string text = "time,event,group\n";
  // The times lie between 0.5 and 0.62 in steps of a millionth. With 2 statuses and 2 labels there
  // are 480,000 possible cells, of which 150,000 draws hit about 129,000, which is why more than
  // 100,000 can be asked for below.
  for (int i = 0; i < 150000; ++i)
    text += shortest_text(static_cast<double>(rng() % 120000) / 1e6 + 0.5) + "," +
            std::to_string(rng() % 2) + (rng() % 2 ? ",treated\n" : ",control\n");
  Reader reader;
  tavisk_problem problem{};
  ASSERT_EQ(reader.read(text, 1 << 16, &problem), 0) << problem.message;
  EXPECT_GT(tavisk::analysis::csv_cells(reader.p), 100000u);  // past the caches
  std::vector<double> time, event;
  std::vector<int32_t> label;
  // The expected counts are built from what the observer saw and not from the draws above. The
  // indexes 0 and 1 are the places of the labels in `names`.
  for (const Seen &s : reader.seen) {
    time.push_back(s.time);
    event.push_back(s.event);
    label.push_back(s.label == "control" ? 0 : 1);
  }
  const tavisk_bytes names[2] = {{"control", 7}, {"treated", 7}};
  tavisk_samples *direct = nullptr;
  ASSERT_EQ(tavisk_samples_from_labels(time.data(), event.data(), label.data(), nullptr,
                                       static_cast<int64_t>(time.size()), TAVISK_STATUS_NUMBERS,
                                       names, 2, nullptr, nullptr, 1, &direct, nullptr, &problem),
            0);
  Reader a, b;
  // The second reader gets feeds of 256 KiB and splits each into pieces of 16 KiB or more for 4
  // threads; the first gets feeds of 1 MiB and no splitting.
  b.in_pieces(size_t{1} << 14, 4);
  const Outcome one = outcome_of(a, text, size_t{1} << 20, 0),
                many = outcome_of(b, text, size_t{1} << 18, 0);
  ASSERT_EQ(one.code, 0) << one.message;
  const auto want = counts_of(direct);
  for (size_t c = 0; c < want.size(); ++c) expect_same(one.counts[c], want[c], "count column");
  expect_same_outcome(many, one);
  // The digest is compared besides the samples, as two readers could reach the same counts from
  // cells that differ.
  EXPECT_EQ(tavisk::analysis::csv_digest(b.p), tavisk::analysis::csv_digest(a.p));
  tavisk_samples_free(direct);
}

// These messages start without a file or column name, since the caller passes arrays. The record
// is still given, in its own field of the problem.
TEST(RecordsWeights, AreCheckedByTheOneRule) {
  struct Case {
    const char *name;
    std::vector<double> weights;  // of the records at times 1, 2, 3 (samples 1, 2, 2)
    std::vector<double> times;    // empty: 1, 2, 3
    int code;
    int32_t argument;
    int64_t record;
    const char *message;
  };
  const int32_t W = TAVISK_ARGUMENT_WEIGHTS;
  // A time that is NaN is refused even at weight 0, while a negative time at weight 0 is accepted.
  // The case past the counts adds 2147483647 and 1 in sample 2, so the record named is the last
  // one, 2.
  const Case cases[] = {
      {"NaN", {1, NAN, 1}, {}, TAVISK_PROBLEM_BAD_VALUE, W, 1, "is missing"},
      {"negative",
       {1, 1, -2},
       {},
       TAVISK_PROBLEM_BAD_VALUE,
       W,
       2,
       "must be a whole number >= 0 (the subjects the record stands for), got -2"},
      {"fractional",
       {0.25, 1, 1},
       {},
       TAVISK_PROBLEM_BAD_VALUE,
       W,
       0,
       "must be a whole number >= 0 (the subjects the record stands for), got 0.25"},
      {"infinite",
       {1, INFINITY, 1},
       {},
       TAVISK_PROBLEM_BAD_VALUE,
       W,
       1,
       "must be a whole number >= 0 (the subjects the record stands for), got inf"},
      {"past the counts",
       {1, 2147483647, 1},
       {},
       TAVISK_PROBLEM_TOO_LARGE,
       W,
       2,
       "takes sample 2 past 2147483647 subjects, the most the library counts"},
      {"a sample of weight 0",
       {0, 1, 1},
       {},
       TAVISK_PROBLEM_BAD_VALUE,
       TAVISK_ARGUMENT_GROUP,
       -1,
       "sample 1 has no subjects; there must be two samples"},
      {"a NaN time of weight 0",
       {1, 0, 1},
       {1, NAN, 3},
       TAVISK_PROBLEM_BAD_VALUE,
       TAVISK_ARGUMENT_TIME,
       1,
       "is missing"},
      {"a negative time of weight 0", {1, 0, 1}, {1, -5, 3}, TAVISK_OK, 0, -1, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> time = c.times.empty() ? std::vector<double>{1, 2, 3} : c.times;
    const std::vector<double> status = {1, 0, 1};
    const std::vector<uint8_t> sample2 = {0, 1, 1};
    tavisk_samples *s = nullptr;
    tavisk_problem problem{};
    EXPECT_EQ(
        tavisk_samples_from_records(time.data(), status.data(), sample2.data(), c.weights.data(), 3,
                                    TAVISK_STATUS_NUMBERS, 1, &s, &problem),
        c.code);
    if (c.message) {
      EXPECT_STREQ(problem.message, c.message);
      EXPECT_EQ(problem.argument, c.argument);
      EXPECT_EQ(problem.record, c.record);
      EXPECT_EQ(s, nullptr);
    } else {
      // This branch is reached by the negative time of weight 0. Its record belongs to sample 2
      // and adds nothing, so each sample has the one subject of its other record.
      EXPECT_EQ(total(s, 1, TAVISK_TOTAL_SUBJECTS), 1);
      EXPECT_EQ(total(s, 2, TAVISK_TOTAL_SUBJECTS), 1);
    }
    tavisk_samples_free(s);
  }
}

// ------------------------------------------------------------ several inputs

// Reads the inputs, each a (name, text), as one data set, each fed in
// pieces of `piece` bytes; 0 or the first problem's code.
int read_inputs(Reader &reader, const std::vector<std::pair<std::string, std::string>> &inputs,
                size_t piece, tavisk_problem *problem) {
  for (size_t k = 0; k < inputs.size(); ++k) {
    // The first input needs no announcement, as the reader got its name when it was made; the name
    // in inputs[0] is not passed on. Finish is called once, after the last input.
    if (k > 0) {
      if (int code = tavisk_csv_next_input(reader.p, inputs[k].first.c_str(), problem)) return code;
    }
    const std::string &text = inputs[k].second;
    const size_t step = piece ? piece : std::max<size_t>(text.size(), 1);
    // Unlike Reader::read, an empty text is not fed at all here, so the reader has to notice an
    // empty input when the next one begins or at finish.
    for (size_t at = 0; at < text.size(); at += step)
      if (int code = tavisk_csv_feed(reader.p, text.data() + at, std::min(step, text.size() - at),
                                     problem))
        return code;
  }
  return tavisk_csv_finish(reader.p, problem);
}

TEST(CsvInputs, AreOneDataSetWhoseHeadersEachNameTheColumns) {
  // The first input is "data.csv", as the Reader names it.
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"data.csv", "time,event,group\n1,1,a\n2,0,b\n"},
      {"b.csv", "\xEF\xBB\xBFnote,group,event,time\nx,a,1,3\r\n\"y\nz\",b,0,4"},
      {"c.csv", "time,group,event\n5,b,1\n"}};
  Reader several, one;
  tavisk_problem problem{};
  ASSERT_EQ(read_inputs(several, inputs, 0, &problem), 0) << problem.message;
  ASSERT_EQ(one.read("time,event,group\n1,1,a\n2,0,b\n3,1,a\n4,0,b\n5,1,b\n", 0, &problem), 0);
  EXPECT_EQ(records(several.p), 5);
  std::vector<int64_t> lines;
  for (const Seen &s : several.seen) lines.push_back(s.line);
  EXPECT_EQ(lines, (std::vector<int64_t>{2, 3, 2, 3, 2}));
  EXPECT_EQ(tavisk::analysis::csv_digest(several.p), tavisk::analysis::csv_digest(one.p))
      << "the same cells as the records in one input";

  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> inputs;
    int32_t drop;
    const char *message;  // of the reading, or of the samples
  };
  const Case cases[] = {
      {"a header without a column",
       {{"data.csv", "time,event,group\n1,1,a\n"}, {"b.csv", "time,group\n2,b\n"}},
       0,
       "b.csv:1: no column 'event' for the event; the header names time, group"},
      {"an empty input",
       {{"data.csv", "time,event,group\n1,1,a\n"}, {"b.csv", ""}, {"c.csv", "x"}},
       0,
       "b.csv: the input is empty; it needs a header naming the columns time, event, group"},
      {"a quote open at an input's end",
       {{"data.csv", "time,event,group\n1,1,\"a\n"}, {"b.csv", "time,event,group\n"}},
       0,
       "data.csv:2: unterminated quote: a quoted field opened here runs to the end of the input"},
      {"booleans after numbers in another input",
       {{"data.csv", "time,event,group\n\n1,1,a\n"},
        {"b.csv", "time,event,group\n2,0,b\n3,TRUE,b\n"}},
       0,
       "b.csv:3: event holds both numbers and booleans: 'TRUE' here, a number on line 3 of "
       "data.csv"},
      {"a missing value in the second input",
       {{"data.csv", "time,event,group\n1,1,a\n"}, {"b.csv", "time,event,group\n2,0,b\n,1,b\n"}},
       0,
       "b.csv:3: time is missing"},
      {"a negative time in the second input",
       {{"data.csv", "time,event,group\n1,1,a\n"}, {"b.csv", "time,event,group\n2,0,b\n-1,1,b\n"}},
       0,
       "b.csv:3: time must be >= 0, got -1"},
      {"a status outside the coding in the first input",
       {{"data.csv", "time,event,group\n1,3,a\n"}, {"b.csv", "time,event,group\n2,3,b\n"}},
       0,
       "data.csv:2: event must be coded 0/1, 1/2 or as booleans; read as 0/1 (1 = event), it holds "
       "3"},
  };
  for (const Case &c : cases) {
    for (size_t piece : {size_t{0}, size_t{2}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Reader reader;
      // The second round does more than feed 2 bytes at a time: it also splits the feeds and runs
      // on two threads, so the names and lines in the messages are checked on that path too.
      if (piece) reader.in_pieces(1, 2);
      problem = tavisk_problem{};
      int code = read_inputs(reader, c.inputs, piece, &problem);
      if (code == 0) {
        const char *names[3] = {"time", "event", "group"};
        tavisk_samples *samples = nullptr;
        // The name "data" passed here appears in none of the expected messages: they name the
        // input that holds the record, such as b.csv.
        code = tavisk_csv_samples(reader.p, "data", names, nullptr, nullptr, c.drop, 1, &samples,
                                  nullptr, nullptr, &problem);
        tavisk_samples_free(samples);
      }
      EXPECT_NE(code, 0);
      EXPECT_STREQ(problem.message, c.message);
    }
  }
}

// ------------------------------------------------------------ threads

// Inputs whose pieces cut quoted fields that hold line ends, CRLFs and
// blank lines, with a problem late in some of them.
std::vector<std::string> long_inputs() {
  std::mt19937_64 rng(7);
  std::vector<std::string> out;
  // Variants 0 and 1 are read without a problem, with LF and with CRLF. The other two have theirs
  // at the very end, after 20,000 records, so the pieces before it are already read when it shows.
  for (int variant = 0; variant < 4; ++variant) {
    std::string text = variant == 1 ? "time,note,event,group\r\n" : "time,note,event,group\n";
    for (int i = 0; i < 20000; ++i) {
      text += std::to_string(rng() % 300) + ",";
      // The note column is ignored, but its quoted line ends and commas decide where records
      // begin. A piece that starts inside such a field cannot tell this from its own first bytes.
      switch (rng() % 6) {
        case 0: text += "\"a,\nb\"\"c\r\nd\""; break;
        case 1: text += "\"\n\n,\n\""; break;
        case 2: text += "pl\"ain"; break;  // a quote inside a field is text
        case 3: text += "\"\xC3\xA9\n\""; break;
        case 4: text += "\"x\"y"; break;  // and so is what follows a closing one
        default: break;
      }
      text += "," + std::to_string(rng() % 2) + "," + (rng() % 2 ? "x" : "\"y\"");
      text += variant == 1 ? "\r\n" : rng() % 50 == 0 ? "\n\n" : "\n";
    }
    // The events so far are numbers, so the TRUE here is a mixture found on the first added
    // record. The reader has to name the same line and the same earlier number however the text
    // was split.
    if (variant == 2) text += "1,,TRUE,x\n2,,0,y\n";
    // A record with missing event and group comes first, then a quote that stays open up to the
    // end of the input.
    if (variant == 3) text += "1,1,,\n2,\"open";
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> every_input() {
  std::vector<std::string> texts;
  // Cases with column names of their own are left out, because expect_as_one_thread makes its
  // readers with the default names.
  for (const ValuesCase &c : values_cases())
    if (!c.names[0]) texts.push_back(c.text);
  for (const ProblemCase &c : problem_cases()) texts.push_back(c.text);
  // Under this header of three columns the records of four fields are refused, so these texts
  // serve as further problems and not as weights.
  for (const WeightCase &c : weight_cases()) texts.push_back("time,event,group\n" + c.text);
  return texts;
}

// One reader on one thread, fed the text whole, against one that splits
// every feed into pieces: the same problem, the same cells and places,
// the same samples.
void expect_as_one_thread(const std::string &text, size_t piece, size_t piece_bytes,
                          int32_t threads) {
  Reader one, many;
  many.in_pieces(piece_bytes, threads);
  // A finished reader takes no more input, so each value of `drop` gets a fresh pair. The samples
  // are compared once with missing values refused and once with them dropped.
  for (int32_t drop : {0, 1}) {
    Reader a, b;
    b.in_pieces(piece_bytes, threads);
    expect_same_outcome(outcome_of(b, text, piece, drop), outcome_of(a, text, 0, drop));
  }
  tavisk_problem p1{}, p2{};
  const int c1 = one.read(text, 0, &p1), c2 = many.read(text, piece, &p2);
  EXPECT_EQ(c2, c1);
  EXPECT_STREQ(p2.message, p1.message);
  EXPECT_EQ(p2.record, p1.record);
  // Compared only after a successful reading; after a problem the code, message and record above
  // are what has to agree.
  if (c1 == 0) EXPECT_EQ(tavisk::analysis::csv_digest(many.p), tavisk::analysis::csv_digest(one.p));
}

TEST(CsvThreads, GiveTheCellsAndTheProblemsOfOneThreadOnEveryInput) {
  for (const std::string &text : every_input()) {
    for (size_t piece : {size_t{0}, size_t{1}, size_t{5}}) {
      for (size_t piece_bytes : {size_t{1}, size_t{3}}) {
        SCOPED_TRACE("'" + text + "', fed in pieces of " + std::to_string(piece) +
                     ", split every " + std::to_string(piece_bytes) + " bytes");
        // One thread is enough here: pieces of 1 and 3 bytes put a cut at nearly each place in the
        // text, and this checks the splitting and joining without the cost of starting threads for
        // such small inputs.
        expect_as_one_thread(text, piece, piece_bytes, 1);
      }
    }
  }
  for (const std::string &text : long_inputs()) {
    SCOPED_TRACE("a long input of " + std::to_string(text.size()) + " bytes");

    // Feeds of 64 KiB split every 1000 bytes make some 65 pieces for 4 threads, with state carried
    // over between feeds. The second call gives the whole text in a single feed to 3 threads.
    expect_as_one_thread(text, size_t{1} << 16, 1000, 4);
    expect_as_one_thread(text, 0, 4096, 3);
  }
}

// Every input of the fuzz corpus (its first byte, the fuzzer's choice of
// how to read, left out), split every way the table below gives: the fuzz
// replay reads each file one way only.
TEST(CsvThreads, GiveTheCellsAndTheProblemsOfOneThreadOnTheFuzzCorpus) {
  // The folder comes from a macro that the build has to define.
  const std::string folder = TAVISK_CSV_CORPUS;
  DIR *dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr) << folder;
  std::vector<std::string> names;
  while (const dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  closedir(dir);
  // readdir gives names in no fixed order, so they are sorted to make the runs, and the first
  // failure, the same each time.
  std::sort(names.begin(), names.end());
  // An empty or wrong folder would otherwise let the test pass without reading anything.
  ASSERT_GT(names.size(), 100u) << "the corpus is missing from " << folder;
  const struct {
    size_t piece, piece_bytes;
    int32_t threads;
  } ways[] = {{0, 1, 3}, {7, 5, 4}, {61, 64, 2}};
  for (const std::string &name : names) {
    FILE *f = fopen((folder + "/" + name).c_str(), "rb");
    ASSERT_NE(f, nullptr) << name;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    fclose(f);
    // An empty file has no first byte to take off. A file of one byte is still tested, as an empty
    // input.
    if (text.empty()) continue;
    text.erase(0, 1);
    for (const auto &way : ways) {
      SCOPED_TRACE(name + ", fed in pieces of " + std::to_string(way.piece) + ", split every " +
                   std::to_string(way.piece_bytes) + " bytes on " + std::to_string(way.threads) +
                   " threads");
      expect_as_one_thread(text, way.piece, way.piece_bytes, way.threads);
    }
  }
}

TEST(CsvThreads, ThatCannotStartLeaveTheSameResult) {
  const std::string text = long_inputs()[0];
  // The variable is shared by the whole program, so it is put back after the comparison. The
  // comparison makes no fatal assertion that would leave this test early.
  tavisk::analysis::thread_starts_left = 1;  // one of the three starts, then none
  expect_as_one_thread(text, 0, 4096, 4);
  tavisk::analysis::thread_starts_left = -1;
}

// ------------------------------------------------------------ numbers

TEST(CsvNumbers, AreReadToTheNearestDoubleByBothPaths) {
  struct Case {
    const char *text;
    double want;
  };
  // Hexadecimal literals state the expected bits without relying on decimal conversion by the
  // compiler. 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even
  // 2^53; a single digit 1 thirty places after the point breaks the tie upwards.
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
    // 1.0 is the wanted value of no case, so a function that returns true without storing a result
    // is caught.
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
  // strtod by itself accepts some of these, such as "0x10", "nan(1)" and the leading space of "
  // 1", so the path through it has to refuse them before or after the call. The spaces around a
  // field, as in " 3 ", are taken off by the CSV reader before the number is read.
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
    // A third of the numbers have up to 40 digits and the rest up to 18. 18 digits still fit a
    // 64-bit integer, while longer ones need a way to round that looks at more than that.
    const int digits = 1 + static_cast<int>(rng() % (k % 3 == 0 ? 40 : 18));
    // From 0 to `digits`: 0 puts the point first, as in ".123", and a value equal to `digits` is
    // not met in the loop, which gives a number without a point.
    const int point = static_cast<int>(rng() % static_cast<uint64_t>(digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + rng() % 10);
    }
    // Exponents from -350 to 349 go past both ends of the range of a double, so overflow to
    // infinity, subnormal numbers and underflow to zero all come up.
    if (rng() % 2) text += "e" + std::to_string(static_cast<int>(rng() % 700) - 350);
    const double want = strtod(text.c_str(), nullptr);
    double by_default = 0, by_strtod = 0;
    ASSERT_TRUE(read_number(text.data(), text.size(), &by_default)) << text;
    ASSERT_TRUE(read_number_by_strtod(text.data(), text.size(), &by_strtod)) << text;
    // Compared by bytes, so that a "-" in front of a number that comes out as zero must give -0.0,
    // as strtod does.
    ASSERT_EQ(memcmp(&by_default, &want, sizeof want), 0) << text;
    ASSERT_EQ(memcmp(&by_strtod, &want, sizeof want), 0) << text;
  }
}

}  // namespace
