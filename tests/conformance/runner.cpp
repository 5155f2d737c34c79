// SPDX-License-Identifier: MIT
// runner.cpp -- the conformance table (cases.txt) through the analysis
// core's C interface itself, as a C or C++ host calls it: every case's
// fit, queries, texts, range and bootstrap, the settings table, every
// enumeration's names and every problem, compared bit for bit and byte for
// byte.  The other runners (R, Python and its command line, the page in
// Node and Chromium) check the same table through their bindings; this one
// checks the calls that the bindings build on, with nothing in between.
//
// usage: tavisk_conformance CASES.TXT [--max-ulps N]
// Prints each block that differs, with every difference, and a count of
// the blocks compared; exits 1 if any differs.

#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/tavisk_analysis.h"

namespace {

// ------------------------------------------------------------ the table

struct Block {
  // kind is the keyword that opened the block and name the first word after it; main picks the
  // runner by kind.
  std::string kind, name;
  // A list of pairs and not a map, so that the fields keep the file's order: run_problem applies
  // its set. fields in that order, and run_enum takes the number of fields as the number of names.
  std::vector<std::pair<std::string, std::vector<std::string>>> fields;
  // Counted from 1, the line that opens the block; it is printed so that a difference can be found
  // in the table.
  int line = 0;

  // The first field of that name wins if a block repeats one. The pointer is into fields and holds
  // only while fields is unchanged.
  const std::vector<std::string> *find(const std::string &key) const {
    for (const auto &f : fields)
      if (f.first == key) return &f.second;
    return nullptr;
  }
  bool has(const std::string &key) const { return find(key) != nullptr; }
  // A field that the caller cannot do without. A missing one is an error of the table and not a
  // difference, so it ends the whole run with status 2; callers ask has() first where a field is
  // optional. A field present without values is no error and gives an empty list.
  const std::vector<std::string> &get(const std::string &key) const {
    static const std::vector<std::string> none;
    const std::vector<std::string> *found = find(key);
    if (!found) {
      fprintf(stderr, "%s %s (line %d): no field %s\n", kind.c_str(), name.c_str(), line,
              key.c_str());
      exit(2);
    }
    // exit does not return, so found is never null here; none only gives the expression something
    // to refer to.
    return found ? *found : none;
  }
  // The field's words joined by single spaces, whatever spacing the line had, and "" for a field
  // without values. A text with runs of spaces or with newlines cannot be kept this way, which is
  // why such texts stand in the table in hex.
  std::string word(const std::string &key) const {
    std::string out;
    for (const std::string &w : get(key)) out += (out.empty() ? "" : " ") + w;
    return out;
  }
};

// Reads the blocks in file order. A block starts at a line whose first word is one of the kinds,
// takes each following line as a field (a key, then its values, split at white space) and stops at
// "end". A file that cannot be read ends the run with status 2.
std::vector<Block> read_table(const char *path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "cannot read %s\n", path);
    exit(2);
  }
  std::vector<Block> blocks;
  std::string line;
  bool open = false;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // A comment needs its # in the first column; anywhere else the character is part of a key or a
    // value.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key, value;
    words >> key;
    std::vector<std::string> values;
    while (words >> value) values.push_back(value);
    // These words open a block wherever they stand first on a line, even before the last block has
    // met its "end", so none of them can serve as the name of a field.
    if (key == "case" || key == "setting" || key == "enum" || key == "problem" || key == "strata") {
      blocks.push_back(Block());
      blocks.back().kind = key;
      blocks.back().name = values.empty() ? "" : values[0];
      blocks.back().line = number;
      open = true;
    } else if (key == "end") {
      open = false;
    } else if (!open) {
      // A line between blocks stops the run, since dropping it would leave a check undone without
      // a word.
      fprintf(stderr, "%s:%d: '%s' outside a block\n", path, number, key.c_str());
      exit(2);
    } else {
      blocks.back().fields.emplace_back(key, values);
    }
  }
  return blocks;
}

// strtod also reads "inf" and "nan", which the table can therefore use as values. A text that does
// not start with a number gives 0 and no error.
double decimal(const std::string &text) { return strtod(text.c_str(), nullptr); }

std::vector<double> decimals(const std::vector<std::string> &texts) {
  std::vector<double> out;
  for (const std::string &t : texts) out.push_back(decimal(t));
  return out;
}

// The double with the given IEEE 754 bit pattern, written in hex: 3ff0000000000000 is 1.0. Bits
// carry a result exactly, signed zeros and infinities included, with no decimal rounding between
// the table and the comparison.
double from_bits(const std::string &hex) {
  const uint64_t b = strtoull(hex.c_str(), nullptr, 16);
  double x;
  memcpy(&x, &b, sizeof x);
  return x;
}

// The inverse of from_bits. It tells 0.0 from -0.0, which == does not.
uint64_t bits_of(double x) {
  uint64_t b;
  memcpy(&b, &x, sizeof b);
  return b;
}

// Two hex digits make one byte, and the words run together without a gap: "6162" and "63" give
// "abc". A text of spaces, newlines or any bytes thus survives the table's splitting at white
// space. A last odd digit is left out.
std::string from_hex(const std::vector<std::string> &values) {
  std::string out;
  for (const std::string &hex : values)
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      out += static_cast<char>(strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

// ------------------------------------------------------------ comparisons

// How far a value that passes through the C library's exp, log, log1p,
// asin, sin or erfc may lie from the table's, in units in the last place
// (--max-ulps): 0 where the C library is the x86-64 glibc that wrote the
// table, a few on a platform whose libm rounds some arguments otherwise
// (32-bit x86).  Every other value must have the table's bits.
int max_ulps = 0;
// The sum of every block's allowed values, added up by Comparison::report and printed by main when
// --max-ulps is above 0.
long libm_differences = 0;

// The values that pass through the C library's transcendental functions:
// the curve and its band, its cumulative hazard, the check's statistics,
// restricted means and contrasts of the curve, the bootstrap's curves and
// statistics, what is read from them.
bool through_libm(const std::string &key) {
  // A key that starts with one of these qualifies, apart from contrast.time, which is a time and
  // no function of the curves, so it must keep the table's bits.
  static const char *const prefixes[] = {"boot.", "rmean.", "contrast.", "value.check_"};
  for (const char *prefix : prefixes)
    if (key.compare(0, strlen(prefix), prefix) == 0) return key != "contrast.time";
  // These are compared as whole keys: table.surv and at.surv qualify, while table.time and the
  // other columns stay exact.
  static const char *const columns[] = {"surv",   "std.err",    "lower",         "upper",
                                        "cumhaz", "std.cumhaz", "upper.uncapped"};
  for (const char *table : {"table.", "at."})
    for (const char *column : columns)
      if (key == std::string(table) + column) return true;
  return key == "censor.surv" || key == "range.envelope.low" || key == "range.envelope.high";
}

// A contrast is the difference of two curves, each at most 1 and within
// max_ulps of the table's: its error is bounded by their ulps, not its own,
// which are finer where the curves are close.  So its values are compared
// in ulps of 1 (2^-52), the scale of the curves it subtracts.
bool within_curves_ulps(const std::string &key, double got, double expected) {
  // A NaN on one side only is never a matter of rounding, so it stays a difference.
  if (key.compare(0, 9, "contrast.") != 0 || isnan(got) || isnan(expected)) return false;
  // For example, a difference near 0.001 has ulps of 2^-62, so an error of one ulp of 1 in a curve
  // shows there as 1024 ulps of the difference; counted on its own scale it would fail under a
  // limit of a few.
  return fabs(got - expected) <= max_ulps * ldexp(1.0, -52);
}

uint64_t ulps_between(double a, double b) {
  // A NaN, or two nonzero values of opposite sign, get the largest count, which no int limit can
  // reach. A zero is let through with either sign, so 0.0 and -0.0 are 0 ulps apart although their
  // bits differ.
  if (isnan(a) || isnan(b) || (signbit(a) != signbit(b) && a != 0 && b != 0)) return UINT64_MAX;
  const uint64_t x = bits_of(fabs(a)), y = bits_of(fabs(b));
  return x > y ? x - y : y - x;
}

// Gathers what differs in one block, so that a run shows all of it and does not stop at the first.
// Numbers and failed calls go to differences at once; texts wait apart until report knows whether
// any number was let through. It holds the block by reference, so the block must outlive it.
struct Comparison {
  const Block &block;
  std::vector<std::string> differences;
  std::vector<std::string> texts;  // texts that differ
  long compared = 0, allowed = 0;  // allowed: values within max_ulps through libm

  explicit Comparison(const Block &b) : block(b) {}

  void fail(const std::string &what) { differences.push_back(what); }

  void values(const std::string &key, const std::vector<double> &got,
              const std::vector<double> &expected) {
    // With unequal lengths there is no telling which value belongs to which, so the lengths make
    // one difference and no value is compared or counted.
    if (got.size() != expected.size()) {
      fail(key + ": " + std::to_string(got.size()) + " values, expected " +
           std::to_string(expected.size()));
      return;
    }
    for (size_t i = 0; i < got.size(); ++i) {
      ++compared;
      // Any NaN matches any other, whatever its payload bits. Everything else is compared by bits,
      // so 0.0 where the table has -0.0 is a difference.
      const bool same =
          (isnan(got[i]) && isnan(expected[i])) || bits_of(got[i]) == bits_of(expected[i]);
      if (!same) {
        const uint64_t ulps = ulps_between(got[i], expected[i]);
        // Without --max-ulps the limit is 0 and this branch is never taken. With it, the key must
        // be one that passes through libm as well: a count or a time that is one ulp off still
        // fails.
        if (max_ulps > 0 && through_libm(key) &&
            (ulps <= static_cast<uint64_t>(max_ulps) ||
             within_curves_ulps(key, got[i], expected[i]))) {
          ++allowed;
          continue;
        }
        char text[200];
        snprintf(text, sizeof text,
                 "%s[%zu]: %.17g (%016" PRIx64 "), expected %.17g (%016" PRIx64 "), %llu ulps",
                 key.c_str(), i, got[i], bits_of(got[i]), expected[i], bits_of(expected[i]),
                 static_cast<unsigned long long>(ulps));
        fail(text);
      }
    }
  }
  // The expected values come from the block's field of the same name, as bit patterns in hex. A
  // key that the block lacks ends the run in get, so a new column or statistic needs its field in
  // the table first.
  void values(const std::string &key, const std::vector<double> &got) {
    std::vector<double> expected;
    for (const std::string &hex : block.get(key)) expected.push_back(from_bits(hex));
    values(key, got, expected);
  }
  // The expected text is given as it is, for a field of plain words or a text made up by the
  // caller.
  void text(const std::string &key, const std::string &got, const std::string &expected) {
    ++compared;
    if (got != expected) texts.push_back(key + ": \"" + got + "\", expected \"" + expected + "\"");
  }
  // The expected text comes from the block's field of the same name, in hex.
  void text(const std::string &key, const std::string &got) {
    text(key, got, from_hex(block.get(key)));
  }
  // Records a call that failed. p is taken by reference on purpose: callers write the call that
  // fills p as an argument beside it, and the message is read only in here, after the call has
  // run. Passed by value, p could be copied before the call.
  void ok(const std::string &what, int code, const tavisk_problem &p) {
    if (code != TAVISK_OK)
      fail(what + " failed: " + tavisk_problem_name(code) + ": " + std::string(p.message));
  }
  // Closes the block: true if nothing differs, otherwise prints what does. It is to be called
  // once, as the last step, because it adds this block's allowed values to the global count and
  // moves the texts in among the differences.
  bool report() {
    libm_differences += allowed;
    // A text may differ only where a value that it shows came through libm
    // otherwise.
    if (allowed == 0) differences.insert(differences.end(), texts.begin(), texts.end());
    if (differences.empty()) return true;
    // compared counts numbers and texts but not calls, so a block whose calls failed can show more
    // differences than values.
    printf("%s %s (line %d): %zu of %ld values differ\n", block.kind.c_str(), block.name.c_str(),
           block.line, differences.size(), compared);
    // At most 40 lines a block are printed, and the rest only counted: one wrong curve in a
    // bootstrap would otherwise fill the screen.
    for (size_t i = 0; i < differences.size() && i < 40; ++i)
      printf("  %s\n", differences[i].c_str());
    if (differences.size() > 40) printf("  ... and %zu more\n", differences.size() - 40);
    return false;
  }
};

// A text of a call that follows the convention: its length first, then
// the text.
template <class Call>
std::string text_of(Comparison &c, const std::string &what, Call call) {
  tavisk_problem p = {};
  size_t length = 0;
  int code = call(nullptr, 0, &length, &p);
  c.ok(what + " (its length)", code, p);
  // The failure is already recorded. The empty text goes on to the caller's comparison and may add
  // a second difference there.
  if (code) return "";
  // One char more than the length is offered to the call. The result is cut at length and not at a
  // zero byte, so the extra char never reaches the comparison.
  std::vector<char> buffer(length + 1);
  code = call(buffer.data(), buffer.size(), &length, &p);
  c.ok(what, code, p);
  return code ? "" : std::string(buffer.data(), length);
}

// An array of a call whose length the call decides, asked for first.
template <class Call>
std::vector<double> array_of(Comparison &c, const std::string &what, int64_t width, Call call) {
  tavisk_problem p = {};
  int64_t n = 0;
  int code = call(nullptr, 0, &n, &p);
  c.ok(what + " (its length)", code, p);
  if (code) return {};
  // n counts rows and width the values in each, so the capacity handed to the call is in rows
  // while the vector holds n * width doubles. Callers read it as width columns of n, one after the
  // other: a contrast of 7 rows has 35 values, its third column at 14 to 20.
  std::vector<double> out(static_cast<size_t>(n * width));
  code = call(out.data(), n, &n, &p);
  c.ok(what, code, p);
  return out;
}

// The n values of v that start at from; from + n must not exceed v's size, which is not checked.
std::vector<double> slice(const std::vector<double> &v, size_t from, size_t n) {
  return std::vector<double>(v.begin() + static_cast<long>(from),
                             v.begin() + static_cast<long>(from + n));
}

// The core's name of a code. A code that the core refuses reads as "?", so that it shows up as a
// text that differs and does not stop the run.
const char *name_of(int32_t enumeration, int32_t code) {
  const char *name = nullptr;
  tavisk_problem p = {};
  if (tavisk_enum_name(enumeration, code, &name, nullptr, &p) != TAVISK_OK) return "?";
  return name;
}

// The reverse of name_of, by trying every code below the count that the core gives. A name that
// the core does not know ends the run with status 2, since then the table or a list in this runner
// no longer fits the core.
int32_t code_of(int32_t enumeration, const std::string &name) {
  int32_t count = 0;
  tavisk_problem p = {};
  tavisk_enum_name(enumeration, 0, nullptr, &count, &p);
  for (int32_t k = 0; k < count; ++k)
    if (name == name_of(enumeration, k)) return k;
  fprintf(stderr, "no name '%s' in enumeration %d\n", name.c_str(), enumeration);
  exit(2);
}

// ------------------------------------------------------------ the fit of a block

struct Fitted {
  // Owns the three handles, which start null and are filled in the order samples, options, fit. It
  // must not be copied, as each copy would free the same handles.
  tavisk_samples *samples = nullptr;
  tavisk_options *options = nullptr;
  tavisk_fit *fit = nullptr;
  // Runs on every way out of a runner, also after a refusal halfway, when the handles not yet made
  // are still null and are passed on as such. The fit is freed before the options and samples it
  // was made from.
  ~Fitted() {
    tavisk_fit_free(fit);
    tavisk_options_free(options);
    tavisk_samples_free(samples);
  }
};

// Sets one setting as a binding does: a choice by its name, a number as
// it is.  0 or the problem's code.
int set(tavisk_options *options, const std::string &name, const std::string &value,
        tavisk_problem *p) {
  // An unknown setting name ends the run here, while a value that the core refuses comes back as a
  // code with p filled in, which is what the problem blocks are there to compare.
  const int32_t setting = code_of(TAVISK_ENUM_ARGUMENT, name);
  tavisk_setting info;
  tavisk_setting_info(setting, &info, p);
  if (info.flags & TAVISK_SETTING_CHOICE) {
    int32_t code = 0;
    if (int bad = tavisk_setting_code(setting, value.data(), value.size(), &code, p)) return bad;
    // A choice is set through the same call as a number, with its code as the value.
    return tavisk_options_set(options, setting, code, p);
  }
  return tavisk_options_set(options, setting, decimal(value), p);
}

// The samples of a block's records: the groups' labels, a's first, the
// statuses read in the block's coding, and the records' frequency weights
// where the block has them.
int samples_of(const Block &b, const std::vector<std::string> &labels, const char *reference,
               const char *weighted, tavisk_samples **out, tavisk_problem *p) {
  // run_problem and run_case share this. Everything the records point to lives in locals until the
  // call at the end has returned.
  const std::vector<double> time = decimals(b.get("time"));
  std::vector<double> status;
  const std::string coding = b.has("coding") ? b.word("coding") : "numbers";
  for (const std::string &s : b.get("status"))
    status.push_back(s == "TRUE" ? 1 : s == "FALSE" ? 0 : decimal(s));
  std::vector<std::string> order;  // the labels in code-point order, as a binding sorts them
  std::vector<int32_t> label;
  for (const std::string &g : b.get("group")) {
    // In the group field a and b stand for the block's two labels, so that labels with spaces or
    // other bytes need not be repeated for each record; any other word is a label itself. labels
    // must hold at least two entries.
    const std::string text = g == "a" ? labels[0] : g == "b" ? labels[1] : g;
    size_t k = 0;
    while (k < order.size() && order[k] != text) ++k;
    if (k == order.size()) order.push_back(text);
    // For now this is the label's place in order of first appearance; the loop below turns it into
    // its place among the sorted labels.
    label.push_back(static_cast<int32_t>(k));
  }
  std::vector<std::string> sorted(order);
  // std::string compares bytes as unsigned, and for UTF-8 that order is the order of the code
  // points.
  std::sort(sorted.begin(), sorted.end());
  // With the groups b a b under the labels "a" and "b", order is {b, a} and label 0 1 0; sorted is
  // {a, b}, so label becomes 1 0 1. The numbers must agree with names, which is built from sorted.
  for (int32_t &l : label)
    l = static_cast<int32_t>(
        std::find(sorted.begin(), sorted.end(), order[static_cast<size_t>(l)]) - sorted.begin());
  std::vector<tavisk_bytes> names;
  // These entries point into the strings of sorted, which must not be changed or moved before the
  // call returns.
  for (const std::string &s : sorted) names.push_back({s.data(), s.size()});
  // Without a reference the call gets a null pointer and not an empty name, so a block can still
  // ask for the empty name and see how it is answered. The same holds for weighted.
  tavisk_bytes ref = {reference, reference ? strlen(reference) : 0};
  tavisk_bytes wt = {weighted, weighted ? strlen(weighted) : 0};
  const int32_t status_coding = coding == "logical" ? TAVISK_STATUS_LOGICAL : TAVISK_STATUS_NUMBERS;
  const std::vector<double> weights =
      b.has("weights") ? decimals(b.get("weights")) : std::vector<double>();
  return tavisk_samples_from_labels(time.data(), status.data(), label.data(),
                                    b.has("weights") ? weights.data() : nullptr,
                                    static_cast<int64_t>(time.size()), status_coding, names.data(),
                                    static_cast<int32_t>(names.size()), reference ? &ref : nullptr,
                                    weighted ? &wt : nullptr, 1, out, nullptr, p);
}

// ------------------------------------------------------------ a case

const char *const kSettings[] = {"pmix", "nmix",      "method",  "stype",
                                 "rows", "conf_type", "conf_int"};

// Makes the fit of the block first and then puts every query to that one fit, in the table's
// terms. Results of early queries are inputs of later ones: the restricted means feed their texts,
// the columns at the times feed the paper's cells, and the row count sizes the bootstrap's curves.
bool run_case(const Block &b) {
  Comparison c(b);
  std::vector<std::string> labels;
  // Each label is a hex word of its own, so it is decoded by itself; from_hex over the whole field
  // would run the labels together.
  for (const std::string &hex : b.get("labels")) labels.push_back(from_hex({hex}));
  Fitted f;
  tavisk_problem p = {};
  c.ok("tavisk_samples_from_labels", samples_of(b, labels, nullptr, nullptr, &f.samples, &p), p);
  c.ok("tavisk_options_new", tavisk_options_new(&f.options, &p), p);
  for (const char *name : kSettings)
    if (f.options) c.ok(std::string("setting ") + name, set(f.options, name, b.word(name), &p), p);
  // The check of the weights beside the estimate, on a thread of its own:
  // the same bits as on one, and ThreadSanitizer's build sees the two.
  if (f.options)
    c.ok("setting threads", tavisk_options_set(f.options, TAVISK_ARGUMENT_THREADS, 2, &p), p);
  // A simultaneous band, where the case has one; its seed is the setting
  // seed, set as the 64-bit number it is.
  if (f.options && b.has("band")) {
    for (const char *name : {"band", "band_from", "band_to", "band_draws"})
      c.ok(std::string("setting ") + name, set(f.options, name, b.word(name), &p), p);
    uint64_t seed = 0;
    // The seed goes through the core's own reader and not through decimal, since a double holds
    // whole numbers exactly only up to 2^53.
    const std::string text = b.word("band_seed");
    c.ok("tavisk_seed_from_text", tavisk_seed_from_text(text.data(), text.size(), &seed, &p), p);
    c.ok("tavisk_options_set_seed", tavisk_options_set_seed(f.options, seed, &p), p);
  }
  // Only a complete set of samples and settings goes into a fit. A refused setting is then
  // reported as itself and not as a wrong fit under defaults.
  if (c.differences.empty())
    c.ok("tavisk_fit_new", tavisk_fit_new(f.samples, f.options, &f.fit, &p), p);
  // Everything below needs the fit, so the block ends here if any step before it failed.
  if (!c.differences.empty()) return c.report();
  tavisk_fit *fit = f.fit;

  // The table, column by column, by the core's names.
  int64_t rows = 0;
  tavisk_fit_rows(fit, &rows, &p);
  for (int32_t column = 0; column < TAVISK_COLUMNS; ++column) {
    const std::string key = std::string("table.") + name_of(TAVISK_ENUM_COLUMN, column);
    // The key is built from the core's own column name, so a column that the core gains without a
    // field in the table ends the run and does not go unchecked.
    c.values(key,
             array_of(c, key, 1, [&](double *out, int64_t capacity, int64_t *n, tavisk_problem *q) {
               return tavisk_fit_column(fit, column, out, capacity, n, q);
             }));
  }
  // Every number of the table's value.NAME fields; notes.
  for (const auto &field : b.fields) {
    // Here the table leads: only the values that it lists are asked for.
    if (field.first.compare(0, 6, "value.") != 0) continue;
    // Starting from NaN makes a value that the call did not write differ from any number in the
    // table.
    double v = NAN;
    c.ok(field.first,
         tavisk_fit_value(fit, code_of(TAVISK_ENUM_VALUE, field.first.substr(6)), &v, &p), p);
    c.values(field.first, {v});
  }
  int32_t notes = 0;
  tavisk_fit_notes(fit, &notes, &p);
  std::vector<bool> present(64, false);
  for (int32_t i = 0; i < notes; ++i) {
    int32_t kind = 0;
    const char *text = nullptr;
    c.ok("tavisk_fit_note", tavisk_fit_note(fit, i, &kind, &text, &p), p);
    present[static_cast<size_t>(kind)] = true;
    // The table numbers its notes from 1, the core from 0.
    const std::string key = "note." + std::to_string(i + 1);
    if (!b.has(key)) {
      c.fail(key + ": a note the table does not have: " + text);
      continue;
    }
    // The table writes a kind in capitals with underscores where the core's name has lower case
    // and spaces, so the name is brought to that form before the comparison.
    std::string upper = name_of(TAVISK_ENUM_NOTE, kind);
    for (char &ch : upper) ch = ch == ' ' ? '_' : static_cast<char>(toupper(ch));
    c.text(key + " kind", upper, b.get(key)[0]);
    // A note's field has two words, its kind and its text in hex.
    c.text(key, text, from_hex({b.get(key)[1]}));
  }
  // The other direction: the loop has compared each note that the fit gave, and this finds one
  // that the table has beyond them. Looking at the next number is enough as long as the table
  // numbers them without gaps.
  if (b.has("note." + std::to_string(notes + 1)))
    c.fail("note." + std::to_string(notes + 1) + ": the fit has only " + std::to_string(notes));

  // The queries.
  const std::vector<double> times = decimals(b.get("times"));
  // Column after column, each times.size() long whatever the number of distinct times. With 4
  // times asked of which 3 are distinct, column 1 starts at 4 and its values are at 4 to 6. The
  // slices below and the paper's cells both rely on this stride.
  std::vector<double> at(TAVISK_COLUMNS * times.size());
  int64_t distinct = 0;
  c.ok("tavisk_fit_at",
       tavisk_fit_at(fit, times.data(), static_cast<int64_t>(times.size()), at.data(), &distinct,
                     &p),
       p);
  for (int32_t column = 0; column < TAVISK_COLUMNS; ++column)
    c.values(std::string("at.") + name_of(TAVISK_ENUM_COLUMN, column),
             slice(at, static_cast<size_t>(column) * times.size(), static_cast<size_t>(distinct)));
  const std::vector<double> probs = decimals(b.get("probs"));
  std::vector<double> q(probs.size()), ql(probs.size()), qu(probs.size());
  c.ok("tavisk_fit_quantile",
       tavisk_fit_quantile(fit, probs.data(), static_cast<int64_t>(probs.size()), q.data(),
                           ql.data(), qu.data(), &p),
       p);
  c.values("quantile", q);
  c.values("quantile.lower", ql);
  c.values("quantile.upper", qu);
  const std::vector<double> taus = decimals(b.get("rmean"));
  const size_t nt = taus.size();
  std::vector<double> rm(nt), rse(nt), rlo(nt), rhi(nt);
  c.ok("tavisk_fit_rmean",
       tavisk_fit_rmean(fit, taus.data(), static_cast<int64_t>(nt), rm.data(), rse.data(),
                        rlo.data(), rhi.data(), &p),
       p);
  c.values("rmean.rmean", rm);
  c.values("rmean.std_err", rse);
  c.values("rmean.lower", rlo);
  c.values("rmean.upper", rhi);
  // The level is read back from the fit, so the text below states the one that the fit holds.
  double level = NAN;
  tavisk_fit_value(fit, TAVISK_VALUE_CONF_INT, &level, &p);
  for (size_t k = 0; k < nt; ++k) {
    const std::string line = text_of(
        c, "tavisk_rmean_text", [&](char *buf, size_t size, size_t *length, tavisk_problem *pp) {
          return tavisk_rmean_text(fit, taus[k], rm[k], rse[k], rlo[k], rhi[k], level, 0, buf, size,
                                   length, pp);
        });
    // These lines stand in the table as plain words and not in hex, hence word and the form of
    // text that takes the expected text.
    c.text("rmean.text." + std::to_string(k + 1), line,
           b.word("rmean.text." + std::to_string(k + 1)));
  }
  const std::vector<double> pair = decimals(b.get("contrast"));
  // A single number beside the array; the lambda captures it by reference and the call fills it.
  double critical = NAN;
  std::vector<double> contrast =
      array_of(c, "tavisk_fit_contrast", 5,
               [&](double *out, int64_t capacity, int64_t *n, tavisk_problem *pp) {
                 return tavisk_fit_contrast(fit, pair[0], pair[1], out, capacity, n, &critical, pp);
               });
  c.values("contrast.critical", {critical});
  // The rows of the contrast; the array is five columns of this length, named in order by
  // contrast_keys.
  const size_t crow = contrast.size() / 5;
  const char *contrast_keys[] = {"time", "difference", "std_err", "lower", "upper"};
  for (size_t k = 0; k < 5; ++k)
    c.values(std::string("contrast.") + contrast_keys[k], slice(contrast, k * crow, crow));
  {
    const size_t n = times.size();
    // One more than needed keeps the vector from being empty when no times are asked. This at and
    // the p below hide the outer ones for this block only; the outer at is still needed for the
    // paper's cells.
    std::vector<double> at(5 * n + 1);
    int64_t count = 0;
    tavisk_problem p = {};
    c.ok("tavisk_fit_contrast_at",
         tavisk_fit_contrast_at(fit, pair[0], pair[1], times.data(), static_cast<int64_t>(n),
                                at.data(), &count, &p),
         p);
    for (size_t k = 0; k < 5; ++k)
      c.values(std::string("contrast_at.") + contrast_keys[k],
               slice(at, k * n, static_cast<size_t>(count)));
  }

  // What the bindings show alike.
  tavisk_bytes names[3] = {
      {"group", 5}, {labels[0].data(), labels[0].size()}, {labels[1].data(), labels[1].size()}};
  // Each text is given with its length in bytes, so changing one means changing the number beside
  // it. In names above, the group's heading comes first, then a's label, then b's.
  const tavisk_bytes columns[2] = {{"time", 4}, {"status", 6}};
  const std::string summary = text_of(
      c, "tavisk_fit_summary", [&](char *buf, size_t size, size_t *length, tavisk_problem *pp) {
        return tavisk_fit_summary(fit, names, columns, nullptr, 0, buf, size, length, pp);
      });
  c.text("text.summary", summary);
  // With the data's name, its line comes second.
  const std::string expected = from_hex(b.get("text.summary"));
  const size_t first_line = expected.find('\n');
  // The expected text is derived from text.summary and needs no field of its own: "A\nB" becomes
  // "A\n  data: data.csv\nB". The summary must therefore have at least two lines.
  const std::string with_source =
      expected.substr(0, first_line) + "\n  data: data.csv" + expected.substr(first_line);
  c.text("text.summary with a source",
         text_of(c, "tavisk_fit_summary",
                 [&](char *buf, size_t size, size_t *length, tavisk_problem *pp) {
                   return tavisk_fit_summary(fit, names, columns, "data.csv", 0, buf, size, length,
                                             pp);
                 }),
         with_source);
  c.values("default_times",
           array_of(c, "tavisk_fit_default_times", 1,
                    [&](double *out, int64_t capacity, int64_t *n, tavisk_problem *pp) {
                      return tavisk_fit_default_times(fit, out, capacity, n, pp);
                    }));
  int64_t all = 0;
  // Two columns, the times of the marks and then the curve's height at each, so each half of the
  // array is one of them. The call also gives a separate count through all.
  const std::vector<double> marks = array_of(
      c, "tavisk_fit_censor_marks", 2,
      [&](double *out, int64_t capacity, int64_t *n, tavisk_problem *pp) {
        return tavisk_fit_censor_marks(
            fit, decimal(b.word("censor_from")), decimal(b.word("censor_to")),
            static_cast<int32_t>(decimal(b.word("censor_bins"))), out, capacity, n, &all, pp);
      });
  c.values("censor.time", slice(marks, 0, marks.size() / 2));
  c.values("censor.surv", slice(marks, marks.size() / 2, marks.size() / 2));
  c.text("censor.all", std::to_string(all), b.word("censor.all"));
  for (int at_pmix = 0; at_pmix < 2; ++at_pmix)
    c.text(at_pmix ? "paper.headings_at_pmix" : "paper.headings",
           text_of(c, "tavisk_paper_headings",
                   [&](char *buf, size_t size, size_t *length, tavisk_problem *pp) {
                     return tavisk_paper_headings(fit, names, at_pmix, buf, size, length, pp);
                   }));
  // The figure's rows of numbers at risk under the fit alone, at the times asked.
  const tavisk_fit *alone[1] = {fit};
  const int64_t asked = static_cast<int64_t>(times.size());
  std::string risk_names;
  const std::vector<double> risk_counts =
      array_of(c, "tavisk_risk_rows", asked,
               [&](double *out, int64_t capacity, int64_t *n, tavisk_problem *pp) {
                 size_t length = 0;
                 int code = tavisk_risk_rows(alone, 1, names, nullptr, times.data(), asked, out,
                                             capacity, n, nullptr, 0, &length, pp);
                 // array_of calls this twice. The first time out is null and only the number of
                 // rows is wanted; the second time the counts are filled and length is known, so
                 // one more call fetches the names as text.
                 if (code || !out) return code;
                 std::vector<char> text(length + 1);
                 code = tavisk_risk_rows(alone, 1, names, nullptr, times.data(), asked, out,
                                         capacity, n, text.data(), text.size(), &length, pp);
                 risk_names.assign(text.data(), length);
                 return code;
               });
  c.text("risk.rows", risk_names);
  c.values("risk.counts", risk_counts);
  const int32_t places = static_cast<int32_t>(decimal(b.word("decimals")));
  const std::vector<std::string> &cells = b.get("paper.cells");
  // There is one cell for each distinct time. If the numbers disagree that is recorded, and the
  // cells that both sides have are still compared.
  if (cells.size() != static_cast<size_t>(distinct)) c.fail("paper.cells: not one a time");
  for (int64_t k = 0; k < distinct && k < static_cast<int64_t>(cells.size()); ++k) {
    const size_t n = times.size();
    // Each column of at is n apart, the number of times asked and not the number of distinct ones,
    // so the k-th entry of a column is at column * n + k.
    const double *column = at.data();
    c.text("paper.cells[" + std::to_string(k) + "]",
           text_of(c, "tavisk_estimate_text",
                   [&](char *buf, size_t size, size_t *length, tavisk_problem *pp) {
                     return tavisk_estimate_text(
                         column[TAVISK_COLUMN_SURV * n + k], column[TAVISK_COLUMN_LOWER * n + k],
                         column[TAVISK_COLUMN_UPPER * n + k], places, buf, size, length, pp);
                   }),
           from_hex({cells[static_cast<size_t>(k)]}));
  }

  // The range.
  if (b.has("range_pmix")) {
    // The range and the bootstrap are compared only in the cases that have their fields.
    const std::vector<double> pmix = decimals(b.get("range_pmix"));
    const int64_t np = static_cast<int64_t>(pmix.size());
    c.text("range.summary",
           text_of(c, "tavisk_range_summary",
                   [&](char *buf, size_t size, size_t *length, tavisk_problem *pp) {
                     return tavisk_range_summary(fit, pmix.data(), np, names, columns, nullptr, 0,
                                                 times.data(), static_cast<int64_t>(times.size()),
                                                 places, buf, size, length, pp);
                   }));
    const std::vector<double> envelope =
        array_of(c, "tavisk_range_envelope", 3,
                 [&](double *out, int64_t capacity, int64_t *n, tavisk_problem *pp) {
                   return tavisk_range_envelope(fit, pmix.data(), np, out, capacity, n, pp);
                 });
    const size_t er = envelope.size() / 3;
    const char *keys[] = {"time", "low", "high"};
    for (size_t k = 0; k < 3; ++k)
      c.values(std::string("range.envelope.") + keys[k], slice(envelope, k * er, er));
  }

  // The bootstrap.
  if (b.has("boot_seed")) {
    // Read as an integer: through a double, a seed above 2^53 could change, as 9007199254740993
    // would become 9007199254740992.
    const uint64_t seed = strtoull(b.word("boot_seed").c_str(), nullptr, 10);
    const int64_t replicates = static_cast<int64_t>(decimal(b.word("boot_replicates")));
    // R replicates, each a curve of T values, one for each row of the fit's table; pmix and ends
    // have one value a replicate.
    const size_t R = static_cast<size_t>(replicates), T = static_cast<size_t>(rows);
    std::vector<double> curves(R * T), pmix(R), ends(R);
    c.ok("tavisk_bootstrap_draw",
         tavisk_bootstrap_draw(fit, seed, 0, replicates, curves.data(), pmix.data(), ends.data(),
                               &p),
         p);
    c.values("boot.pmix", pmix);
    c.values("boot.defined_to", ends);
    c.values("boot.curves", curves);
    // Levels and shares go in pairs by position, so boot_min_boot must have at least as many
    // values as boot_level.
    const std::vector<double> levels = decimals(b.get("boot_level"));
    const std::vector<double> shares = decimals(b.get("boot_min_boot"));
    // These grow by one stretch for each level, so a field of the table holds all levels in a row:
    // with 2 levels, boot.lower has the T values of the first and then the T values of the second.
    std::vector<double> stats[4], area_stats[4], at_stats[5], quantile_stats[4];
    std::vector<double> areas(R * nt), quantiles(R * probs.size());
    // The replicates' curves are used again here and for the quantiles, with no second draw.
    c.ok("tavisk_bootstrap_rmean",
         tavisk_bootstrap_rmean(fit, curves.data(), ends.data(), replicates, taus.data(),
                                static_cast<int64_t>(nt), areas.data(), &p),
         p);
    c.ok("tavisk_bootstrap_quantile",
         tavisk_bootstrap_quantile(fit, curves.data(), ends.data(), replicates, probs.data(),
                                   static_cast<int64_t>(probs.size()), quantiles.data(), &p),
         p);
    std::vector<std::vector<double>> first_areas;
    for (size_t k = 0; k < levels.size(); ++k) {
      // Statistics of R replicates at each of n places.
      auto summary_of = [&](const std::vector<double> &values, size_t n, std::vector<double> *out,
                            int32_t threads) {
        std::vector<double> s[4];
        // Filled with NaN, so that a place the call left unwritten cannot pass for a number.
        for (auto &v : s) v.assign(n, NAN);
        c.ok("tavisk_bootstrap_summary",
             tavisk_bootstrap_summary(values.data(), replicates, static_cast<int64_t>(n), levels[k],
                                      shares[k], threads, s[0].data(), s[1].data(), s[2].data(),
                                      s[3].data(), &p),
             p);
        // Appends this level's statistics to the running lists for the table; the copy returned
        // below is of this level alone, which the text and the times asked need.
        for (int j = 0; j < 4; ++j) out[j].insert(out[j].end(), s[j].begin(), s[j].end());
        return std::vector<std::vector<double>>(s, s + 4);
      };
      // The curves' statistics on 3 threads: the same bits as on one.
      const std::vector<std::vector<double>> here = summary_of(curves, T, stats, 3);
      const std::vector<std::vector<double>> mean_stats = summary_of(areas, nt, area_stats, 1);
      summary_of(quantiles, probs.size(), quantile_stats, 1);
      // Kept for the lines of text after the loop, which show the first level only.
      if (k == 0) first_areas = mean_stats;
      c.text("boot.text." + std::to_string(k + 1),
             text_of(c, "tavisk_bootstrap_text",
                     [&](char *buf, size_t size, size_t *length, tavisk_problem *pp) {
                       return tavisk_bootstrap_text(fit, seed, replicates, levels[k], shares[k],
                                                    here[0].data(), here[1].data(), here[3].data(),
                                                    buf, size, length, pp);
                     }));
      std::vector<double> out(5 * times.size());
      int64_t count = 0;
      c.ok("tavisk_bootstrap_at",
           tavisk_bootstrap_at(fit, here[0].data(), here[1].data(), here[2].data(), here[3].data(),
                               replicates, times.data(), static_cast<int64_t>(times.size()),
                               out.data(), &count, &p),
           p);
      for (size_t j = 0; j < 5; ++j) {
        // Only the first count entries of each column are taken, so the unused end of a column
        // does not get between two levels.
        const std::vector<double> column = slice(out, j * times.size(), static_cast<size_t>(count));
        at_stats[j].insert(at_stats[j].end(), column.begin(), column.end());
      }
    }
    const char *stat_keys[] = {"std_err", "lower", "upper", "n_boot"};
    for (int j = 0; j < 4; ++j) {
      c.values(std::string("boot.") + stat_keys[j], stats[j]);
      c.values(std::string("boot.rmean.") + stat_keys[j], area_stats[j]);
      c.values(std::string("boot.quantile.") + stat_keys[j], quantile_stats[j]);
    }
    const char *at_keys[] = {"time", "std_err", "lower", "upper", "n_boot"};
    for (int j = 0; j < 5; ++j) c.values(std::string("boot.at.") + at_keys[j], at_stats[j]);
    for (size_t k = 0; k < nt; ++k) {
      const std::string line = text_of(
          c, "tavisk_rmean_text", [&](char *buf, size_t size, size_t *length, tavisk_problem *pp) {
            // The mean is the fit's own, while its error and limits are the bootstrap's at the
            // first level, hence levels[0]. The flag is 1 here and 0 for the fit's own line.
            return tavisk_rmean_text(fit, taus[k], rm[k], first_areas[0][k], first_areas[1][k],
                                     first_areas[2][k], levels[0], 1, buf, size, length, pp);
          });
      c.text("boot.rmean.text." + std::to_string(k + 1), line,
             b.word("boot.rmean.text." + std::to_string(k + 1)));
    }
  }
  return c.report();
}

// ------------------------------------------------------------ settings and names

std::vector<std::string> flag_names(int32_t flags) {
  // The name at place k stands for bit k, so this order must follow the bits of the core's flags:
  // 5 is bits 0 and 2 and gives "whole" and "high_open". Bits from 7 up are not named.
  const char *names[] = {"whole", "low_open", "high_open", "infinite", "nan", "choice", "required"};
  std::vector<std::string> out;
  for (int k = 0; k < 7; ++k)
    if (flags & (1 << k)) out.push_back(names[k]);
  return out;
}

bool run_setting(const Block &b) {
  Comparison c(b);
  tavisk_setting info;
  tavisk_problem p = {};
  c.ok("tavisk_setting_info", tavisk_setting_info(code_of(TAVISK_ENUM_ARGUMENT, b.name), &info, &p),
       p);
  // The table gives a setting's numbers in decimal, not as bits, so they are read first; the
  // comparison is by bits all the same.
  c.values("default", {info.default_value}, decimals(b.get("default")));
  c.values("lowest", {info.lowest}, decimals(b.get("lowest")));
  c.values("highest", {info.highest}, decimals(b.get("highest")));
  std::string flags;
  for (const std::string &f : flag_names(info.flags)) flags += (flags.empty() ? "" : " ") + f;
  c.text("flags", flags, b.word("flags"));
  std::string choices;
  // A negative enumeration marks a setting without choices.
  if (info.enumeration >= 0) {
    int32_t count = 0;
    tavisk_enum_name(info.enumeration, 0, nullptr, &count, &p);
    for (int32_t k = 0; k < count; ++k)
      choices += (k ? " " : "") + std::string(name_of(info.enumeration, k));
  }
  // A block without the field expects none, so choices that the core has and the table does not
  // list show up as a difference.
  c.text("choices", choices, b.has("choices") ? b.word("choices") : "");
  return c.report();
}

bool run_enum(const Block &b) {
  Comparison c(b);
  // TAVISK_ENUM_* in the order of the table's blocks is found by the
  // enumeration's own name in TAVISK_ENUM_...: the table names them as
  // the header does, lower case.
  static const char *const kEnums[] = {"problem",         "argument",     "hint",
                                       "status",          "method",       "rows",
                                       "conf_type",       "column",       "count_column",
                                       "value",           "note",         "csv_column",
                                       "boot_column",     "rmean_column", "contrast_column",
                                       "envelope_column", "total",        "band",
                                       "group_column",    "group_value"};
  // The assertion guards only the number of names. Their order matters as much, because the place
  // found in the loop below is handed to the core as the enumeration's code.
  static_assert(sizeof kEnums / sizeof *kEnums == TAVISK_ENUMS, "an enumeration not named");
  int32_t enumeration = -1;
  for (int32_t k = 0; k < TAVISK_ENUMS; ++k)
    if (b.name == kEnums[k]) enumeration = k;
  if (enumeration < 0) {
    c.fail("no such enumeration");
    return c.report();
  }
  int32_t count = 0;
  tavisk_problem p = {};
  tavisk_enum_name(enumeration, 0, nullptr, &count, &p);
  // The names below are looked up by the table's codes, so a name that the core has and the table
  // lacks would be missed there; comparing the counts finds it.
  c.text("count", std::to_string(count), std::to_string(b.fields.size()));
  for (const auto &field : b.fields) {
    // In these blocks the key of a field is the code itself and its words are the name.
    const int32_t code = static_cast<int32_t>(decimal(field.first));
    std::string name;
    for (const std::string &w : field.second) name += (name.empty() ? "" : " ") + w;
    c.text(field.first, name_of(enumeration, code), name);
  }
  // The problem names come from tavisk_problem_name too.
  if (enumeration == TAVISK_ENUM_PROBLEM)
    for (int32_t k = 0; k < count; ++k)
      c.text("tavisk_problem_name", tavisk_problem_name(k), name_of(enumeration, k));
  return c.report();
}

// ------------------------------------------------------------ problems

void compare_problem(Comparison &c, int code, const tavisk_problem &p) {
  // Compares a problem part by part, each as a text. Nothing is numeric here, so --max-ulps never
  // relaxes it.
  const Block &b = c.block;
  c.text("code", tavisk_problem_name(code), b.word("code"));
  // Where the table expects success the other fields are not read, and need not be in the block; a
  // failure has already been recorded through the code.
  if (b.word("code") == "ok") return;
  c.text("argument", name_of(TAVISK_ENUM_ARGUMENT, p.argument), b.word("argument"));
  c.text("record", std::to_string(p.record), b.word("record"));
  c.text("hint", name_of(TAVISK_ENUM_HINT, p.hint), b.word("hint"));
  c.text("message", p.message);
}

// The field "call" chooses what to run. Some calls need no fit and return by themselves; the
// others go through samples, options, settings, fit and call, where the first refusal skips the
// rest and becomes the problem compared at the end.
bool run_problem(const Block &b) {
  Comparison c(b);
  const std::string call = b.word("call");
  tavisk_problem p = {};
  int code = TAVISK_OK;
  if (call == "seed_text") {
    const std::string text = from_hex(b.get("text"));
    uint64_t seed = 0;
    code = tavisk_seed_from_text(text.data(), text.size(), &seed, &p);
    compare_problem(c, code, p);
    if (code == TAVISK_OK) c.text("seed", std::to_string(seed), b.word("seed"));
    return c.report();
  }
  if (call == "pmix_range") {
    const std::vector<double> r = decimals(b.get("range"));
    int64_t n = 0;
    // The length and the values are asked for by hand and not through array_of, which would record
    // a refusal as a difference; here a refusal may be just what the table expects.
    code = tavisk_pmix_range(r[0], r[1], r[2], nullptr, 0, &n, &p);
    std::vector<double> values;
    if (code == TAVISK_OK) {
      values.resize(static_cast<size_t>(n));
      code = tavisk_pmix_range(r[0], r[1], r[2], values.data(), n, &n, &p);
    }
    compare_problem(c, code, p);
    // The values are looked up only after success, since a block that expects a refusal need not
    // have the field and get would end the run.
    if (code == TAVISK_OK) c.values("values", values);
    return c.report();
  }
  if (call == "count_text") {
    const double n = decimal(b.word("count")), k = decimal(b.word("min_count")),
                 m = decimal(b.word("count_round"));
    size_t length = 0;
    code = tavisk_count_text(n, k, m, nullptr, 0, &length, &p);
    // length is still 0 if the first call was refused, so this buffer is always at least one char
    // long.
    std::vector<char> text(length + 1);
    if (code == TAVISK_OK) code = tavisk_count_text(n, k, m, text.data(), text.size(), &length, &p);
    compare_problem(c, code, p);
    if (code == TAVISK_OK) c.text("text", std::string(text.data(), length));
    return c.report();
  }
  if (call == "estimate_text") {
    const std::vector<double> e = decimals(b.get("estimate"));
    const int32_t places = static_cast<int32_t>(decimal(b.word("decimals")));
    size_t length = 0;
    code = tavisk_estimate_text(e[0], e[1], e[2], places, nullptr, 0, &length, &p);
    std::vector<char> text(length + 1);
    if (code == TAVISK_OK)
      code = tavisk_estimate_text(e[0], e[1], e[2], places, text.data(), text.size(), &length, &p);
    compare_problem(c, code, p);
    if (code == TAVISK_OK) c.text("text", std::string(text.data(), length));
    return c.report();
  }
  // A fit, then the call on it.
  Fitted f;
  // Kept in named strings because samples_of gets pointers into them, which must last through the
  // call.
  const std::string reference = b.has("reference") ? b.word("reference") : "";
  const std::string weighted = b.has("weighted") ? b.word("weighted") : "";
  code = samples_of(b, {"a", "b"}, b.has("reference") ? reference.c_str() : nullptr,
                    b.has("weighted") ? weighted.c_str() : nullptr, &f.samples, &p);
  if (code == TAVISK_OK) code = tavisk_options_new(&f.options, &p);
  for (const auto &field : b.fields) {
    // Settings are applied in the block's order and the first one refused stops the loop, so a
    // block with two bad settings is expected to report the earlier.
    if (code != TAVISK_OK) break;
    if (field.first.compare(0, 4, "set.") == 0)
      code = set(f.options, field.first.substr(4), field.second[0], &p);
  }
  if (code == TAVISK_OK) code = tavisk_fit_new(f.samples, f.options, &f.fit, &p);
  if (code == TAVISK_OK && call != "fit") {
    if (call == "at") {
      const std::vector<double> times = decimals(b.get("times"));
      std::vector<double> out(TAVISK_COLUMNS * times.size());
      int64_t n = 0;
      code = tavisk_fit_at(f.fit, times.data(), static_cast<int64_t>(times.size()), out.data(), &n,
                           &p);
    } else if (call == "quantile") {
      const std::vector<double> probs = decimals(b.get("probs"));
      // One buffer for three results: the quantiles, then the lower and the upper limits, each
      // probs.size() long. The numbers are not compared here; only the problem matters.
      std::vector<double> q(probs.size() * 3);
      code = tavisk_fit_quantile(f.fit, probs.data(), static_cast<int64_t>(probs.size()), q.data(),
                                 q.data() + probs.size(), q.data() + 2 * probs.size(), &p);
    } else if (call == "rmean") {
      const std::vector<double> taus = decimals(b.get("tau"));
      std::vector<double> r(taus.size() * 4);
      const size_t n = taus.size();
      code = tavisk_fit_rmean(f.fit, taus.data(), static_cast<int64_t>(n), r.data(), r.data() + n,
                              r.data() + 2 * n, r.data() + 3 * n, &p);
    } else if (call == "contrast") {
      const std::vector<double> pair = decimals(b.get("contrast"));
      int64_t n = 0;
      // Asking for the length alone is enough, as only the refusal is of interest.
      code = tavisk_fit_contrast(f.fit, pair[0], pair[1], nullptr, 0, &n, nullptr, &p);
    } else if (call == "bootstrap") {
      // A binding checks a bootstrap's settings before it draws.
      for (const char *name : {"replicates", "level", "min_boot"})
        if (code == TAVISK_OK && b.has(name))
          code =
              tavisk_setting_check(code_of(TAVISK_ENUM_ARGUMENT, name), decimal(b.word(name)), &p);
      // Then the draw, which refuses what the fit allows and a redraw of
      // pmix cannot take (a whole nmix).
      if (code == TAVISK_OK) {
        int64_t rows = 0;
        tavisk_fit_rows(f.fit, &rows, &p);
        // Room for one replicate's curve, and one more so that the buffer is never empty.
        std::vector<double> curves(static_cast<size_t>(rows) + 1);
        code = tavisk_bootstrap_draw(f.fit, 0, 0, 1, curves.data(), nullptr, nullptr, &p);
      }
    } else {
      // A misspelt call must not pass as a call that succeeded.
      c.fail("unknown call " + call);
    }
  }
  compare_problem(c, code, p);
  return c.report();
}

// ------------------------------------------------------------ strata

// A case of strata_cases.txt: the records into strata, the weights by
// label, the fit, and what it gives; or the one problem it is refused with.
bool run_strata(const Block &b) {
  Comparison c(b);
  std::vector<std::string> labels;
  for (const std::string &hex : b.get("labels")) labels.push_back(from_hex({hex}));
  std::vector<tavisk_bytes> names;
  // The entries point into the strings of labels, which must stay as they are while names is in
  // use.
  for (const std::string &l : labels) names.push_back({l.data(), l.size()});
  std::vector<int32_t> group;
  // The groups are codes already, so nothing is sorted or renumbered as in samples_of.
  for (const std::string &g : b.get("group")) group.push_back(static_cast<int32_t>(decimal(g)));
  // These are the records' exit times; within this function the name hides the C library's exit.
  const std::vector<double> exit = decimals(b.get("exit")), status = decimals(b.get("status"));
  std::vector<double> entry;
  if (b.has("entry")) entry = decimals(b.get("entry"));
  Fitted f;
  tavisk_problem p = {};
  int code = tavisk_strata_from_records(
      b.has("entry") ? entry.data() : nullptr, exit.data(), status.data(), group.data(), nullptr,
      nullptr, static_cast<int64_t>(exit.size()), TAVISK_STATUS_NUMBERS, names.data(),
      static_cast<int32_t>(names.size()), 1, &f.samples, &p);
  if (code == TAVISK_OK) code = tavisk_options_new(&f.options, &p);
  if (code == TAVISK_OK && b.has("weight_names")) {
    std::vector<std::string> given;
    for (const std::string &hex : b.get("weight_names")) given.push_back(from_hex({hex}));
    std::vector<tavisk_bytes> bytes;
    for (const std::string &g : given) bytes.push_back({g.data(), g.size()});
    const std::vector<double> values = decimals(b.get("weight_values"));
    // One weight for each label of the block and not for each name given: the call matches the
    // names to the strata and fills this array for the options.
    std::vector<double> weights(labels.size());
    code = tavisk_weights_from_labels(f.samples, bytes.data(), values.data(),
                                      static_cast<int32_t>(values.size()), weights.data(), &p);
    if (code == TAVISK_OK)
      code = tavisk_options_set_weights(f.options, weights.data(),
                                        static_cast<int32_t>(weights.size()), &p);
  }
  // Only the settings that the block has are set and the rest keep their defaults, whereas
  // run_case wants every setting of its list.
  for (const char *setting :
       {"pmix", "nmix", "stype", "conf_type", "conf_int", "small_risk", "rows", "method"})
    if (code == TAVISK_OK && b.has(setting)) code = set(f.options, setting, b.word(setting), &p);
  if (code == TAVISK_OK) code = tavisk_fit_new(f.samples, f.options, &f.fit, &p);
  // The field holds the argument's name, the record and the message in hex, and the code is
  // expected to be "bad value". The refusal may come from any step above. The block ends here, so
  // it needs no result fields.
  if (b.has("refused")) {
    const std::vector<std::string> &r = b.get("refused");
    c.text("code", tavisk_problem_name(code), "bad value");
    c.text("argument", name_of(TAVISK_ENUM_ARGUMENT, p.argument), r[0]);
    c.text("record", std::to_string(p.record), r[1]);
    c.text("message", p.message, from_hex({r[2]}));
    return c.report();
  }
  // The table expects a fit and there is none, so the queries below have nothing to work on.
  if (code != TAVISK_OK) {
    c.fail(std::string("refused: ") + p.message);
    return c.report();
  }
  const char *const columns[] = {"time",   "surv",       "std.err",        "lower", "upper",
                                 "cumhaz", "std.cumhaz", "upper.uncapped", "thin",  "small.risk"};
  for (const char *name : columns) {
    const int32_t column = code_of(TAVISK_ENUM_COLUMN, name);
    int64_t n = 0;
    tavisk_fit_column(f.fit, column, nullptr, 0, &n, &p);
    std::vector<double> got(static_cast<size_t>(n));
    tavisk_fit_column(f.fit, column, got.data(), n, &n, &p);
    c.values(std::string("table.") + name, got);
  }
  for (const auto &field : b.fields) {
    if (field.first.rfind("value.", 0) == 0) {
      double v = NAN;
      tavisk_fit_value(f.fit, code_of(TAVISK_ENUM_VALUE, field.first.substr(6)), &v, &p);
      c.values(field.first, {v});
    } else if (field.first.rfind("group.", 0) == 0) {
      // The key is group.NUMBER.NAME: in "group.12.NAME" the search from 6 finds the dot at 8, so
      // the group is 12 and the column's name starts at 9.
      const size_t dot = field.first.find('.', 6);
      const int32_t g = static_cast<int32_t>(decimal(field.first.substr(6, dot - 6)));
      const int32_t column = code_of(TAVISK_ENUM_GROUP_COLUMN, field.first.substr(dot + 1));
      int64_t n = 0;
      tavisk_fit_group_column(f.fit, g, column, nullptr, 0, &n, &p);
      std::vector<double> got(static_cast<size_t>(n));
      tavisk_fit_group_column(f.fit, g, column, got.data(), n, &n, &p);
      c.values(field.first, got);
    }
  }
  int32_t count = 0;
  tavisk_fit_notes(f.fit, &count, &p);
  // The kinds present, each once in the order of their codes (the notes
  // themselves come in the order to print them).
  std::map<int32_t, std::string> present;
  std::vector<std::pair<std::string, std::string>> texts;
  for (int32_t i = 0; i < count; ++i) {
    int32_t kind = -1;
    const char *text = nullptr;
    tavisk_fit_note(f.fit, i, &kind, &text, &p);
    std::string upper = name_of(TAVISK_ENUM_NOTE, kind);
    for (char &ch : upper) ch = ch == ' ' ? '_' : static_cast<char>(toupper(ch));
    // The map sorts by code and keeps one entry a kind, however often the kind occurs; texts keeps
    // every note.
    present[kind] = upper;
    texts.emplace_back(upper, text);
  }
  std::string kinds;
  for (const auto &k : present) kinds += (kinds.empty() ? "" : " ") + k.second;
  c.text("notes", kinds, b.word("notes"));
  // A note's text is compared only where the block has a field for its kind. If a kind occurs
  // twice, both texts are held to the same field.
  for (const auto &t : texts)
    if (b.has("note." + t.first)) c.text("note." + t.first, t.second);
  const std::vector<double> taus = decimals(b.get("rmean"));
  std::vector<double> means[4];
  for (auto &m : means) m.resize(taus.size());
  tavisk_fit_rmean(f.fit, taus.data(), static_cast<int64_t>(taus.size()), means[0].data(),
                   means[1].data(), means[2].data(), means[3].data(), &p);
  const char *const keys[] = {"rmean.rmean", "rmean.std_err", "rmean.lower", "rmean.upper"};
  for (int k = 0; k < 4; ++k) c.values(keys[k], means[k]);
  return c.report();
}

}  // namespace

int main(int argc, char **argv) {
  // The option is taken only after the table's path and with its number; argc is then set to 2 so
  // that both forms pass the same check below.
  if (argc == 4 && strcmp(argv[2], "--max-ulps") == 0) {
    max_ulps = atoi(argv[3]);
    argc = 2;
  }
  // A negative limit is refused because Comparison casts it to an unsigned count, where it would
  // turn into an enormous allowance.
  if (argc != 2 || max_ulps < 0) {
    fprintf(stderr, "usage: %s CASES.TXT [--max-ulps N]\n", argv[0]);
    return 2;
  }
  const std::vector<Block> blocks = read_table(argv[1]);
  std::map<std::string, int> checked, failed;
  for (const Block &b : blocks) {
    bool ok = false;
    if (b.kind == "case")
      ok = run_case(b);
    else if (b.kind == "setting")
      ok = run_setting(b);
    else if (b.kind == "enum")
      ok = run_enum(b);
    else if (b.kind == "strata")
      ok = run_strata(b);
    else
      ok = run_problem(b);
    // Counted by kind, also to tell below whether the file held the blocks that it should.
    ++checked[b.kind];
    if (!ok) ++failed[b.kind];
  }
  int bad = 0;
  for (const auto &k : checked) {
    // failed[...] adds a zero for a kind without failures; the loop runs over checked, so adding
    // to failed is harmless to it.
    printf("%d %s blocks, %d differ\n", k.second, k.first.c_str(), failed[k.first]);
    bad += failed[k.first];
  }
  if (max_ulps > 0)
    printf("%ld values through libm within %d ulps of the table's\n", libm_differences, max_ulps);
  // The strata cases are a file of their own.
  if (checked["strata"] == 0 && (checked["case"] == 0 || checked["problem"] == 0)) {
    printf("no cases or no problems read from %s\n", argv[1]);
    return 1;
  }
  // 1 stands for differences or for missing blocks; a wrong command line or a table that cannot be
  // used gives 2.
  return bad ? 1 : 0;
}
