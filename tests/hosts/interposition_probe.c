/* SPDX-License-Identifier: MIT */
/* A module that calls stepout_ by name in the ordinary way, with nothing
   to bind the reference inside itself; the dynamic loader resolves it from
   the global scope, where an executable's exported definition comes first. */
#include <stdint.h>

double stepout_(const double *tab, const int32_t *nrow, const double *t);

double probe_stepout(void) {
  static const double tab[] = {1, 5};
  const int32_t rows = 1;
  const double t = 0;
  return stepout_(tab, &rows, &t);
}
