// SPDX-License-Identifier: MIT
// csv.cpp -- records from CSV text, reduced to their cells as they are
// read, for the command line and the browser.
//
// The bytes go through one state machine as they arrive, in chunks split
// anywhere, so the reader never holds a line: it holds the field being
// read, and only when that field is the time, event, group or weight of a
// record (or a name of the header).  Most records are read by a fast path
// that finds the bytes that matter (commas, line ends, quotes, NUL, bytes
// of multi-byte UTF-8 characters) sixteen at a time with SIMD and reads a
// field's value where it lies; any record that holds something else (a
// quote inside a field, a CR, a non-ASCII byte) goes through the machine
// byte by byte from the field where it starts, so both read alike.
//
// Each record is then added to its cell -- its time, label and raw status
// value -- in a hash table, and leaves nothing else.  What a message needs
// later is kept per distinct value: the first record and line of each
// status value, of the first missing value, of the first negative time,
// and of the record that takes a label past the library's counts.
//
// With threads, a large feed is cut at line ends into pieces read at the
// same time, each into cells of its own; then, in order, each piece is
// merged if the one before it ended where a record starts and its records
// did not depend on those before (see "Threads" in the header), and read
// again by the reader's own machine otherwise.  The machine that reads a
// piece is the same code as the one that reads a whole file, so a piece
// read either way gives the same cells and the same first problem.

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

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

// Clinger's fast path (Clinger, "How to read floating point numbers
// accurately", PLDI 1990): a significand m < 2^53 and a power 10^k with
// |k| <= 22 are both doubles exactly, so m * 10^k (or m / 10^-k) is one
// operation of IEEE arithmetic, rounded once: the nearest double, the
// same bits as any correctly rounded reader gives.  It needs no 64 x 64 ->
// 128-bit product, which 32-bit WebAssembly would emulate, and it takes
// the times, statuses and weights that files hold (a few digits each).
bool read_short_decimal(const char *text, size_t n, double *out) {
  static const double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  size_t i = 0;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t m = 0;
  int significant = 0, digits = 0;
  int64_t exponent = 0;
  for (; i < n && is_digit(text[i]); ++i, ++digits) {
    if (m == 0 && text[i] == '0') continue;  // a leading zero
    if (++significant > 19) return false;
    m = m * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  if (i < n && text[i] == '.') {
    for (++i; i < n && is_digit(text[i]); ++i, ++digits) {
      --exponent;  // every digit after the point, a leading zero too
      if (m == 0 && text[i] == '0') continue;
      if (++significant > 19) return false;
      m = m * 10 + static_cast<uint64_t>(text[i] - '0');
    }
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool down = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) down = text[i++] == '-';
    int64_t e = 0;
    size_t start = i;
    for (; i < n && is_digit(text[i]) && i - start < 6; ++i) e = e * 10 + (text[i] - '0');
    if (i == start || (i < n && is_digit(text[i]))) return false;  // none, or a long exponent
    exponent += down ? -e : e;
  }
  if (i != n) return false;
  if (m == 0) {
    *out = negative ? -0.0 : 0.0;
    return true;
  }
  if (m > (uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  const double value = exponent >= 0 ? static_cast<double>(m) * kPowers[exponent]
                                     : static_cast<double>(m) / kPowers[-exponent];
  *out = negative ? -value : value;
  return true;
}

bool read_number(const char *text, size_t n, double *out) {
  if (read_short_decimal(text, n, out)) return true;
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

// ------------------------------------------------------------ finding the bytes that matter

// The bytes that end a run of plain text in an unquoted field, for the
// fast path: comma, LF, CR, quote, NUL and every byte of a multi-byte
// UTF-8 character (>= 0x80).
constexpr bool matters(unsigned char c) {
  return c == ',' || c == '\n' || c == '\r' || c == '"' || c == 0 || c >= 0x80;
}

struct Matters {
  bool byte[256];
};
constexpr Matters matters_table() {
  Matters t{};
  for (int c = 0; c < 256; ++c) t.byte[c] = matters(static_cast<unsigned char>(c));
  return t;
}
constexpr Matters kMatters = matters_table();

// The bytes that matter among the 64 at p, as bits (bit k: p[k]).
inline uint64_t block_of_64(const unsigned char *p) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(','), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'),
                quote = _mm_set1_epi8('"'), zero = _mm_setzero_si128();
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
    const __m128i m =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, lf)),
                     _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, quote)),
                                  _mm_cmpeq_epi8(v, zero)));
    // A byte's top bit is set for the equal ones and for those >= 0x80.
    bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(m, v))))
            << (16 * k);
  }
  return bits;
#elif defined(__wasm_simd128__)
  const v128_t comma = wasm_i8x16_splat(','), lf = wasm_i8x16_splat('\n'),
               cr = wasm_i8x16_splat('\r'), quote = wasm_i8x16_splat('"'),
               zero = wasm_i8x16_splat(0);
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    const v128_t v = wasm_v128_load(p + 16 * k);
    const v128_t m =
        wasm_v128_or(wasm_v128_or(wasm_i8x16_eq(v, comma), wasm_i8x16_eq(v, lf)),
                     wasm_v128_or(wasm_v128_or(wasm_i8x16_eq(v, cr), wasm_i8x16_eq(v, quote)),
                                  wasm_i8x16_eq(v, zero)));
    bits |= static_cast<uint64_t>(wasm_i8x16_bitmask(wasm_v128_or(m, v))) << (16 * k);
  }
  return bits;
#else
  uint64_t bits = 0;
  for (int k = 0; k < 64; ++k) bits |= static_cast<uint64_t>(kMatters.byte[p[k]]) << k;
  return bits;
#endif
}

inline int lowest_bit(uint64_t bits) {
#if defined(__GNUC__)
  return __builtin_ctzll(bits);
#else
  int k = 0;
  while (!(bits & 1)) bits >>= 1, ++k;
  return k;
#endif
}

// The positions of the bytes that matter in p[0 .. n), found 64 at a
// time: next(i) is the first at or after i, or n.
class Scanner {
 public:
  Scanner(const unsigned char *p, size_t n) : p_(p), n_(n) {}
  size_t next(size_t i) {
    if (i >= n_) return n_;
    if (i < base_ || i - base_ >= 64) load(i);
    uint64_t bits = bits_ & (~uint64_t{0} << (i - base_));
    while (bits == 0) {
      if (base_ + 64 >= n_) return n_;
      load(base_ + 64);
      bits = bits_;
    }
    const size_t j = base_ + static_cast<size_t>(lowest_bit(bits));
    return j < n_ ? j : n_;
  }

 private:
  void load(size_t at) {
    base_ = at;
    if (at + 64 <= n_) {
      bits_ = block_of_64(p_ + at);
      return;
    }
    // The tail: positions past the end count as mattering, so that next()
    // stops there.
    bits_ = 0;
    for (size_t k = 0; k < 64; ++k)
      if (at + k >= n_ || kMatters.byte[p_[at + k]]) bits_ |= uint64_t{1} << k;
  }

  const unsigned char *p_;
  size_t n_;
  size_t base_ = SIZE_MAX;
  uint64_t bits_ = 0;
};

// ------------------------------------------------------------ the cells

uint64_t bits_of(double x) {
  uint64_t k;
  memcpy(&k, &x, sizeof k);
  return k;
}

double double_of(uint64_t k) {
  double x;
  memcpy(&x, &k, sizeof x);
  return x;
}

uint64_t add_saturating(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint32_t add_saturating_32(uint32_t a, uint64_t b) {
  return b >= UINT32_MAX - static_cast<uint64_t>(a) ? UINT32_MAX : a + static_cast<uint32_t>(b);
}

// The cells of the records read: at each distinct time (its bit pattern,
// -0 as +0), the subjects of each combination of a label and a status
// (a "pair", numbered by the reader as they appear).  A file of two
// groups and two statuses has four pairs, which a time's slot holds side
// by side, so a cell costs 6 bytes where its time is shared; more pairs
// (a third label, a third status, until the samples refuse them) go to a
// map beside.  The slots are split into 64 parts by the time's hash, each
// an open-addressing table that doubles when half full (three quarters,
// once larger than the caches): parts
// grow a little at a time, and the cells of several readers of one input
// are added part by part on threads of their own.
//
// A cell's count is 32-bit, saturating: a count past 2^31 - 1 makes its
// label's subjects pass the library's counts, which the label's own 64-bit
// sum tells, so a saturated count never reaches a sample.
class CellTable {
 public:
  static constexpr int kPairs = 4;  // pairs held in a time's slot
  static constexpr int kParts = 64;
  static constexpr uint64_t kEmpty = ~uint64_t{0};  // a NaN's pattern: no time has it
  struct Slot {
    uint64_t time;
    uint32_t count[kPairs];
  };
  struct Part {
    std::vector<Slot> slots;
    size_t used = 0;                                                            // slots with a time
    std::unordered_map<uint64_t, std::unordered_map<uint32_t, uint64_t>> more;  // pairs >= kPairs
  };

  // A cell's subjects, held back a few at a time: the slots of a batch are
  // fetched side by side, which hides the memory's latency when the table
  // is larger than the caches (a time in microseconds has millions).
  void add(uint64_t time, uint32_t pair, uint64_t subjects) {
    if (slots_ < kSmall) {  // in the caches: no need to fetch ahead
      slots_ += add_to(parts_[hash(time) >> 58], time, pair, subjects);
      return;
    }
    pending_[pending_count_++] = Pending{time, pair, subjects};
    if (pending_count_ == kBatch) flush();
  }

  void flush() {
    size_t where[kBatch];
    int part[kBatch];
    for (int k = 0; k < pending_count_; ++k) {
      const uint64_t h = hash(pending_[k].time);
      part[k] = static_cast<int>(h >> 58);
      Part &p = parts_[part[k]];
      if (full(p)) slots_ += grow(p);
      where[k] = h & (p.slots.size() - 1);
#if defined(__GNUC__)
      __builtin_prefetch(&p.slots[where[k]]);
#endif
    }
    for (int k = 0; k < pending_count_; ++k)
      put(parts_[part[k]], where[k], pending_[k].time, pending_[k].pair, pending_[k].subjects);
    pending_count_ = 0;
  }

  // Adds part k of other, its pairs renumbered by pair_of: only part k of
  // this table changes, so that each part can be added on a thread of its
  // own (the count of all slots too is left alone: recount() once every
  // part is added).  Both tables must be flushed.
  void add_part(int k, const CellTable &other, const std::vector<uint32_t> &pair_of) {
    Part &p = parts_[k];
    const Part &from = other.parts_[k];
    for (const Slot &s : from.slots) {
      if (s.time == kEmpty) continue;
      for (int j = 0; j < kPairs; ++j)
        if (s.count[j]) add_to(p, s.time, pair_of[static_cast<size_t>(j)], s.count[j]);
    }
    for (const auto &time : from.more)
      for (const auto &pair : time.second) add_to(p, time.first, pair_of[pair.first], pair.second);
  }

  // The count of all parts' slots, after add_part.
  void recount() {
    slots_ = 0;
    for (const Part &p : parts_) slots_ += p.slots.size();
  }

  // Every cell, as (time, pair, subjects); the table must be flushed.
  template <class F>
  void each(F f) const {
    for (const Part &p : parts_) {
      for (const Slot &s : p.slots) {
        if (s.time == kEmpty) continue;
        for (int j = 0; j < kPairs; ++j)
          if (s.count[j]) f(s.time, static_cast<uint32_t>(j), static_cast<uint64_t>(s.count[j]));
      }
      for (const auto &time : p.more)
        for (const auto &pair : time.second) f(time.first, pair.first, pair.second);
    }
  }

  // The rows of the cells: each time's subjects in each run, run_of giving
  // each pair's run (-1: none, a pair of neither sample).  The sizes of the
  // samples are known to be at most kMaxSubjects.
  void rows(const std::vector<int> &run_of, std::vector<TimeRow> &out) const {
    size_t times = 0;
    for (const Part &p : parts_) times += p.used;
    out.reserve(times);
    for (const Part &p : parts_) {
      for (const Slot &s : p.slots) {
        if (s.time == kEmpty) continue;
        TimeRow row{s.time, {0, 0, 0, 0}};
        bool any = false;
        for (int j = 0; j < kPairs && j < static_cast<int>(run_of.size()); ++j) {
          if (s.count[j] == 0 || run_of[static_cast<size_t>(j)] < 0) continue;
          row.subjects[run_of[static_cast<size_t>(j)]] += s.count[j];
          any = true;
        }
        if (any) out.push_back(row);
      }
      for (const auto &time : p.more) {
        TimeRow row{time.first, {0, 0, 0, 0}};
        bool any = false;
        for (const auto &pair : time.second) {
          if (run_of[pair.first] < 0) continue;
          row.subjects[run_of[pair.first]] += static_cast<uint32_t>(pair.second);
          any = true;
        }
        if (any) out.push_back(row);
      }
    }
  }

  size_t size() const {
    size_t cells = 0;
    each([&cells](uint64_t, uint32_t, uint64_t) { ++cells; });
    return cells;
  }

  size_t bytes() const {
    size_t b = 0;
    for (const Part &p : parts_) b += p.slots.capacity() * sizeof(Slot) + p.more.size() * 64;
    return b;
  }

 private:
  static constexpr int kBatch = 16;
  struct Pending {
    uint64_t time;
    uint32_t pair;
    uint64_t subjects;
  };

  static uint64_t hash(uint64_t time) {
    // A whole-day time has its low bits all zero, so the bits are mixed
    // (MurmurHash3's finaliser) before the part and the slot are taken.
    uint64_t h = time;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    h ^= h >> 33;
    return h;
  }

  // Half full for a part that lies in the caches, where a shorter probe is
  // worth the room; three quarters for a larger one, whose slots are
  // fetched from memory anyway and which is then a third smaller.
  static bool full(const Part &p) {
    return p.slots.size() <= 4096 ? 2 * (p.used + 1) > p.slots.size()
                                  : 4 * (p.used + 1) > 3 * p.slots.size();
  }

  // Doubles the part's slots; the slots added.
  size_t grow(Part &p) {
    const size_t added = p.slots.empty() ? 16 : p.slots.size();
    std::vector<Slot> old;
    old.swap(p.slots);
    p.slots.assign(old.empty() ? 16 : 2 * old.size(), Slot{kEmpty, {0, 0, 0, 0}});
    p.used = 0;
    const size_t mask = p.slots.size() - 1;
    for (const Slot &s : old) {
      if (s.time == kEmpty) continue;
      size_t k = hash(s.time) & mask;
      while (p.slots[k].time != kEmpty) k = (k + 1) & mask;
      p.slots[k] = s;
      ++p.used;
    }
    return added;
  }

  static void put(Part &p, size_t k, uint64_t time, uint32_t pair, uint64_t subjects) {
    if (pair >= kPairs) {
      uint64_t &c = p.more[time][pair];
      c = add_saturating(c, subjects);
      return;
    }
    const size_t mask = p.slots.size() - 1;
    for (;;) {
      Slot &s = p.slots[k];
      if (s.time == time) {
        s.count[pair] = add_saturating_32(s.count[pair], subjects);
        return;
      }
      if (s.time == kEmpty) {
        s.time = time;
        s.count[pair] = add_saturating_32(0, subjects);
        ++p.used;
        return;
      }
      k = (k + 1) & mask;
    }
  }

  // The slots added, if the part grew.
  size_t add_to(Part &p, uint64_t time, uint32_t pair, uint64_t subjects) {
    const size_t added = full(p) ? grow(p) : 0;
    put(p, hash(time) & (p.slots.size() - 1), time, pair, subjects);
    return added;
  }

  // A table of fewer slots than this (1.5 MiB) lies in the caches.
  static constexpr size_t kSmall = size_t{1} << 16;

  Part parts_[kParts];
  size_t slots_ = 0;  // of all parts
  Pending pending_[kBatch];
  int pending_count_ = 0;
};

// A record's place: its index (0-based, after the header of the first
// input, counting on through every input) and its line in its input.
struct Place {
  int64_t record = -1;
  int64_t line = 0;
  int32_t input = 0;  // which of the reader's inputs (tavisk_csv_next_input)
  bool found() const { return record >= 0; }
  Place after(int64_t records, int64_t lines) const {
    return found() ? Place{record + records, line + lines, input} : Place{};
  }
};

enum EventKind : uint8_t { kNoEvents, kNumbers, kBooleans };

// Whether a's bytes are the n at b: labels are short, and a loop is
// quicker than a call of memcmp for them.
inline bool same_text(std::string_view a, const char *b, size_t n) {
  if (a.size() != n) return false;
  const char *p = a.data();
  if (n > 16) return memcmp(p, b, n) == 0;
  for (size_t i = 0; i < n; ++i)
    if (p[i] != b[i]) return false;
  return true;
}

inline bool same_key(std::string_view a, std::string_view b) {
  return same_text(a, b.data(), b.size());
}
inline bool same_key(uint64_t a, uint64_t b) { return a == b; }

// Indices of values, the first few found by a look down a short list
// (the two labels and two statuses of a file are each record's), the rest
// by a map.
template <class Key, class Hash = std::hash<Key>>
class Index {
 public:
  // The index of key, or -1.
  int64_t find(const Key &key) const {
    for (size_t k = 0; k < few_.size(); ++k)
      if (same_key(few_[k], key)) return static_cast<int64_t>(k);
    if (many_.empty()) return -1;
    auto found = many_.find(key);
    return found == many_.end() ? -1 : static_cast<int64_t>(found->second);
  }
  void insert(const Key &key, uint32_t k) {
    if (few_.size() < kFew && k == few_.size()) {
      few_.push_back(key);
    } else {
      many_.emplace(key, k);
    }
  }

 private:
  static constexpr size_t kFew = 8;
  std::vector<Key> few_;
  std::unordered_map<Key, uint32_t, Hash> many_;
};

// What a reader (or a piece of its input) has read: the cells, the lists
// their indices point into, and the places that messages name.
struct Partial {
  // The labels in the order they appear, each with its subjects (of the
  // records without a missing value) and where those first passed the
  // library's counts.
  std::deque<std::string> labels;  // a deque: the index's keys point into it
  Index<std::string_view> label_index;
  std::vector<uint64_t> label_subjects;
  std::vector<Place> label_past;
  // The distinct status values (their bit patterns) and the first record
  // of each.
  std::vector<uint64_t> statuses;
  std::vector<Place> status_first;
  Index<uint64_t> status_index;
  // The pairs of a label and a status that the cells count: label * 2^32 +
  // status.
  std::vector<uint64_t> pairs;
  Index<uint64_t> pair_index;
  CellTable cells;

  int64_t records = 0;  // every record after the header
  int64_t missing = 0;  // records with a missing value
  Place first_missing;
  int missing_column = 0;    // its first missing column: time, event, group, weights
  Place negative;            // the first record without a missing value, of weight > 0 and
  double negative_time = 0;  // a negative time, and that time
  EventKind kind = kNoEvents;
  Place kind_place;  // the first event of that kind

  int64_t find_label(std::string_view text) const { return label_index.find(text); }

  uint32_t label_of(std::string_view text) {
    const int64_t found = label_index.find(text);
    if (found >= 0) return static_cast<uint32_t>(found);
    const uint32_t k = static_cast<uint32_t>(labels.size());
    labels.emplace_back(text);
    label_subjects.push_back(0);
    label_past.push_back(Place{});
    label_index.insert(std::string_view(labels.back()), k);
    return k;
  }

  // The statuses' indices by their bits' hash, looked up first.
  struct {
    uint64_t bits = 0;
    uint32_t index = UINT32_MAX;
  } quick_status[4];

  uint32_t status_of(uint64_t bits, Place place) {
    auto &quick = quick_status[(bits * 0x9E3779B97F4A7C15u) >> 62];
    if (quick.bits == bits && quick.index != UINT32_MAX) return quick.index;
    const uint32_t k = find_status(bits, place);
    quick.bits = bits;
    quick.index = k;
    return k;
  }

  uint32_t find_status(uint64_t bits, Place place) {
    const int64_t found = status_index.find(bits);
    if (found >= 0) return static_cast<uint32_t>(found);
    const uint32_t k = static_cast<uint32_t>(statuses.size());
    statuses.push_back(bits);
    status_first.push_back(place);
    status_index.insert(bits, k);
    return k;
  }

  // The pairs of the first labels and statuses, looked up directly.
  static constexpr uint32_t kQuick = 8;
  uint32_t quick_pair[kQuick][kQuick];
  Partial() {
    for (auto &row : quick_pair)
      for (uint32_t &k : row) k = UINT32_MAX;
  }

  uint32_t pair_of(uint32_t label, uint32_t status) {
    const bool quick = label < kQuick && status < kQuick;
    if (quick && quick_pair[label][status] != UINT32_MAX) return quick_pair[label][status];
    const uint32_t k = find_pair(label, status);
    if (quick) quick_pair[label][status] = k;
    return k;
  }

  uint32_t find_pair(uint32_t label, uint32_t status) {
    const uint64_t key = static_cast<uint64_t>(label) << 32 | status;
    const int64_t found = pair_index.find(key);
    if (found >= 0) return static_cast<uint32_t>(found);
    const uint32_t k = static_cast<uint32_t>(pairs.size());
    pairs.push_back(key);
    pair_index.insert(key, k);
    return k;
  }
  uint32_t label_of_pair(uint32_t pair) const { return static_cast<uint32_t>(pairs[pair] >> 32); }
  uint32_t status_of_pair(uint32_t pair) const { return static_cast<uint32_t>(pairs[pair]); }

  // A record without a missing value, of weight > 0.
  void add(double time, uint32_t label, double status, uint64_t subjects, Place place) {
    if (time < 0 && !negative.found()) {
      negative = place;
      negative_time = time;
    }
    const uint32_t s = status_of(bits_of(status), place);
    const uint64_t before = label_subjects[label];
    label_subjects[label] = add_saturating(before, subjects);
    if (label_subjects[label] > static_cast<uint64_t>(kMaxSubjects) &&
        before <= static_cast<uint64_t>(kMaxSubjects))
      label_past[label] = place;
    cells.add(time == 0 ? 0 : bits_of(time), pair_of(label, s), subjects);
  }
};

enum Role : uint8_t { kTime = 1, kEvent = 2, kGroup = 4, kWeights = 8 };
const char *const kRoleName[4] = {"time", "event", "group", "weights"};
const int32_t kRoleArgument[4] = {TAVISK_ARGUMENT_TIME, TAVISK_ARGUMENT_STATUS,
                                  TAVISK_ARGUMENT_GROUP, TAVISK_ARGUMENT_WEIGHTS};

enum State : uint8_t {
  kFieldStart,     // before the first byte of a field
  kUnquoted,       // in a field that did not start with a quote
  kQuoted,         // inside quotes
  kQuoteInQuoted,  // after a quote inside quotes: the closing one, or the first of ""
};

// The bytes that end a run of ordinary text in the byte machine: in an
// unquoted field a comma, in a quoted one a quote; in both a line end,
// NUL, and the bytes of multi-byte UTF-8 characters, which are checked one
// by one.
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

// A field's text in a message.
std::string shown(const char *s, size_t n) { return quoted(s, n); }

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

bool is_word(const char *s, size_t n, const char *w) {
  return n == strlen(w) && memcmp(s, w, n) == 0;
}

inline void strip(const char *&s, size_t &n) {
  while (n > 0 && is_space(s[n - 1])) --n;
  while (n > 0 && is_space(*s)) ++s, --n;
}

bool all_spaces(const unsigned char *s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!is_space(static_cast<char>(s[i]))) return false;
  return true;
}

bool is_missing(const char *s, size_t n) {
  return n == 0 || (n == 2 && s[0] == 'N' && s[1] == 'A');
}

// The values of the fields of one column that were read before, by their
// bytes: an event, a group or a weight takes a few values in a whole
// file, so a look in this table of 16 replaces their reading.  A text of
// up to 16 bytes is its key, read as two 64-bit words (the bytes after it
// masked away), where 16 bytes can be read from its first.
class Recall {
 public:
  struct Entry {
    uint64_t lo = 0, hi = 0;
    uint32_t length = UINT32_MAX;  // none
    uint32_t label = 0;
    double value = 0;
    uint8_t kind = 0;
  };
  // The key of n bytes at s, false where the text has none.
  static bool key(const char *s, size_t n, const char *end, uint64_t *lo, uint64_t *hi) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (n > 16 || end - s < 16) return false;
    memcpy(lo, s, 8);
    memcpy(hi, s + 8, 8);
    if (n < 8) {
      *lo &= (uint64_t{1} << (8 * n)) - 1;
      *hi = 0;
    } else if (n < 16) {
      *hi &= (uint64_t{1} << (8 * (n - 8))) - 1;
    }
    return true;
#else
    (void)s, (void)n, (void)end, (void)lo, (void)hi;
    return false;
#endif
  }
  Entry &at(uint64_t lo, uint64_t hi, size_t n) {
    const uint64_t h = (lo * 0x9E3779B97F4A7C15u) ^ (hi * 0xC2B2AE3D27D4EB4Fu) ^ n;
    return entries_[(h >> 40) & 15];
  }
  static bool holds(const Entry &e, uint64_t lo, uint64_t hi, size_t n) {
    return e.length == n && e.lo == lo && e.hi == hi;
  }

 private:
  Entry entries_[16];
};

// What every machine of a reader shares: the columns, the source, the
// header once read, and what the tests watch.
struct Config {
  std::string name[4];  // of the time, event, group and weights columns
  bool weighted = false;
  std::string source;                // of the input being read
  std::vector<std::string> sources;  // of every input, by number
  int32_t input = 0;                 // the input being read
  bool header_done = false;
  std::vector<std::string> header;  // its names, until the columns are found
  size_t header_bytes = 0;
  std::vector<uint8_t> roles;  // per column of the header
  std::function<void(const SeenRecord &)> see;

  std::string at(int64_t where) const { return source + ":" + std::to_string(where) + ": "; }
};

// The state machine over the text, reading into a Partial.  The reader's
// own machine reads from the input's first byte, numbering lines and
// records as the input does; a piece's machine starts where a record
// starts, with its lines and records numbered from there (line 1, record
// 0), and is placed in the input when it is merged.
struct Machine {
  Config *config;
  Partial *out;
  bool own;  // the reader's own machine, which the tests may watch

  // Where the machine is in the text.
  int64_t offset = 0;  // the position of the next byte the machine takes
  int64_t line = 1;
  int64_t line_start = 0;  // the position of the line's first byte
  bool after_cr = false;   // the last byte was a CR, which an LF may complete
  int utf8_need = 0;       // continuation bytes still to come
  unsigned char utf8_low = 0x80, utf8_high = 0xBF;  // the range of the next one

  // Where the machine is in the records.
  State state = kFieldStart;
  bool blank = true;  // the record so far is spaces and tabs in its first field
  int64_t field = 0;  // the field's index in its record
  uint8_t role = 0;   // its roles (Role), or all for the header's fields
  bool keep = true;   // whether its text is kept
  int64_t record_line = 1;
  int64_t quote_line = 0;  // where the open quote opened
  std::string text;        // the field so far, when kept

  // The record being read.
  double time = NAN, event = NAN, weight = NAN;
  uint32_t group = kNoLabel;
  uint32_t last_label = kNoLabel;

  bool failed = false;
  tavisk_problem problem{};

  // The values read before of the event, group and weights columns.
  Recall recall_event, recall_group, recall_weight;

  Machine(Config *c, Partial *p, bool is_own) : config(c), out(p), own(is_own) { begin_record(); }

  std::string at(int64_t where) const { return config->at(where); }

  int fail(int32_t code, int32_t argument, int64_t record, const std::string &message) {
    failed = true;
    return report(&problem, code, argument, record, fitted(message));
  }

  int fail_input(int32_t argument, int64_t record, const std::string &message) {
    return fail(TAVISK_PROBLEM_BAD_INPUT, argument, record, message);
  }

  // At a line end outside quotes, before any byte of the next record: where
  // a piece may start.
  bool at_record_start() const {
    return state == kFieldStart && field == 0 && blank && text.empty() && utf8_need == 0;
  }

  void begin_field() {
    if (!config->header_done) {
      role = kTime | kEvent | kGroup | kWeights;
    } else {
      role = field < static_cast<int64_t>(config->roles.size())
                 ? config->roles[static_cast<size_t>(field)]
                 : 0;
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
    weight = NAN;
    group = kNoLabel;
    begin_field();
  }

  int append(const unsigned char *bytes, size_t n) {
    if (text.size() + n > kMaxField ||
        (!config->header_done && config->header_bytes + text.size() + n > kMaxField))
      return too_long_field();
    text.append(reinterpret_cast<const char *>(bytes), n);
    return TAVISK_OK;
  }

  int append(unsigned char c) { return append(&c, 1); }

  int too_long_field() {
    if (!config->header_done)
      return fail_input(TAVISK_ARGUMENT_NONE, -1,
                        at(record_line) + "the header is longer than 1 MiB; is this a CSV file?");
    const int r = role & kTime ? 0 : role & kEvent ? 1 : role & kGroup ? 2 : 3;
    return fail_input(kRoleArgument[r], out->records,
                      at(record_line) + "a field of " + config->name[r] +
                          " is longer than 1 MiB; is this a CSV file?");
  }

  // A kept field's value, stripped, in its roles.
  int value(const char *s, size_t n) {
    if (role & kTime) {
      if (int code = read_time(s, n)) return code;
    }
    if (role & kEvent) {
      if (int code = read_event(s, n)) return code;
    }
    if (role & kGroup) {
      if (int code = read_group(s, n)) return code;
    }
    if (role & kWeights) {
      if (int code = read_weight(s, n)) return code;
    }
    return TAVISK_OK;
  }

  int end_field() {
    if (keep) {
      const char *s = text.data();
      size_t n = text.size();
      strip(s, n);
      if (!config->header_done) {
        config->header_bytes += n;
        config->header.emplace_back(s, n);
      } else if (int code = value(s, n)) {
        return code;
      }
      text.clear();
    }
    ++field;
    state = kFieldStart;
    begin_field();
    return TAVISK_OK;
  }

  int read_time(const char *s, size_t n) {
    if (is_missing(s, n)) {
      time = NAN;
    } else if (!read_number(s, n, &time)) {
      return fail_input(
          TAVISK_ARGUMENT_TIME, out->records,
          at(record_line) + config->name[0] + " must hold numbers, got " + shown(s, n));
    }
    return TAVISK_OK;
  }

  int read_weight(const char *s, size_t n) {
    if (is_missing(s, n)) {
      weight = NAN;
      return TAVISK_OK;
    }
    if (!read_number(s, n, &weight))
      return fail_input(
          TAVISK_ARGUMENT_WEIGHTS, out->records,
          at(record_line) + config->name[3] + " must hold numbers, got " + shown(s, n));
    if (isnan(weight)) return TAVISK_OK;  // "nan": missing
    const std::string problem_text = weight_problem(weight);
    if (!problem_text.empty())
      return fail_input(TAVISK_ARGUMENT_WEIGHTS, out->records,
                        at(record_line) + config->name[3] + " " + problem_text);
    return TAVISK_OK;
  }

  int read_event(const char *s, size_t n) {
    EventKind kind = kNumbers;
    if (is_missing(s, n)) {
      event = NAN;
      return TAVISK_OK;
    }
    if (n == 1 && s[0] >= '0' && s[0] <= '9') {
      event = s[0] - '0';
    } else if (is_word(s, n, "TRUE") || is_word(s, n, "True") || is_word(s, n, "true")) {
      event = 1;
      kind = kBooleans;
    } else if (is_word(s, n, "FALSE") || is_word(s, n, "False") || is_word(s, n, "false")) {
      event = 0;
      kind = kBooleans;
    } else if (!read_number(s, n, &event)) {
      return fail_input(TAVISK_ARGUMENT_STATUS, out->records,
                        at(record_line) + config->name[1] +
                            " must hold 0/1, 1/2 (1 = censored, 2 = event) or booleans, got " +
                            shown(s, n));
    } else if (isnan(event)) {
      return TAVISK_OK;  // "nan": missing, of neither kind
    }
    Partial &p = *out;
    if (p.kind == kNoEvents) {
      p.kind = kind;
      p.kind_place = Place{p.records, record_line, config->input};
    } else if (kind != p.kind) {
      const Place &first = p.kind_place;
      return fail_input(TAVISK_ARGUMENT_STATUS, p.records,
                        at(record_line) + config->name[1] +
                            " holds both numbers and booleans: " + shown(s, n) + " here, " +
                            (p.kind == kNumbers ? "a number" : "a boolean") + " on line " +
                            std::to_string(first.line) +
                            (first.input == config->input
                                 ? std::string()
                                 : " of " + config->sources[static_cast<size_t>(first.input)]));
    }
    return TAVISK_OK;
  }

  int read_group(const char *s, size_t n) {
    if (is_missing(s, n)) {
      group = kNoLabel;
      return TAVISK_OK;
    }
    // Records of one group often come together: try the last label first.
    if (last_label != kNoLabel) {
      if (same_text(out->labels[last_label], s, n)) {
        group = last_label;
        return TAVISK_OK;
      }
    }
    // The index kNoLabel stands for a missing group.
    if (out->labels.size() >= kNoLabel && out->find_label(std::string_view(s, n)) < 0)
      return fail(TAVISK_PROBLEM_TOO_LARGE, TAVISK_ARGUMENT_GROUP, out->records,
                  at(record_line) + config->name[2] + " has more than " +
                      std::to_string(kNoLabel - 1) + " distinct labels");
    group = last_label = out->label_of(std::string_view(s, n));
    return TAVISK_OK;
  }

  int end_record() {
    if (!config->header_done) return end_header();
    if (field > static_cast<int64_t>(config->roles.size()))
      return fail_input(TAVISK_ARGUMENT_NONE, out->records,
                        at(record_line) + std::to_string(field) +
                            " fields, more than the header's " +
                            std::to_string(config->roles.size()));
    Partial &p = *out;
    const Place place{p.records, record_line, config->input};
    if (own && config->see)
      config->see(SeenRecord{time, event, config->weighted ? weight : 1.0,
                             group == kNoLabel ? nullptr : &p.labels[group], record_line});
    const int missing = isnan(time)                         ? 0
                        : isnan(event)                      ? 1
                        : group == kNoLabel                 ? 2
                        : config->weighted && isnan(weight) ? 3
                                                            : -1;
    if (missing >= 0) {
      if (p.missing++ == 0) {
        p.first_missing = place;
        p.missing_column = missing;
      }
    } else if (!config->weighted) {
      p.add(time, group, event, 1, place);
    } else if (weight > 0) {
      // A weight past 2^62 takes its label past the counts however it is
      // held.
      p.add(time, group, event, weight < 0x1p62 ? static_cast<uint64_t>(weight) : uint64_t{1} << 62,
            place);
    }
    ++p.records;
    begin_record();
    return TAVISK_OK;
  }

  int end_header() {
    std::vector<std::string> &header = config->header;
    std::string names;
    const size_t listed = std::min<size_t>(header.size(), 20);
    for (size_t i = 0; i < listed; ++i) {
      if (i > 0) names += ", ";
      names += escaped(header[i], 40, '\'');
    }
    if (header.size() > listed) names += " and " + std::to_string(header.size() - listed) + " more";
    config->roles.assign(header.size(), 0);
    for (int r = 0; r < (config->weighted ? 4 : 3); ++r) {
      int64_t found = -1;
      for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] != config->name[r]) continue;
        if (found >= 0)
          return fail_input(
              kRoleArgument[r], -1,
              at(record_line) + "column '" + config->name[r] + "' appears twice in the header");
        found = static_cast<int64_t>(i);
      }
      if (found < 0) {
        fail_input(kRoleArgument[r], -1,
                   at(record_line) + "no column '" + config->name[r] + "' for the " + kRoleName[r] +
                       "; the header names " + names);
        problem.hint = TAVISK_HINT_NAME_COLUMNS;
        return problem.code;
      }
      config->roles[static_cast<size_t>(found)] |= static_cast<uint8_t>(1 << r);
    }
    config->header_done = true;
    std::vector<std::string>().swap(header);
    begin_record();
    return TAVISK_OK;
  }

  // One byte at position pos.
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

  // A kept field's value, as value() reads it, from the values read
  // before where the field has one role and a text seen before.
  int recalled(const char *s, size_t n, const char *end) {
    if (role == kTime && n > 0 && n <= 15) {
      // A whole number of up to 15 digits is a double exactly.
      uint64_t v = 0;
      size_t k = 0;
      for (; k < n; ++k) {
        const unsigned d = static_cast<unsigned char>(s[k]) - static_cast<unsigned>('0');
        if (d > 9) break;
        v = v * 10 + d;
      }
      if (k == n) {
        time = static_cast<double>(v);
        return TAVISK_OK;
      }
    }
    uint64_t lo, hi;
    if ((role != kEvent && role != kGroup && role != kWeights) || !Recall::key(s, n, end, &lo, &hi))
      return value(s, n);
    if (role == kGroup) {
      Recall::Entry &e = recall_group.at(lo, hi, n);
      if (Recall::holds(e, lo, hi, n)) {
        group = last_label = e.label;
        return TAVISK_OK;
      }
      if (int code = read_group(s, n)) return code;
      if (group != kNoLabel) e = Recall::Entry{lo, hi, static_cast<uint32_t>(n), group, 0, 0};
      return TAVISK_OK;
    }
    if (role == kEvent) {
      Recall::Entry &e = recall_event.at(lo, hi, n);
      if (Recall::holds(e, lo, hi, n) && e.kind == out->kind) {
        event = e.value;
        return TAVISK_OK;
      }
      if (int code = read_event(s, n)) return code;
      if (!isnan(event) && out->kind != kNoEvents)
        e = Recall::Entry{lo, hi, static_cast<uint32_t>(n), 0, event, out->kind};
      return TAVISK_OK;
    }
    Recall::Entry &e = recall_weight.at(lo, hi, n);
    if (Recall::holds(e, lo, hi, n)) {
      weight = e.value;
      return TAVISK_OK;
    }
    if (int code = read_weight(s, n)) return code;
    if (!isnan(weight)) e = Recall::Entry{lo, hi, static_cast<uint32_t>(n), 0, weight, 0};
    return TAVISK_OK;
  }

  // The fast path, from a field's start at p[i]: fields of plain ASCII
  // text, or quoted with no quote, CR or non-ASCII byte inside, each ended
  // by a comma or an LF, are read where they lie.  It stops at a field
  // start where anything else begins (the machine then reads that field
  // byte by byte), at the end of the bytes, or at a problem, and returns
  // where it stopped: every byte before that is read as take() reads it.
  size_t fast(const unsigned char *p, size_t i, size_t n, Scanner &scan) {
    while (i < n) {
      const unsigned char *s = p + i;
      size_t length, past;  // the field's text, and the position past its comma or LF
      size_t j;
      if (*s == '"') {
        j = scan.next(i + 1);
        if (j + 1 >= n || p[j] != '"' || (p[j + 1] != ',' && p[j + 1] != '\n')) return i;
        ++s;
        length = j - i - 1;
        past = j + 2;
        ++j;  // the comma or LF
      } else {
        j = scan.next(i);
        if (j >= n || (p[j] != ',' && p[j] != '\n')) return i;
        length = j - i;
        past = j + 1;
        if (p[j] == '\n' && blank && all_spaces(s, length)) {  // a blank line
          ++line;
          line_start = offset + static_cast<int64_t>(past);
          begin_record();
          i = past;
          continue;
        }
      }
      // Every byte up to the comma, the LF's position aside, must lie
      // within the line's limit; where it may not, take() tells.
      if (offset + static_cast<int64_t>(j) - line_start >= kMaxLine) return i;
      blank = false;
      if (keep) {
        const char *v = reinterpret_cast<const char *>(s);
        strip(v, length);
        if (recalled(v, length, reinterpret_cast<const char *>(p + n))) return i;
      }
      ++field;
      i = past;
      if (p[j] == ',') {
        begin_field();
        continue;
      }
      ++line;
      line_start = offset + static_cast<int64_t>(past);
      if (end_record()) return i;
    }
    return i;
  }

  // The bytes p[0 .. n), which follow the byte-order mark.
  int run(const unsigned char *p, size_t n) {
    Scanner scan(p, n);
    size_t i = 0;
    while (i < n) {
      if (config->header_done && state == kFieldStart && !after_cr && utf8_need == 0 &&
          text.empty()) {
        const size_t j = fast(p, i, n, scan);
        if (failed) return problem.code;
        if (j > i) {
          i = j;
          continue;
        }
      }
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
    out->cells.flush();
    return TAVISK_OK;
  }
};

// Whether the piece's records, read from a record's start, are what the
// reader's own machine would read after `before`: nothing in them depends
// on the records before, but the kind of the events, the number of labels
// and the labels' subjects.
bool fits_after(const Partial &before, const Partial &piece) {
  if (before.kind != kNoEvents && piece.kind != kNoEvents && before.kind != piece.kind)
    return false;
  if (before.labels.size() + piece.labels.size() >= kNoLabel) return false;
  for (size_t k = 0; k < piece.labels.size(); ++k) {
    if (piece.label_subjects[k] == 0) continue;
    const int64_t found = before.find_label(std::string_view(piece.labels[k]));
    const uint64_t had = found < 0 ? 0 : before.label_subjects[static_cast<size_t>(found)];
    // Where the subjects pass the counts in this piece, the record that
    // takes them past is found by reading it after the others.
    if (had <= static_cast<uint64_t>(kMaxSubjects) &&
        add_saturating(had, piece.label_subjects[k]) > static_cast<uint64_t>(kMaxSubjects))
      return false;
  }
  return true;
}

// Adds the piece's labels, statuses, pairs and places to `into`, the
// piece's records following the `records` records and `lines` lines of
// `into` before it; label_of and pair_of receive the index in `into` of
// each of the piece's labels and pairs.  The cells are added apart, part
// by part (CellTable::add_part), with pair_of.
void merge(Partial &into, const Partial &piece, int64_t records, int64_t lines,
           std::vector<uint32_t> &label_of, std::vector<uint32_t> &pair_of) {
  label_of.resize(piece.labels.size());
  for (size_t k = 0; k < piece.labels.size(); ++k) {
    const uint32_t g = into.label_of(std::string_view(piece.labels[k]));
    label_of[k] = g;
    into.label_subjects[g] = add_saturating(into.label_subjects[g], piece.label_subjects[k]);
    if (!into.label_past[g].found()) into.label_past[g] = piece.label_past[k].after(records, lines);
  }
  std::vector<uint32_t> status_of(piece.statuses.size());
  for (size_t k = 0; k < piece.statuses.size(); ++k)
    status_of[k] = into.status_of(piece.statuses[k], piece.status_first[k].after(records, lines));
  pair_of.resize(piece.pairs.size());
  for (size_t k = 0; k < piece.pairs.size(); ++k)
    pair_of[k] = into.pair_of(label_of[piece.label_of_pair(static_cast<uint32_t>(k))],
                              status_of[piece.status_of_pair(static_cast<uint32_t>(k))]);
  into.records += piece.records;
  if (piece.missing > 0 && into.missing == 0) {
    into.first_missing = piece.first_missing.after(records, lines);
    into.missing_column = piece.missing_column;
  }
  into.missing += piece.missing;
  if (!into.negative.found() && piece.negative.found()) {
    into.negative = piece.negative.after(records, lines);
    into.negative_time = piece.negative_time;
  }
  if (into.kind == kNoEvents && piece.kind != kNoEvents) {
    into.kind = piece.kind;
    into.kind_place = piece.kind_place.after(records, lines);
  }
}

}  // namespace
}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

struct tavisk_csv {
  uint32_t magic = kCsvMagic;
  Config config;
  Partial partial;
  Machine machine{&config, &partial, true};
  int32_t threads = 1;
  size_t piece_bytes = size_t{1} << 20;  // the least a piece holds
  bool force_pieces = false;

  int64_t fed = 0;        // bytes fed, the byte-order mark's included
  int bom = 0;            // bytes of a leading byte-order mark matched so far; -1 once past
  bool any_text = false;  // a byte after the byte-order mark

  // Once finished: the labels in byte order, and each one's rank there.
  std::vector<std::string> sorted;
  std::vector<uint32_t> rank;
  int32_t asked_coding = -1;  // tavisk_csv_set_event_coding's, -1: as the values say

  bool finished = false;
  bool failed = false;
  tavisk_problem problem{};

  tavisk_csv() = default;
  tavisk_csv(const tavisk_csv &) = delete;
  tavisk_csv &operator=(const tavisk_csv &) = delete;
  ~tavisk_csv() { magic = 0; }

  int spent(const tavisk_problem &p) {
    failed = true;
    problem = p;
    return problem.code;
  }

  // The bytes after the byte-order mark, read by the machine or, with
  // threads, in pieces.
  int run(const unsigned char *p, size_t n) {
    if (n > 0) any_text = true;
    size_t i = 0;
    // The header first, a line at a time, on this thread: the pieces need
    // its columns.
    while (!config.header_done && i < n) {
      size_t j = i;
      while (j < n && p[j] != '\n' && p[j] != '\r') ++j;
      j = std::min(n, j + 1);
      if (machine.run(p + i, j - i)) return spent(machine.problem);
      i = j;
    }
    if (i == n) return TAVISK_OK;
    const size_t rest = n - i;
    const size_t pieces =
        std::min<size_t>(rest / std::max<size_t>(piece_bytes, 1),
                         force_pieces ? 64 : static_cast<size_t>(std::max<int32_t>(threads, 1)));
    if (pieces < 2 || (threads < 2 && !force_pieces)) {
      if (machine.run(p + i, rest)) return spent(machine.problem);
      return TAVISK_OK;
    }
    return run_pieces(p + i, rest, pieces);
  }

  // The bytes in pieces: the first read by the reader's own machine as it
  // is, each other from a line end on by a machine of its own, at the same
  // time; then each is merged, or read again, in order.
  int run_pieces(const unsigned char *p, size_t n, size_t pieces) {
    std::vector<size_t> start{0};
    for (size_t k = 1; k < pieces; ++k) {
      // After an LF, or after a CR that is not the first half of a CRLF.
      size_t at = std::max(start.back(), k * (n / pieces));
      while (at < n && !(p[at] == '\n' || (p[at] == '\r' && at + 1 < n && p[at + 1] != '\n'))) ++at;
      if (at + 1 >= n) break;
      start.push_back(at + 1);
    }
    start.push_back(n);
    const size_t count = start.size() - 1;
    std::vector<std::unique_ptr<Partial>> parts(count);
    std::vector<std::unique_ptr<Machine>> machines(count);
    for (size_t k = 1; k < count; ++k) {
      parts[k].reset(new Partial);
      machines[k].reset(new Machine(&config, parts[k].get(), false));
    }
    run_jobs(threads, count, [&](size_t k) {
      if (k == 0) {
        machine.run(p, start[1]);
      } else {
        machines[k]->run(p + start[k], start[k + 1] - start[k]);
      }
    });
    // In order: each piece's places merged and its machine's state taken
    // on, or the piece read again; then the cells of those merged, part by
    // part.
    std::vector<std::vector<uint32_t>> pair_of(count);
    std::vector<uint32_t> label_of;
    for (size_t k = 1; k < count; ++k) {
      if (machine.failed) return spent(machine.problem);
      Machine &m = *machines[k];
      if (machine.at_record_start() && !m.failed && fits_after(partial, *parts[k])) {
        adopt(m, label_of, pair_of[k]);
      } else {
        machine.run(p + start[k], start[k + 1] - start[k]);
        parts[k].reset();
      }
      machines[k].reset();
    }
    if (machine.failed) return spent(machine.problem);
    run_jobs(threads, CellTable::kParts, [&](size_t j) {
      for (size_t k = 1; k < count; ++k)
        if (parts[k]) partial.cells.add_part(static_cast<int>(j), parts[k]->cells, pair_of[k]);
    });
    partial.cells.recount();
    return TAVISK_OK;
  }

  // The piece that m read follows the reader's own machine: its places are
  // merged, and the machine takes on m's state at its end.
  void adopt(const Machine &m, std::vector<uint32_t> &remap, std::vector<uint32_t> &pair_of) {
    const int64_t records = partial.records, lines = machine.line - 1, positions = machine.offset;
    merge(partial, *m.out, records, lines, remap, pair_of);
    Machine &own = machine;
    own.offset = m.offset + positions;
    own.line = m.line + lines;
    own.line_start = m.line_start + positions;
    own.after_cr = m.after_cr;
    own.utf8_need = m.utf8_need;
    own.utf8_low = m.utf8_low;
    own.utf8_high = m.utf8_high;
    own.state = m.state;
    own.blank = m.blank;
    own.field = m.field;
    own.role = m.role;
    own.keep = m.keep;
    own.record_line = m.record_line + lines;
    own.quote_line = m.quote_line + lines;
    own.text = m.text;
    own.time = m.time;
    own.event = m.event;
    own.weight = m.weight;
    own.group = m.group == kNoLabel ? kNoLabel : remap[m.group];
    own.last_label = m.last_label == kNoLabel ? kNoLabel : remap[m.last_label];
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
          machine.offset = machine.line_start = 3;
        }
      } else if (int code = end_bom()) {
        return code;
      }
    }
    return run(p + i, n - i);
  }

  // The end of the input being read: its last record, and the problems
  // that only its end shows.
  int end_input() {
    if (bom >= 0) {
      if (int code = end_bom()) return code;
    }
    Machine &m = machine;
    if (m.utf8_need > 0) {
      m.not_utf8();
      return spent(m.problem);
    }
    if (m.state == kQuoted) {
      m.fail_input(TAVISK_ARGUMENT_NONE, config.header_done ? partial.records : -1,
                   m.at(m.quote_line) +
                       "unterminated quote: a quoted field opened here runs to the end "
                       "of the input");
      return spent(m.problem);
    }
    if (!m.blank) {  // the last line has no line end
      if (m.end_field() || m.end_record()) return spent(m.problem);
    }
    if (!config.header_done) {
      std::string names = config.name[0] + ", " + config.name[1] + ", " + config.name[2];
      if (config.weighted) names += ", " + config.name[3];
      m.fail_input(TAVISK_ARGUMENT_NONE, -1,
                   config.source +
                       (any_text ? ": the input holds only blank lines" : ": the input is empty") +
                       "; it needs a header naming the columns " + names);
      return spent(m.problem);
    }
    return TAVISK_OK;
  }

  // The next input, from its first byte: its own header and lines, its
  // records added to the same cells.
  int next_input(const char *source) {
    if (int code = end_input()) return code;
    config.source = source ? source : "input";
    config.sources.push_back(config.source);
    ++config.input;
    config.header_done = false;
    config.roles.clear();
    config.header.clear();
    config.header_bytes = 0;
    bom = 0;
    any_text = false;
    Machine &m = machine;
    m.offset = m.line_start = 0;
    m.line = 1;
    m.after_cr = false;
    m.utf8_need = 0;
    m.utf8_low = 0x80;
    m.utf8_high = 0xBF;
    m.begin_record();
    return TAVISK_OK;
  }

  int finish() {
    if (int code = end_input()) return code;
    Machine &m = machine;
    // The labels in byte order (std::string compares as unsigned bytes).
    const std::deque<std::string> &labels = partial.labels;
    std::vector<uint32_t> order(labels.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(),
              [&labels](uint32_t a, uint32_t b) { return labels[a] < labels[b]; });
    rank.resize(labels.size());
    sorted.resize(labels.size());
    for (size_t i = 0; i < order.size(); ++i) {
      rank[order[i]] = static_cast<uint32_t>(i);
      sorted[i] = labels[order[i]];
    }
    std::string().swap(m.text);
    finished = true;
    return TAVISK_OK;
  }

  int32_t coding() const {
    return asked_coding >= 0           ? asked_coding
           : partial.kind == kBooleans ? TAVISK_STATUS_LOGICAL
                                       : TAVISK_STATUS_NUMBERS;
  }
};

constexpr unsigned char tavisk_csv::kBom[3];

namespace tavisk {
namespace analysis {

void csv_observe(tavisk_csv *reader, std::function<void(const SeenRecord &)> see) {
  reader->config.see = std::move(see);
}

void csv_pieces(tavisk_csv *reader, size_t bytes, bool force) {
  reader->piece_bytes = bytes;
  reader->force_pieces = force;
}

size_t csv_cells(const tavisk_csv *reader) { return reader->partial.cells.size(); }

std::string csv_digest(const tavisk_csv *reader) {
  const Partial &p = reader->partial;
  const auto place = [](Place at) {
    return at.found() ? std::to_string(at.record) + "@" + std::to_string(at.input) + ":" +
                            std::to_string(at.line)
                      : "-";
  };
  std::vector<std::string> lines;
  p.cells.each([&](uint64_t time, uint32_t pair, uint64_t subjects) {
    lines.push_back(
        "cell " + shortest(double_of(time)) + " " + escaped(p.labels[p.label_of_pair(pair)]) + " " +
        shortest(double_of(p.statuses[p.status_of_pair(pair)])) + " " + std::to_string(subjects));
  });
  for (size_t k = 0; k < p.labels.size(); ++k)
    lines.push_back("label " + escaped(p.labels[k]) + " " + std::to_string(p.label_subjects[k]) +
                    " " + place(p.label_past[k]));
  for (size_t k = 0; k < p.statuses.size(); ++k)
    lines.push_back("status " + shortest(double_of(p.statuses[k])) + " " +
                    place(p.status_first[k]));
  std::sort(lines.begin(), lines.end());
  std::string out = "records " + std::to_string(p.records) + "\nmissing " +
                    std::to_string(p.missing) + " " + place(p.first_missing) + " " +
                    std::to_string(p.missing_column) + "\nnegative " + place(p.negative) + " " +
                    shortest(p.negative_time) + "\nkind " + std::to_string(p.kind) + " " +
                    place(p.kind_place) + "\n";
  for (const std::string &line : lines) out += line + "\n";
  return out;
}

}  // namespace analysis
}  // namespace tavisk

namespace {

int again(const tavisk_csv *reader, tavisk_problem *problem) {
  if (problem) *problem = reader->problem;
  return reader->problem.code;
}

bool is_reader(const tavisk_csv *reader) { return is_object(reader, kCsvMagic); }

// The samples of a finished reader's cells: tavisk_csv_samples's rules, in
// the order tavisk_samples_from_labels checks them, each problem the line
// of its first record.
int samples_of_cells(const tavisk_csv &reader, const std::string &where, const char *const names[3],
                     const char *reference, const char *weighted, int32_t drop_missing,
                     std::unique_ptr<tavisk_samples> *out, int64_t *dropped,
                     int64_t labels_of_samples[2], tavisk_problem *problem) {
  const Partial &p = reader.partial;
  const auto at_line = [&](Place place) {
    return reader.config.sources[static_cast<size_t>(place.input)] + ":" +
           std::to_string(place.line) + ": ";
  };
  const std::string column_name[4] = {names[0], names[1], names[2], reader.config.name[3]};

  // Missing values: refused at the first record that has one, unless
  // such records are to be dropped.
  if (p.missing > 0 && !drop_missing) {
    std::string message = at_line(p.first_missing) + column_name[p.missing_column] + " is missing";
    if (p.missing > 1)
      message += "; " + std::to_string(p.missing - 1) + " more record" +
                 (p.missing > 2 ? "s have" : " has") + " missing values";
    return report(problem, TAVISK_PROBLEM_BAD_INPUT, kRoleArgument[p.missing_column],
                  p.first_missing.record, message, TAVISK_HINT_DROP_MISSING);
  }

  // The labels the records kept have (their subjects), in byte order: which
  // is sample 1 and which sample 2.
  const size_t count = reader.sorted.size();
  std::vector<uint8_t> used(count, 0);
  for (size_t k = 0; k < count; ++k) used[reader.rank[k]] = p.label_subjects[k] > 0;
  const tavisk_bytes reference_bytes = {reference, reference ? strlen(reference) : 0};
  const tavisk_bytes weighted_bytes = {weighted, weighted ? strlen(weighted) : 0};
  int64_t chosen[2] = {0, 0};
  tavisk_problem inner;
  if (choose_samples(reader.sorted, used, reference ? &reference_bytes : nullptr,
                     weighted ? &weighted_bytes : nullptr, names[2], chosen, &inner))
    return report(problem, TAVISK_PROBLEM_BAD_INPUT, inner.argument, -1,
                  where + ": " + inner.message);

  // The records' times, then their statuses, as tavisk_samples_from_records
  // checks them.
  if (p.negative.found())
    return report(
        problem, TAVISK_PROBLEM_BAD_INPUT, TAVISK_ARGUMENT_TIME, p.negative.record,
        at_line(p.negative) + names[0] + " must be >= 0, got " + shortest(p.negative_time));
  const int32_t coding = reader.coding();
  double largest = -INFINITY;
  for (uint64_t s : p.statuses) largest = std::max(largest, double_of(s));
  const bool two_coded = is_two_coded(coding, largest);
  size_t bad = SIZE_MAX;
  for (size_t k = 0; k < p.statuses.size(); ++k)
    if (!is_valid_status(double_of(p.statuses[k]), two_coded) &&
        (bad == SIZE_MAX || p.status_first[k].record < p.status_first[bad].record))
      bad = k;
  if (bad != SIZE_MAX)
    return report(problem, TAVISK_PROBLEM_BAD_INPUT, TAVISK_ARGUMENT_STATUS,
                  p.status_first[bad].record,
                  at_line(p.status_first[bad]) + names[1] + " " +
                      status_problem(double_of(p.statuses[bad]), coding, two_coded));

  // The samples' sizes, sample 1's first, and the sample of each of the
  // reader's labels.
  std::vector<int> sample_of(p.labels.size(), -1);
  size_t label_of_sample[2] = {0, 0};
  for (size_t k = 0; k < p.labels.size(); ++k)
    for (int s = 0; s < 2; ++s)
      if (static_cast<int64_t>(reader.rank[k]) == chosen[s]) {
        sample_of[k] = s;
        label_of_sample[s] = k;
      }
  int64_t size[2] = {0, 0};
  for (int s = 0; s < 2; ++s) {
    const size_t k = label_of_sample[s];
    if (p.label_subjects[k] > static_cast<uint64_t>(kMaxSubjects) && reader.config.weighted) {
      const Place past = p.label_past[k];
      return report(problem, TAVISK_PROBLEM_TOO_LARGE, TAVISK_ARGUMENT_WEIGHTS, past.record,
                    at_line(past) + column_name[3] + " " + past_limit(s));
    }
    size[s] = static_cast<int64_t>(std::min<uint64_t>(p.label_subjects[k], INT64_MAX));
  }
  if (int code = check_sample_sizes(size, TAVISK_ARGUMENT_GROUP, &inner))
    return report(problem, code, inner.argument, -1, where + ": " + inner.message);

  // The cells of the two samples, each an event or a censoring, as a row
  // per time (a time's pairs past the first four make rows of their own,
  // which counts_of_rows adds).
  const double event_code = two_coded ? 2.0 : 1.0;
  std::vector<int> run_of(p.pairs.size(), -1);
  for (size_t k = 0; k < p.pairs.size(); ++k) {
    const int s = sample_of[p.label_of_pair(static_cast<uint32_t>(k))];
    if (s >= 0)
      run_of[k] =
          2 * s +
          (double_of(p.statuses[p.status_of_pair(static_cast<uint32_t>(k))]) != event_code ? 1 : 0);
  }
  std::vector<TimeRow> rows;
  p.cells.rows(run_of, rows);
  std::shared_ptr<Counts> counts = counts_of_rows(rows);
  counts->coding = coding_read(coding, two_coded);
  note_order(reader.sorted, chosen, reference ? &reference_bytes : nullptr,
             weighted ? &weighted_bytes : nullptr, *counts);
  out->reset(new tavisk_samples(counts));
  if (dropped) *dropped = p.missing;
  if (labels_of_samples) {
    labels_of_samples[0] = chosen[0];
    labels_of_samples[1] = chosen[1];
  }
  return TAVISK_OK;
}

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
    reader->config.name[0] = time_column;
    reader->config.name[1] = event_column;
    reader->config.name[2] = group_column;
    reader->config.source = source ? source : "input";
    reader->config.sources.push_back(reader->config.source);
    reader->machine.begin_record();
    *out = reader.release();
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_csv_set_weights(tavisk_csv *reader, const char *weights_column,
                                               tavisk_problem *problem) {
  if (!is_reader(reader)) return misuse(problem, "tavisk_csv_set_weights needs a reader");
  if (reader->fed > 0 || reader->finished || reader->failed)
    return misuse(problem, "tavisk_csv_set_weights comes before the reader's first byte");
  return guarded(problem, [&] {
    reader->config.weighted = weights_column != nullptr;
    reader->config.name[3] = weights_column ? weights_column : "";
    return TAVISK_OK;
  });
}

TAVISK_ANALYSIS_API int tavisk_csv_set_threads(tavisk_csv *reader, int32_t threads,
                                               tavisk_problem *problem) {
  if (!is_reader(reader)) return misuse(problem, "tavisk_csv_set_threads needs a reader");
  if (int code = check_setting(TAVISK_ARGUMENT_THREADS, threads, problem)) return code;
  reader->threads = threads;
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_csv_feed(tavisk_csv *reader, const char *bytes, size_t n,
                                        tavisk_problem *problem) {
  if (!is_reader(reader) || (n > 0 && !bytes))
    return misuse(problem, "tavisk_csv_feed needs a reader and its bytes");
  if (reader->failed) return again(reader, problem);
  if (reader->finished)
    return misuse(problem, "the reader is finished: tavisk_csv_feed comes before finish");
  const int code = guarded(problem, [&] {
    if (reader->feed(reinterpret_cast<const unsigned char *>(bytes), n) != TAVISK_OK)
      return again(reader, problem);
    return TAVISK_OK;
  });
  // A failed allocation leaves the reader partway through its bytes: it is
  // spent too.
  if (code != TAVISK_OK && !reader->failed && problem) reader->spent(*problem);
  return code;
}

TAVISK_ANALYSIS_API int tavisk_csv_next_input(tavisk_csv *reader, const char *source,
                                              tavisk_problem *problem) {
  if (!is_reader(reader)) return misuse(problem, "tavisk_csv_next_input needs a reader");
  if (reader->failed) return again(reader, problem);
  if (reader->finished)
    return misuse(problem, "the reader is finished: tavisk_csv_next_input comes before finish");
  if (reader->config.input == INT32_MAX)
    return bad_value(problem, TAVISK_ARGUMENT_NONE, "a reader takes at most 2147483647 inputs");
  return guarded(problem, [&] {
    if (reader->next_input(source) != TAVISK_OK) return again(reader, problem);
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
  *records = reader->failed ? 0 : reader->partial.records;
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_csv_event_coding(const tavisk_csv *reader, int32_t *coding,
                                                tavisk_problem *problem) {
  if (!is_reader(reader) || !coding)
    return misuse(problem, "tavisk_csv_event_coding needs a reader and a place for the coding");
  *coding = reader->coding();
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
  *count = static_cast<int64_t>(reader->sorted.size());
  return TAVISK_OK;
}

TAVISK_ANALYSIS_API int tavisk_csv_label(const tavisk_csv *reader, int64_t i, const char **text,
                                         size_t *length, tavisk_problem *problem) {
  if (!is_reader(reader) || !reader->finished || !text)
    return misuse(problem, "tavisk_csv_label needs a finished reader and a place for the label");
  if (i < 0 || i >= static_cast<int64_t>(reader->sorted.size()))
    return misuse(problem, "tavisk_csv_label: no label " + std::to_string(i) + " of " +
                               std::to_string(reader->sorted.size()));
  const std::string &label = reader->sorted[static_cast<size_t>(i)];
  *text = label.c_str();
  if (length) *length = label.size();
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

TAVISK_ANALYSIS_API int tavisk_csv_samples(const tavisk_csv *reader, const char *source,
                                           const char *const names[3], const char *reference,
                                           const char *weighted, int32_t drop_missing,
                                           int32_t threads, tavisk_samples **out, int64_t *dropped,
                                           int64_t labels_of_samples[2], tavisk_problem *problem) {
  if (!out) return misuse(problem, "tavisk_csv_samples needs a place for the samples");
  *out = nullptr;
  if (!is_reader(reader) || !names || !names[0] || !names[1] || !names[2])
    return misuse(problem, "tavisk_csv_samples needs a reader and the columns' names");
  if (reader->failed) return again(reader, problem);
  if (!reader->finished) return misuse(problem, "tavisk_csv_samples needs a finished reader");
  if (int code = check_setting(TAVISK_ARGUMENT_THREADS, threads, problem)) return code;
  const std::string where = source ? source : "input";
  return guarded(problem, [&] {
    std::unique_ptr<tavisk_samples> made;
    if (int code = samples_of_cells(*reader, where, names, reference, weighted, drop_missing, &made,
                                    dropped, labels_of_samples, problem))
      return code;
    *out = made.release();
    return TAVISK_OK;
  });
}

}  // extern "C"
