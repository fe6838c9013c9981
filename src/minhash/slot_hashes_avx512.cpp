// MinHash's slot rules eight slots at a time, compiled with -mavx512f
// -mavx512bw -mavx512dq on x86-64. Only the 64x64-bit product's high half
// has no instruction: it is summed from 32x32-bit products.
#include "minhash/slot_hash_units.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__)
#include <immintrin.h>

#include "minhash/slot_hash_parts.h"

namespace vorp::avx512 {
namespace {

struct Lane {
  __m512i v;
};
constexpr size_t kLanes = 8;

Lane operator+(Lane a, Lane b) { return {_mm512_add_epi64(a.v, b.v)}; }
Lane operator-(Lane a, Lane b) { return {_mm512_sub_epi64(a.v, b.v)}; }
Lane operator^(Lane a, Lane b) { return {_mm512_xor_si512(a.v, b.v)}; }
Lane splat(uint64_t x) { return {_mm512_set1_epi64(static_cast<long long>(x))}; }
Lane ladder(uint64_t base, uint64_t step) {
  // The highest lane comes first in the argument list, so lane i holds i and the sum gives base +
  // i * step: base 10 and step 3 end at 31 in lane 7.
  const __m512i index = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
  return {_mm512_add_epi64(splat(base).v, _mm512_mullo_epi64(index, splat(step).v))};
}
template <int k>
Lane shift_right(Lane a) {
  return {_mm512_srli_epi64(a.v, k)};
}
template <int k>
Lane rotate_left(Lane a) {
  // The intrinsic takes its count as a compile-time constant, hence the template parameter.
  return {_mm512_rol_epi64(a.v, k)};
}
Lane high_half(Lane a) { return {_mm512_srli_epi64(a.v, 32)}; }
// 0x5555 keeps the even 32-bit elements, the low halves, and zeroes the rest.
Lane low_half(Lane a) { return {_mm512_maskz_mov_epi32(0x5555, a.v)}; }
Lane shifted_up(Lane a) { return {_mm512_slli_epi64(a.v, 32)}; }
Lane multiply_halves(Lane a, Lane b) { return {_mm512_mul_epu32(a.v, b.v)}; }
// Set mask bits take b: 0xAAAA marks the odd 32-bit elements, the high halves.
Lane low_with_high(Lane a, Lane b) { return {_mm512_mask_blend_epi32(0xAAAA, a.v, b.v)}; }
Lane multiply(Lane a, uint64_t c) { return {_mm512_mullo_epi64(a.v, splat(c).v)}; }
Lane multiply_fold(Lane a, Lane b) { return multiply_fold_by_parts(a, b); }
Lane shuffle_bytes(Lane a, const signed char* order) {
  // Bytes move only within their own 128-bit block, so the 16-byte order is repeated in all four.
  return {_mm512_shuffle_epi8(
      a.v, _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(order))))};
}
Lane byte_swap(Lane a) { return shuffle_bytes(a, kByteSwapOrder); }
Lane low_swapped_high(Lane a) { return shuffle_bytes(a, kLowSwappedHighOrder); }
void keep_minimum(uint64_t* slots, Lane a) {
  // The unaligned load and store ask no alignment of slots, but all eight must exist.
  _mm512_storeu_si512(slots, _mm512_min_epu64(_mm512_loadu_si512(slots), a.v));
}

}  // namespace
}  // namespace vorp::avx512

#define VORP_SLOT_HASH_UNIT avx512
#include "minhash/slot_hash_lanes.h"

#else
namespace vorp::avx512 {
extern const SlotHashUnit kSlotHashes = {false, nullptr, nullptr, nullptr};
}
#endif
