// Binary, JSON and file forms of CountingBloomFilter: the record goes out as
// it is and comes back only after validate_data.
#pragma once

#include <cstdint>
#include <string_view>

#include "counting_bloom/counting_bloom.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record. Counter
// values and count are taken as they are.
void validate_data(const CountingBloomFilterData& data);

struct CountingBloomFormat {
  using State = CountingBloomFilter;
  using Data = CountingBloomFilterData;
  static constexpr std::string_view kTag = "VPCB";
  static constexpr uint8_t kVersion = 2;
  static constexpr FileErrors kFileErrors = FileErrors::kOpenApart;
};

}  // namespace vorp
