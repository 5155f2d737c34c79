// SPDX-License-Identifier: MIT
// Memory placed against inaccessible guard pages, so that a read or write
// one byte outside an array's extent faults at once.  The C hosts' regions
// (tests/hosts/guard_pages.h) underneath, in a C++ owner.
#ifndef TAVISK_TESTS_GUARDED_HPP
#define TAVISK_TESTS_GUARDED_HPP

#include <cstddef>
#include <cstdlib>

#include "../hosts/guard_pages.h"

namespace tavisk_test {

inline size_t page_size() { return region_page_size(); }

// A block of `bytes` accessible bytes between two inaccessible pages.  With
// Edge::kEnd the block ends exactly where the trailing guard begins; with
// Edge::kStart it begins exactly where the leading guard ends.  A block of
// zero bytes is a pointer into an inaccessible page: any access faults.
class GuardedBlock {
 public:
  enum class Edge { kStart, kEnd };

  GuardedBlock(size_t bytes, Edge edge) {
    region_open(&region_, nullptr, bytes,
                edge == Edge::kStart ? REGION_FLUSH_START : REGION_FLUSH_END);
  }
  ~GuardedBlock() { region_close(&region_); }
  GuardedBlock(const GuardedBlock &) = delete;
  GuardedBlock &operator=(const GuardedBlock &) = delete;

  template <class T>
  T *as() const {
    return reinterpret_cast<T *>(region_.data);
  }

  // Makes `bytes` of the block from `offset` inaccessible.  The range must
  // start and end on page boundaries.
  void revoke(size_t offset, size_t bytes) {
    if (mprotect(region_.data + offset, bytes, PROT_NONE) != 0) std::abort();
  }

 private:
  region region_;
};

}  // namespace tavisk_test

#endif
