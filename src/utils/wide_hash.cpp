#include "utils/wide_hash.h"

#include "utils/hash.h"

namespace vorp {

namespace avx2 {
extern const bool kBuilt;
uint64_t hash_with_seed(const void* data, size_t len, uint64_t seed) noexcept;
}  // namespace avx2

namespace {

bool avx2_usable() noexcept {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  return avx2::kBuilt && __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

uint64_t wide_hash_with_seed(const void* data, size_t len, uint64_t seed) noexcept {
  static const bool use_avx2 = avx2_usable();
  return use_avx2 ? avx2::hash_with_seed(data, len, seed) : hash_with_seed(data, len, seed);
}

}  // namespace vorp
