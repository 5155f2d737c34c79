// SPDX-License-Identifier: MIT
// csv.cpp -- records from CSV text, for the command line and the browser.
//
// The bytes go through one state machine as they arrive, in chunks split
// anywhere, so the reader never holds a line: it holds the field being
// read, and only when that field is the time, event or group of a record
// (or a name of the header).  Runs of ordinary bytes inside a field are
// passed over by a table lookup; the machine looks at each byte that
// matters (commas, quotes, line ends, NUL, the bytes of UTF-8 sequences).
//
// Each record leaves 20 bytes: its time and event as doubles and its label
// as a 32-bit index, in chunks of a fixed size, so a large input needs no
// copy of everything read so far, as a growing vector would.  The labels'
// indices are in the order they first appear until the end of the input,
// and then become their ranks in byte order.

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.hpp"

// libstdc++ has std::from_chars for doubles from GCC 11, and says so by
// this macro; libc++ had no such from_chars up to the one in Emscripten
// 3.1.6, which takes the path by strtod instead.  -DTAVISK_CSV_FROM_CHARS=0
// picks that path anywhere, to build it where it is not the default.
#ifdef TAVISK_CSV_FROM_CHARS
#elif defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define TAVISK_CSV_FROM_CHARS 1
#else
#define TAVISK_CSV_FROM_CHARS 0
#endif

namespace tavisk {
namespace analysis {
namespace {

constexpr int64_t kMaxLine = int64_t{1} << 20;  // bytes of a line, its end not counted
constexpr size_t kMaxField = size_t{1} << 20;   // bytes of a kept field, or of the header
constexpr uint32_t kNoLabel = UINT32_MAX;       // a missing group

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t'; }

// a equals the lower-case word b, in any case.
bool equals_word(const char *a, size_t n, const char *b) {
  if (n != strlen(b)) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The parts of a decimal number: [+-] digits [. digits] [(e|E) [+-] digits],
// with at least one digit before the exponent.
struct Decimal {
  bool negative = false;
  const char *start = nullptr;  // the number without a '+'
  const char *integer = nullptr, *fraction = nullptr, *exponent = nullptr;
  size_t integer_digits = 0, fraction_digits = 0, exponent_digits = 0;
  bool exponent_negative = false;
};

bool parse_decimal(const char *text, size_t n, Decimal *d) {
  size_t i = 0;
  d->start = text;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    d->negative = text[i] == '-';
    if (text[i] == '+') d->start = text + 1;
    ++i;
  }
  d->integer = text + i;
  while (i < n && is_digit(text[i])) ++i, ++d->integer_digits;
  if (i < n && text[i] == '.') {
    ++i;
    d->fraction = text + i;
    while (i < n && is_digit(text[i])) ++i, ++d->fraction_digits;
  }
  if (d->integer_digits + d->fraction_digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) d->exponent_negative = text[i++] == '-';
    d->exponent = text + i;
    while (i < n && is_digit(text[i])) ++i, ++d->exponent_digits;
    if (d->exponent_digits == 0) return false;
  }
  return i == n;
}

// The decimal as strtod reads it, made independent of the locale: the
// digits alone, without a decimal point (whose character the locale
// chooses), and an exponent that places them.  Exponents far outside the
// doubles' range are settled here, so the text strtod sees stays short of
// any integer overflow.
double decimal_by_strtod(const Decimal &d) {
  std::string digits;
  digits.reserve(d.integer_digits + d.fraction_digits + 24);
  if (d.negative) digits += '-';
  const size_t sign = digits.size();
  for (size_t i = 0; i < d.integer_digits; ++i)
    if (digits.size() > sign || d.integer[i] != '0') digits += d.integer[i];
  for (size_t i = 0; i < d.fraction_digits; ++i)
    if (digits.size() > sign || d.fraction[i] != '0') digits += d.fraction[i];
  const int64_t significant = static_cast<int64_t>(digits.size() - sign);
  if (significant == 0) return d.negative ? -0.0 : 0.0;
  int64_t exponent = 0;
  for (size_t i = 0; i < d.exponent_digits && exponent < 1000000000; ++i)
    exponent = exponent * 10 + (d.exponent[i] - '0');
  if (d.exponent_negative) exponent = -exponent;
  // The value is digits * 10^exponent, at least 10^(exponent +
  // significant - 1) and below 10^(exponent + significant).
  exponent -= static_cast<int64_t>(d.fraction_digits);
  if (exponent + significant - 1 > 400) return d.negative ? -INFINITY : INFINITY;
  if (exponent + significant < -400) return d.negative ? -0.0 : 0.0;
  digits += 'e';
  digits += std::to_string(exponent);
  return strtod(digits.c_str(), nullptr);
}

}  // namespace

bool read_number_by_strtod(const char *text, size_t n, double *out) {
  size_t i = n > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  const double sign = i == 1 && text[0] == '-' ? -1.0 : 1.0;
  if (equals_word(text + i, n - i, "inf") || equals_word(text + i, n - i, "infinity")) {
    *out = sign * INFINITY;
    return true;
  }
  if (equals_word(text + i, n - i, "nan")) {
    *out = NAN;
    return true;
  }
  Decimal d;
  if (!parse_decimal(text, n, &d)) return false;
  *out = decimal_by_strtod(d);
  return true;
}

bool read_number(const char *text, size_t n, double *out) {
#if TAVISK_CSV_FROM_CHARS
  Decimal d;
  if (parse_decimal(text, n, &d)) {
    // from_chars leaves the value alone when it is out of range (1e400,
    // 1e-400), which strtod's path takes to its rounded inf or 0.
    double value = 0;
    const std::from_chars_result r =
        std::from_chars(d.start, text + n, value, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == text + n) {
      *out = value;
      return true;
    }
    *out = decimal_by_strtod(d);
    return true;
  }
#endif
  return read_number_by_strtod(text, n, out);
}

namespace {

// The bytes that end a run of ordinary text: in an unquoted field a comma,
// in a quoted one a quote; in both a line end, NUL, and the bytes of
// multi-byte UTF-8 characters, which are checked one by one.
struct Plain {
  bool unquoted[256];
  bool quoted[256];
};

constexpr Plain plain_bytes() {
  Plain t{};
  for (int c = 0; c < 256; ++c) {
    const bool text = c != 0 && c != '\n' && c != '\r' && c < 0x80;
    t.unquoted[c] = text && c != ',';
    t.quoted[c] = text && c != '"';
  }
  return t;
}

constexpr Plain kPlain = plain_bytes();

// A column of a record's values in chunks of a fixed size.
template <class T>
class Chunked {
 public:
  // 32 KiB of doubles: small beside a large input, and not much for a
  // small one to take at once.
  static constexpr size_t kChunk = size_t{1} << 12;

  void push(T value) {
    if (size_ % kChunk == 0) chunks_.emplace_back(new T[kChunk]);
    chunks_.back()[size_ % kChunk] = value;
    ++size_;
  }
  size_t size() const { return size_; }
  T &at(size_t i) { return chunks_[i / kChunk][i % kChunk]; }
  const T &at(size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  template <class F>
  void each(F f) {
    for (size_t i = 0; i < size_; ++i) f(chunks_[i / kChunk][i % kChunk]);
  }
  size_t bytes() const {
    return chunks_.size() * kChunk * sizeof(T) + chunks_.capacity() * sizeof(chunks_[0]);
  }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t size_ = 0;
};

enum Role : uint8_t { kTime = 1, kEvent = 2, kGroup = 4 };
const char *const kRoleName[3] = {"time", "event", "group"};

enum State : uint8_t {
  kFieldStart,     // before the first byte of a field
  kUnquoted,       // in a field that did not start with a quote
  kQuoted,         // inside quotes
  kQuoteInQuoted,  // after a quote inside quotes: the closing one, or the first of ""
};

enum EventKind : uint8_t { kNoEvents, kNumbers, kBooleans };

// The records' line numbers: from record `record` on, each record's line
// is its index plus `offset`, until the next point.
struct LinePoint {
  int64_t record;
  int64_t offset;
};

// A field's text in a message.
std::string shown(const std::string &text) { return quoted(text.data(), text.size()); }

// A message cut to fit a problem, between characters.
std::string fitted(std::string message) {
  const size_t room = sizeof(tavisk_problem{}.message) - 1;
  if (message.size() > room) {
    size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(message[n]) & 0xC0) == 0x80) --n;
    message.resize(n);
  }
  return message;
}

// The text is the word w.
template <size_t N>
bool is(const std::string &text, const char (&w)[N]) {
  return text.size() == N - 1 && memcmp(text.data(), w, N - 1) == 0;
}

void strip(std::string &text) {
  size_t end = text.size();
  while (end > 0 && is_space(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && is_space(text[begin])) ++begin;
  if (begin > 0 || end < text.size()) text.assign(text, begin, end - begin);
}

}  // namespace
}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

struct tavisk_csv {
  uint32_t magic = kCsvMagic;
  std::string name[3];  // of the time, event and group columns
  std::string source;

  // Where the machine is in the text.
  int64_t fed = 0;        // bytes fed, the byte-order mark's included
  int64_t offset = 0;     // the position of the next byte the machine takes
  int bom = 0;            // bytes of a leading byte-order mark matched so far; -1 once past
  bool any_text = false;  // a byte after the byte-order mark
  int64_t line = 1;
  int64_t line_start = 0;  // the position of the line's first byte
  bool after_cr = false;   // the last byte was a CR, which an LF may complete
  int utf8_need = 0;       // continuation bytes still to come
  unsigned char utf8_low = 0x80, utf8_high = 0xBF;  // the range of the next one

  // Where the machine is in the records.
  State state = kFieldStart;
  bool blank = true;  // the record so far is spaces and tabs in its first field
  bool header_done = false;
  int64_t field = 0;  // the field's index in its record
  uint8_t role = 0;   // its roles (Role), or all for the header's fields
  bool keep = true;   // whether its text is kept
  int64_t record_line = 1;
  int64_t quote_line = 0;  // where the open quote opened
  std::string text;        // the field so far, when kept

  std::vector<std::string> header;  // its names, until the columns are found
  size_t header_bytes = 0;
  std::vector<uint8_t> roles;  // per column of the header

  // The record being read.
  double time = NAN, event = NAN;
  uint32_t group = kNoLabel;

  // What was read.
  Chunked<double> times, events;
  Chunked<uint32_t> groups;
  int64_t records = 0;
  std::vector<LinePoint> points;
  EventKind event_kind = kNoEvents;
  int32_t asked_coding = -1;    // tavisk_csv_set_event_coding's, -1: as the values say
  int64_t event_kind_line = 0;  // the line of the first event of that kind
  std::unordered_map<std::string, uint32_t> label_index;
  std::vector<std::string> labels;  // by index; sorted once finished
  uint32_t last_label = kNoLabel;

  bool finished = false;
  bool failed = false;
  tavisk_problem problem{};

  ~tavisk_csv() { magic = 0; }

  std::string at(int64_t where) const { return source + ":" + std::to_string(where) + ": "; }

  int fail(int32_t code, int32_t argument, int64_t record, const std::string &message) {
    failed = true;
    return report(&problem, code, argument, record, fitted(message));
  }

  int fail_input(int32_t argument, int64_t record, const std::string &message) {
    return fail(TAVISK_PROBLEM_BAD_INPUT, argument, record, message);
  }

  void begin_field() {
    if (!header_done) {
      role = kTime | kEvent | kGroup;
    } else {
      role = field < static_cast<int64_t>(roles.size()) ? roles[static_cast<size_t>(field)] : 0;
    }
    keep = role != 0;
  }

  void begin_record() {
    field = 0;
    blank = true;
    state = kFieldStart;
    text.clear();
    record_line = line;
    time = NAN;
    event = NAN;
    group = kNoLabel;
    begin_field();
  }

  int append(const unsigned char *bytes, size_t n) {
    if (text.size() + n > kMaxField || (!header_done && header_bytes + text.size() + n > kMaxField))
      return too_long_field();
    text.append(reinterpret_cast<const char *>(bytes), n);
    return TAVISK_OK;
  }

  int append(unsigned char c) { return append(&c, 1); }

  int too_long_field() {
    if (!header_done)
      return fail_input(TAVISK_ARGUMENT_NONE, -1,
                        at(record_line) + "the header is longer than 1 MiB; is this a CSV file?");
    const int r = role & kTime ? 0 : role & kEvent ? 1 : 2;
    return fail_input(
        TAVISK_ARGUMENT_TIME + r, records,
        at(record_line) + "a field of " + name[r] + " is longer than 1 MiB; is this a CSV file?");
  }

  int end_field() {
    if (keep) {
      strip(text);
      if (!header_done) {
        header_bytes += text.size();
        header.push_back(text);
      } else {
        if (role & kTime) {
          if (int code = read_time()) return code;
        }
        if (role & kEvent) {
          if (int code = read_event()) return code;
        }
        if (role & kGroup) {
          if (int code = read_group()) return code;
        }
      }
      text.clear();
    }
    ++field;
    state = kFieldStart;
    begin_field();
    return TAVISK_OK;
  }

  bool missing() const { return text.empty() || is(text, "NA"); }

  int read_time() {
    if (missing()) {
      time = NAN;
    } else if (!read_number(text.data(), text.size(), &time)) {
      return fail_input(TAVISK_ARGUMENT_TIME, records,
                        at(record_line) + name[0] + " must hold numbers, got " + shown(text));
    }
    return TAVISK_OK;
  }

  int read_event() {
    EventKind kind = kNumbers;
    if (missing()) {
      event = NAN;
      return TAVISK_OK;
    }
    if (is(text, "TRUE") || is(text, "True") || is(text, "true")) {
      event = 1;
      kind = kBooleans;
    } else if (is(text, "FALSE") || is(text, "False") || is(text, "false")) {
      event = 0;
      kind = kBooleans;
    } else if (!read_number(text.data(), text.size(), &event)) {
      return fail_input(TAVISK_ARGUMENT_STATUS, records,
                        at(record_line) + name[1] +
                            " must hold 0/1, 1/2 (1 = censored, 2 = event) or booleans, got " +
                            shown(text));
    } else if (isnan(event)) {
      return TAVISK_OK;  // "nan": missing, of neither kind
    }
    if (event_kind == kNoEvents) {
      event_kind = kind;
      event_kind_line = record_line;
    } else if (kind != event_kind) {
      return fail_input(TAVISK_ARGUMENT_STATUS, records,
                        at(record_line) + name[1] +
                            " holds both numbers and booleans: " + shown(text) + " here, " +
                            (event_kind == kNumbers ? "a number" : "a boolean") + " on line " +
                            std::to_string(event_kind_line));
    }
    return TAVISK_OK;
  }

  int read_group() {
    if (missing()) {
      group = kNoLabel;
      return TAVISK_OK;
    }
    // Records of one group often come together: try the last label first.
    if (last_label != kNoLabel && labels[last_label] == text) {
      group = last_label;
      return TAVISK_OK;
    }
    auto found = label_index.find(text);
    if (found == label_index.end()) {
      // The index kNoLabel stands for a missing group.
      if (labels.size() >= kNoLabel)
        return fail(TAVISK_PROBLEM_TOO_LARGE, TAVISK_ARGUMENT_GROUP, records,
                    at(record_line) + name[2] + " has more than " + std::to_string(kNoLabel - 1) +
                        " distinct labels");
      found = label_index.emplace(text, static_cast<uint32_t>(labels.size())).first;
      labels.push_back(text);
    }
    group = last_label = found->second;
    return TAVISK_OK;
  }

  int end_record() {
    if (!header_done) return end_header();
    if (field > static_cast<int64_t>(roles.size()))
      return fail_input(TAVISK_ARGUMENT_NONE, records,
                        at(record_line) + std::to_string(field) +
                            " fields, more than the header's " + std::to_string(roles.size()));
    times.push(time);
    events.push(event);
    groups.push(group);
    const int64_t offset_here = record_line - records;
    if (points.empty() || points.back().offset != offset_here)
      points.push_back(LinePoint{records, offset_here});
    ++records;
    begin_record();
    return TAVISK_OK;
  }

  int end_header() {
    std::string names;
    const size_t listed = std::min<size_t>(header.size(), 20);
    for (size_t i = 0; i < listed; ++i) {
      if (i > 0) names += ", ";
      names += escaped(header[i], 40, '\'');
    }
    if (header.size() > listed) names += " and " + std::to_string(header.size() - listed) + " more";
    roles.assign(header.size(), 0);
    for (int r = 0; r < 3; ++r) {
      int64_t found = -1;
      for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] != name[r]) continue;
        if (found >= 0)
          return fail_input(
              TAVISK_ARGUMENT_TIME + r, -1,
              at(record_line) + "column '" + name[r] + "' appears twice in the header");
        found = static_cast<int64_t>(i);
      }
      if (found < 0) {
        fail_input(TAVISK_ARGUMENT_TIME + r, -1,
                   at(record_line) + "no column '" + name[r] + "' for the " + kRoleName[r] +
                       "; the header names " + names);
        problem.hint = TAVISK_HINT_NAME_COLUMNS;
        return problem.code;
      }
      roles[static_cast<size_t>(found)] |= static_cast<uint8_t>(1 << r);
    }
    header_done = true;
    std::vector<std::string>().swap(header);
    begin_record();
    return TAVISK_OK;
  }

  // One byte at position pos, in the text after the byte-order mark.
  int take(unsigned char c, int64_t pos) {
    if (after_cr) {
      after_cr = false;
      if (c == '\n') {  // the rest of a CRLF
        line_start = pos + 1;
        return state == kQuoted && keep ? append(c) : TAVISK_OK;
      }
    }
    if (c == 0)
      return fail_input(TAVISK_ARGUMENT_NONE, -1,
                        at(line) + "line " + std::to_string(line) +
                            " holds a NUL byte, which is not text; is this a CSV file?");
    if (utf8_need > 0) {
      if (c < utf8_low || c > utf8_high) return not_utf8();
      --utf8_need;
      utf8_low = 0x80;
      utf8_high = 0xBF;
    } else if (c >= 0x80) {
      // The lead byte of a sequence: no overlong forms, no surrogates,
      // nothing past U+10FFFF.
      if (c >= 0xC2 && c <= 0xDF) {
        utf8_need = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
        utf8_need = 2;
        if (c == 0xE0) utf8_low = 0xA0;
        if (c == 0xED) utf8_high = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        utf8_need = 3;
        if (c == 0xF0) utf8_low = 0x90;
        if (c == 0xF4) utf8_high = 0x8F;
      } else {
        return not_utf8();
      }
    }
    if (c == '\n' || c == '\r') {
      ++line;
      line_start = pos + 1;
      after_cr = c == '\r';
      if (state == kQuoted) return keep ? append(c) : TAVISK_OK;
      if (blank) {
        begin_record();  // a blank line
        return TAVISK_OK;
      }
      if (int code = end_field()) return code;
      return end_record();
    }
    if (pos - line_start >= kMaxLine) return too_long_line();
    switch (state) {
      case kFieldStart:
        if (c == '"') {
          state = kQuoted;
          quote_line = line;
          blank = false;
          return TAVISK_OK;
        }
        if (c == ',') {
          blank = false;
          return end_field();
        }
        state = kUnquoted;
        if (!is_space(static_cast<char>(c))) blank = false;
        return keep ? append(c) : TAVISK_OK;
      case kUnquoted:
        if (c == ',') {
          blank = false;
          return end_field();
        }
        if (!is_space(static_cast<char>(c))) blank = false;
        return keep ? append(c) : TAVISK_OK;
      case kQuoted:
        if (c == '"') {
          state = kQuoteInQuoted;
          return TAVISK_OK;
        }
        return keep ? append(c) : TAVISK_OK;
      case kQuoteInQuoted:
        if (c == ',') return end_field();
        // "" is a quote; any other byte goes on the field as text, as
        // Python's csv module and pandas read `"ab"cd`.
        state = c == '"' ? kQuoted : kUnquoted;
        return keep ? append(c) : TAVISK_OK;
    }
    return TAVISK_OK;
  }

  int not_utf8() { return fail_input(TAVISK_ARGUMENT_NONE, -1, at(line) + "not UTF-8 text"); }

  int too_long_line() {
    return fail_input(
        TAVISK_ARGUMENT_NONE, -1,
        at(line) + "line " + std::to_string(line) + " is longer than 1 MiB; is this a CSV file?");
  }

  // The bytes p[0 .. n), which follow the byte-order mark.
  int run(const unsigned char *p, size_t n) {
    if (n > 0) any_text = true;
    size_t i = 0;
    while (i < n) {
      // Runs of ordinary bytes, up to the line's limit, pass here; the
      // bytes that end them go to take().
      if (!after_cr && utf8_need == 0 && !blank) {
        const int64_t room = line_start + kMaxLine - (offset + static_cast<int64_t>(i));
        const size_t limit =
            room <= 0 ? i
                      : std::min(n, i + static_cast<size_t>(std::min<int64_t>(room, INT32_MAX)));
        size_t j = i;
        if (state == kQuoted) {
          while (j < limit && kPlain.quoted[p[j]]) ++j;
        } else if (!keep) {
          // Ignored fields, and the commas between them: most of a wide
          // record.  A quote opening a field is for take().
          for (; j < limit; ++j) {
            const unsigned char c = p[j];
            if (c == ',') {
              ++field;
              begin_field();
              state = kFieldStart;
              if (keep) {
                ++j;
                break;
              }
            } else if (kPlain.unquoted[c] && (c != '"' || state == kUnquoted)) {
              state = kUnquoted;
            } else {
              break;
            }
          }
        } else if (state == kUnquoted) {
          while (j < limit && kPlain.unquoted[p[j]]) ++j;
        }
        if (j > i) {
          if (keep && state != kFieldStart) {
            if (int code = append(p + i, j - i)) return code;
          }
          i = j;
          continue;
        }
      }
      if (int code = take(p[i], offset + static_cast<int64_t>(i))) return code;
      ++i;
    }
    offset += static_cast<int64_t>(n);
    return TAVISK_OK;
  }

  static constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};

  // Ends a partial byte-order mark: its bytes were text after all.
  int end_bom() {
    const int held = bom;
    bom = -1;
    return held > 0 ? run(kBom, static_cast<size_t>(held)) : TAVISK_OK;
  }

  int feed(const unsigned char *p, size_t n) {
    fed += static_cast<int64_t>(n);
    size_t i = 0;
    while (bom >= 0 && i < n) {
      if (p[i] == kBom[bom]) {
        ++i;
        if (++bom == 3) {
          bom = -1;
          offset = line_start = 3;
        }
      } else if (int code = end_bom()) {
        return code;
      }
    }
    return run(p + i, n - i);
  }

  int finish() {
    if (bom >= 0) {
      if (int code = end_bom()) return code;
    }
    if (utf8_need > 0) return not_utf8();
    if (state == kQuoted)
      return fail_input(TAVISK_ARGUMENT_NONE, header_done ? records : -1,
                        at(quote_line) +
                            "unterminated quote: a quoted field opened here runs to the end "
                            "of the input");
    if (!blank) {  // the last line has no line end
      if (int code = end_field()) return code;
      if (int code = end_record()) return code;
    }
    if (!header_done)
      return fail_input(
          TAVISK_ARGUMENT_NONE, -1,
          source + (any_text ? ": the input holds only blank lines" : ": the input is empty") +
              "; it needs a header naming the columns " + name[0] + ", " + name[1] + ", " +
              name[2]);
    // The labels in byte order (std::string compares as unsigned bytes),
    // and each record's index into them.
    std::vector<uint32_t> order(labels.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(),
              [this](uint32_t a, uint32_t b) { return labels[a] < labels[b]; });
    std::vector<uint32_t> rank(labels.size());
    std::vector<std::string> sorted(labels.size());
    for (size_t i = 0; i < order.size(); ++i) {
      rank[order[i]] = static_cast<uint32_t>(i);
      sorted[i].swap(labels[order[i]]);
    }
    groups.each([&rank](uint32_t &g) {
      if (g != kNoLabel) g = rank[g];
    });
    labels.swap(sorted);
    decltype(label_index)().swap(label_index);
    std::string().swap(text);
    finished = true;
    return TAVISK_OK;
  }
};

namespace {

int again(const tavisk_csv *reader, tavisk_problem *problem) {
  if (problem) *problem = reader->problem;
  return reader->problem.code;
}

bool is_reader(const tavisk_csv *reader) { return is_object(reader, kCsvMagic); }

}  // namespace

extern "C" {

TAVISK_ANALYSIS_API int tavisk_csv_new(const char *time_column, const char *event_column,
                                       const char *group_column, const char *source,
                                       tavisk_csv **out, tavisk_problem *problem) {
  if (!out) return misuse(problem, "tavisk_csv_new needs a place for the reader");
  *out = nullptr;
  if (!time_column || !event_column || !group_column)
    return misuse(problem, "tavisk_csv_new needs the names of the time, event and group columns");
  return guarded(problem, [&] {
    std::unique_ptr<tavisk_csv> reader(new tavisk_csv);
    reader->name[0] = time_column;
    reader->name[1] = event_column;
    reader->name[2] = group_column;
    reader->source = source ? source : "input";
    reader->begin_record();
    *out = reader.release();
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_csv_feed(tavisk_csv *reader, const char *bytes, size_t n,
                                        tavisk_problem *problem) {
  if (!is_reader(reader) || (n > 0 && !bytes))
    return misuse(problem, "tavisk_csv_feed needs a reader and its bytes");
  if (reader->failed) return again(reader, problem);
  if (reader->finished)
    return misuse(problem, "the reader is finished: tavisk_csv_feed comes before finish");
  return guarded(problem, [&] {
    if (reader->feed(reinterpret_cast<const unsigned char *>(bytes), n) != TAVISK_OK)
      return again(reader, problem);
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_csv_finish(tavisk_csv *reader, tavisk_problem *problem) {
  if (!is_reader(reader)) return misuse(problem, "tavisk_csv_finish needs a reader");
  if (reader->failed) return again(reader, problem);
  if (reader->finished) return TAVISK_OK;
  return guarded(problem, [&] {
    if (reader->finish() != TAVISK_OK) return again(reader, problem);
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_csv_records(const tavisk_csv *reader, int64_t *records,
                                           tavisk_problem *problem) {
  if (!is_reader(reader) || !records)
    return misuse(problem, "tavisk_csv_records needs a reader and a place for the count");
  *records = reader->failed ? 0 : reader->records;
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_csv_column(const tavisk_csv *reader, int32_t which, double *out,
                                          int64_t capacity, int64_t *length,
                                          tavisk_problem *problem) {
  if (!is_reader(reader) || !reader->finished)
    return misuse(problem, "tavisk_csv_column needs a finished reader");
  if (int code = check_output(out, capacity, length, problem)) return code;
  if (which < TAVISK_CSV_TIME || which > TAVISK_CSV_GROUP)
    return bad_value(problem, TAVISK_ARGUMENT_NONE, "no column " + std::to_string(which));
  const int64_t records = reader->failed ? 0 : reader->records;
  *length = records;
  if (!out) return TAVISK_OK;
  if (capacity < records) return put_array(nullptr, records, out, capacity, length, problem);
  const size_t n = static_cast<size_t>(records);
  if (which == TAVISK_CSV_GROUP) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t g = reader->groups.at(i);
      out[i] = g == kNoLabel ? NAN : static_cast<double>(g);
    }
  } else {
    const auto &column = which == TAVISK_CSV_TIME ? reader->times : reader->events;
    for (size_t i = 0; i < n; ++i) out[i] = column.at(i);
  }
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_csv_event_coding(const tavisk_csv *reader, int32_t *coding,
                                                tavisk_problem *problem) {
  if (!is_reader(reader) || !coding)
    return misuse(problem, "tavisk_csv_event_coding needs a reader and a place for the coding");
  *coding = reader->asked_coding >= 0         ? reader->asked_coding
            : reader->event_kind == kBooleans ? TAVISK_STATUS_LOGICAL
                                              : TAVISK_STATUS_NUMBERS;
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_csv_set_event_coding(tavisk_csv *reader, int32_t coding,
                                                    tavisk_problem *problem) {
  if (!is_reader(reader)) return misuse(problem, "tavisk_csv_set_event_coding needs a reader");
  if (coding != -1 && coding != TAVISK_STATUS_ZERO_ONE && coding != TAVISK_STATUS_ONE_TWO)
    return bad_value(problem, TAVISK_ARGUMENT_STATUS,
                     "coding must be -1 (as the values say), " +
                         std::to_string(TAVISK_STATUS_ZERO_ONE) + " (0/1) or " +
                         std::to_string(TAVISK_STATUS_ONE_TWO) + " (1/2), got " +
                         std::to_string(coding));
  reader->asked_coding = coding;
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_csv_labels(const tavisk_csv *reader, int64_t *count,
                                          tavisk_problem *problem) {
  if (!is_reader(reader) || !reader->finished || !count)
    return misuse(problem, "tavisk_csv_labels needs a finished reader and a place for the count");
  *count = static_cast<int64_t>(reader->labels.size());
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_csv_label(const tavisk_csv *reader, int64_t i, const char **text,
                                         size_t *length, tavisk_problem *problem) {
  if (!is_reader(reader) || !reader->finished || !text)
    return misuse(problem, "tavisk_csv_label needs a finished reader and a place for the label");
  if (i < 0 || i >= static_cast<int64_t>(reader->labels.size()))
    return misuse(problem, "tavisk_csv_label: no label " + std::to_string(i) + " of " +
                               std::to_string(reader->labels.size()));
  const std::string &label = reader->labels[static_cast<size_t>(i)];
  *text = label.c_str();
  if (length) *length = label.size();
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_csv_line_of(const tavisk_csv *reader, int64_t record, int64_t *line,
                                           tavisk_problem *problem) {
  if (!is_reader(reader) || !line)
    return misuse(problem, "tavisk_csv_line_of needs a reader and a place for the line");
  if (reader->failed || record < 0 || record >= reader->records)
    return bad_value(problem, TAVISK_ARGUMENT_NONE,
                     "no record " + std::to_string(record) + " was read");
  const auto &points = reader->points;
  auto after = std::upper_bound(points.begin(), points.end(), record,
                                [](int64_t r, const LinePoint &p) { return r < p.record; });
  *line = record + (after - 1)->offset;
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_csv_bytes_read(const tavisk_csv *reader, double *bytes,
                                              tavisk_problem *problem) {
  if (!is_reader(reader) || !bytes)
    return misuse(problem, "tavisk_csv_bytes_read needs a reader and a place for the count");
  *bytes = static_cast<double>(reader->fed);
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API void tavisk_csv_free(tavisk_csv *reader) {
  if (is_reader(reader)) delete reader;
}

}  // extern "C"
