// MinHash's slot rules with one 64-bit lane (any CPU); items up to 240 bytes
// are read once for all slots.
#include <stddef.h>
#include <stdint.h>

#include <xxhash.h>

namespace vorp::scalar {
namespace {

using Lane = uint64_t;
constexpr size_t kLanes = 1;

Lane splat(uint64_t x) { return x; }
Lane ladder(uint64_t base, uint64_t) { return base; }
template <int k>
Lane shift_right(Lane a) {
  return a >> k;
}
template <int k>
Lane rotate_left(Lane a) {
  return (a << k) | (a >> (64 - k));
}
Lane multiply(Lane a, uint64_t c) { return a * c; }
Lane multiply_fold(Lane a, Lane b) { return XXH3_mul128_fold64(a, b); }
Lane byte_swap(Lane a) { return XXH_swap64(a); }
Lane low_swapped_high(Lane a) { return uint64_t{XXH_swap32(static_cast<uint32_t>(a))} << 32; }
void keep_minimum(uint64_t* slots, Lane a) { *slots = a < *slots ? a : *slots; }

}  // namespace
}  // namespace vorp::scalar

#define VORP_SLOT_HASH_UNIT scalar
#include "minhash/slot_hash_lanes.h"
