/* SPDX-License-Identifier: MIT */
/* win_host: a Windows host that loads tavisk.dll at run time and checks
   what a Windows program sees of it:
     - each routine is found by name and by its ordinal, at one address,
       and no other name or ordinal resolves;
     - the worked examples give their exact bits;
     - the DLL loads and unloads repeatedly, really leaves the process
       after its last FreeLibrary, and gives the same bits on every load;
     - estimator_ called from several Windows threads at once gives, in
       every thread, the bits of a call made alone;
     - on 32-bit Windows, where callers promise only 4-byte stack
       alignment, the routines give the same bits when called with the
       stack at each 4-byte offset from a 16-byte boundary.

   usage: win_host PATH-TO-tavisk.dll */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <float.h>
#include <stdio.h>
#include <stdlib.h>

#include "host_checks.h"

static const char *const routine_names[4] = {"samplemean_", "samplevar_", "stepout_",
                                             "estimator_"};

/* Spellings that a decorating or careless build could export instead of,
   or besides, the plain names; 56 is the size of estimator_'s 14 pointer
   arguments on 32-bit Windows. */
static const char *const foreign_names[] = {
    "_samplemean_", "samplemean_@8", "_estimator_", "estimator_@56", "_estimator_@56",
    "estimator",    "ESTIMATOR_",    "DllMain",     "DllMain@12",    "_DllMain@12"};

typedef struct {
  tavisk_samplemean_fn mean;
  tavisk_samplevar_fn var;
  tavisk_stepout_fn step;
  tavisk_estimator_fn est;
} routines;

/* Finds the four routines by name, checks that their ordinals give the same
   addresses and that nothing else resolves.  Returns the number of faults. */
static int find_routines(HMODULE lib, routines *r) {
  FARPROC found[4];
  int bad = 0, i;
  for (i = 0; i < 4; ++i) {
    FARPROC by_name = GetProcAddress(lib, routine_names[i]);
    FARPROC by_ordinal = GetProcAddress(lib, MAKEINTRESOURCEA(i + 1));
    if (!by_name || by_name != by_ordinal) {
      fprintf(stderr, "%s: by name %p, by ordinal %d %p\n", routine_names[i],
              (void *)(uintptr_t)by_name, i + 1, (void *)(uintptr_t)by_ordinal);
      ++bad;
    }
    found[i] = by_name;
  }
  if (GetProcAddress(lib, MAKEINTRESOURCEA(5))) {
    fprintf(stderr, "ordinal 5 resolves\n");
    ++bad;
  }
  for (i = 0; i < (int)(sizeof foreign_names / sizeof *foreign_names); ++i) {
    if (GetProcAddress(lib, foreign_names[i])) {
      fprintf(stderr, "%s is exported\n", foreign_names[i]);
      ++bad;
    }
  }
  /* A cast through void (*)(void) converts between function pointer types
     without a warning. */
  r->mean = (tavisk_samplemean_fn)(void (*)(void))found[0];
  r->var = (tavisk_samplevar_fn)(void (*)(void))found[1];
  r->step = (tavisk_stepout_fn)(void (*)(void))found[2];
  r->est = (tavisk_estimator_fn)(void (*)(void))found[3];
  return bad;
}

static int check_worked_examples(const routines *r) {
  if (!r->mean || !r->var || !r->step || !r->est) return 1;
  return check_small_routines(r->mean, r->var, r->step) + check_estimator(r->est);
}

/* ------------------------------------------------------------ threads */

enum { N1 = 140, N2 = 110, NGRID = 230, NOUT = N1 + N2 + 4 * NGRID };
enum { THREADS = 8, CALLS_PER_THREAD = 25 };

/* Sorted sample tables with ties and a grid that runs past the end of
   sample 1, so that the results mix finite values, zeros and NaNs. */
static double tab1[2 * N1], tab2[2 * N2], grid[2 * NGRID];
static const int32_t n1 = N1, n2 = N2, ngrid = NGRID, nmix = 75;
static const double pmix = 0.35;
static double serial[NOUT];
static tavisk_estimator_fn thread_estimator;

static void make_inputs(void) {
  int i;
  for (i = 0; i < N1; ++i) tab1[i] = 0.5 * (double)(i / 3), tab1[N1 + i] = (double)(N1 - i);
  for (i = 0; i < N2; ++i) tab2[i] = 0.75 * (double)i + 0.1, tab2[N2 + i] = (double)(N2 - i);
  for (i = 0; i < NGRID; ++i) {
    grid[i] = 0.4 * (double)i;
    grid[NGRID + i] = (double)(i % 3) / 2.0;
  }
}

static void run_estimator(tavisk_estimator_fn est, double *out) {
  est(tab1, &n1, tab2, &n2, &pmix, &nmix, grid, &ngrid, out, out + N1, out + N1 + N2,
      out + N1 + N2 + NGRID, out + N1 + N2 + 2 * NGRID, out + N1 + N2 + 3 * NGRID);
}

#if defined(__i386__)
/* Windows starts a thread with the x87 unit at 53-bit precision, while
   mingw's start-up code sets the main thread to 64 bits.  The library's own
   arithmetic is SSE2 and ignores that setting, but the C runtime's exp on
   32-bit Windows may compute on the x87 unit (wine's does), so its last
   bits can follow it.  The threads therefore run in the main thread's
   precision: they share one floating-point environment, as the threads of
   a host that wants equal results do. */
static unsigned int main_x87_precision;

static unsigned int x87_precision(void) { return _controlfp(0, 0) & _MCW_PC; }
static void set_x87_precision(unsigned int precision) { _controlfp(precision, _MCW_PC); }
#endif

/* Returns the number of results, over all its calls, whose bits differ
   from the serial run's. */
static DWORD WINAPI estimator_thread(LPVOID unused) {
  double *out = malloc(sizeof(double) * NOUT);
  DWORD bad = 0;
  int call, i;
  (void)unused;
  if (!out) return NOUT;
#if defined(__i386__)
  set_x87_precision(main_x87_precision);
#endif
  for (call = 0; call < CALLS_PER_THREAD; ++call) {
    memset(out, 0xA5, sizeof(double) * NOUT);
    run_estimator(thread_estimator, out);
    for (i = 0; i < NOUT; ++i)
      bad += !host_same(out[i], serial[i]);
  }
  free(out);
  return bad;
}

static int check_threads(tavisk_estimator_fn est) {
  HANDLE threads[THREADS];
  int bad = 0, i, finite = 0;
  make_inputs();
  run_estimator(est, serial);
  /* The comparison only means something if the run is not all NaN. */
  for (i = N1 + N2; i < NOUT; ++i) finite += !isnan(serial[i]);
  if (finite < NGRID) {
    fprintf(stderr, "threads: only %d finite results in the serial run\n", finite);
    ++bad;
  }
  thread_estimator = est;
#if defined(__i386__)
  main_x87_precision = x87_precision();
#endif
  for (i = 0; i < THREADS; ++i) {
    threads[i] = CreateThread(NULL, 0, estimator_thread, NULL, 0, NULL);
    if (!threads[i]) {
      fprintf(stderr, "CreateThread failed: %lu\n", (unsigned long)GetLastError());
      return bad + 1;
    }
  }
  if (WaitForMultipleObjects(THREADS, threads, TRUE, INFINITE) != WAIT_OBJECT_0) ++bad;
  for (i = 0; i < THREADS; ++i) {
    DWORD mismatches = 1;
    if (!GetExitCodeThread(threads[i], &mismatches) || mismatches != 0) {
      fprintf(stderr, "thread %d: %lu results differ from the serial run\n", i,
              (unsigned long)mismatches);
      ++bad;
    }
    CloseHandle(threads[i]);
  }
  printf("threads: %d threads x %d calls, %d results each, %d finite\n", THREADS,
         CALLS_PER_THREAD, NOUT, finite);
  return bad;
}

/* ------------------------------------------------------------ stack alignment */
#if defined(__i386__)
/* shifted_call_double/void(fn, args, nargs, offset) call fn(args[0], ...,
   args[nargs-1]) with the stack pointer at 16n + offset on the call
   instruction, where GCC's own code would keep it at 16n.  They touch no
   x87 register, so a double result comes back in st(0) as fn left it; the
   names are one routine, declared with each result type.
   stack_pointer_at_call() returns the stack pointer of its call
   instruction, to check that the shift reaches the callee. */
__asm__(".text\n"
        ".globl _stack_pointer_at_call\n"
        "_stack_pointer_at_call:\n"
        "  leal 4(%esp), %eax\n"
        "  ret\n"
        ".globl _shifted_call_double\n"
        ".globl _shifted_call_void\n"
        ".globl _shifted_call_address\n"
        "_shifted_call_double:\n"
        "_shifted_call_void:\n"
        "_shifted_call_address:\n"
        "  pushl %ebp\n"
        "  movl %esp, %ebp\n"
        "  pushl %esi\n"
        "  movl 12(%ebp), %esi\n"      /* args */
        "  movl 16(%ebp), %ecx\n"      /* nargs */
        "  leal 16(,%ecx,4), %eax\n"   /* room for the arguments, and more */
        "  subl %eax, %esp\n"
        "  andl $-16, %esp\n"
        "  addl 20(%ebp), %esp\n"      /* offset: at most 12 of the spare 16 */
        "1:\n"
        "  testl %ecx, %ecx\n"
        "  jz 2f\n"
        "  decl %ecx\n"
        "  movl (%esi,%ecx,4), %eax\n"
        "  movl %eax, (%esp,%ecx,4)\n"
        "  jmp 1b\n"
        "2:\n"
        "  call *8(%ebp)\n"
        "  leal -4(%ebp), %esp\n"
        "  popl %esi\n"
        "  popl %ebp\n"
        "  ret\n");
typedef void (*any_fn)(void);
double shifted_call_double(any_fn fn, const void *const *args, int nargs, int offset);
void shifted_call_void(any_fn fn, const void *const *args, int nargs, int offset);
uintptr_t shifted_call_address(any_fn fn, const void *const *args, int nargs, int offset);
void stack_pointer_at_call(void);

static routines shifted_target;
static int shifted_offset;

/* Routines with the library's signatures that forward each call through
   the shifted stack, so that the shared worked examples can run on them. */
static double shifted_mean(const double *x, const int32_t *n) {
  const void *args[] = {x, n};
  return shifted_call_double((any_fn)shifted_target.mean, args, 2, shifted_offset);
}
static double shifted_var(const double *x, const int32_t *n) {
  const void *args[] = {x, n};
  return shifted_call_double((any_fn)shifted_target.var, args, 2, shifted_offset);
}
static double shifted_step(const double *tab, const int32_t *nrow, const double *t) {
  const void *args[] = {tab, nrow, t};
  return shifted_call_double((any_fn)shifted_target.step, args, 3, shifted_offset);
}
static void shifted_estimator(const double *t1, const int32_t *m1, const double *t2,
                              const int32_t *m2, const double *p, const int32_t *m,
                              const double *g, const int32_t *ng, double *i1, double *i2,
                              double *s, double *se, double *up, double *lo) {
  const void *args[] = {t1, m1, t2, m2, p, m, g, ng, i1, i2, s, se, up, lo};
  shifted_call_void((any_fn)shifted_target.est, args, 14, shifted_offset);
}

static int check_misaligned_stack(const routines *r) {
  int bad = 0;
  if (!r->mean || !r->var || !r->step || !r->est) return 1;
  shifted_target = *r;
  for (shifted_offset = 0; shifted_offset < 16; shifted_offset += 4) {
    const uintptr_t sp = shifted_call_address(stack_pointer_at_call, NULL, 0, shifted_offset);
    const int found = check_small_routines(shifted_mean, shifted_var, shifted_step) +
                      check_estimator(shifted_estimator) + (sp % 16 != (uintptr_t)shifted_offset);
    if (found) fprintf(stderr, "stack at 16n + %d: %d mismatches\n", shifted_offset, found);
    bad += found;
  }
  printf("stack alignment: worked examples checked with the stack at 16n + 0, 4, 8, 12\n");
  return bad;
}
#endif

/* ------------------------------------------------------------ main */

int main(int argc, char **argv) {
  routines r;
  int bad = 0, round;
  HMODULE lib;
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH-TO-tavisk.dll\n", argv[0]);
    return 2;
  }
  for (round = 0; round < 5; ++round) {
    lib = LoadLibraryA(argv[1]);
    if (!lib) {
      fprintf(stderr, "cannot load %s: error %lu\n", argv[1], (unsigned long)GetLastError());
      return 1;
    }
    bad += find_routines(lib, &r);
    bad += check_worked_examples(&r);
    if (!FreeLibrary(lib)) ++bad;
    /* Nothing else holds the DLL, so the last FreeLibrary unloads it. */
    if (GetModuleHandleA("tavisk.dll")) {
      fprintf(stderr, "tavisk.dll is still loaded after FreeLibrary\n");
      ++bad;
    }
  }
  printf("load/unload: 5 rounds, %d faults in names, ordinals and worked examples\n", bad);

  lib = LoadLibraryA(argv[1]);
  if (!lib) return 1;
  bad += find_routines(lib, &r);
  if (r.est) bad += check_threads(r.est);
#if defined(__i386__)
  bad += check_misaligned_stack(&r);
#endif
  FreeLibrary(lib);

  printf("windows host: %s\n", bad ? "FAILED" : "all checks passed");
  return bad ? 1 : 0;
}
