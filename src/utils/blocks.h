// Batch loops over tables that do not fit in cache. Each item's table
// positions depend only on its hash, so a block of items is hashed and its
// positions worked out (and prefetched) first, and only then is the table
// touched: the cache misses of a whole block are in flight together instead
// of one after the other.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>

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

// A loop that only prefetches looks side-effect free to the optimiser, which
// may then delete it whole; the volatile asm keeps it.
inline void prefetch_read(const void* p) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 0, 3);
#endif
}
inline void prefetch_write(const void* p) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1, 3);
#endif
}

// A core whose table can outgrow the cache may offer large_table() and
// prefetch(input): hash the input (item bytes or a caller hash) and prefetch
// the table words an operation on it will touch. Batch loops over a large
// table then prefetch kLookahead inputs ahead, so the misses of several
// inputs overlap instead of queuing; hashing twice costs far less than one
// miss. Tables that fit in cache skip it.
template <class S, class In>
concept Prefetching = requires(const S& s, In in) {
  s.prefetch(in);
  { s.large_table() } -> std::convertible_to<bool>;
};
// Text a column makes on the fly must outlive this many reads ahead
// (input/column.h checks its ring against it).
inline constexpr size_t kLookahead = 8;

// Batch items are read in place, from objects scattered over the heap: touch
// the bytes of an item a few places ahead so their misses overlap too.
// Bytes read from a column's buffers are contiguous already.
template <class Inputs>
inline void prefetch_item_ahead(const Inputs& inputs, size_t i) noexcept {
  if constexpr (requires { inputs.scattered(); }) {
    if (!inputs.scattered()) return;
  }
  if constexpr (std::is_same_v<std::decay_t<decltype(inputs[0])>, std::string_view>) {
    if (i + kLookahead < inputs.size()) {
      if (const char* p = inputs[i + kLookahead].data()) prefetch_read(p);
    }
  }
}

// op(inputs[i]) for every i, in order.
template <class S, class Inputs, class Op>
void for_each_input(const S& s, const Inputs& inputs, Op&& op) {
  const size_t n = inputs.size();
  if constexpr (Prefetching<S, decltype(inputs[0])>) {
    if (s.large_table()) {
      // Each input is read once and kept until its turn: reading one can
      // mean digesting it (a column).
      std::decay_t<decltype(inputs[0])> ahead[kLookahead];
      for (size_t i = 0; i < n && i < kLookahead; ++i) {
        ahead[i] = inputs[i];
        s.prefetch(ahead[i]);
      }
      for (size_t i = 0; i < n; ++i) {
        auto current = ahead[i % kLookahead];
        if (i + kLookahead < n) {
          ahead[i % kLookahead] = inputs[i + kLookahead];
          s.prefetch(ahead[i % kLookahead]);
        }
        op(current);
      }
      return;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    prefetch_item_ahead(inputs, i);
    op(inputs[i]);
  }
}

}  // namespace vorp
