// Memory reused from one batch call to the next on the same thread. A batch
// of a million items needs tens of MiB of native copies; allocating them
// fresh each call means the kernel maps and zeroes every page again, which
// cost more than the hashing itself. Each thread keeps the buffers of its
// last batch, up to kScratchKeepBytes of each kind (item views, caller
// hashes, copied item bytes: enough for a million short items); larger ones
// are freed as usual, and all of it when the thread ends.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace vorp {

inline constexpr size_t kScratchKeepBytes = size_t{16} << 20;

template <class T>
std::vector<T>& scratch_slot() noexcept {
  thread_local std::vector<T> slot;
  return slot;
}

// An empty vector that has this thread's cached capacity, if any.
template <class T>
std::vector<T> take_scratch() noexcept {
  std::vector<T> v;
  v.swap(scratch_slot<T>());
  v.clear();
  return v;
}

// Keeps v's memory for the next batch on this thread when it is the larger
// of the two and within the limit; v is left empty either way.
template <class T>
void give_scratch(std::vector<T>& v) noexcept {
  v.clear();
  std::vector<T>& slot = scratch_slot<T>();
  if (v.capacity() * sizeof(T) <= kScratchKeepBytes && v.capacity() > slot.capacity()) slot.swap(v);
  std::vector<T>().swap(v);
}

}  // namespace vorp
