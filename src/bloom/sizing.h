// Sizing rules of the Bloom-type filters, from expected items and a target
// false positive rate.
#pragma once

#include <cstdint>

#include "utils/saturating.h"

namespace vorp {

// Bits for n items at rate p: ceil(ln(p) * n / -(ln 2)^2), saturated to u64.
uint64_t optimal_num_bits(uint64_t expected_items, double false_positive_rate);

// Probes for m bits and n items: round(m / n * ln 2), clamped to 1..2^32-1.
uint32_t optimal_num_hashes(uint64_t num_bits, uint64_t expected_items);

// The item count assumed when only a size is given: max(1, m / 10).
inline uint64_t assumed_items(uint64_t num_bits) { return num_bits / 10 > 0 ? num_bits / 10 : 1; }

// Words needed for m bits, without overflow near 2^64.
inline uint64_t words_for_bits(uint64_t num_bits) { return num_bits / 64 + (num_bits % 64 != 0); }

}  // namespace vorp
