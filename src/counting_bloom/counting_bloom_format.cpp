/*
 * Checks a loaded record before a filter is built on it: positive sizes keep later divisions and
 * walks meaningful, and the length match keeps probes below num_counters inside the array.
 */
#include "counting_bloom/counting_bloom_format.h"

#include "utils/errors.h"

namespace vorp {

template <class Counters>
void validate_data(const BasicCountingBloomFilterData<Counters>& data) {
  if (data.num_counters == 0) raise_value("num_counters must be positive");
  if (data.num_hashes == 0) raise_value("num_hashes must be positive");
  if (data.counters.size() != data.num_counters)
    raise_value("counter array length does not match num_counters");
}

template void validate_data(const CountingBloomFilterData&);
template void validate_data(const InPlaceCountingBloomFilterData&);

}  // namespace vorp
