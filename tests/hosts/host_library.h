/* SPDX-License-Identifier: MIT */
/* Loading the library by its path, on Linux (dlopen) and on Windows
   (LoadLibrary), for the C hosts that take that path on the command line. */
#ifndef TAVISK_TESTS_HOST_LIBRARY_H
#define TAVISK_TESTS_HOST_LIBRARY_H

#include <stdio.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "tavisk/tavisk.h"

/* The four routines, through the public header's pointer types. */
typedef struct {
  tavisk_samplemean_fn mean;
  tavisk_samplevar_fn var;
  tavisk_stepout_fn step;
  tavisk_estimator_fn est;
} host_routines;

static void *host_find(void *lib, const char *name) {
#ifdef _WIN32
  return (void *)GetProcAddress((HMODULE)lib, name);
#else
  return dlsym(lib, name);
#endif
}

/* Loads the library at `path` and finds its four routines.  Returns 0, and
   says why on stderr, if it cannot. */
static int host_load_routines(const char *path, host_routines *r) {
#ifdef _WIN32
  void *lib = (void *)LoadLibraryA(path);
#else
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
  if (!lib) {
    fprintf(stderr, "cannot load %s\n", path);
    return 0;
  }
  *(void **)&r->mean = host_find(lib, "samplemean_");
  *(void **)&r->var = host_find(lib, "samplevar_");
  *(void **)&r->step = host_find(lib, "stepout_");
  *(void **)&r->est = host_find(lib, "estimator_");
  if (!r->mean || !r->var || !r->step || !r->est) {
    fprintf(stderr, "a routine is missing from %s\n", path);
    return 0;
  }
  return 1;
}

#endif
