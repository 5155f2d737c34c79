// SPDX-License-Identifier: MIT
// write.cpp -- the CSV files that tavisk writes: a fit's table, the counts
// table of its samples and the paper table, for the command line and the
// browser page alike, so that both write the same bytes.
//
// Each writer forms its lines one at a time into the caller's buffer, as
// many as fit, so that a table of 10^7 rows needs one large buffer and no
// text of the whole.  A number is its shortest text that reads back to the
// same double (std::to_chars, Ryu's algorithm in the C++ libraries, where
// the library has it for doubles; otherwise the same text formed from
// printf's correctly rounded digits); a text cell follows csv_text's rule.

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

void csv_number_by_printf(std::string &out, double x) {
  if (isnan(x)) {
    out += "NaN";
    return;
  }
  if (isinf(x)) {
    out += x > 0 ? "inf" : "-inf";
    return;
  }
  if (signbit(x)) out += '-';
  x = fabs(x);
  if (x == 0) {
    out += '0';
    return;
  }
  // The fewest significant digits that read back as x: printf rounds
  // correctly, so these are the digits nearest x, as Ryu's are.
  char text[400];  // %.0f of 1.8e308 has 309 digits
  int digits = 1;
  for (; digits < 17; ++digits) {
    snprintf(text, sizeof text, "%.*e", digits - 1, x);
    if (strtod(text, nullptr) == x) break;
  }
  snprintf(text, sizeof text, "%.*e", digits - 1, x);
  std::string d;  // the digits, without the point
  const char *p = text;
  for (; *p != 'e'; ++p)
    if (*p != '.') d += *p;
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  const int exponent = atoi(p + 1);  // x = d[0].d[1...] * 10^exponent
  const int k = static_cast<int>(d.size());
  // to_chars's plain form: the shorter of %f's and %e's, %f on a tie.
  std::string sci = d.substr(0, 1);
  if (k > 1) sci += "." + d.substr(1);
  char e[16];
  snprintf(e, sizeof e, "e%c%02d", exponent < 0 ? '-' : '+', abs(exponent));
  sci += e;
  // Of the texts of the fewest characters, to_chars takes the nearest to
  // x: a whole number written in full is x exactly, printf's %.0f.
  std::string fixed;
  if (exponent >= 0) {
    if (k - 1 <= exponent) {
      snprintf(text, sizeof text, "%.0f", x);
      fixed = text;
    } else {
      fixed = d.substr(0, static_cast<size_t>(exponent + 1)) + "." +
              d.substr(static_cast<size_t>(exponent + 1));
    }
  } else {
    fixed = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + d;
  }
  out += fixed.size() <= sci.size() ? fixed : sci;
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
  csv_number_by_printf(out, x);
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

TAVISK_ANALYSIS_API int tavisk_counts_csv(const tavisk_samples *samples,
                                          const tavisk_bytes labels[2], int64_t *row, char *buffer,
                                          size_t size, size_t *length, tavisk_problem *problem) {
  if (!is_samples(samples) || !labels || !usable(row, buffer, size, length) ||
      (!labels[0].data && labels[0].length) || (!labels[1].data && labels[1].length))
    return misuse(problem, "tavisk_counts_csv needs samples, their labels, the next row, a "
                           "buffer and a place for the length");
  return guarded(problem, [&] {
    const Counts &c = *samples->counts;
    const std::string label[2] = {
        std::string(labels[0].data ? labels[0].data : "", labels[0].length),
        std::string(labels[1].data ? labels[1].data : "", labels[1].length)};
    // The groups in the labels' byte order, as every counts table sorts
    // them; in each, the times ascending, a censoring's row before an
    // event's.  Row k (from 1) is found by walking the cells once per call
    // from the first row it writes.
    const int first = label[1] < label[0] ? 1 : 0;
    int64_t at_row = 1, sample = 0, j = 0, kind = 0;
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
      out += std::to_string(cells(s, j, static_cast<int>(kind)));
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
        csv_number(out, at[static_cast<size_t>(column * n + r)]);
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
