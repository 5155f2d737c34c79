/* SPDX-License-Identifier: MIT */
/* libm_probe.c -- how often emscripten's libm (musl) and glibc's differ on the
   transcendental functions that the analysis core calls, for docs/browser.md.

   Prints, for 200,000 pseudo-random arguments in the ranges the core uses,
   the bits of exp, log, log1p, asin, sin, lgamma and erfc, one line each.
   The arguments are volatile, so that no compiler evaluates a call itself.
   Build and compare (from the top of the repository):

     gcc -O2 tests/browser/libm_probe.c -o /tmp/probe -lm && /tmp/probe >/tmp/glibc.txt
     NODE_PATH=/usr/share/nodejs emcc -O2 -sSINGLE_FILE tests/browser/libm_probe.c \
       -o /tmp/probe.js && node /tmp/probe.js >/tmp/musl.txt
     paste -d' ' /tmp/glibc.txt /tmp/musl.txt | awk '{ for (k = 1; k <= 7; k++)
       if ($k != $(k + 7)) n[k]++ } END { split("exp log log1p asin sin lgamma erfc", f);
       for (k = 1; k <= 7; k++) print f[k], n[k] + 0 }'
*/
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static uint64_t state = 88172645463325252u;

/* xorshift64: the same arguments on every platform. */
static double unit(void) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return (double)(state >> 11) * 0x1p-53;
}

static unsigned long long bits(double x) {
  uint64_t r;
  memcpy(&r, &x, sizeof r);
  return (unsigned long long)r;
}

int main(void) {
  for (int i = 0; i < 200000; i++) {
    volatile double a = -unit() * 8, p = unit(), h = unit() * 1.5707963267948966,
                    g = 1 + unit() * 300;
    printf("%016llx %016llx %016llx %016llx %016llx %016llx %016llx\n", bits(exp(a)), bits(log(p)),
           bits(log1p(-p)), bits(asin(p)), bits(sin(h)), bits(lgamma(g)), bits(erfc(a / 2)));
  }
  return 0;
}
