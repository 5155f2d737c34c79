// Memory placed against PROT_NONE guard pages, so that a read or write one
// byte outside an array's extent faults at once.
#ifndef TAVISK_TESTS_GUARDED_HPP
#define TAVISK_TESTS_GUARDED_HPP

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tavisk_test {

inline size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// A block of `bytes` accessible bytes between two inaccessible pages.  With
// Edge::kEnd the block ends exactly where the trailing guard begins; with
// Edge::kStart it begins exactly where the leading guard ends.  A block of
// zero bytes is a pointer into an inaccessible page: any access faults.
class GuardedBlock {
 public:
  enum class Edge { kStart, kEnd };

  GuardedBlock(size_t bytes, Edge edge) {
    const size_t page = page_size();
    data_pages_ = (bytes + page - 1) / page;
    mapped_ = (data_pages_ + 2) * page;
    void *m = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    base_ = static_cast<unsigned char *>(m);
    unsigned char *first = base_ + page;
    if (data_pages_ > 0 && mprotect(first, data_pages_ * page, PROT_READ | PROT_WRITE) != 0)
      std::abort();
    if (bytes == 0)
      data_ = first;  // inside the trailing guard
    else
      data_ = (edge == Edge::kStart) ? first : first + data_pages_ * page - bytes;
  }
  ~GuardedBlock() { munmap(base_, mapped_); }
  GuardedBlock(const GuardedBlock &) = delete;
  GuardedBlock &operator=(const GuardedBlock &) = delete;

  template <class T>
  T *as() const {
    return reinterpret_cast<T *>(data_);
  }

  // Makes `bytes` of the block from `offset` inaccessible.  The range must
  // start and end on page boundaries.
  void revoke(size_t offset, size_t bytes) {
    if (mprotect(data_ + offset, bytes, PROT_NONE) != 0) std::abort();
  }

 private:
  unsigned char *base_ = nullptr;
  unsigned char *data_ = nullptr;
  size_t data_pages_ = 0;
  size_t mapped_ = 0;
};

}  // namespace tavisk_test

#endif
