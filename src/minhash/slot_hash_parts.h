// Pieces of the slot rules' lane form that the vector units build alike from
// their own instructions (slot_hashes_avx2.cpp, slot_hashes_avx512.cpp),
// found by argument-dependent lookup on the unit's Lane:
//
//   a + b, a ^ b
//   high_half(a)              a >> 32
//   low_half(a)               a & 0xFFFFFFFF
//   shifted_up(a)             a << 32
//   multiply_halves(a, b)     low_half(a) * low_half(b), a full 64-bit product
//   low_with_high(a, b)       the low half of a with the high half of b
//
// C headers only, like the unit files' other includes.
#pragma once

#include <stdint.h>

namespace vorp {

// Low 64 bits of a * b, from three of the four 32x32-bit products.
template <class Lane>
Lane multiply_by_parts(Lane a, Lane b) {
  return multiply_halves(a, b) +
         shifted_up(multiply_halves(high_half(a), b) + multiply_halves(a, high_half(b)));
}

// Low XOR high 64 bits of the 128-bit a * b, from the four 32x32-bit
// products. The middle sum cannot overflow: at most 2^64 - 1.
template <class Lane>
Lane multiply_fold_by_parts(Lane a, Lane b) {
  const Lane a_high = high_half(a), b_high = high_half(b);
  const Lane ll = multiply_halves(a, b), lh = multiply_halves(a, b_high);
  const Lane hl = multiply_halves(a_high, b), hh = multiply_halves(a_high, b_high);
  const Lane mid = high_half(ll) + low_half(lh) + hl;
  return low_with_high(ll, shifted_up(mid)) ^ (hh + high_half(lh) + high_half(mid));
}

// Byte orders within each 64-bit lane, as 16-byte shuffle patterns (two
// lanes; -1 makes a zero byte): all eight bytes reversed, and the low four
// reversed into the high half.
inline constexpr signed char kByteSwapOrder[16] = {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8};
inline constexpr signed char kLowSwappedHighOrder[16] = {-1, -1, -1, -1, 3,  2,  1, 0,
                                                         -1, -1, -1, -1, 11, 10, 9, 8};

}  // namespace vorp
