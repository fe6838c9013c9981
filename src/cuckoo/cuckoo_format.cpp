#include "cuckoo/cuckoo_format.h"

#include <bit>
#include <cstring>

#include "utils/errors.h"

namespace vorp {
namespace {

// Non-zero fingerprints of a bucket, without branches: each 16-bit lane is
// folded onto its lowest bit, so the loop over a large table vectorizes.
unsigned occupied_slots(const Bucket& b) noexcept {
  uint64_t lanes;
  static_assert(sizeof lanes == sizeof b.fingerprints);
  std::memcpy(&lanes, b.fingerprints.data(), sizeof lanes);
  lanes |= lanes >> 8;
  lanes |= lanes >> 4;
  lanes |= lanes >> 2;
  lanes |= lanes >> 1;
  // Summing the four lane bits by one multiply keeps clear of a popcount
  // library call on targets without the instruction.
  return static_cast<unsigned>(((lanes & 0x0001000100010001ULL) * 0x0001000100010001ULL) >> 48);
}

}  // namespace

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
  for (const Bucket& b : data.buckets) occupied += occupied_slots(b);
  if (data.count != occupied) {
    raise_value("Invalid Cuckoo filter: stored count does not match occupied slots");
  }
}

}  // namespace vorp
