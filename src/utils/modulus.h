// Exact x mod d for a divisor fixed at construction, without a hardware
// division (which costs tens of cycles per probe). Powers of two are a mask.
// Other divisors use the round-up reciprocal of Granlund and Montgomery:
// with l = ceil(log2 d) and the 65-bit magic M = floor(2^(64+l) / d) + 1,
// t = (x * (M - 2^64)) >> 64 and q = (t + ((x - t) >> 1)) >> (l - 1) is
// floor(x / d) for every 64-bit x, so the remainder takes one widening and
// one plain multiplication.
#pragma once

#include <cstdint>

namespace vorp {

class Modulus {
 public:
  explicit Modulus(uint64_t d = 1) noexcept : d_(d) {
    if ((d & (d - 1)) == 0) {  // 1, 2, 4, ...: the mask below is exact
      mask_ = d - 1;
      return;
    }
    const int l = 64 - __builtin_clzll(d - 1);  // 2 ... 64
    // 2^(64+l) is not a multiple of d, so floor((2^(64+l) - 1) / d) equals
    // floor(2^(64+l) / d); the numerator still fits 128 bits when l = 64.
    const unsigned __int128 numerator = ~static_cast<unsigned __int128>(0) >> (64 - l);
    magic_ = static_cast<uint64_t>(numerator / d + 1);  // the low 64 bits of M
    shift_ = l - 1;
  }

  uint64_t divisor() const noexcept { return d_; }

  uint64_t reduce(uint64_t x) const noexcept {
    if (magic_ == 0) return x & mask_;
    const uint64_t t = static_cast<uint64_t>((static_cast<unsigned __int128>(x) * magic_) >> 64);
    const uint64_t q = (t + ((x - t) >> 1)) >> shift_;
    return x - q * d_;
  }

 private:
  uint64_t d_;
  uint64_t magic_ = 0;  // 0 marks a power of two
  uint64_t mask_ = 0;
  int shift_ = 0;
};

}  // namespace vorp
