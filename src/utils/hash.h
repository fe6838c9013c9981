// Seeded hashing shared by every structure: XXH3-64 over item bytes, the
// SplitMix64 mixer for caller-supplied hashes, and the double-hashing probe
// sequence of the Bloom-type filters. Nothing here allocates or touches Python.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <xxhash.h>

namespace vorp {

// 64-bit golden-ratio increment; derives second hashes and per-row/slot seeds.
inline constexpr uint64_t kGamma = 0x9E3779B97F4A7C15ULL;

inline uint64_t hash_with_seed(const void* data, size_t len, uint64_t seed) noexcept {
  return XXH3_64bits_withSeed(data, len, seed);
}

inline uint64_t hash_with_seed(std::string_view bytes, uint64_t seed) noexcept {
  return XXH3_64bits_withSeed(bytes.data(), bytes.size(), seed);
}

inline uint64_t splitmix64(uint64_t x) noexcept {
  uint64_t z = x + kGamma;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

inline uint64_t mixed_caller_hash(uint64_t hash, uint64_t seed) noexcept { return splitmix64(hash ^ seed); }

struct HashPair {
  uint64_t h1;
  uint64_t h2;
};

// Item hash pair: two XXH3 evaluations; h2 may be 0 and is used as it is.
inline HashPair hash_pair(std::string_view bytes, uint64_t seed) noexcept {
  return {hash_with_seed(bytes, seed), hash_with_seed(bytes, seed + kGamma)};
}

// Caller-hash pair: the caller's hash is never fed to XXH3. A zero second
// hash would make every probe land on h1, so it is replaced by gamma.
inline HashPair caller_hash_pair(uint64_t hash, uint64_t seed) noexcept {
  uint64_t h2 = splitmix64(hash ^ (seed + kGamma));
  return {splitmix64(hash ^ seed), h2 == 0 ? kGamma : h2};
}

}  // namespace vorp
