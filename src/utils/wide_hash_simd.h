// One vector build of XXH3 (see wide_hash.h), included by a file of its own
// that is compiled for that vector unit and names it: VORP_WIDE_HASH_UNIT is
// the namespace, VORP_WIDE_HASH_BUILT whether the compiler targeted the unit
// at all. It includes nothing but xxHash, whose functions are file-local
// (XXH_INLINE_ALL), so no vector code can stand in for an inline function of
// another file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <xxhash.h>

namespace vorp::VORP_WIDE_HASH_UNIT {

// Data, not code, so that the dispatcher may read it on any CPU.
extern const bool kBuilt = VORP_WIDE_HASH_BUILT;

uint64_t hash_with_seed(const void* data, size_t len, uint64_t seed) noexcept {
  return XXH3_64bits_withSeed(data, len, seed);
}

void update(void* state, const void* data, size_t len) noexcept {
  XXH3_64bits_update(static_cast<XXH3_state_t*>(state), data, len);
}

}  // namespace vorp::VORP_WIDE_HASH_UNIT
