#include "cuckoo/cuckoo_format.h"

#include <bit>
#include <cstring>

#include "utils/errors.h"

namespace vorp {
namespace {

// Non-zero fingerprints in the table, read as one run of 16-bit slots
// (buckets are their slots, without padding; whether a slot is zero does
// not depend on its byte order). Counted in blocks of 32768 slots, which fit
// a 16-bit sum, so the compares and adds vectorize.
template <class Buckets>
uint64_t occupied_slots(const Buckets& buckets) noexcept {
  static_assert(sizeof(Bucket) == Bucket::kSlots * sizeof(uint16_t));
  const unsigned char* bytes = bytes_of(buckets);
  const size_t slots = buckets.size() * Bucket::kSlots;
  uint64_t occupied = 0;
  for (size_t i = 0; i < slots;) {
    const size_t end = slots - i > 32768 ? i + 32768 : slots;
    uint16_t block = 0;
    for (; i < end; ++i) {
      uint16_t fp;
      std::memcpy(&fp, bytes + 2 * i, 2);
      block = static_cast<uint16_t>(block + (fp != 0));
    }
    occupied += block;
  }
  return occupied;
}

}  // namespace

template <class Buckets>
void validate_data(const BasicCuckooFilterData<Buckets>& data, Rules rules) {
  if (!std::has_single_bit(data.num_buckets)) {
    raise_value("Invalid Cuckoo filter: bucket count must be a non-zero power of two");
  }
  if (data.buckets.size() != data.num_buckets) {
    raise_value("Invalid Cuckoo filter: bucket array length does not match metadata");
  }
  // The table is in memory by now, so 4 * num_buckets cannot wrap.
  const uint64_t slots = Bucket::kSlots * data.num_buckets;
  const uint64_t c = data.capacity.value_or(slots);
  if (c < 1 || c > slots || data.count > c) {
    raise_value("Invalid Cuckoo filter: capacity metadata is out of range");
  }
  if (rules == Rules::kAll && data.count != occupied_slots(data.buckets)) {
    raise_value("Invalid Cuckoo filter: stored count does not match occupied slots");
  }
}

template void validate_data(const CuckooFilterData&, Rules);
template void validate_data(const InPlaceCuckooFilterData&, Rules);

}  // namespace vorp
