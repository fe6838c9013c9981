// MinHash's slot rules four slots at a time, compiled with -mavx2 on x86-64.
// AVX2 has no 64-bit rotate, unsigned minimum or 64x64-bit product: they
// are built from shifts, a signed compare and 32x32-bit products.
#include "minhash/slot_hash_units.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include "minhash/slot_hash_parts.h"

namespace vorp::avx2 {
namespace {

// Four 64-bit values, one for each of four neighbouring slots; the wrapper lets shared code use
// operators on it.
struct Lane {
  __m256i v;
};
constexpr size_t kLanes = 4;

Lane operator+(Lane a, Lane b) { return {_mm256_add_epi64(a.v, b.v)}; }
Lane operator-(Lane a, Lane b) { return {_mm256_sub_epi64(a.v, b.v)}; }
Lane operator^(Lane a, Lane b) { return {_mm256_xor_si256(a.v, b.v)}; }
Lane splat(uint64_t x) { return {_mm256_set1_epi64x(static_cast<long long>(x))}; }
// Lane i gets base + i * step, so base 10 and step 3 give 10, 13, 16, 19. The intrinsic takes the
// highest lane first, hence the reversed order.
Lane ladder(uint64_t base, uint64_t step) {
  return {_mm256_set_epi64x(static_cast<long long>(base + 3 * step), static_cast<long long>(base + 2 * step),
                            static_cast<long long>(base + step), static_cast<long long>(base))};
}
template <int k>
Lane shift_right(Lane a) {
  return {_mm256_srli_epi64(a.v, k)};
}
template <int k>
Lane rotate_left(Lane a) {
  return {_mm256_or_si256(_mm256_slli_epi64(a.v, k), _mm256_srli_epi64(a.v, 64 - k))};
}
Lane high_half(Lane a) { return {_mm256_srli_epi64(a.v, 32)}; }
// 0xAA takes the odd 32-bit elements, the upper halves of the lanes, from zero.
Lane low_half(Lane a) { return {_mm256_blend_epi32(a.v, _mm256_setzero_si256(), 0xAA)}; }
Lane shifted_up(Lane a) { return {_mm256_slli_epi64(a.v, 32)}; }
// Reads only the low 32 bits of each lane, so upper halves need no clearing first.
Lane multiply_halves(Lane a, Lane b) { return {_mm256_mul_epu32(a.v, b.v)}; }
Lane low_with_high(Lane a, Lane b) { return {_mm256_blend_epi32(a.v, b.v, 0xAA)}; }
Lane multiply(Lane a, uint64_t c) { return multiply_by_parts(a, splat(c)); }
Lane multiply_fold(Lane a, Lane b) { return multiply_fold_by_parts(a, b); }
Lane shuffle_bytes(Lane a, const signed char* order) {
  // AVX2 shuffles bytes within each 128-bit half, so the same 16-byte order is loaded into both.
  return {_mm256_shuffle_epi8(
      a.v, _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(order))))};
}
Lane byte_swap(Lane a) { return shuffle_bytes(a, kByteSwapOrder); }
Lane low_swapped_high(Lane a) { return shuffle_bytes(a, kLowSwappedHighOrder); }
// Unsigned order is signed order with the top bits flipped.
void keep_minimum(uint64_t* slots, Lane a) {
  const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots));
  const __m256i top = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL));
  // All ones where old is above a, and there the blend takes a; on a tie old stays. Without the
  // flip, 2^63 would compare as negative and win against 1.
  const __m256i greater = _mm256_cmpgt_epi64(_mm256_xor_si256(old, top), _mm256_xor_si256(a.v, top));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(slots), _mm256_blendv_epi8(old, a.v, greater));
}

}  // namespace
}  // namespace vorp::avx2

#define VORP_SLOT_HASH_UNIT avx2
#include "minhash/slot_hash_lanes.h"

#else
namespace vorp::avx2 {
// This branch still defines the unit, so that chosen_unit() links; its null functions must never
// be called.
extern const SlotHashUnit kSlotHashes = {false, nullptr, nullptr, nullptr};
}
#endif
