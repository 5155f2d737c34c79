// Placeholder until the binade-stepping version lands: the plain loop.
#ifndef TAVISK_REPEATED_SUM_HPP
#define TAVISK_REPEATED_SUM_HPP
#include <stdint.h>
namespace tavisk {
namespace detail {
inline double repeated_sum(double s, double v, int64_t m) {
  for (int64_t i = 0; i < m; ++i) s = s + v;
  return s;
}
}  // namespace detail
}  // namespace tavisk
#endif
