// A vector whose resize() leaves new elements of a trivial type
// uninitialised, for state arrays that a decoder sizes once and then copies
// in whole: a zero fill first would be one more pass over tens of MiB.
// Everything else (assign, insert, construction with a value) initialises
// as usual.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorp {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() noexcept = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  // Default construction is default-initialisation: nothing, for a trivial U.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using UninitVector = std::vector<T, DefaultInitAllocator<T>>;

// Bit arrays of the Bloom filters: 64 bits a word.
using Words = UninitVector<uint64_t>;

template <class V>
inline constexpr bool kResizesUninitialised = false;
template <class T>
inline constexpr bool kResizesUninitialised<UninitVector<T>> = std::is_trivially_default_constructible_v<T>;

}  // namespace vorp
