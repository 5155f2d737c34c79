/* SPDX-License-Identifier: MIT */
/* rounding_preload: loaded with LD_PRELOAD, sets the rounding mode that
   TAVISK_TEST_ROUNDING names (upward, downward or towardzero; anything
   else leaves round to nearest) before the program starts, so that a
   whole R session computes in it: R has no call of its own that sets the
   mode.  For tests only; the library itself never touches the mode. */
#include <fenv.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void set_rounding_mode(void) {
  static const struct {
    const char *name;
    int mode;
  } modes[] = {{"upward", FE_UPWARD}, {"downward", FE_DOWNWARD}, {"towardzero", FE_TOWARDZERO}};
  const char *wanted = getenv("TAVISK_TEST_ROUNDING");
  size_t i;
  if (!wanted) return;
  for (i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
    if (strcmp(wanted, modes[i].name) == 0 && fesetround(modes[i].mode) != 0) abort();
  }
}
