/*
 * Checks a filter record in an order where each test makes the next one meaningful, ending with
 * the unused bits of the last word.
 */
#include "bloom/bloom_format.h"

#include "utils/errors.h"

namespace vorp {

template <class Bits>
void validate_data(const BasicBloomFilterData<Bits>& data) {
  if (data.num_bits == 0) raise_value("num_bits must be positive");
  if (data.num_hashes == 0) raise_value("num_hashes must be positive");
  const uint64_t tail_bits = data.num_bits % 64;
  const uint64_t words = data.num_bits / 64 + (tail_bits != 0 ? 1 : 0);
  if (data.bits.size() != words) raise_value("bit array length does not match num_bits");
  // The length check ensures that back() exists. For num_bits = 70 there are two words and the
  // last may use only its low 6 bits; bit_count would count any others.
  if (tail_bits != 0 && (data.bits.back() >> tail_bits) != 0) {
    raise_value("padding bits must be zero");
  }
}

template void validate_data(const BloomFilterData&);
template void validate_data(const InPlaceBloomFilterData&);

}  // namespace vorp
