/*
 * Checks a loaded record, first its parameters and then its slices one by one, stopping at the
 * first broken rule.
 */
#include "scalable_bloom/scalable_bloom_format.h"

#include "bloom/sizing.h"
#include "utils/errors.h"

namespace vorp {

template <class Bits>
void validate_data(const BasicScalableBloomFilterData<Bits>& data) {
  if (data.initial_capacity == 0)
    raise_value("Invalid Scalable Bloom filter: initial capacity must be positive");
  if (!rate_in_range(data.initial_fpr))
    raise_value("Invalid Scalable Bloom filter: false-positive rate is out of range");
  if (!growth_in_range(data.growth_ratio) || !rate_in_range(data.fpr_ratio))
    raise_value("Invalid Scalable Bloom filter: growth parameters are out of range");
  for (const auto& s : data.slices) {
    // The word count must match num_bits, or probe positions, which run up to num_bits - 1, could
    // index past the array. A count equal to capacity is valid: that slice is full.
    if (s.capacity == 0 || s.num_bits == 0 || s.num_hashes == 0 || s.count > s.capacity ||
        s.bits.size() != words_for_bits(s.num_bits) || !rate_in_range(s.fpr))
      raise_value("Invalid Scalable Bloom filter: malformed slice metadata");
  }
}

template void validate_data(const ScalableBloomFilterData&);
template void validate_data(const InPlaceScalableBloomFilterData&);

}  // namespace vorp
