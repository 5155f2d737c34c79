/* SPDX-License-Identifier: MIT */
/* A host that loads libtavisk by file name at run time, as R, Python and
   Fortran programs do, finds the four routines by name and checks them.
   It unloads and loads the library again several times: nothing of the
   library survives an unload, and every load gives the same results.

   usage: dlopen_host PATH-TO-LIBRARY */
#include <dlfcn.h>
#include <stdio.h>

#include "host_checks.h"

int main(int argc, char **argv) {
  int bad = 0, round;
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH-TO-LIBRARY\n", argv[0]);
    return 2;
  }
  for (round = 0; round < 3; ++round) {
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    tavisk_samplemean_fn mean;
    tavisk_samplevar_fn var;
    tavisk_stepout_fn step;
    tavisk_estimator_fn est;
    if (!lib) {
      fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
      return 1;
    }
    *(void **)&mean = dlsym(lib, "samplemean_");
    *(void **)&var = dlsym(lib, "samplevar_");
    *(void **)&step = dlsym(lib, "stepout_");
    *(void **)&est = dlsym(lib, "estimator_");
    if (!mean || !var || !step || !est) {
      fprintf(stderr, "a routine is missing from %s\n", argv[1]);
      return 1;
    }
    /* Decorated spellings must not resolve: the names are exactly these. */
    if (dlsym(lib, "_estimator_") || dlsym(lib, "estimator") || dlsym(lib, "ESTIMATOR_")) {
      fprintf(stderr, "an undecorated or decorated alias is exported\n");
      ++bad;
    }
    bad += check_small_routines(mean, var, step);
    bad += check_estimator(est);
    if (dlclose(lib) != 0) {
      fprintf(stderr, "dlclose failed: %s\n", dlerror());
      ++bad;
    }
  }
  printf("dlopen host: %s\n", bad ? "FAILED" : "all routines found by name and correct");
  return bad ? 1 : 0;
}
