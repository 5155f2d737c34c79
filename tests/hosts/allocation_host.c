/* SPDX-License-Identifier: MIT */
/* A host that counts heap allocations during calls of the library.

   It defines malloc, calloc, realloc, free and the aligned allocators
   itself, forwarding to glibc's own entry points, and exports them, so that
   every allocation in the process, the library's and the C library's
   included, passes through it.  A control call of strdup, inside the C
   library, must be counted, which shows that the counting really sees
   shared libraries.  Then every routine is called, on sorted, unsorted and
   overlapping arguments, and no allocation may happen.

   usage: allocation_host PATH-TO-LIBRARY */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_checks.h"

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void __libc_free(void *);
extern void *__libc_memalign(size_t, size_t);

/* volatile: the compiler must neither drop nor move these updates, nor the
   control allocation, whose result is otherwise unused. */
static volatile int counting;
static volatile long allocations;

void *malloc(size_t size) {
  allocations += counting;
  return __libc_malloc(size);
}
void *calloc(size_t n, size_t size) {
  allocations += counting;
  return __libc_calloc(n, size);
}
void *realloc(void *p, size_t size) {
  allocations += counting;
  return __libc_realloc(p, size);
}
void free(void *p) { __libc_free(p); }
void *memalign(size_t alignment, size_t size) {
  allocations += counting;
  return __libc_memalign(alignment, size);
}
void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void **out, size_t alignment, size_t size) {
  void *p = memalign(alignment, size);
  if (!p) return 12; /* ENOMEM */
  *out = p;
  return 0;
}

#define ROWS 5000

/* Both tables of a problem, and room for its outputs, in one array. */
static double tab1[2 * ROWS], tab2[2 * ROWS], grid[2 * ROWS];
static double out[6 * ROWS];

static void fill(int shuffled) {
  int i;
  for (i = 0; i < ROWS; ++i) {
    const int j = shuffled ? (i * 7919) % ROWS : i;
    tab1[i] = j * 0.5;
    tab1[ROWS + i] = ROWS - j;
    tab2[i] = j * 0.25 + 1.0;
    tab2[ROWS + i] = ROWS - j;
    grid[i] = i * 0.4;
    grid[ROWS + i] = i % 2;
  }
}

int main(int argc, char **argv) {
  const int32_t n = ROWS, none = 0, nmix = 100;
  const double pmix = 0.4, t = 3.0;
  tavisk_estimator_fn est;
  tavisk_samplemean_fn mean;
  tavisk_samplevar_fn var;
  tavisk_stepout_fn step;
  long control, during;
  char *volatile copy;
  void *lib;
  int layout;
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH-TO-LIBRARY\n", argv[0]);
    return 2;
  }
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  *(void **)&est = dlsym(lib, "estimator_");
  *(void **)&mean = dlsym(lib, "samplemean_");
  *(void **)&var = dlsym(lib, "samplevar_");
  *(void **)&step = dlsym(lib, "stepout_");
  if (!est || !mean || !var || !step) {
    fprintf(stderr, "a routine is missing from %s\n", argv[1]);
    return 1;
  }

  counting = 1;
  copy = strdup("control");
  counting = 0;
  control = allocations;
  free(copy);
  if (control < 1) {
    fprintf(stderr, "the control allocation in the C library was not counted\n");
    return 1;
  }

  allocations = 0;
  for (layout = 0; layout < 3; ++layout) {
    double *o = out;
    fill(layout == 1);
    counting = 1;
    if (layout < 2) {
      /* Outputs apart from everything: sorted, then shuffled tables. */
      est(tab1, &n, tab2, &n, &pmix, &nmix, grid, &n, o, o + ROWS, o + 2 * ROWS, o + 3 * ROWS,
          o + 4 * ROWS, o + 5 * ROWS);
    } else {
      /* surv on top of infl1: the outputs overlap. */
      est(tab1, &n, tab2, &n, &pmix, &nmix, grid, &n, o, o + ROWS, o, o + 3 * ROWS,
          o + 4 * ROWS, o + 5 * ROWS);
    }
    est(tab1, &n, tab2, &n, &pmix, &nmix, grid, &none, o, o + ROWS, o + 2 * ROWS, o + 3 * ROWS,
        o + 4 * ROWS, o + 5 * ROWS);
    (void)mean(tab1, &n);
    (void)var(tab1, &n);
    (void)step(tab1, &n, &t);
    counting = 0;
  }
  during = allocations;
  dlclose(lib);
  printf("allocation host: %ld allocation(s) in the control call, %ld during the routines\n",
         control, during);
  return during == 0 ? 0 : 1;
}
