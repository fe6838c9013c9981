// Binary, JSON and file forms of ScalableBloomFilter: the record goes out as
// it is and comes back only after validate_data.
#pragma once

#include <cstdint>
#include <string_view>

#include "scalable_bloom/scalable_bloom.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record. An empty
// slice list passes; the bits themselves and the relations between slices
// are taken as they are.
void validate_data(const ScalableBloomFilterData& data);

struct ScalableBloomFormat {
  using State = ScalableBloomFilter;
  using Data = ScalableBloomFilterData;
  static constexpr std::string_view kTag = "VPSB";
  static constexpr uint8_t kVersion = 2;
  static constexpr FileErrors kFileErrors = FileErrors::kOpenApart;
};

}  // namespace vorp
