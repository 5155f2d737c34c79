/* SPDX-License-Identifier: MIT */
/* estimate.c -- example host for the tavisk library.

   The program loads libtavisk by name at run time, the way R, Python or a
   Fortran host would, looks up estimator_, and runs it on a classic
   two-sample survival data set.  It then prints the mixture survival
   estimate with its standard error and 95% band at every event time.

   Which library is loaded:
     1. the first command-line argument, if given (a path to the library);
     2. else the environment variable TAVISK_LIBRARY, if set and not empty;
     3. else libtavisk.so.1 (tavisk.dll on Windows) through the system
        loader; the build sets an rpath so that this finds the library of
        the same build tree.

   The inputs are built from one record per subject by the rules that every
   front end of tavisk follows, stated once in README.md, "From subjects to
   tables"; tables are stored column by column, all times, then all
   values. */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tavisk/tavisk.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* ------------------------------------------------------------ loading */

/* The routines are looked up by name, so they are called through the
   pointer types that tavisk.h declares for run-time hosts. */

#ifdef _WIN32
#define TAVISK_DEFAULT_LIBRARY "tavisk.dll"
typedef HMODULE library_handle;

/* Text of the last Windows error, in a static buffer. */
static const char *last_load_error(void) {
  static char text[512];
  DWORD code = GetLastError();
  DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             NULL, code, 0, text, (DWORD)sizeof text, NULL);
  if (len == 0) {
    snprintf(text, sizeof text, "error %lu", (unsigned long)code);
  } else {
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) text[--len] = '\0';
  }
  return text;
}

static library_handle open_library(const char *name) { return LoadLibraryA(name); }

static int find_estimator(library_handle lib, tavisk_estimator_fn *fn) {
  FARPROC proc = GetProcAddress(lib, "estimator_");
  if (proc == NULL) return 0;
  *fn = (tavisk_estimator_fn)(void (*)(void))proc;
  return 1;
}

static void close_library(library_handle lib) { FreeLibrary(lib); }

#else
#define TAVISK_DEFAULT_LIBRARY "libtavisk.so.1"
typedef void *library_handle;

static const char *last_load_error(void) {
  const char *text = dlerror();
  return text != NULL ? text : "unknown error";
}

static library_handle open_library(const char *name) {
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

static int find_estimator(library_handle lib, tavisk_estimator_fn *fn) {
  void *sym;
  dlerror(); /* clear any earlier error */
  sym = dlsym(lib, "estimator_");
  if (sym == NULL) return 0;
  /* POSIX guarantees that a data pointer from dlsym converts to a function
     pointer; the copy avoids the ISO C warning about the cast. */
  memcpy(fn, &sym, sizeof *fn);
  return 1;
}

static void close_library(library_handle lib) { dlclose(lib); }
#endif

/* ------------------------------------------------------------ data */

/* One subject: remission time in weeks, event (1 = relapse observed,
   0 = censored, still in remission at that time), group (1 or 2). */
struct subject {
  double time;
  int event;
  int group;
};

/* The leukaemia remission trial of Freireich et al. (1963), Blood 21,
   699-716, remission times in weeks as used by Gehan (1965), Biometrika 52,
   203-223.  Sample 1: 6-mercaptopurine (6-MP), 21 patients, 12 censored.
   Sample 2: placebo, 21 patients, all relapsed. */
static const struct subject subjects[] = {
    /* 6-MP */
    {6, 1, 1},  {6, 1, 1},  {6, 1, 1},  {6, 0, 1},  {7, 1, 1},  {9, 0, 1},
    {10, 1, 1}, {10, 0, 1}, {11, 0, 1}, {13, 1, 1}, {16, 1, 1}, {17, 0, 1},
    {19, 0, 1}, {20, 0, 1}, {22, 1, 1}, {23, 1, 1}, {25, 0, 1}, {32, 0, 1},
    {32, 0, 1}, {34, 0, 1}, {35, 0, 1},
    /* placebo */
    {1, 1, 2},  {1, 1, 2},  {2, 1, 2},  {2, 1, 2},  {3, 1, 2},  {4, 1, 2},
    {4, 1, 2},  {5, 1, 2},  {5, 1, 2},  {8, 1, 2},  {8, 1, 2},  {8, 1, 2},
    {8, 1, 2},  {11, 1, 2}, {11, 1, 2}, {12, 1, 2}, {12, 1, 2}, {15, 1, 2},
    {17, 1, 2}, {22, 1, 2}, {23, 1, 2},
};
#define NSUBJECTS ((int)(sizeof subjects / sizeof subjects[0]))

/* The mixture weights both arms equally: sample 2 gets weight PMIX and
   sample 1 weight 1 - PMIX.  The weight is treated as a proportion observed
   in NMIX trials; here that is the total number of subjects, 42. */
static const double PMIX = 0.5;
static const int32_t NMIX = 42;

/* ------------------------------------------------------------ inputs */

/* Stable insertion sort of subject indices by time; with by_group set,
   equal times are further ordered by group.  Insertion sort keeps equal
   keys in their original order and is plenty for a few dozen rows. */
static void sort_indices(int *idx, int n, int by_group) {
  int i, j;
  for (i = 1; i < n; ++i) {
    int cur = idx[i];
    const struct subject *c = &subjects[cur];
    for (j = i; j > 0; --j) {
      const struct subject *p = &subjects[idx[j - 1]];
      int after = p->time > c->time ||
                  (by_group && p->time == c->time && p->group > c->group);
      if (!after) break;
      idx[j] = idx[j - 1];
    }
    idx[j] = cur;
  }
}

/* Builds the two-column table of one sample (times, then at-risk counts)
   into tab, which has room for 2 * NSUBJECTS doubles, and returns the
   number of rows. */
static int32_t build_table(int group, double *tab) {
  int idx[NSUBJECTS];
  int n = 0, i;
  for (i = 0; i < NSUBJECTS; ++i)
    if (subjects[i].group == group) idx[n++] = i;
  sort_indices(idx, n, 0);
  for (i = 0; i < n; ++i) {
    /* At risk: subjects of this sample with time >= this row's time.  In
       the sorted order that is every row from the first row with this
       time onwards. */
    const double t = subjects[idx[i]].time;
    int first = i;
    while (first > 0 && subjects[idx[first - 1]].time == t) --first;
    tab[i] = t;
    tab[n + i] = (double)(n - first);
  }
  return (int32_t)n;
}

/* Builds the grid (event times, then shares of sample 2) into grid, with
   room for 2 * NSUBJECTS doubles; the sample of each row goes to sample[].
   Returns the number of rows. */
static int32_t build_grid(double *grid, int *sample) {
  int idx[NSUBJECTS];
  int n = 0, i;
  for (i = 0; i < NSUBJECTS; ++i)
    if (subjects[i].event == 1) idx[n++] = i;
  sort_indices(idx, n, 1);
  for (i = 0; i < n; ++i) {
    const struct subject *s = &subjects[idx[i]];
    grid[i] = s->time;
    grid[n + i] = (s->group == 2) ? 1.0 : 0.0;
    sample[i] = s->group;
  }
  return (int32_t)n;
}

/* ------------------------------------------------------------ main */

int main(int argc, char **argv) {
  const char *name;
  const char *source;
  library_handle lib;
  tavisk_estimator_fn estimator;

  double tab1[2 * NSUBJECTS], tab2[2 * NSUBJECTS], grid[2 * NSUBJECTS];
  int sample[NSUBJECTS];
  double infl1[NSUBJECTS], infl2[NSUBJECTS];
  double surv[NSUBJECTS], sesurv[NSUBJECTS], upper[NSUBJECTS], lower[NSUBJECTS];
  int32_t n1, n2, ngrid, nmix = NMIX;
  double pmix = PMIX;
  int32_t k;
  int events1 = 0, events2 = 0;

  if (argc > 1) {
    name = argv[1];
    source = "command line";
  } else if (getenv("TAVISK_LIBRARY") != NULL && getenv("TAVISK_LIBRARY")[0] != '\0') {
    name = getenv("TAVISK_LIBRARY");
    source = "TAVISK_LIBRARY";
  } else {
    name = TAVISK_DEFAULT_LIBRARY;
    source = "system loader";
  }

  lib = open_library(name);
  if (lib == NULL) {
    fprintf(stderr, "tavisk-example: cannot load %s (from %s): %s\n", name, source,
            last_load_error());
    return 1;
  }
  if (!find_estimator(lib, &estimator)) {
    fprintf(stderr, "tavisk-example: no symbol estimator_ in %s: %s\n", name,
            last_load_error());
    close_library(lib);
    return 1;
  }

  n1 = build_table(1, tab1);
  n2 = build_table(2, tab2);
  ngrid = build_grid(grid, sample);
  for (k = 0; k < ngrid; ++k) {
    if (sample[k] == 1) ++events1;
    else ++events2;
  }

  estimator(tab1, &n1, tab2, &n2, &pmix, &nmix, grid, &ngrid, infl1, infl2, surv,
            sesurv, upper, lower);

  printf("tavisk %s example: leukaemia remission times in weeks "
         "(Freireich et al. 1963; Gehan 1965)\n",
         TAVISK_VERSION);
  printf("library: %s (from %s)\n", name, source);
  printf("sample 1 = 6-MP, n = %d, %d relapses; sample 2 = placebo, n = %d, %d relapses\n",
         (int)n1, events1, (int)n2, events2);
  printf("mixture: weight %.2f on sample 2, %.2f on sample 1, pmix from %d subjects; "
         "95%% band\n\n",
         pmix, 1.0 - pmix, (int)nmix);
  printf("%8s %6s %10s %10s %10s %10s\n", "time", "sample", "estimate", "std.err",
         "lower", "upper");
  for (k = 0; k < ngrid; ++k) {
    printf("%8.1f %6d %10.6f %10.6f %10.6f %10.6f\n", grid[k], sample[k], surv[k],
           sesurv[k], lower[k], upper[k]);
  }

  close_library(lib);
  return 0;
}
