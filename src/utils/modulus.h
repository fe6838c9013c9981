// Exact x mod d for a divisor fixed at construction, without a hardware
// division: Lemire's direct remainder with a 128-bit magic constant
// M = floor((2^128 - 1) / d) + 1; then x mod d = high 64 bits of
// (M * x mod 2^128) * d. Exact for every 64-bit x and d >= 1.
#pragma once

#include <cstdint>

namespace vorp {

class Modulus {
 public:
  explicit Modulus(uint64_t d = 1) noexcept : d_(d) {
    // d = 1 would need M = 2^128; every x mod 1 is 0, handled in reduce.
    magic_ = d > 1 ? ~static_cast<unsigned __int128>(0) / d + 1 : 0;
    wrap_ = (~uint64_t{0} % d + 1) % d;
  }

  uint64_t divisor() const noexcept { return d_; }
  // 2^64 mod d.
  uint64_t wrap() const noexcept { return wrap_; }

  uint64_t reduce(uint64_t x) const noexcept {
    unsigned __int128 low = magic_ * x;  // wraps mod 2^128
    // (low * d) >> 128, split into 64-bit halves to avoid a 192-bit product.
    unsigned __int128 lo_part = static_cast<unsigned __int128>(static_cast<uint64_t>(low)) * d_;
    unsigned __int128 hi_part = static_cast<unsigned __int128>(static_cast<uint64_t>(low >> 64)) * d_;
    return static_cast<uint64_t>((hi_part + (lo_part >> 64)) >> 64);
  }

 private:
  unsigned __int128 magic_;
  uint64_t d_;
  uint64_t wrap_;
};

}  // namespace vorp
