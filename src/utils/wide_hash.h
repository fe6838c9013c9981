// XXH3-64 over large buffers (the envelope checksum) with the widest vector
// unit the CPU offers. XXH3 gives the same value at every vector width; the
// AVX2 and AVX-512 builds live in files of their own, compiled for that unit
// on x86-64 and used only when the running CPU has it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorp {

uint64_t wide_hash_with_seed(const void* data, size_t len, uint64_t seed) noexcept;

// The same hash fed piece by piece (the value equals the one-shot hash of
// all pieces in order).
class WideHasher {
 public:
  explicit WideHasher(uint64_t seed);  // std::bad_alloc when no state can be made
  WideHasher(const WideHasher&) = delete;
  WideHasher& operator=(const WideHasher&) = delete;
  ~WideHasher();

  void update(const void* data, size_t len) noexcept;
  uint64_t digest() const noexcept;

 private:
  void* state_;
};

}  // namespace vorp
