#include "cuckoo/cuckoo_format.h"

#include <bit>

#include "utils/errors.h"

namespace vorp {

void validate_data(const CuckooFilterData& data) {
  if (!std::has_single_bit(data.num_buckets)) {
    raise_value("Invalid Cuckoo filter: bucket count must be a non-zero power of two");
  }
  if (data.buckets.size() != data.num_buckets) {
    raise_value("Invalid Cuckoo filter: bucket array length does not match metadata");
  }
  // The table exists in memory by now, so 4 * num_buckets cannot wrap.
  const uint64_t slots = Bucket::kSlots * data.num_buckets;
  const uint64_t c = data.capacity.value_or(slots);
  if (c < 1 || c > slots || data.count > c) {
    raise_value("Invalid Cuckoo filter: capacity metadata is out of range");
  }
  uint64_t occupied = 0;
  for (const Bucket& b : data.buckets) {
    for (uint16_t fp : b.fingerprints) occupied += fp != 0;
  }
  if (data.count != occupied) {
    raise_value("Invalid Cuckoo filter: stored count does not match occupied slots");
  }
}

}  // namespace vorp
