// The AVX2 build of XXH3 (see wide_hash.h). Built with -mavx2 where the
// compiler targets x86-64; it includes nothing but xxHash, whose functions
// are file-local here (XXH_INLINE_ALL), so no AVX2 code can stand in for an
// inline function of another file.
#include <stddef.h>
#include <stdint.h>

#include <xxhash.h>

namespace vorp::avx2 {

// Data, not code: whether this file was built for AVX2 at all.
#if defined(__AVX2__)
extern const bool kBuilt = true;
#else
extern const bool kBuilt = false;
#endif

uint64_t hash_with_seed(const void* data, size_t len, uint64_t seed) noexcept {
  return XXH3_64bits_withSeed(data, len, seed);
}

void update(void* state, const void* data, size_t len) noexcept {
  XXH3_64bits_update(static_cast<XXH3_state_t*>(state), data, len);
}

}  // namespace vorp::avx2
