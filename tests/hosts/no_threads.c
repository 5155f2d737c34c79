// SPDX-License-Identifier: MIT
// no_threads.c -- an LD_PRELOAD library that refuses the C++ threads a
// process starts, as a system does under a limit of processes per user,
// for the tests that every front end survives it (the header's "Threads":
// a thread that cannot start never makes a call fail or abort).
//
// pthread_create returns EAGAIN for every thread whose start routine is
// libstdc++'s (std::thread), after the first TAVISK_THREADS_LEFT of them
// (default 0).  Other threads (Python's, OpenBLAS's, R's) start as usual,
// so that only the analysis core's are refused.  At exit a process that
// asked for any writes "no_threads: refused N of M" to standard error, or
// appends it to the file TAVISK_THREADS_REPORT names (R closes its
// standard error before it exits), so that a test can tell that threads
// were asked for at all.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

static long asked, refused;

static int from_libstdcxx(void *(*start)(void *)) {
  Dl_info info;
  void *address;
  memcpy(&address, &start, sizeof address);
  return dladdr(address, &info) && info.dli_fname && strstr(info.dli_fname, "libstdc++");
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                   void *arg) {
  static create_fn real;
  if (!real) {
    void *found = dlsym(RTLD_NEXT, "pthread_create");
    memcpy(&real, &found, sizeof real);
  }
  if (from_libstdcxx(start)) {
    const char *left = getenv("TAVISK_THREADS_LEFT");
    const long allowed = left ? atol(left) : 0;
    const long k = __atomic_fetch_add(&asked, 1, __ATOMIC_SEQ_CST);
    if (k >= allowed) {
      __atomic_fetch_add(&refused, 1, __ATOMIC_SEQ_CST);
      return EAGAIN;
    }
  }
  return real(thread, attr, start, arg);
}

__attribute__((destructor)) static void report(void) {
  if (asked == 0) return;
  const char *path = getenv("TAVISK_THREADS_REPORT");
  FILE *out = path ? fopen(path, "a") : stderr;
  if (!out) return;
  fprintf(out, "no_threads: refused %ld of %ld\n", refused, asked);
  if (out != stderr) fclose(out);
}
