/*
 * Computes bit and probe counts in floating point, then brings them into integer range: 1000 items
 * at rate 0.01 give 9586 bits and round(6.64) = 7 probes.
 */
#include "bloom/sizing.h"

#include <cmath>

namespace vorp {

uint64_t optimal_num_bits(uint64_t expected_items, double false_positive_rate) {
  return saturating_u64(
      std::ceil(std::log(false_positive_rate) * static_cast<double>(expected_items) / -0.4804530139182014));
}

uint32_t optimal_num_hashes(uint64_t num_bits, uint64_t expected_items) {
  double k =
      std::round(static_cast<double>(num_bits) / static_cast<double>(expected_items) * 0.6931471805599453);
  // Negated so that NaN, as from 0 / 0, also gives 1.
  if (!(k >= 1.0)) return 1;
  // Converting a double beyond the uint32_t range is undefined, so the limit is tested before the
  // cast.
  if (k >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(k);
}

}  // namespace vorp
