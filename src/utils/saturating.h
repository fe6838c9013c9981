// Counters and totals saturate at 2^64 - 1 instead of wrapping.
#pragma once

#include <cstdint>

namespace vorp {

inline constexpr uint64_t kSaturated = UINT64_MAX;

inline uint64_t saturating_add(uint64_t a, uint64_t b) noexcept {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? kSaturated : sum;
}

inline uint64_t saturating_mul(uint64_t a, uint64_t b) noexcept {
  uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? kSaturated : product;
}

// Double to u64: negative and NaN give 0, 2^64 and above give 2^64 - 1.
inline uint64_t saturating_u64(double value) noexcept {
  if (!(value > 0.0)) return 0;
  if (value >= 18446744073709551616.0) return kSaturated;
  return static_cast<uint64_t>(value);
}

}  // namespace vorp
