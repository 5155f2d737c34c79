/* SPDX-License-Identifier: MIT */
/* Prints a*b + c for operands where a fused multiply-add (one rounding)
   and a multiply followed by an add (two roundings) differ.  Built with and
   without -ffp-contract=off, it shows whether the compiler fuses by default
   on this machine.  The operands come from the command line, so that the
   compiler cannot fold the expression:

       contraction_probe 0x1.00000004p+0 0x1.fffffff8p-1 -1

   (1 + 2^-30)(1 - 2^-30) - 1 is -2^-60 fused, and 0 when the product is
   rounded first. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  double a, b, c, r;
  unsigned long long u;
  if (argc != 4) {
    fprintf(stderr, "usage: %s A B C\n", argv[0]);
    return 2;
  }
  a = strtod(argv[1], 0), b = strtod(argv[2], 0), c = strtod(argv[3], 0);
  r = a * b + c;
  memcpy(&u, &r, sizeof u);
  printf("%016llx\n", u);
  return 0;
}
