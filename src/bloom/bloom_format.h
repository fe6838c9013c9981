// Binary, JSON and file forms of BloomFilter, and its read-only view of a
// file: the record goes out as it is and comes back only after validate_data.
#pragma once

#include <cstdint>
#include <string_view>

#include "bloom/bloom.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record. Every
// rule costs the same for any size of filter.
template <class Bits>
void validate_data(const BasicBloomFilterData<Bits>& data);

// A saved BloomFilter read in place from its mapped file.
class BloomFilterView : public MappedView<BloomReads<InPlaceArray<uint64_t>>> {
 public:
  using MappedView::MappedView;
};

struct BloomFormat {
  using State = BloomFilter;
  using Data = BloomFilterData;
  using View = BloomFilterView;
  static constexpr std::string_view kTag = "VPBF";
  static constexpr uint8_t kVersion = 2;
  static constexpr FileErrors kFileErrors = FileErrors::kOpenApart;
};

}  // namespace vorp
