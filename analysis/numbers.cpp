// SPDX-License-Identifier: MIT
// numbers.cpp -- problems, the arrays and texts of the convention, number
// formats, escaped labels, threads, the normal quantile and the derived
// bands.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#if !defined(TAVISK_ANALYSIS_NO_THREADS)
#include <thread>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

#include "internal.hpp"

namespace tavisk {
namespace analysis {

// Returns the code it was given, so a caller can fill in the problem and leave in one return
// statement. A null problem is allowed: the details are dropped and the code still comes back.
int report(tavisk_problem *problem, int32_t code, int32_t argument, int64_t record,
           const std::string &message, int32_t hint) {
  if (problem) {
    problem->code = code;
    problem->argument = argument;
    problem->record = record;
    problem->hint = hint;
    problem->reserved = 0;
    // Cut between characters, so that the message stays UTF-8.
    size_t n = std::min(message.size(), sizeof problem->message - 1);
    // message[n] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut
    // lies inside a character, so n steps back to that character's lead byte and the whole
    // character is dropped.
    if (n < message.size())
      while (n > 0 && (static_cast<unsigned char>(message[n]) & 0xC0) == 0x80) --n;
    memcpy(problem->message, message.data(), n);
    problem->message[n] = '\0';
  }
  return code;
}

int no_memory(tavisk_problem *problem) {
  return report(problem, TAVISK_PROBLEM_NO_MEMORY, TAVISK_ARGUMENT_NONE, -1, "out of memory");
}

int misuse(tavisk_problem *problem, const std::string &message) {
  return report(problem, TAVISK_PROBLEM_MISUSE, TAVISK_ARGUMENT_NONE, -1, message);
}

int bad_value(tavisk_problem *problem, int32_t argument, const std::string &message) {
  return report(problem, TAVISK_PROBLEM_BAD_VALUE, argument, -1, message);
}

// A null out passes, since put_array takes it as a question about the length alone. Only a missing
// length pointer is refused in every case.
int check_output(const double *out, int64_t capacity, const void *length, tavisk_problem *problem) {
  if (!length) return misuse(problem, "needs a place for the length of its output");
  if (out && capacity < 0) return misuse(problem, "has a negative capacity");
  if (out && !aligned(out)) return misuse(problem, "has an output array not aligned for doubles");
  return TAVISK_OK;
}

// The length is stored before anything can fail, so a caller can pass a null out, or one that is
// too small, and learn how much room to bring. On failure no value is copied. The length pointer
// must not be null here; check_output is where that is tested.
int put_array(const double *values, int64_t n, double *out, int64_t capacity, int64_t *length,
              tavisk_problem *problem) {
  *length = n;
  if (!out) return TAVISK_OK;
  if (capacity < n)
    return report(
        problem, TAVISK_PROBLEM_TOO_SMALL, TAVISK_ARGUMENT_NONE, -1,
        "needs room for " + std::to_string(n) + " values, has " + std::to_string(capacity));
  // With n of 0 the values pointer may be null, and memcpy must not be given a null pointer even
  // for zero bytes.
  if (n > 0) memcpy(out, values, static_cast<size_t>(n) * sizeof(double));
  return TAVISK_OK;
}

// The stored length leaves out the terminating zero, but the buffer has to hold it: for "abc" the
// length is 3, a size of 3 is refused and 4 is enough.
int put_text(const std::string &text, char *buffer, size_t size, size_t *length,
             tavisk_problem *problem) {
  if (!length) return misuse(problem, "needs a place for the length of its text");
  *length = text.size();
  if (!buffer) return TAVISK_OK;
  if (size <= text.size()) {
    // A buffer that is too small still ends up as a valid empty string, provided it has room for
    // one byte.
    if (size > 0) buffer[0] = '\0';
    return report(problem, TAVISK_PROBLEM_TOO_SMALL, TAVISK_ARGUMENT_NONE, -1,
                  "needs room for " + std::to_string(text.size() + 1) + " bytes, has " +
                      std::to_string(size));
  }
  memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return TAVISK_OK;
}

// Tries 1, 2, 3 and more significant digits until the text reads back as exactly the same double.
// Seventeen digits always suffice for an IEEE double, so the loop stops there without testing.
std::string shortest(double x) {
  if (isnan(x)) return "nan";
  if (isinf(x)) return x > 0 ? "inf" : "-inf";
  char text[64];
  int digits = 1;
  for (; digits < 17; ++digits) {
    snprintf(text, sizeof text, "%.*e", digits - 1, x);
    if (strtod(text, nullptr) == x) break;
  }
  // Needed when the loop runs out: digits is then 17, but text still holds the 16-digit attempt
  // that did not read back.
  snprintf(text, sizeof text, "%.*e", digits - 1, x);
  // The exponent is taken from the printed text, so it already reflects any rounding up to the
  // next power of ten.
  const int exponent = atoi(strchr(text, 'e') + 1);
  // Plain decimals for numbers of ordinary size (50, 0.001, 1.0000001), as
  // people write them; exponents beyond.
  if (exponent >= -5 && exponent < 17) {
    // Keeps the same significant digits in plain notation. 0.001 has 1 digit and exponent -3, so 3
    // decimals; 50 has 1 digit and exponent 1, which gives -1 and is raised to 0 decimals.
    const int decimals = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
    snprintf(text, sizeof text, "%.*f", decimals, x);
  }
  return text;
}

std::string fixed(double x, int decimals) {
  if (isnan(x)) return "NA";
  // The length first: 1e308 to 2 decimals is 312 characters, and every one
  // of them is written.
  const int n = snprintf(nullptr, 0, "%.*f", decimals, x);
  // One byte more than the text, because snprintf also writes a terminating zero; the resize below
  // takes it off again.
  std::string out(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
  snprintf(&out[0], out.size(), "%.*f", decimals, x);
  out.resize(static_cast<size_t>(n > 0 ? n : 0));
  // A negative number that rounds to zero loses its sign: -0.001 to 2 decimals prints as "-0.00"
  // and becomes "0.00". A nonzero digit, or the letters of "-inf", keep the minus.
  if (!out.empty() && out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos)
    out.erase(0, 1);
  return out;
}

std::string general(double x, int digits) {
  if (isnan(x)) return "NA";
  if (isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char text[40];
  // Negative zero compares equal to 0, so it is replaced by 0.0 and never prints as "-0".
  snprintf(text, sizeof text, "%.*g", digits, x == 0 ? 0.0 : x);
  return text;
}

// The normal quantile function: Wichura's algorithm AS 241 (PPND16),
// accurate to about 1e-16, in the grouping of its published form, which
// R's qnorm also follows.
double normal_quantile(double p) {
  if (isnan(p) || p < 0 || p > 1) return NAN;
  if (p == 0) return -INFINITY;
  if (p == 1) return INFINITY;
  const double q = p - 0.5;
  // The middle range, p from 0.075 to 0.925. Since 0.180625 is 0.425 squared, r runs from 0 at the
  // edges to 0.180625 at p = 0.5, where q is 0 and so is the result.
  if (fabs(q) <= 0.425) {
    const double r = 0.180625 - q * q;
    return q *
           (((((((r * 2509.0809287301226727 + 33430.575583588128105) * r + 67265.770927008700853) *
                    r +
                45921.953931549871457) *
                   r +
               13731.693765509461125) *
                  r +
              1971.5909503065514427) *
                 r +
             133.14166789178437745) *
                r +
            3.387132872796366608) /
           (((((((r * 5226.495278852545925 + 28729.085735721942674) * r + 39307.89580009271061) *
                    r +
                21213.794301586595867) *
                   r +
               5394.1960214247511077) *
                  r +
              687.1870074920579083) *
                 r +
             42.313330701600911252) *
                r +
            1.0);
  }
  // Both tails share one calculation on the smaller tail probability. For p = 0.975 that is 0.025,
  // r becomes about 1.921, and the result is about 1.96.
  double r = q < 0 ? p : 1 - p;
  r = sqrt(-log(r));
  double value;
  if (r <= 5) {
    r -= 1.6;
    value = (((((((r * 7.7454501427834140764e-4 + 0.0227238449892691845833) * r +
                  0.24178072517745061177) *
                     r +
                 1.27045825245236838258) *
                    r +
                3.64784832476320460504) *
                   r +
               5.7694972214606914055) *
                  r +
              4.6303378461565452959) *
                 r +
             1.42343711074968357734) /
            (((((((r * 1.05075007164441684324e-9 + 5.475938084995344946e-4) * r +
                  0.0151986665636164571966) *
                     r +
                 0.14810397642748007459) *
                    r +
                0.68976733498510000455) *
                   r +
               1.6763848301838038494) *
                  r +
              2.05319162663775882187) *
                 r +
             1.0);
  } else {
    // Reached when the tail probability is below exp(-25), about 1.4e-11.
    r -= 5;
    value = (((((((r * 2.01033439929228813265e-7 + 2.71155556874348757815e-5) * r +
                  0.0012426609473880784386) *
                     r +
                 0.026532189526576123093) *
                    r +
                0.29656057182850489123) *
                   r +
               1.7848265399172913358) *
                  r +
              5.4637849111641143699) *
                 r +
             6.6579046435011037772) /
            (((((((r * 2.04426310338993978564e-15 + 1.4215117583164458887e-7) * r +
                  1.8463183175100546818e-5) *
                     r +
                 7.868691311456132591e-4) *
                    r +
                0.0148753612908506148525) *
                   r +
               0.13692988092273580531) *
                  r +
              0.59983220655588793769) *
                 r +
             1.0);
  }
  // The fractions give the size of the quantile; the lower tail gets its minus sign here.
  return q < 0 ? -value : value;
}

// The two-sided coverage of plus or minus z under the normal distribution: 1.96 gives about 0.95.
double level_of(double z) { return erf(z / sqrt(2.0)); }

namespace {

// R's pmax(0, x) and pmin(x, cap): NaN stays NaN.
double at_least(double x, double floor_value) {
  return isnan(x) ? x : (x < floor_value ? floor_value : x);
}
double at_most(double x, double cap) { return isnan(x) ? x : (x > cap ? cap : x); }

}  // namespace

// survfit's limits (survfit_confint with logse = TRUE), one conf.type each:
// se is the standard error of the cumulative hazard, z the multiplier, and
// every grouping is survfit's.
void derived_band(int32_t conf_type, double z, double p, double se, double *lower, double *upper) {
  switch (conf_type) {
    case TAVISK_CONF_PLAIN: {
      // Multiplying by p turns the standard error of the cumulative hazard into that of the
      // survival. The lower limit is held at 0, but the upper may pass 1: p = 0.9, se = 0.1 and z
      // = 1.96 give 0.7236 and 1.0764.
      const double se2 = se * p * z;
      *lower = at_least(p - se2, 0.0);
      *upper = p + se2;
      return;
    }
    case TAVISK_CONF_LOG: {
      // A p of 0 has no logarithm to work from, so both limits come out NaN.
      const double xx = p == 0 ? NAN : p;
      const double se2 = z * se;
      *lower = exp(log(xx) - se2);
      *upper = exp(log(xx) + se2);
      return;
    }
    case TAVISK_CONF_LOG_LOG: {
      const double xx = (p == 0 || p == 1) ? NAN : p;
      // For p between 0 and 1 log(xx) is negative, so se2 is negative when z is positive. That is
      // why subtracting it gives the lower limit: p = 0.5 with z * se = 0.2 gives about 0.397 and
      // 0.595.
      const double se2 = z * se / log(xx);
      *lower = exp(-exp(log(-log(xx)) - se2));
      *upper = exp(-exp(log(-log(xx)) + se2));
      return;
    }
    case TAVISK_CONF_LOGIT: {
      const double xx = p == 0 ? NAN : p;
      // At p = 1 the odds are infinite, so the lower limit is infinity minus infinity, or NaN.
      const double se2 = z * se * (1 + xx / (1 - xx));
      *lower = 1 - 1 / (1 + exp(log(p / (1 - p)) - se2));
      *upper = 1 - 1 / (1 + exp(log(p / (1 - p)) + se2));
      return;
    }
    default: {  // arcsin
      const double xx = p == 0 ? NAN : p;
      const double se2 = 0.5 * z * se * sqrt(xx / (1 - xx));
      // The angle is kept between 0 and pi/2 because the sine is squared afterwards. A negative
      // angle would square to a positive limit, and one past pi/2 would bring the upper limit down
      // again.
      const double low = sin(at_least(asin(sqrt(xx)) - se2, 0.0));
      const double high = sin(at_most(asin(sqrt(xx)) + se2, 1.5707963267948966));  // pi/2
      *lower = low * low;
      *upper = high * high;
      return;
    }
  }
}

// Four significant digits with trailing zeros dropped: 0.95 gives "95%" and 0.68269 gives
// "68.27%".
std::string percent(double level) {
  char text[32];
  snprintf(text, sizeof text, "%.4g%%", level * 100);
  return text;
}

namespace {

// The length of the UTF-8 character that starts at p[0], of at most n
// bytes, or 0 when the bytes there are not one (RFC 3629: no overlong
// forms, no surrogates, nothing past U+10FFFF).
size_t utf8_length(const unsigned char *p, size_t n) {
  // Reads p[0] without looking at n, so the caller must have at least one byte left.
  const unsigned char c = p[0];
  size_t need;
  // The range allowed for the second byte. Four lead bytes narrow it: after E0 and F0 a lower byte
  // would be an overlong form, after ED a higher one a surrogate, and after F4 a higher one a
  // value past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A character cut off by the end of the data counts as not valid.
  if (n < need + 1) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i <= need; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return need + 1;
}

void hex_byte(std::string &out, unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  out += "\\x";
  out += hex[c >> 4];
  out += hex[c & 15];
}

}  // namespace

// The limit counts bytes of input, not of output, which can be up to four times as long because
// one byte may become \x and two digits. A quote of zero means no quote character is escaped.
std::string escaped(const char *data, size_t n, size_t limit, char quote) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
  std::string out;
  size_t i = 0;
  bool cut = false;
  while (i < n) {
    const size_t length = utf8_length(p + i, n - i);
    // A character that would cross the limit is left out whole. With a limit of 60 and 59 bytes
    // taken, a two-byte character ends the text.
    if (i + (length ? length : 1) > limit) {
      cut = true;
      break;
    }
    const unsigned char c = p[i];
    if (length == 0) {
      hex_byte(out, c);  // not UTF-8 text
    } else if (length > 1) {
      out.append(data + i, length);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\0') {
      out += "\\0";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (quote && c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += quote;
    } else if (c < 0x20 || c == 0x7f) {
      hex_byte(out, c);
    } else {
      out += static_cast<char>(c);
    }
    // An invalid byte advances by one only, so a valid character right after it is still
    // recognised.
    i += length ? length : 1;
  }
  return cut ? out + "..." : out;
}

std::string quoted(const char *data, size_t n) { return "'" + escaped(data, n, 60, '\'') + "'"; }

// When names is not null it must point to three entries: the group, then the two labels. An entry
// of length 0 gives an empty text, not the default; null data with a nonzero length falls back to
// the default.
Names names_of(const tavisk_bytes *names) {
  Names shown;
  const char *defaults[3] = {"group", "1", "2"};
  std::string *parts[3] = {&shown.group, &shown.label[0], &shown.label[1]};
  for (int k = 0; k < 3; ++k) {
    *parts[k] = names && (names[k].data || names[k].length == 0)
                    ? escaped(names[k].data ? names[k].data : "", names[k].length)
                    : defaults[k];
  }
  return shown;
}

// ------------------------------------------------------------ threads

std::atomic<int64_t> thread_starts_left{-1};

// Calls job once for each index below jobs, unless a failure stops the run early, and returns only
// when every started thread has finished. Calls with different indices may overlap and come in no
// fixed order, so job must allow that.
void run_jobs(int32_t threads, size_t jobs, const std::function<void(size_t)> &job) {
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto work = [&]() {
    for (;;) {
      // The atomic counter hands each index to a single worker, and quicker workers simply draw
      // more of them.
      const size_t k = next.fetch_add(1);
      if (k >= jobs) return;
      try {
        job(k);
      } catch (...) {
        // The first failure is kept for the caller; the jobs left are not
        // worth running once one has failed.
        if (!failed.exchange(true)) failure = std::current_exception();
        // Other workers find no index left at their next draw; a job already running is completed.
        next.store(jobs);
        return;
      }
    }
  };
#if !defined(TAVISK_ANALYSIS_NO_THREADS)
  // A thread count of zero or less is taken as 1, and there are never more workers than jobs. With
  // 8 threads and 3 jobs, wanted is 3: two started threads and the calling one.
  const size_t wanted = std::min<size_t>(threads > 1 ? static_cast<size_t>(threads) : 1, jobs);
  std::vector<std::thread> started;
  if (wanted > 1) {
    started.reserve(wanted - 1);  // so that no push below can fail with threads running
    for (size_t t = 1; t < wanted; ++t) {
      try {
        int64_t left = thread_starts_left.load();
        // Takes one start from the budget. A failed exchange reloads left, so the test is made
        // again on the current value. A negative budget skips the loop and sets no limit; 0
        // refuses the start.
        while (left > 0 && !thread_starts_left.compare_exchange_weak(left, left - 1)) {
        }
        if (left == 0)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        started.emplace_back(work);
      } catch (const std::system_error &) {
        break;  // no thread to be had: those started and this one do the jobs
      }
    }
  }
  work();
  // Joining has to come before any rethrow: the workers use this function's locals by reference,
  // and destroying a thread that is still joinable ends the program.
  for (std::thread &t : started) t.join();
#else
  (void)threads;
  work();
#endif
  // Read without a lock, since only the first failing worker writes it and all workers are done by
  // now.
  if (failure) std::rethrow_exception(failure);
}

// Physical memory in bytes, or 0 where the system does not tell. The factors are converted before
// multiplying so that the product cannot overflow a long.
double machine_bytes() {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) return static_cast<double>(pages) * static_cast<double>(size);
#endif
  return 0;
}

}  // namespace analysis
}  // namespace tavisk
