// SPDX-License-Identifier: MIT
// write.cpp -- the CSV files that tavisk writes: a fit's table, the counts
// table of its samples and the paper table, for the command line and the
// browser page alike, so that both write the same bytes.
//
// Each writer forms its lines one at a time into the caller's buffer, as
// many as fit, so that a table of 10^7 rows needs one large buffer and no
// text of the whole.  A number is its shortest text that reads back to the
// same double, laid out as std::to_chars lays it out: by std::to_chars
// where the C++ library has it for doubles, and otherwise (Emscripten's
// libc++ has none) from the same digits by Ryu's algorithm, written here;
// printf's digits are the slow reference of the tests.  A text cell
// follows csv_text's rule.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "internal.hpp"
#include "shortest_tables.hpp"

// libstdc++ has std::to_chars for doubles from GCC 11, which the macro
// says; -DTAVISK_WRITE_TO_CHARS=0 takes the printf path anywhere, to build
// it where it is not the default.
#ifdef TAVISK_WRITE_TO_CHARS
#elif defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define TAVISK_WRITE_TO_CHARS 1
#else
#define TAVISK_WRITE_TO_CHARS 0
#endif

namespace tavisk {
namespace analysis {
namespace {

// ------------------------------------------------------------ shortest digits

// The steps cite Adams, "Ryu: fast float-to-string conversion" (PLDI 2018),
// section 3; every quantity is an integer, so the digits are exact on any
// machine.

// 64 x 64 -> 128 bits, as (high, low), from 32-bit halves where the compiler
// has no 128-bit integer (32-bit x86 and Arm; -DTAVISK_NO_INT128 anywhere);
// the same integers either way.
inline uint64_t multiply_high(uint64_t a, uint64_t b, uint64_t *low) {
#if defined(__SIZEOF_INT128__) && !defined(TAVISK_NO_INT128)
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  *low = static_cast<uint64_t>(p);
  return static_cast<uint64_t>(p >> 64);
#else
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + (p10 & 0xFFFFFFFFu) + (p01 & 0xFFFFFFFFu);
  *low = (middle << 32) | (p00 & 0xFFFFFFFFu);
  return p11 + (p10 >> 32) + (p01 >> 32) + (middle >> 32);
#endif
}

// (m * mul) >> j for a 128-bit mul (low, high) and j >= 64: the product's
// bits from j on.
inline uint64_t multiply_shift(uint64_t m, const uint64_t mul[2], int32_t j) {
  uint64_t low0, low2;
  const uint64_t high0 = multiply_high(m, mul[0], &low0);
  const uint64_t high2 = multiply_high(m, mul[1], &low2);
  // (b0 >> 64) + b2, 128 bits, then >> (j - 64).
  const uint64_t sum = high0 + low2;
  const uint64_t high = high2 + (sum < high0 ? 1 : 0);
  const int32_t shift = j - 64;
  return shift == 0 ? sum : (high << (64 - shift)) | (sum >> shift);
}

// floor(log2(5^e)) + 1 for 0 <= e <= 3528; floor(log10(2^e)) for e <=
// 1650; floor(log10(5^e)) for e <= 2620 (section 3.2's approximations).
inline int32_t pow5_bits(int32_t e) {
  return static_cast<int32_t>((static_cast<uint32_t>(e) * 1217359u) >> 19) + 1;
}
inline int32_t log10_pow2(int32_t e) {
  return static_cast<int32_t>((static_cast<uint32_t>(e) * 78913u) >> 18);
}
inline int32_t log10_pow5(int32_t e) {
  return static_cast<int32_t>((static_cast<uint32_t>(e) * 732923u) >> 20);
}

inline bool multiple_of_pow5(uint64_t value, int32_t p) {
  int32_t count = 0;
  for (; value % 5 == 0 && count < p; value /= 5) ++count;
  return count >= p;
}

inline bool multiple_of_pow2(uint64_t value, int32_t p) {
  return p >= 64 ? value == 0 : (value & ((uint64_t{1} << p) - 1)) == 0;
}

// The shortest decimal digits * 10^exponent that read back as x, the
// nearest of them to x where several are as short (ties to an even last
// digit): x finite and > 0.
void shortest_digits(double x, uint64_t *digits, int32_t *exponent) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  const int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
  // Step 1: x = m2 * 2^e2, less 2 for the interval's halves below.
  int32_t e2;
  uint64_t m2;
  if (biased == 0) {
    e2 = 1 - 1023 - 52 - 2;
    m2 = mantissa;
  } else {
    e2 = biased - 1023 - 52 - 2;
    m2 = (uint64_t{1} << 52) | mantissa;
  }
  const bool accept_bounds = (m2 & 1) == 0;  // round to even: the bounds read back
  // Step 2: the interval of the reals that round to x, (4 m2 - 1 - shift,
  // 4 m2 + 2) * 2^e2; its lower half is narrower at a power of two.
  const uint64_t mv = 4 * m2;
  const uint32_t mm_shift = mantissa != 0 || biased <= 1;
  // Step 3: the interval in decimal, vm < vr < vp, times 10^-e10.
  uint64_t vr, vp, vm;
  int32_t e10;
  bool vm_trailing_zeros = false, vr_trailing_zeros = false;
  if (e2 >= 0) {
    const int32_t q = log10_pow2(e2) - (e2 > 3);
    e10 = q;
    const int32_t k = 125 + pow5_bits(q) - 1;
    const int32_t i = -e2 + q + k;
    vr = multiply_shift(4 * m2, kPow5Inverse[q], i);
    vp = multiply_shift(4 * m2 + 2, kPow5Inverse[q], i);
    vm = multiply_shift(4 * m2 - 1 - mm_shift, kPow5Inverse[q], i);
    if (q <= 21) {
      // Only one of mp, mv and mm can be a multiple of 5, if any.
      if (mv % 5 == 0) {
        vr_trailing_zeros = multiple_of_pow5(mv, q);
      } else if (accept_bounds) {
        vm_trailing_zeros = multiple_of_pow5(mv - 1 - mm_shift, q);
      } else {
        vp -= multiple_of_pow5(mv + 2, q);
      }
    }
  } else {
    const int32_t q = log10_pow5(-e2) - (-e2 > 1);
    e10 = q + e2;
    const int32_t i = -e2 - q;
    const int32_t k = pow5_bits(i) - 125;
    const int32_t j = q - k;
    vr = multiply_shift(4 * m2, kPow5[i], j);
    vp = multiply_shift(4 * m2 + 2, kPow5[i], j);
    vm = multiply_shift(4 * m2 - 1 - mm_shift, kPow5[i], j);
    if (q <= 1) {
      // mv = 4 m2 has at least two trailing zero bits.
      vr_trailing_zeros = true;
      if (accept_bounds) {
        vm_trailing_zeros = mm_shift == 1;  // mm = mv - 1 - mm_shift
      } else {
        --vp;  // mp = mv + 2 has exactly one trailing zero bit
      }
    } else if (q < 63) {
      vr_trailing_zeros = multiple_of_pow2(mv, q);
    }
  }
  // Step 4: the digits dropped while the interval still holds a number of
  // fewer digits, then the last one kept rounded.
  int32_t removed = 0;
  uint64_t last_removed = 0, output;
  if (vm_trailing_zeros || vr_trailing_zeros) {
    // The exact case: whether vr's dropped digits were all zeros, for the
    // tie to even, and vm's, for whether the lower bound is reached.
    const auto drop = [&] {
      vr_trailing_zeros &= last_removed == 0;
      last_removed = vr % 10;
      vr /= 10;
      vp /= 10;
      vm /= 10;
      ++removed;
    };
    while (vp / 10 > vm / 10) {
      vm_trailing_zeros &= vm % 10 == 0;
      drop();
    }
    if (vm_trailing_zeros) {
      while (vm % 10 == 0) drop();
    }
    if (vr_trailing_zeros && last_removed == 5 && vr % 2 == 0) last_removed = 4;  // to even
    output = vr + ((vr == vm && (!accept_bounds || !vm_trailing_zeros)) || last_removed >= 5);
  } else {
    bool round_up = false;
    if (vp / 100 > vm / 100) {
      round_up = vr % 100 >= 50;
      vr /= 100;
      vp /= 100;
      vm /= 100;
      removed += 2;
    }
    while (vp / 10 > vm / 10) {
      round_up = vr % 10 >= 5;
      vr /= 10;
      vp /= 10;
      vm /= 10;
      ++removed;
    }
    output = vr + (vr == vm || round_up);
  }
  *digits = output;
  *exponent = e10 + removed;
}

// std::to_chars's plain layout of digits * 10^exponent (digits without
// trailing zeros): the shorter of %f's and %e's forms, %f on a tie, and of
// the %f forms of a whole number the one nearest x, x itself in full.
void lay_out(std::string &out, double x, uint64_t digits, int32_t exponent) {
  char text[32];
  int k = snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(digits));
  while (k > 1 && text[k - 1] == '0') --k, ++exponent;
  const std::string d(text, static_cast<size_t>(k));
  const int point = k - 1 + exponent;  // x = d[0].d[1...] * 10^point
  std::string sci = d.substr(0, 1);
  if (k > 1) sci += "." + d.substr(1);
  char e[16];
  snprintf(e, sizeof e, "e%c%02d", point < 0 ? '-' : '+', point < 0 ? -point : point);
  sci += e;
  size_t fixed_length;
  if (point >= k - 1) {
    fixed_length = static_cast<size_t>(point + 1);
  } else if (point >= 0) {
    fixed_length = static_cast<size_t>(k + 1);
  } else {
    fixed_length = static_cast<size_t>(k + 1 - point);  // "0." and -point - 1 zeros
  }
  if (fixed_length > sci.size()) {
    out += sci;
    return;
  }
  if (point >= k - 1) {
    if (x < 18446744073709551616.0) {
      snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(x));
      out += text;
    } else {
      char whole[400];  // %.0f of a double past 2^64: its digits, exactly
      snprintf(whole, sizeof whole, "%.0f", x);
      out += whole;
    }
  } else if (point >= 0) {
    out += d.substr(0, static_cast<size_t>(point + 1)) + "." +
           d.substr(static_cast<size_t>(point + 1));
  } else {
    out += "0." + std::string(static_cast<size_t>(-point - 1), '0') + d;
  }
}

// NaN, the infinities and zeros, which have no digits, written; and the
// sign of the others, x made positive.  Whether x is written.
bool written_alone(std::string &out, double &x) {
  if (isnan(x)) {
    out += "NaN";
    return true;
  }
  if (isinf(x)) {
    out += x > 0 ? "inf" : "-inf";
    return true;
  }
  if (signbit(x)) out += '-';
  x = fabs(x);
  if (x == 0) {
    out += '0';
    return true;
  }
  return false;
}

}  // namespace

void csv_number_by_ryu(std::string &out, double x) {
  if (written_alone(out, x)) return;
  uint64_t digits;
  int32_t exponent;
  shortest_digits(x, &digits, &exponent);
  lay_out(out, x, digits, exponent);
}

void csv_number_by_printf(std::string &out, double x) {
  if (written_alone(out, x)) return;
  // The fewest significant digits that read back as x.  printf rounds
  // correctly, so its digits are the nearest to x; at a power of two the
  // interval of the reals that round to x is narrower below x, and where
  // the nearest falls out of it, the other neighbour, above, may not.
  char text[64];
  uint64_t digits = 0;
  int exponent = 0;
  for (int count = 1; count <= 17; ++count) {
    snprintf(text, sizeof text, "%.*e", count - 1, x);
    uint64_t d = 0;  // text is d.ddd...e+XX: count digits
    for (const char *p = text; *p != 'e'; ++p)
      if (*p != '.') d = d * 10 + static_cast<uint64_t>(*p - '0');
    const int e = atoi(strchr(text, 'e') + 1) - (count - 1);
    bool found = false;
    for (const uint64_t candidate : {d, d + 1, d - 1}) {
      snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(candidate), e);
      if (candidate > 0 && strtod(text, nullptr) == x) {
        digits = candidate;
        exponent = e;
        found = true;
        break;
      }
    }
    if (found) break;
  }
  lay_out(out, x, digits, exponent);
}

void csv_number(std::string &out, double x) {
#if TAVISK_WRITE_TO_CHARS
  if (!isnan(x) && !isinf(x)) {
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, x);
    out.append(text, r.ptr);
    return;
  }
#endif
  csv_number_by_ryu(out, x);
}

void csv_text(std::string &out, const char *s, size_t n) {
  // The spreadsheet rule: =, +, - or @ first make a formula of a cell in
  // Excel, LibreOffice and Google Sheets, so such a text (that is not a
  // number, which stays a number) is written after a quote mark, which
  // they show as text.
  double value;
  const bool formula = n > 0 && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@') &&
                       !read_number(s, n, &value);
  bool quote = false;
  for (size_t i = 0; i < n && !quote; ++i)
    quote = s[i] == ',' || s[i] == '"' || s[i] == '\n' || s[i] == '\r';
  if (quote) out += '"';
  if (formula) out += '\'';
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '"') out += '"';
    out += s[i];
  }
  if (quote) out += '"';
}

}  // namespace analysis
}  // namespace tavisk

using namespace tavisk::analysis;

namespace {

void text_cell(std::string &out, const std::string &text) {
  csv_text(out, text.data(), text.size());
}

// Writes the lines line(row), row(row + 1), ... into the buffer while they
// fit, each formed by line(k, out) (false: there is no line k); the
// writers' convention (see "CSV files" in the header).
template <class Line>
int write_lines(int64_t *row, char *buffer, size_t size, size_t *length, tavisk_problem *problem,
                Line line) {
  size_t used = 0;
  std::string text;
  for (;;) {
    text.clear();
    if (!line(*row, text)) break;
    if (used + text.size() > size) {
      if (used == 0) {
        *length = text.size();
        return report(problem, TAVISK_PROBLEM_TOO_SMALL, TAVISK_ARGUMENT_NONE, -1,
                      "line " + std::to_string(*row) + " needs " + std::to_string(text.size()) +
                          " bytes, and the buffer has " + std::to_string(size));
      }
      break;
    }
    memcpy(buffer + used, text.data(), text.size());
    used += text.size();
    ++*row;
  }
  *length = used;
  return TAVISK_OK;
}

bool usable(const int64_t *row, const char *buffer, size_t size, const size_t *length) {
  return row && length && *row >= 0 && (buffer || size == 0);
}

// A count of subjects in a file: as it is, or as released with the fit's
// settings (min_count, count_round) where they ask for it.
void count_cell(std::string &out, double n, const Settings &settings) {
  if (settings.releases())
    out += settings.count(n);
  else
    csv_number(out, n);
}

}  // namespace

extern "C" {

TAVISK_ANALYSIS_API int tavisk_fit_csv(const tavisk_fit *fit, int32_t flags, int32_t extra,
                                       const char *const *names, const double *const *columns,
                                       int64_t *row, char *buffer, size_t size, size_t *length,
                                       tavisk_problem *problem) {
  if (!is_fit(fit) || !usable(row, buffer, size, length) || extra < 0 ||
      (extra > 0 && (!names || !columns)))
    return misuse(problem, "tavisk_fit_csv needs a fit, its extra columns, the next row, a "
                           "buffer and a place for the length");
  for (int32_t k = 0; k < extra; ++k)
    if (!names[k] || (!columns[k] && fit->table.rows() > 0))
      return misuse(problem, "tavisk_fit_csv has an extra column without its name or values");
  return guarded(problem, [&] {
    const Table &table = fit->table;
    const int64_t rows = table.rows();
    const bool pmix = flags & TAVISK_WRITE_PMIX;
    return write_lines(row, buffer, size, length, problem, [&](int64_t k, std::string &out) {
      if (k == 0) {
        if (flags & TAVISK_WRITE_NO_HEADER) return true;  // an empty line 0
        if (pmix) out += "pmix,";
        for (int32_t c = 0; c < TAVISK_COLUMN_UPPER_UNCAPPED; ++c) {
          if (c > 0) out += ',';
          out += enum_name(TAVISK_ENUM_COLUMN, c);
        }
        for (int32_t e = 0; e < extra; ++e) {
          out += ',';
          csv_text(out, names[e], strlen(names[e]));
        }
        out += '\n';
        return true;
      }
      if (k > rows) return false;
      const size_t r = static_cast<size_t>(k - 1);
      if (pmix) {
        csv_number(out, fit->settings.pmix);
        out += ',';
      }
      for (int32_t c = 0; c < TAVISK_COLUMN_UPPER_UNCAPPED; ++c) {
        if (c > 0) out += ',';
        if (c >= TAVISK_COLUMN_N_RISK1 && c <= TAVISK_COLUMN_N_CENSOR2)
          count_cell(out, table.column[c][r], fit->settings);
        else
          csv_number(out, table.column[c][r]);
      }
      for (int32_t e = 0; e < extra; ++e) {
        out += ',';
        csv_number(out, columns[e][r]);
      }
      out += '\n';
      return true;
    });
  });
}

namespace {

// Where a thread's last tavisk_counts_csv call stopped, on which counts (a
// weak pointer: counts freed and others made at the same address are not
// these) in which order of the groups.
struct CountsPlace {
  std::weak_ptr<const Counts> counts;
  int first = 0;
  int64_t at_row = 1, sample = 0, j = 0, kind = 0;
};
thread_local CountsPlace last_counts_place;

}  // namespace

TAVISK_ANALYSIS_API int tavisk_counts_csv(const tavisk_samples *samples,
                                          const tavisk_bytes labels[2], int64_t *row, char *buffer,
                                          size_t size, size_t *length, tavisk_problem *problem) {
  return tavisk_counts_csv_released(samples, labels, nullptr, row, buffer, size, length, problem);
}

TAVISK_ANALYSIS_API int tavisk_counts_csv_released(const tavisk_samples *samples,
                                                   const tavisk_bytes labels[2],
                                                   const tavisk_options *options, int64_t *row,
                                                   char *buffer, size_t size, size_t *length,
                                                   tavisk_problem *problem) {
  if (!is_samples(samples) || !labels || !usable(row, buffer, size, length) ||
      (!labels[0].data && labels[0].length) || (!labels[1].data && labels[1].length) ||
      (options && !is_options(options)))
    return misuse(problem, "tavisk_counts_csv needs samples, their labels, the next row, a "
                           "buffer and a place for the length");
  Settings release;
  if (options) {
    release.min_count = options->value[TAVISK_ARGUMENT_MIN_COUNT];
    release.count_round = options->value[TAVISK_ARGUMENT_COUNT_ROUND];
  }
  return guarded(problem, [&] {
    const Counts &c = *samples->counts;
    const std::string label[2] = {
        std::string(labels[0].data ? labels[0].data : "", labels[0].length),
        std::string(labels[1].data ? labels[1].data : "", labels[1].length)};
    // The groups in the labels' byte order, as every counts table sorts
    // them; in each, the times ascending, a censoring's row before an
    // event's.  Row k (from 1) is found by walking the cells forward: from
    // where this thread's last call on these counts stopped, when that is
    // not past row k (a caller's loop of calls, so that a table of n rows
    // costs O(n) in all, not O(n) a call), or else from the first cell.
    const int first = label[1] < label[0] ? 1 : 0;
    CountsPlace &last = last_counts_place;
    const bool same_counts = !last.counts.expired() && !last.counts.owner_before(samples->counts) &&
                             !samples->counts.owner_before(last.counts);
    const bool resume = same_counts && last.first == first && last.at_row <= *row;
    int64_t at_row = resume ? last.at_row : 1, sample = resume ? last.sample : 0,
            j = resume ? last.j : 0, kind = resume ? last.kind : 0;
    struct Keep {  // the place reached, kept for the next call
      CountsPlace &last;
      const std::shared_ptr<const Counts> &counts;
      int first;
      const int64_t &at_row, &sample, &j, &kind;
      ~Keep() { last = CountsPlace{counts, first, at_row, sample, j, kind}; }
    } keep{last, samples->counts, first, at_row, sample, j, kind};
    std::string cell;
    const auto cells = [&](int s, int64_t t, int e) -> int64_t {
      return e == 1 ? c.events[s][static_cast<size_t>(t)] : c.censored[s][static_cast<size_t>(t)];
    };
    // The position of row `k`: (sample order, time, kind), or false past the end.
    const auto seek = [&](int64_t k) {
      while (sample < 2) {
        const int s = sample == 0 ? first : 1 - first;
        for (; j < c.times(); ++j, kind = 0) {
          for (; kind < 2; ++kind) {
            if (cells(s, j, static_cast<int>(kind)) == 0) continue;
            if (at_row == k) return true;
            ++at_row;
          }
        }
        ++sample;
        j = 0;
        kind = 0;
      }
      return false;
    };
    return write_lines(row, buffer, size, length, problem, [&](int64_t k, std::string &out) {
      if (k == 0) {
        out += "time,event,group,n\n";
        return true;
      }
      if (!seek(k)) return false;
      const int s = sample == 0 ? first : 1 - first;
      csv_number(out, c.time[static_cast<size_t>(j)]);
      out += kind == 1 ? ",1," : ",0,";
      text_cell(out, label[s]);
      out += ',';
      const int64_t subjects = cells(s, j, static_cast<int>(kind));
      if (release.releases())
        out += release.count(static_cast<double>(subjects));
      else
        out += std::to_string(subjects);
      out += '\n';
      return true;
    });
  });
}

TAVISK_ANALYSIS_API int tavisk_paper_csv(const tavisk_fit *fit, const double *pmix_in,
                                         int64_t count, const tavisk_bytes names[3],
                                         const double *times, int64_t n, int32_t decimals,
                                         int32_t at_pmix, int64_t *row, char *buffer, size_t size,
                                         size_t *length, tavisk_problem *problem) {
  if (!is_fit(fit) || count < 0 || (count > 0 && !pmix_in) || !usable(row, buffer, size, length) ||
      n < 0 || (n > 0 && !times))
    return misuse(problem, "tavisk_paper_csv needs a fit, its values of pmix, the times, the next "
                           "row, a buffer and a place for the length");
  if (int code = check_setting(TAVISK_ARGUMENT_DECIMALS, decimals, problem)) return code;
  return guarded(problem, [&] {
    const Input<double> pmix(pmix_in, count);
    // The fit read at the times (tavisk_fit_at) for its counts, and the
    // estimate of each value of pmix, a fit at a time.
    const int64_t columns = count > 0 ? count : 1;
    std::vector<double> at(static_cast<size_t>(TAVISK_COLUMNS * std::max<int64_t>(n, 1)));
    int64_t distinct = 0;
    if (int code = tavisk_fit_at(fit, times, n, at.data(), &distinct, problem)) return code;
    std::vector<std::string> cells(static_cast<size_t>(columns * distinct)), heading;
    std::vector<double> other(at.size());
    for (int64_t f = 0; f < columns; ++f) {
      const tavisk_fit *each = fit;
      std::unique_ptr<tavisk_fit> made;
      if (count > 0) {
        if (int code = check_setting(TAVISK_ARGUMENT_PMIX, pmix[f], problem)) return code;
        Settings settings = fit->settings;
        settings.pmix = pmix[f] + 0.0;
        if (int code = checked_fit(fit->samples, settings, &made, problem)) return code;
        each = made.get();
      }
      const std::vector<double> &values = each == fit ? at : other;
      if (each != fit) {
        int64_t ignored = 0;
        if (int code = tavisk_fit_at(each, times, n, other.data(), &ignored, problem)) return code;
      }
      for (int64_t r = 0; r < distinct; ++r) {
        const auto value = [&](int column) { return values[static_cast<size_t>(column * n + r)]; };
        char cell[512];
        size_t used = 0;
        std::string &text = cells[static_cast<size_t>(f * distinct + r)];
        if (tavisk_estimate_text(value(TAVISK_COLUMN_SURV), value(TAVISK_COLUMN_LOWER),
                                 value(TAVISK_COLUMN_UPPER), decimals, cell, sizeof cell, &used,
                                 nullptr) == TAVISK_OK) {
          text.assign(cell, used);
        } else {  // a value of many digits
          text.assign(used + 1, '\0');
          tavisk_estimate_text(value(TAVISK_COLUMN_SURV), value(TAVISK_COLUMN_LOWER),
                               value(TAVISK_COLUMN_UPPER), decimals, &text[0], text.size(), &used,
                               nullptr);
          text.resize(used);
        }
      }
      // The headings: the first fit's all, then each estimate's own.
      size_t needed = 0;
      if (int code = tavisk_paper_headings(each, names, at_pmix, nullptr, 0, &needed, problem))
        return code;
      std::string text(needed + 1, '\0');
      if (int code =
              tavisk_paper_headings(each, names, at_pmix, &text[0], text.size(), &needed, problem))
        return code;
      text.resize(needed);
      size_t start = 0;
      for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (f == 0) heading.push_back(text.substr(start, end - start));
      heading.push_back(text.substr(start));
    }
    return write_lines(row, buffer, size, length, problem, [&](int64_t k, std::string &out) {
      if (k == 0) {
        for (size_t h = 0; h < heading.size(); ++h) {
          if (h > 0) out += ',';
          text_cell(out, heading[h]);
        }
        out += '\n';
        return true;
      }
      if (k > distinct) return false;
      const int64_t r = k - 1;
      csv_number(out, at[static_cast<size_t>(TAVISK_COLUMN_TIME * n + r)]);
      for (int column : {TAVISK_COLUMN_N_RISK1, TAVISK_COLUMN_N_EVENT1, TAVISK_COLUMN_N_CENSOR1,
                         TAVISK_COLUMN_N_RISK2, TAVISK_COLUMN_N_EVENT2, TAVISK_COLUMN_N_CENSOR2}) {
        out += ',';
        count_cell(out, at[static_cast<size_t>(column * n + r)], fit->settings);
      }
      for (int64_t f = 0; f < columns; ++f) {
        out += ',';
        text_cell(out, cells[static_cast<size_t>(f * distinct + r)]);
      }
      out += '\n';
      return true;
    });
  });
}

}  // extern "C"
