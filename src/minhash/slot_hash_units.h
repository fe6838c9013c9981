// The builds of MinHash's slot rules, one per vector unit (slot_hashes_*.cpp).
// slot_hashes.cpp picks the widest one the CPU runs; the native check runs
// every one the CPU runs against XXH3 itself. C headers only: the unit files
// that include this are compiled for their vector unit.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vorp {

// Items up to this length take the lane path; longer ones hash with a secret
// made once per slot seed.
inline constexpr size_t kSlotHashShortMax = 240;
inline constexpr size_t kSlotHashSecretSize = 192;

struct SlotHashUnit {
  bool built;  // false: this build has no code for the unit
  // slots[i] = min(slots[i], XXH3-64(p, len, seed + i * gamma)) for i < count.
  void (*min_short)(const unsigned char* p, size_t len, uint64_t seed, uint64_t* slots,
                    size_t count) noexcept;
  // The same for any length; `secrets` holds the XXH3 secret of each slot's
  // seed (kSlotHashSecretSize bytes each), or is null to derive them per call.
  void (*min_long)(const unsigned char* p, size_t len, const unsigned char* secrets, uint64_t seed,
                   uint64_t* slots, size_t count) noexcept;
  // slots[i] = min(slots[i], splitmix64(hash ^ (seed + i * gamma))).
  void (*min_mixed)(uint64_t hash, uint64_t seed, uint64_t* slots, size_t count) noexcept;
};

namespace scalar {
extern const SlotHashUnit kSlotHashes;
}
namespace avx2 {
extern const SlotHashUnit kSlotHashes;
}
namespace avx512 {
extern const SlotHashUnit kSlotHashes;
}

}  // namespace vorp
