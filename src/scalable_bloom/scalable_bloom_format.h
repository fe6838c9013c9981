// Binary, JSON and file forms of ScalableBloomFilter, and its read-only view
// of a file: the record goes out as it is and comes back only after
// validate_data.
#pragma once

#include <cstdint>
#include <string_view>

#include "scalable_bloom/scalable_bloom.h"
#include "utils/persistence.h"

namespace vorp {

// Raises ValueError with the first broken rule of a loaded record. An empty
// slice list passes; the bits themselves and the relations between slices
// are taken as they are. The rules cost one step per slice, whatever the
// slices' sizes.
template <class Bits>
void validate_data(const BasicScalableBloomFilterData<Bits>& data);

// A saved ScalableBloomFilter read in place from its mapped file.
class ScalableBloomFilterView : public MappedView<ScalableBloomReads<InPlaceArray<uint64_t>>> {
 public:
  using MappedView::MappedView;
};

struct ScalableBloomFormat {
  using State = ScalableBloomFilter;
  using Data = ScalableBloomFilterData;
  using View = ScalableBloomFilterView;
  static constexpr std::string_view kTag = "VPSB";
  static constexpr uint8_t kVersion = 2;
  static constexpr FileErrors kFileErrors = FileErrors::kOpenApart;
};

}  // namespace vorp
