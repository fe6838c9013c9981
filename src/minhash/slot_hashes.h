// MinHash's two slot rules over all slots of one signature: slot i keeps the
// smaller of its value and the slot's hash under seed + i * gamma.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorp {

// Exactly the values of hash_with_seed (utils/hash.h), found faster: several
// seeds per vector step for items of up to 240 bytes, and for longer ones
// XXH3 secrets made once per slot seed and kept by the calling thread.
void min_slot_hashes(std::string_view item, uint64_t seed, uint64_t* slots, size_t count) noexcept;

// Exactly splitmix64(hash ^ slot seed) (utils/hash.h), several seeds per
// vector step.
void min_slot_mixes(uint64_t hash, uint64_t seed, uint64_t* slots, size_t count) noexcept;

}  // namespace vorp
