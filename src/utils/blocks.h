// Batch loops over tables that do not fit in cache. Each item's table
// positions depend only on its hash, so a block of items is hashed and its
// positions worked out (and prefetched) first, and only then is the table
// touched: the cache misses of a whole block are in flight together instead
// of one after the other.
#pragma once

#include <algorithm>
#include <cstddef>

namespace vorp {

// Tables smaller than this stay in cache; prefetching them only costs.
inline constexpr size_t kPrefetchMinBytes = size_t{1} << 20;
inline constexpr size_t kPrefetchBlock = 16;

// For every i in [0, n): plan(i, slot) fills a Slot (positions, prefetches),
// then apply(i, slot) uses it; plans run a block ahead of the applies.
template <class Slot, class Plan, class Apply>
void in_blocks(size_t n, Plan&& plan, Apply&& apply) {
  Slot slots[kPrefetchBlock];
  for (size_t start = 0; start < n; start += kPrefetchBlock) {
    size_t count = std::min(kPrefetchBlock, n - start);
    for (size_t j = 0; j < count; ++j) plan(start + j, slots[j]);
    for (size_t j = 0; j < count; ++j) apply(start + j, slots[j]);
  }
}

inline void prefetch_write(const void* p) noexcept { __builtin_prefetch(p, 1, 3); }
inline void prefetch_read(const void* p) noexcept { __builtin_prefetch(p, 0, 3); }

}  // namespace vorp
