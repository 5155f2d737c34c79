// SPDX-License-Identifier: MIT
// numbers.cpp -- problems, number formats, the normal quantile and the
// derived bands.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "internal.hpp"
#include "tavisk/tavisk.h"

namespace tavisk {
namespace analysis {

// Holds the number and text helpers that the queries and presentation code build on, together with
// the statistics behind confidence bands. Failures pass through one function that fills the
// caller's problem record and hands the code back, so an entry point can report and return in one
// statement. Numbers become text in two ways: as digits that read back exactly, or rounded to a
// chosen precision for display. The band code takes a multiplier and a hazard standard error and
// writes both limits through pointers. Nothing here keeps state between calls.
int report(tavisk_problem *problem, int32_t code, int32_t argument, int64_t record,
           const std::string &message) {
  // A null problem is allowed: the details are dropped but the code is still returned.
  if (problem) {
    problem->code = code;
    problem->argument = argument;
    problem->record = record;
    // Longer messages are cut to leave one byte for the terminator.
    const size_t n = std::min(message.size(), sizeof problem->message - 1);
    memcpy(problem->message, message.data(), n);
    problem->message[n] = '\0';
  }
  return code;
}

// Record -1 means the problem belongs to no single entry; callers pass an index when one is at
// fault.
int no_memory(tavisk_problem *problem) {
  return report(problem, TAVISK_PROBLEM_NO_MEMORY, TAVISK_ARGUMENT_NONE, -1, "out of memory");
}

std::string shortest(double x) {
  if (isnan(x)) return "nan";
  if (isinf(x)) return x > 0 ? "inf" : "-inf";
  char text[64];
  int digits = 1;
  // Tries 1 to 16 digits until the text reads back as exactly x. 17 is left untested because it
  // suffices for every double.
  for (; digits < 17; ++digits) {
    snprintf(text, sizeof text, "%.*e", digits - 1, x);
    if (strtod(text, nullptr) == x) break;
  }
  // Needed when no try succeeded: text then still holds the 16-digit form while digits is 17.
  snprintf(text, sizeof text, "%.*e", digits - 1, x);
  const int exponent = atoi(strchr(text, 'e') + 1);
  // Plain decimals for numbers of ordinary size (50, 0.001, 1.0000001), as
  // people write them; exponents beyond.
  if (exponent >= -5 && exponent < 17) {
    // Keeps just the digits found: 0.001 has 1 digit and exponent -3, so 3 decimals; 50 has
    // exponent 1, which gives -1 and is raised to 0.
    const int decimals = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
    snprintf(text, sizeof text, "%.*f", decimals, x);
  }
  return text;
}

std::string general(double x, int digits) {
  if (isnan(x)) return "NA";
  if (isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char text[40];
  // Negative zero compares equal to 0 and is replaced, so no "-0" is printed.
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
  if (fabs(q) <= 0.425) {
    // 0.180625 is 0.425 squared, so r runs from 0 at the edges of this central range (p = 0.075
    // and 0.925) up to 0.180625 at p = 0.5.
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
  // Works with the smaller tail, so one set of coefficients serves both sides; the sign is
  // restored at the end. For p = 0.025, r becomes about 1.92 and the result about -1.96.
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
    // Reached only when the tail probability is below exp(-25), about 1.4e-11.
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
  return q < 0 ? -value : value;
}

// The probability that a standard normal value lies within z of 0: z = 1.96 gives about 0.95.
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
      // Multiplying by p turns the hazard's standard error into the curve's. With p = 0.95, se =
      // 0.1 and z = 1.96 the upper limit is about 1.136: only the lower limit is bounded here.
      const double se2 = se * p * z;
      *lower = at_least(p - se2, 0.0);
      *upper = p + se2;
      return;
    }
    case TAVISK_CONF_LOG: {
      // log(0) has no usable value, so p = 0 makes both limits NaN.
      const double xx = p == 0 ? NAN : p;
      const double se2 = z * se;
      *lower = exp(log(xx) - se2);
      *upper = exp(log(xx) + se2);
      return;
    }
    case TAVISK_CONF_LOG_LOG: {
      const double xx = (p == 0 || p == 1) ? NAN : p;
      // log(xx) is negative below 1, so se2 is too; that is why subtracting it yields the lower
      // limit.
      const double se2 = z * se / log(xx);
      *lower = exp(-exp(log(-log(xx)) - se2));
      *upper = exp(-exp(log(-log(xx)) + se2));
      return;
    }
    case TAVISK_CONF_LOGIT: {
      const double xx = p == 0 ? NAN : p;
      // The factor equals 1 / (1 - p), which carries the hazard's standard error over to the logit
      // scale.
      const double se2 = z * se * (1 + xx / (1 - xx));
      *lower = 1 - 1 / (1 + exp(log(p / (1 - p)) - se2));
      *upper = 1 - 1 / (1 + exp(log(p / (1 - p)) + se2));
      return;
    }
    default: {  // arcsin
      const double xx = p == 0 ? NAN : p;
      const double se2 = 0.5 * z * se * sqrt(xx / (1 - xx));
      // The angle is held within 0 and pi/2 before squaring; otherwise an angle of -0.2 would
      // square to a limit of about 0.04 instead of 0.
      const double low = sin(at_least(asin(sqrt(xx)) - se2, 0.0));
      const double high = sin(at_most(asin(sqrt(xx)) + se2, 1.5707963267948966));  // pi/2
      *lower = low * low;
      *upper = high * high;
      return;
    }
  }
}

std::string percent(double level) {
  char text[32];
  // Four significant digits: 0.95 gives "95%", 0.682689 gives "68.27%".
  snprintf(text, sizeof text, "%.4g%%", level * 100);
  return text;
}

// Returns the full length without the terminator, however much was copied, so a caller can measure
// with a null buffer and then pass length + 1, as tavisk_range_summary does.
size_t copy_text(const std::string &text, char *buffer, size_t size) {
  if (buffer && size > 0) {
    const size_t copied = std::min(size - 1, text.size());
    memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return text.size();
}

}  // namespace analysis
}  // namespace tavisk

extern "C" {

TAVISK_ANALYSIS_API const char *tavisk_analysis_version(void) { return TAVISK_VERSION; }

}  // extern "C"
