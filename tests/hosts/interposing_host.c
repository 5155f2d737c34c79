/* SPDX-License-Identifier: MIT */
/* A host that defines stepout_, samplevar_ and samplemean_ itself and
   exports them (it is linked with -rdynamic), as Fortran programs with
   routines of those common names do.  On ELF an ordinary reference to
   those names from a loaded library binds to the host's definitions.  The
   estimator's own calls must not: its results stay those of the library's
   routines.

   The probe module, built beside this host, calls stepout_ by name the
   ordinary way; that it reaches the host's definition shows that the
   interposition this test guards against really happens here.

   usage: interposing_host PATH-TO-LIBRARY PATH-TO-PROBE-MODULE */
#include <dlfcn.h>
#include <stdio.h>

#include "host_checks.h"

static int host_calls = 0;

/* Definitions that would wreck the estimate if the library called them. */
double stepout_(const double *tab, const int32_t *nrow, const double *t) {
  (void)tab, (void)nrow, (void)t;
  ++host_calls;
  return 1e300;
}
double samplevar_(const double *x, const int32_t *n) {
  (void)x, (void)n;
  ++host_calls;
  return -1e300;
}
double samplemean_(const double *x, const int32_t *n) {
  (void)x, (void)n;
  ++host_calls;
  return -1e300;
}

int main(int argc, char **argv) {
  void *lib, *probe;
  tavisk_estimator_fn est;
  double (*probe_stepout)(void);
  int bad = 0;
  if (argc != 3) {
    fprintf(stderr, "usage: %s PATH-TO-LIBRARY PATH-TO-PROBE-MODULE\n", argv[0]);
    return 2;
  }
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  probe = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  if (!lib || !probe) {
    fprintf(stderr, "cannot load: %s\n", dlerror());
    return 1;
  }
  *(void **)&est = dlsym(lib, "estimator_");
  *(void **)&probe_stepout = dlsym(probe, "probe_stepout");
  if (!est || !probe_stepout) {
    fprintf(stderr, "missing symbol: %s\n", dlerror());
    return 1;
  }

  if (probe_stepout() != 1e300 || host_calls != 1) {
    fprintf(stderr, "the probe did not reach the host's stepout_: no interposition to guard against\n");
    return 1;
  }
  host_calls = 0;

  bad += check_estimator(est);
  if (host_calls != 0) {
    fprintf(stderr, "the estimator called the host's routines %d times\n", host_calls);
    ++bad;
  }
  printf("interposing host: %s\n",
         bad ? "FAILED" : "estimator unaffected by the host's stepout_/samplevar_/samplemean_");
  return bad ? 1 : 0;
}
