/*
 * Sends one-shot and piecewise XXH3 hashing to the build that suits the running CPU. The unit is
 * chosen once, during static initialisation, and both paths switch on it. A hasher owns one heap
 * state, seeded on construction, fed by update and freed on destruction.
 */
#include "utils/wide_hash.h"

#include <new>

#include "utils/hash.h"
#include "utils/vector_unit.h"

namespace vorp {

namespace avx2 {
extern const bool kBuilt;
uint64_t hash_with_seed(const void* data, size_t len, uint64_t seed) noexcept;
void update(void* state, const void* data, size_t len) noexcept;
}  // namespace avx2

namespace avx512 {
extern const bool kBuilt;
uint64_t hash_with_seed(const void* data, size_t len, uint64_t seed) noexcept;
void update(void* state, const void* data, size_t len) noexcept;
}  // namespace avx512

namespace {

// Set by a run-time call, so a static initialiser in another file may hash before it; kUnit then
// still reads as zero, which is kScalar, and the hash value is the same.
const VectorUnit kUnit = widest_vector_unit(avx2::kBuilt, avx512::kBuilt);

}  // namespace

uint64_t wide_hash_with_seed(const void* data, size_t len, uint64_t seed) noexcept {
  switch (kUnit) {
    case VectorUnit::kAvx512:
      return avx512::hash_with_seed(data, len, seed);
    case VectorUnit::kAvx2:
      return avx2::hash_with_seed(data, len, seed);
    default:
      return hash_with_seed(data, len, seed);
  }
}

// The state's layout is xxHash's own in either build; only the stripe loop
// of update differs. Reset and digest run here.
WideHasher::WideHasher(uint64_t seed) : state_(XXH3_createState()) {
  if (state_ == nullptr) throw std::bad_alloc();
  XXH3_64bits_reset_withSeed(static_cast<XXH3_state_t*>(state_), seed);
}

WideHasher::~WideHasher() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }

void WideHasher::update(const void* data, size_t len) noexcept {
  switch (kUnit) {
    case VectorUnit::kAvx512:
      avx512::update(state_, data, len);
      break;
    case VectorUnit::kAvx2:
      avx2::update(state_, data, len);
      break;
    default:
      XXH3_64bits_update(static_cast<XXH3_state_t*>(state_), data, len);
  }
}

// Leaves the state as it was, so more pieces may be added afterwards and digest called again.
uint64_t WideHasher::digest() const noexcept {
  return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state_));
}

}  // namespace vorp
