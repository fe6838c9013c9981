// Exact x mod d for a divisor fixed at construction, without a hardware
// division. With m = floor((2^64 - 1) / d), the estimate
// q = floor(x * m / 2^64) is the quotient or one less (m lies within 1 of
// 2^64 / d and x < 2^64), so r = x - q*d lies in [0, 2d) and never exceeds
// x: one conditional subtraction finishes it. Exact for every 64-bit x and
// d >= 1, in two multiplications.
#pragma once

#include <cstdint>

namespace vorp {

class Modulus {
 public:
  explicit Modulus(uint64_t d = 1) noexcept
      : d_(d), magic_(~uint64_t{0} / d), wrap_((~uint64_t{0} % d + 1) % d) {}

  uint64_t divisor() const noexcept { return d_; }
  // 2^64 mod d.
  uint64_t wrap() const noexcept { return wrap_; }

  uint64_t reduce(uint64_t x) const noexcept {
    const uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(x) * magic_) >> 64);
    const uint64_t r = x - q * d_;
    return r >= d_ ? r - d_ : r;
  }

 private:
  uint64_t d_;
  uint64_t magic_;
  uint64_t wrap_;
};

}  // namespace vorp
