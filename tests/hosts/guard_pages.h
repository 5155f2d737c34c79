/* SPDX-License-Identifier: MIT */
/* Memory for the hosts' tests of extents, on Linux (mmap, mprotect) and on
   Windows (VirtualAlloc, VirtualProtect).

   A region holds `bytes` bytes for one argument, in one of three layouts:
     REGION_FLUSH_START  the bytes begin exactly where a no-access page ends;
     REGION_FLUSH_END    the bytes end exactly where a no-access page begins;
     REGION_CANARY       the bytes lie between two runs of readable canary
                         bytes, which region_canaries_intact() checks.
   In the guarded layouts no-access pages lie on both sides of the block, so
   one access past either end of an array faults.  A region of zero bytes
   points into a no-access page (or into the middle of the canary), so any
   access through it faults (or changes a canary). */
#ifndef TAVISK_TESTS_GUARD_PAGES_H
#define TAVISK_TESTS_GUARD_PAGES_H

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

enum region_layout { REGION_FLUSH_START, REGION_FLUSH_END, REGION_CANARY };

static const char *const region_layout_names[] = {"flush against the leading guard",
                                                  "flush against the trailing guard",
                                                  "between readable canaries"};

typedef struct {
  unsigned char *base; /* what was allocated */
  size_t size;         /* its size */
  unsigned char *data; /* the argument's bytes */
  size_t bytes;
  int layout;
} region;

enum { REGION_CANARY_BYTES = 256 };

/* The canary byte at offset i of an allocation: varied, so that a write of
   any one constant shows. */
static unsigned char region_canary(size_t i) { return (unsigned char)(0xA5 ^ (i * 37u)); }

static size_t region_page_size(void) {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return (size_t)info.dwPageSize;
#else
  return (size_t)sysconf(_SC_PAGESIZE);
#endif
}

/* Allocates the region and copies `bytes` bytes of `contents` (if not NULL)
   into it.  Aborts when the system refuses the memory. */
static void region_open(region *r, const void *contents, size_t bytes, int layout) {
  r->bytes = bytes;
  r->layout = layout;
  if (layout == REGION_CANARY) {
    size_t i;
    r->size = bytes + 2 * REGION_CANARY_BYTES;
    r->base = (unsigned char *)malloc(r->size);
    if (!r->base) abort();
    for (i = 0; i < r->size; ++i) r->base[i] = region_canary(i);
    r->data = r->base + REGION_CANARY_BYTES;
  } else {
    const size_t page = region_page_size();
    const size_t pages = (bytes + page - 1) / page;
    unsigned char *first;
    r->size = (pages + 2) * page;
#ifdef _WIN32
    {
      DWORD old;
      r->base = (unsigned char *)VirtualAlloc(NULL, r->size, MEM_RESERVE | MEM_COMMIT,
                                              PAGE_NOACCESS);
      if (!r->base) abort();
      first = r->base + page;
      if (pages > 0 && !VirtualProtect(first, pages * page, PAGE_READWRITE, &old)) abort();
    }
#else
    {
      void *m = mmap(NULL, r->size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (m == MAP_FAILED) abort();
      r->base = (unsigned char *)m;
      first = r->base + page;
      if (pages > 0 && mprotect(first, pages * page, PROT_READ | PROT_WRITE) != 0) abort();
    }
#endif
    if (bytes == 0)
      r->data = first; /* the trailing guard page */
    else
      r->data = (layout == REGION_FLUSH_START) ? first : first + pages * page - bytes;
  }
  if (contents && bytes > 0) memcpy(r->data, contents, bytes);
}

/* 1 if no canary byte changed (always 1 for the guarded layouts). */
static int region_canaries_intact(const region *r) {
  size_t i;
  if (r->layout != REGION_CANARY) return 1;
  for (i = 0; i < r->size; ++i) {
    const int inside = r->base + i >= r->data && r->base + i < r->data + r->bytes;
    if (!inside && r->base[i] != region_canary(i)) return 0;
  }
  return 1;
}

static void region_close(region *r) {
  if (r->layout == REGION_CANARY) {
    free(r->base);
  } else {
#ifdef _WIN32
    VirtualFree(r->base, 0, MEM_RELEASE);
#else
    munmap(r->base, r->size);
#endif
  }
  r->base = r->data = NULL;
}

#endif
