// MinHash's slot rules in lane form: XXH3-64 of one item, or SplitMix64 of
// one caller hash, under several slot seeds at once, one seed per lane. Included once by each unit file
// (slot_hashes_scalar.cpp, _avx2.cpp, _avx512.cpp) after it has defined, in
// namespace vorp::VORP_SLOT_HASH_UNIT:
//
//   Lane, kLanes              kLanes unsigned 64-bit values
//   a + b, a - b, a ^ b       lane by lane, modulo 2^64
//   splat(x)                  x in every lane
//   ladder(base, step)        base + j * step in lane j
//   shift_right<k>(a), rotate_left<k>(a)
//   multiply(a, c)            low 64 bits of a * c, c a constant
//   multiply_fold(a, b)       low XOR high half of the 128-bit product a * b
//   byte_swap(a)              each lane's eight bytes reversed
//   low_swapped_high(a)       each lane's low four bytes reversed, as the high half
//   keep_minimum(slots, a)    slots[j] = min(slots[j], lane j), unsigned
//
// Items of up to 240 bytes are hashed here, from XXH3's short-input steps:
// the item's words are read once per item and only the seed differs between
// lanes. Longer items go to xxHash itself with a secret made once per slot
// seed. Every value equals XXH3_64bits_withSeed's; the native check
// (tests/native/slot_hash_check.cpp) holds each build to that on every
// length 0..300.
//
// As in wide_hash_simd.h, nothing with inline functions of its own is
// included but xxHash, whose functions are file-local (XXH_INLINE_ALL): no
// vector code can stand in for an inline function of another file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <xxhash.h>

#include "minhash/slot_hash_units.h"

namespace vorp::VORP_SLOT_HASH_UNIT {
namespace {

static_assert(kSlotHashShortMax == XXH3_MIDSIZE_MAX && kSlotHashSecretSize == XXH3_SECRET_DEFAULT_SIZE);

constexpr uint64_t kSlotStep = 0x9E3779B97F4A7C15ULL;  // gamma of utils/hash.h

// XXH3's multipliers.
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr uint64_t kAvalancheMul = 0x165667919E3779F9ULL;
constexpr uint64_t kMidMixMul = 0x9FB21C651E98DF25ULL;

// SplitMix64's (utils/hash.h).
constexpr uint64_t kSplitMix1 = 0xBF58476D1CE4E5B9ULL;
constexpr uint64_t kSplitMix2 = 0x94D049BB133111EBULL;

uint64_t secret64(size_t offset) { return XXH_readLE64(XXH3_kSecret + offset); }
uint32_t secret32(size_t offset) { return XXH_readLE32(XXH3_kSecret + offset); }

// The final mix of items of 0..3 bytes (XXH64's).
Lane final_mix_upto_3(Lane h) {
  h = h ^ shift_right<33>(h);
  h = multiply(h, kPrime2);
  h = h ^ shift_right<29>(h);
  h = multiply(h, kPrime3);
  return h ^ shift_right<32>(h);
}

// The final mix of items of 4..8 bytes.
Lane final_mix_4_to_8(Lane h, uint64_t len) {
  h = h ^ rotate_left<49>(h) ^ rotate_left<24>(h);
  h = multiply(h, kMidMixMul);
  h = h ^ (shift_right<35>(h) + splat(len));
  h = multiply(h, kMidMixMul);
  return h ^ shift_right<28>(h);
}

// The final mix of items of 9 bytes and more.
Lane avalanche(Lane h) {
  h = h ^ shift_right<37>(h);
  h = multiply(h, kAvalancheMul);
  return h ^ shift_right<32>(h);
}

// One 16-byte step of items of 17..240 bytes: two words of the item, each
// keyed with a secret word (the first plus the seed, the second minus it),
// multiplied together and folded.
struct Step {
  uint64_t lo, hi, key_lo, key_hi;
};

Step step_at(const unsigned char* p, size_t at, size_t key) {
  return {XXH_readLE64(p + at), XXH_readLE64(p + at + 8), secret64(key), secret64(key + 8)};
}

Lane mix(const Step& s, Lane seeds) {
  return multiply_fold(splat(s.lo) ^ (splat(s.key_lo) + seeds), splat(s.hi) ^ (splat(s.key_hi) - seeds));
}

// hash(seeds) for kLanes slots at a time; a last, partial group is hashed
// whole and only its first lanes are kept.
template <class Hash>
void over_slots(uint64_t seed, uint64_t* slots, size_t count, Hash hash) {
  Lane seeds = ladder(seed, kSlotStep);
  const Lane next = splat(kLanes * kSlotStep);
  size_t i = 0;
  for (; i + kLanes <= count; i += kLanes, seeds = seeds + next) keep_minimum(slots + i, hash(seeds));
  if (i == count) return;
  uint64_t group[kLanes];
  for (uint64_t& v : group) v = ~uint64_t{0};
  keep_minimum(group, hash(seeds));
  for (size_t j = 0; i < count; ++i, ++j) slots[i] = group[j] < slots[i] ? group[j] : slots[i];
}

void min_upto_16(const unsigned char* p, size_t len, uint64_t seed, uint64_t* slots, size_t count) {
  if (len > 8) {
    const uint64_t lo = XXH_readLE64(p), hi = XXH_readLE64(p + len - 8);
    const uint64_t key_lo = secret64(24) ^ secret64(32), key_hi = secret64(40) ^ secret64(48);
    over_slots(seed, slots, count, [&](Lane seeds) {
      const Lane a = splat(lo) ^ (splat(key_lo) + seeds), b = splat(hi) ^ (splat(key_hi) - seeds);
      return avalanche(splat(len) + byte_swap(a) + b + multiply_fold(a, b));
    });
  } else if (len >= 4) {
    // The first and last four bytes (overlapping below 8); the seed's low
    // half, byte-reversed, is folded into its high half.
    const uint64_t word = XXH_readLE32(p + len - 4) + (uint64_t{XXH_readLE32(p)} << 32);
    const uint64_t key = secret64(8) ^ secret64(16);
    over_slots(seed, slots, count, [&](Lane seeds) {
      return final_mix_4_to_8(splat(word) ^ (splat(key) - (seeds ^ low_swapped_high(seeds))), len);
    });
  } else if (len > 0) {
    const uint32_t word = (uint32_t{p[0]} << 16) | (uint32_t{p[len >> 1]} << 24) | p[len - 1] |
                          (static_cast<uint32_t>(len) << 8);
    const uint64_t key = secret32(0) ^ secret32(4);
    over_slots(seed, slots, count,
               [&](Lane seeds) { return final_mix_upto_3(splat(word) ^ (splat(key) + seeds)); });
  } else {
    const uint64_t key = secret64(56) ^ secret64(64);
    over_slots(seed, slots, count, [&](Lane seeds) { return final_mix_upto_3(seeds ^ splat(key)); });
  }
}

template <size_t kSteps>
void min_steps(size_t len, uint64_t seed, uint64_t* slots, size_t count, const Step* steps) {
  over_slots(seed, slots, count, [&](Lane seeds) {
    Lane acc = splat(len * kPrime1);
    for (size_t j = 0; j < kSteps; ++j) acc = acc + mix(steps[j], seeds);
    return avalanche(acc);
  });
}

// Pairs of steps from both ends of the item, one pair per 32 bytes.
void min_17_to_128(const unsigned char* p, size_t len, uint64_t seed, uint64_t* slots, size_t count) {
  Step steps[8];
  size_t n = 0;
  for (size_t k = 0; k == 0 || (k < 4 && len > 32 * k); ++k) {
    steps[n++] = step_at(p, 16 * k, 32 * k);
    steps[n++] = step_at(p, len - 16 * (k + 1), 32 * k + 16);
  }
  switch (n) {
    case 2:
      return min_steps<2>(len, seed, slots, count, steps);
    case 4:
      return min_steps<4>(len, seed, slots, count, steps);
    case 6:
      return min_steps<6>(len, seed, slots, count, steps);
    default:
      return min_steps<8>(len, seed, slots, count, steps);
  }
}

// Eight steps over the first 128 bytes, mixed; then one step per further
// whole 16 bytes (keyed from secret offset 3 on) and one over the last 16
// bytes (keyed from offset 119).
void min_129_to_240(const unsigned char* p, size_t len, uint64_t seed, uint64_t* slots, size_t count) {
  Step head[8], tail[8];
  for (size_t k = 0; k < 8; ++k) head[k] = step_at(p, 16 * k, 16 * k);
  const size_t rounds = len / 16;
  size_t n = 0;
  for (size_t k = 8; k < rounds; ++k) tail[n++] = step_at(p, 16 * k, 16 * (k - 8) + 3);
  tail[n++] = step_at(p, len - 16, XXH3_SECRET_SIZE_MIN - 17);
  over_slots(seed, slots, count, [&](Lane seeds) {
    Lane acc = splat(len * kPrime1);
    for (size_t j = 0; j < 8; ++j) acc = acc + mix(head[j], seeds);
    acc = avalanche(acc);
    for (size_t j = 0; j < n; ++j) acc = acc + mix(tail[j], seeds);
    return avalanche(acc);
  });
}

void min_short(const unsigned char* p, size_t len, uint64_t seed, uint64_t* slots, size_t count) noexcept {
  if (len <= 16) {
    min_upto_16(p, len, seed, slots, count);
  } else if (len <= 128) {
    min_17_to_128(p, len, seed, slots, count);
  } else {
    min_129_to_240(p, len, seed, slots, count);
  }
}

// The caller-hash rule: one SplitMix64 step of (hash ^ slot seed) per slot.
void min_mixed(uint64_t hash, uint64_t seed, uint64_t* slots, size_t count) noexcept {
  over_slots(seed, slots, count, [&](Lane seeds) {
    Lane z = (splat(hash) ^ seeds) + splat(kSlotStep);
    z = multiply(z ^ shift_right<30>(z), kSplitMix1);
    z = multiply(z ^ shift_right<27>(z), kSplitMix2);
    return z ^ shift_right<31>(z);
  });
}

void min_long(const unsigned char* p, size_t len, const unsigned char* secrets, uint64_t seed,
              uint64_t* slots, size_t count) noexcept {
  if (secrets == nullptr) {
    for (size_t i = 0; i < count; ++i, seed += kSlotStep) {
      const uint64_t v = XXH3_64bits_withSeed(p, len, seed);
      slots[i] = v < slots[i] ? v : slots[i];
    }
    return;
  }
  for (size_t i = 0; i < count; ++i, seed += kSlotStep, secrets += kSlotHashSecretSize) {
    const uint64_t v = XXH3_64bits_withSecretandSeed(p, len, secrets, kSlotHashSecretSize, seed);
    slots[i] = v < slots[i] ? v : slots[i];
  }
}

}  // namespace

extern const SlotHashUnit kSlotHashes = {true, min_short, min_long, min_mixed};

}  // namespace vorp::VORP_SLOT_HASH_UNIT
