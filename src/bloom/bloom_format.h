// Binary, JSON and file forms of BloomFilter: the record goes out as it is
// and comes back only after validate_data.
#pragma once

#include <cstdint>
#include <string_view>

#include "bloom/bloom.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record.
void validate_data(const BloomFilterData& data);

struct BloomFormat {
  using State = BloomFilter;
  using Data = BloomFilterData;
  static constexpr std::string_view kTag = "VPBF";
  static constexpr uint8_t kVersion = 2;
  static constexpr FileErrors kFileErrors = FileErrors::kOpenApart;
};

}  // namespace vorp
